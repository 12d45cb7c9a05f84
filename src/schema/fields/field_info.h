#pragma once

// The description of one column: its type, sizes, descriptions, numeric
// formatting and allowed defaults. Stored columns of a table
// (TTableFieldInfo), calculated columns (TTableFunctionFieldInfo), columns
// of a query result (TQueryFieldInfo) and look-up columns derive from it.
//
// Ownership: a column belongs to the table or query that made it, and owns
// its description and default list. Thread safety: columns are filled while
// the schema is built; afterwards they are read by every session's threads
// (the structure may be shared). Lazily worked-out values (numeric format,
// decimal places, position) are atomics; the description locks itself; the
// few setters used after building are named where they are declared.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/db/dataset.h"
#include "core/db/security.h"
#include "core/field_type.h"
#include "core/stream/history_array.h"
#include "core/text/string_list.h"
#include "schema/language_string.h"
#include "schema/q3ds_streamable.h"

namespace kov::schema {

class FormReader;
class FormWriter;
class TQueryFieldInfo;
class TTableFieldInfo;

enum TFieldSumType : uint8_t { stCount, stSum, stMinimum, stMaximum, stAverage };
enum TFieldlinkType : uint8_t { ltNone, ltFile, ltURL };
enum TMultivalueType : uint8_t { mv_Single, mv_History, mv_Linked, mv_Delimeted };

// The acceptance formula attached to an allowed default value.
// Requires: built with its value, read-only afterwards.
class TDefaultAcceptableFormula : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TDefaultAcceptableFormula"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TDefaultAcceptableFormula>();
  }
  TDefaultAcceptableFormula() = default;
  explicit TDefaultAcceptableFormula(std::string AFormula) : fFormula(std::move(AFormula)) {}
  const std::string& Formula() const { return fFormula; }

  void WriteToStream(core::TStream& AStream) override;
  void ReadFromStream(core::TStream& AStream) override;

 private:
  std::string fFormula;
};

// The data a column holds instead of raw bytes when it is complex; it has no
// content of its own.
class TComplexField : public TQ3DSStreamableObject {
 public:
  static const char* StaticClassName() { return "TComplexField"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TComplexField>();
  }
};

