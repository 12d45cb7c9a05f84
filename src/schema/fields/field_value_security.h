#pragma once

// Value rules: when a column holds a given value, given rights are granted.
// A column's rules and the rights it grants whatever its value form a
// security collection.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/db/security.h"
#include "core/field_type.h"
#include "core/variant/variant.h"
#include "schema/q3ds_streamable.h"

namespace kov::schema {

class FormReader;
class FormWriter;
class TTableInfo;

// The number of live value rules.
int32_t FieldSecCount();

// Requires: filled while the schema is built, read-only afterwards. The
// formula of a rule is worked out per call for the calling thread's user.
class TFieldValueSecurity : public TQ3DSStreamableObject {
 public:
  static const char* StaticClassName() { return "TFieldValueSecurity"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TFieldValueSecurity>();
  }
  TFieldValueSecurity();
  ~TFieldValueSecurity() override;
  // A copy is one more live rule.
  TFieldValueSecurity(const TFieldValueSecurity& other);
  TFieldValueSecurity& operator=(const TFieldValueSecurity&) = delete;

  // The value in the column's binary form; null when the rule has none.
  const uint8_t* GetData() const { return fHasData ? fSecurityData.data() : nullptr; }
  void SetData(const void* data, int32_t size);
  void ClearData();
  core::TSecurity Security() const { return fSecurity; }
  void SetSecurity(core::TSecurity value) { fSecurity = value; }
  int32_t DataSize() const { return fDataSize; }
  void SetDataSize(int32_t value) { fDataSize = value; }
  const std::string& Formula() const { return fFormula; }
  void SetFormula(std::string value) { fFormula = std::move(value); }
  core::TFieldType FieldType() const { return fFieldType; }
  void SetFieldType(core::TFieldType value) { fFieldType = value; }
  bool IsFormulaFlag() const { return fIsFormula; }
  void SetIsFormulaFlag(bool value) { fIsFormula = value; }

  // The formula is worked out per user only while the structure is shared
  // and the formula starts with "%".
  bool isFormula() const;
  // The value as display text; empty when it cannot be turned into text.
  std::string GetString(TTableInfo* Table) const;
  // Whether the column value at CompareWith (binary form, at least DataSize
  // bytes, as the column's buffers are) satisfies the rule.
  bool MatchData(const void* CompareWith, TTableInfo* Table) const;
  // The value of a formula rule for the calling thread's user: "%RESID" and
  // "%USRID" (any case) the resource and user IDs, "%" + a column that
  // column of the user's (USR) or resource's (RES, RESRES) record; Null
  // when it cannot be found.
  core::Variant FormulaValue(TTableInfo* Table) const;

  void WriteToStream(core::TStream& AStream) override;
  void ReadFromStream(core::TStream& AStream) override;
  void WriteForm(FormWriter& w) const;
  void ReadForm(FormReader& r);
  static int64_t MinFormSize() { return 7; }

 private:
  std::vector<uint8_t> fSecurityData;
  bool fHasData = false;
  core::TSecurity fSecurity = core::TSecurity::All();
  int32_t fDataSize = 0;
  std::string fFormula;
  core::TFieldType fFieldType = core::ftUnknown;
  bool fIsFormula = false;
};

// Requires: filled while the schema is built, read-only afterwards.
class TFieldSecurityCollection : public TQ3DSStreamableObject {
 public:
  static const char* StaticClassName() { return "TFieldSecurityCollection"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TFieldSecurityCollection>();
  }

  TFieldSecurityCollection() = default;
  // A copy holds copies of the rules.
  TFieldSecurityCollection(const TFieldSecurityCollection& other);
  TFieldSecurityCollection& operator=(const TFieldSecurityCollection&) = delete;

  void Clear() { fFVSecurityList.clear(); }
  int32_t GetSecurityValuesCount() const { return static_cast<int32_t>(fFVSecurityList.size()); }
  // Null for an index outside the list.
  TFieldValueSecurity* GetSecurityFieldValue(int32_t Index) const;
  // Merges FVSecurity into the first rule of the same data size and formula
  // (exact), widening its rights, and empties FVSecurity; appends it when no
  // rule matches.
  void AddSecurityFieldValue(std::unique_ptr<TFieldValueSecurity>& FVSecurity);
  core::TSecurity DefaultSecurity() const { return fDefaultSecurity; }
  void SetDefaultSecurity(core::TSecurity value) { fDefaultSecurity = value; }

  void WriteToStream(core::TStream& AStream) override;
  void ReadFromStream(core::TStream& AStream) override;
  void WriteForm(FormWriter& w) const;
  void ReadForm(FormReader& r);
  static int64_t MinFormSize() { return 6; }
  // Sets the type of every rule (forms of version 60 and below carry none).
  void SetRulesFieldType(core::TFieldType type);

 private:
  std::vector<std::unique_ptr<TFieldValueSecurity>> fFVSecurityList;
  core::TSecurity fDefaultSecurity = core::TSecurity::All();
};

}  // namespace kov::schema