// Requires: filled while the schema is built; then read-only apart from the
// members marked as set later.
class TFieldInfo : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TFieldInfo"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TFieldInfo>();
  }
  TFieldInfo();
  ~TFieldInfo() override;
  // The names under which the generic forms and the calculated-fields
  // script read and write a column.
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  TFieldInfo& operator=(const TFieldInfo&) = delete;

  // ---- virtual operations of the column family
  // Whether a value (binary form, null for none) or history array may be
  // written with the required rights; ErrorString says why not.
  virtual bool FieldDataEligable(const void* Data, core::TSecurity RequiredSecuritySet,
                                 std::string& ErrorString);
  virtual bool FieldHistoryEligable(const core::THistoryArray& HistoryArray,
                                    core::TSecurity RequiredSecuritySet, std::string& ErrorString);
  // User and product rights intersected; a hidden column keeps at most
  // {scInsert, scUpdate, scDelete}.
  virtual core::TSecurity GetFieldSecurity();
  virtual core::TSecurity GetFieldUserSecurity();
  virtual core::TSecurity GetFieldProductSecurity();
  // The security loader sets these while the schema is built.
  virtual void SetFieldUserSecurity(core::TSecurity Value);
  virtual void SetFieldProductSecurity(core::TSecurity Value);
  virtual std::string GetDefaultValue();
  virtual bool GetMandatory();
  virtual std::string GetMultiValueTable();
  // The declared size; for an ftString column with a character count, that
  // count times the larger bytes-per-character of the application's and the
  // stored code page.
  virtual uint16_t GetSize();
  // For an ftWideString column with a character count, twice the count.
  virtual uint16_t GetDataSize();
  virtual int32_t GetCharSetMaxSizeBytes();
  virtual int32_t GetCharSetMaxSizeChars();
  virtual int32_t GetCharSetID();
  virtual void SetCharSetMaxSizeBytes(int32_t Value);
  virtual void SetCharSetMaxSizeChars(int32_t Value);
  virtual void SetCharSetID(int32_t Value);
  // Names of at least 7 characters containing "_ID" (any case, not between
  // single quotes).
  virtual bool IsDetailField();
  // The 3 characters starting 6 from the end (BKG_RES_ID: RES); raises
  // "Master table doesn't exist- field is not a detail field" otherwise.
  virtual std::string MasterTable();
  virtual bool IsLinkedMultiValueField();
  virtual void SetFieldType(core::TFieldType Value);
  // The column as a query or a stored column, else null: a row's value reads
  // ask this for every value, where a dynamic_cast would cost more than the read.
  virtual TQueryFieldInfo* AsQueryField() { return nullptr; }
  virtual TTableFieldInfo* AsTableField() { return nullptr; }

  // ---- common data
  core::TFieldType FieldType() const { return fFieldType; }
  const std::string& FieldName() const { return fFieldName; }
  void SetFieldName(std::string value) { fFieldName = std::move(value); }
  uint16_t Size() { return GetSize(); }
  uint16_t RawSize() const { return fSize; }
  void SetSize(uint16_t value) { fSize = value; }
  bool ComplexFieldType() const { return fComplexFieldType; }
  void SetComplexFieldType(bool value) { fComplexFieldType = value; }
  // The description in the calling thread's language.
  std::string GetFieldDescription();
  // Stores the text with its brackets repaired, in the calling thread's
  // language. Also used by ModifyAliases after building.
  void SetFieldDescription(const std::string& Value);
  TLanguageString& Description() { return fFieldDescription; }
  const std::string& RawDefaultValue() const { return fDefaultValue; }
  void SetRawDefaultValue(std::string value) { fDefaultValue = std::move(value); }
  const std::string& FieldExplanation() const { return fFieldExplanation; }
  void SetFieldExplanation(std::string value) { fFieldExplanation = std::move(value); }
  int32_t Position() const { return fPosition.load(); }
  // Also set when a table first builds its display order.
  void SetPosition(int32_t value) { fPosition.store(value); }
  int32_t NaturalPosition() const { return fNaturalPosition; }
  void SetNaturalPosition(int32_t value) { fNaturalPosition = value; }
  TFieldSumType SumType() const { return fSumType; }
  void SetSumType(TFieldSumType value) { fSumType = value; }
  bool DoTotal() const { return fDoTotal; }
  void SetDoTotal(bool value) { fDoTotal = value; }
  TFieldlinkType LinkType() const { return fLinkType; }
  void SetLinkType(TFieldlinkType value) { fLinkType = value; }
  bool Hidden() const { return fHidden; }
  void SetHidden(bool value) { fHidden = value; }
  TMultivalueType MultiValueType() const { return fMultivalueType; }
  void SetMultiValueType(TMultivalueType value) { fMultivalueType = value; }
  bool IsHistoryField() const { return fMultivalueType == mv_History; }
  const std::string& Category() const { return fCategory; }
  void SetCategory(std::string value) { fCategory = std::move(value); }
  bool CopyByDefault() const { return fCopyByDefault; }
  void SetCopyByDefault(bool value) { fCopyByDefault = value; }
  bool ImmutableDefaults() const { return FImmutableDefaults; }
  void SetImmutableDefaults(bool value) { FImmutableDefaults = value; }

  // ---- numeric formatting: 1 integer, 2 float, 3 currency, 4 percentage
  // The stored value, or the one the type gives (-1 for non-numeric types,
  // worked out again next time).
  int32_t getNumericFormattingID();
  int32_t NumericFormattingIDRaw() const { return fNumericFormattingID.load(); }
  void SetNumFormattingID(int32_t value) { fNumericFormattingID.store(value); }
  // "Integer", "Float", "Currency", "Percentage" or "Undefined".
  std::string getNumericFormatting();
  // Exact names; anything else sets -1.
  void setNumericFormatting(const std::string& text);
  // Stored, or worked out once from the format and the user's locale.
  int32_t getDecimalDigits();
  int32_t DecimalDigitsRaw() const { return fDecimalDigits.load(); }
  void SetDecimalDigits(int32_t value) { fDecimalDigits.store(value); }

  // ---- allowed defaults (sorted, duplicates ignored; lines may carry a
  // TDefaultAcceptableFormula)
  core::TStringList& DefaultValues() { return fDefaultValues; }
  const core::TStringList& DefaultValues() const { return fDefaultValues; }
  std::string GetDefaultList() const { return fDefaultValues.CommaText(); }
  void SetDefaultList(const std::string& text) { fDefaultValues.SetCommaText(text); }
  // Adds an allowed value with an optional acceptance formula: a formula
  // joins an existing one of the same value with " OR " (field_defaults.cpp).
  void AddDefault(const std::string& DefaultVal, const std::string& DefaultAcceptableFormula);

  // The stream form of one value of a plain column: its declared size (the
  // raw size, not GetSize) in bytes, taken from or put into FieldData, which
  // holds at least that many.
  void WriteDataToStream(const void* FieldData, core::TStream& AStream) const;
  void ReadDataFromStream(void* FieldData, core::TStream& AStream) const;
  // The same for a complex column: 01 and the object's form, or 00 for none.
  // Reading releases the object held before.
  void WriteComplexDataToStream(TComplexField* Data, core::TStream& AStream) const;
  void ReadComplexDataFromStream(std::unique_ptr<TComplexField>& Data,
                                 core::TStream& AStream) const;

  // The stream form. Subclasses extend WriteForm/ReadForm; the stream
  // entry points make a reader that checks counts, lengths and nesting.
  void WriteToStream(core::TStream& AStream) override;
  void ReadFromStream(core::TStream& AStream) override;
  virtual void WriteForm(FormWriter& w);
  virtual void ReadForm(FormReader& r);
  // The fewest bytes the form of TFieldInfo takes.
  static int64_t MinFormSize(const FormReader& r);

 protected:
  // The copies of the column classes: every member as the source holds it.
  // The allowed defaults' acceptance formulas are shared, since a formula
  // never changes once made (a new one replaces it).
  TFieldInfo(const TFieldInfo& other);

  // Writes and reads a default list with its acceptance formulas.
  void WriteDefaultValues(FormWriter& w) const;
  void ReadDefaultValues(FormReader& r);

  core::TFieldType fFieldType = core::ftUnknown;
  std::string fFieldName;
  uint16_t fSize = 0;
  bool fComplexFieldType = false;
  // Held in place: a column is one allocation fewer to make and free.
  TLanguageString fFieldDescription;
  std::string fDefaultValue;
  std::string fFieldExplanation;
  std::atomic<int32_t> fPosition{-1};
  int32_t fNaturalPosition = 0;
  TFieldSumType fSumType = stSum;
  bool fDoTotal = false;
  TFieldlinkType fLinkType = ltNone;
  bool fHidden = false;
  TMultivalueType fMultivalueType = mv_Single;
  std::string fCategory;
  bool fCopyByDefault = false;
  std::atomic<int32_t> fNumericFormattingID{-1};
  std::atomic<int32_t> fDecimalDigits{-1};
  core::TStringList fDefaultValues;
  bool FImmutableDefaults = false;
};

// A column that knows its number in a record's data block.
class TFieldNumberInDataField : public TFieldInfo {
 public:
  int32_t FieldNumber() const { return fFieldNumber; }
  void SetFieldNumber(int32_t value) { fFieldNumber = value; }

 protected:
  int32_t fFieldNumber = 0;
};

// A column of a query result; what it does not hold it asks of the stored
// column it shows, when there is one.
class TQueryFieldInfo : public TFieldInfo {
 public:
  static const char* StaticClassName() { return "TQueryFieldInfo"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TQueryFieldInfo>();
  }

  bool FieldDataEligable(const void* Data, core::TSecurity RequiredSecuritySet,
                         std::string& ErrorString) override;
  bool FieldHistoryEligable(const core::THistoryArray& HistoryArray,
                            core::TSecurity RequiredSecuritySet, std::string& ErrorString) override;
  // The stored column's raw default text, not its evaluated value.
  std::string GetDefaultValue() override;
  bool GetMandatory() override;
  std::string GetMultiValueTable() override;
  int32_t GetCharSetMaxSizeChars() override;
  bool IsLinkedMultiValueField() override;
  TQueryFieldInfo* AsQueryField() override { return this; }

  int32_t TableNumber() const { return fTableNumber; }
  void SetTableNumber(int32_t value) { fTableNumber = value; }
  int32_t TableFieldNumber() const { return fTableFieldNumber; }
  void SetTableFieldNumber(int32_t value) { fTableFieldNumber = value; }
  TTableFieldInfo* TableFieldInfo() const { return fTableFieldInfo; }
  void SetTableFieldInfo(TTableFieldInfo* value) { fTableFieldInfo = value; }

  void WriteForm(FormWriter& w) override;
  void ReadForm(FormReader& r) override;

 private:
  int32_t fTableNumber = 0;
  int32_t fTableFieldNumber = 0;
  TTableFieldInfo* fTableFieldInfo = nullptr;  // not owned
};

// A look-up column; the dataset turns it into a platform look-up field.
class TLookupFieldInfo : public TFieldInfo {
 public:
  static const char* StaticClassName() { return "TLookupFieldInfo"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TLookupFieldInfo>();
  }
  core::TDataSet* LookupDataset = nullptr;  // not owned
  std::string LookupIDField;
  std::string LookupDrivingField;
  std::string LookupField;
  std::string DrivingField;
};

// The type and size a column is written with: time stamps as 8-byte
// date-times, BCD as 8-byte floats.
void GetCompatibleTypeandSize(core::TFieldType& type, uint16_t& size, int32_t version);

}  // namespace kov::schema
