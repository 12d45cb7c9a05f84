#pragma once

// A stored column of a table: its links to other tables, its value rules
// and the rights it grants on other tables, its defaults and history
// defaults, and its character-set sizes.
//
// Ownership: belongs to its table (TTableInfo); owns its links, rule
// collections and lists. Thread safety: filled while the schema is built,
// then read by the threads of every session. The security loader sets the
// user rights, mandatory flag and link security before the schema is
// shared. The security defaults are built lazily under a once-flag.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_link.h"
#include "schema/fields/field_value_security.h"

namespace kov::schema {

class TTableInfo;

enum TFieldDefaultType : uint8_t { fdt_None, fdt_Only, fdt_Distinct, fdt_Use };
enum TCCDefaultType : uint8_t { ccd_Normal, ccd_auto, ccd_fixed, ccd_autoGen };
enum THDDateType : uint8_t { HDDTNone, HDDTDate, HDDTOffset };
enum THDValueType : uint8_t { HDVTID, HDVTDESCR, HDVTIDField, HDVTDESCRField };

// The evaluation of a stored column's default value (formulas, the current
// user's values), which the record layer above supplies.
class IFieldDefaultsEvaluator {
 public:
  virtual ~IFieldDefaultsEvaluator() = default;
  virtual std::string GetDefaultValue(TTableFieldInfo& Field) = 0;
};
// Start-up only: registers the evaluator (null removes it). Requires: set
// before sessions run; read without a lock afterwards.
void SetFieldDefaultsEvaluator(IFieldDefaultsEvaluator* evaluator);

// Sources of the values of a row's columns for filtering allowed defaults:
// a bound callable, and plain functions for callers outside the object
// model, which pass zero-terminated UTF-16 names. A text given by
// TCPCharfieldEvaluation is handed back to the TDestructionProcedure.
using TSimpleFieldEvaluation = std::function<core::Variant(const std::string& FieldName)>;
using TCPassedfieldEvaluation = core::Variant (*)(void* obj, const char16_t* FieldName);
using TCPCharfieldEvaluation = const char16_t* (*)(void* obj, const char16_t* FieldName);
using TDestructionProcedure = void (*)(const char16_t* memtoDestroy);
using TCPassedOVfieldEvaluation = core::Variant (*)(void* obj, const char16_t* FieldName);

// Requires: filled while the schema is built; read-only once shared, apart
// from the lazily built security defaults (built once, safely).
class TTableFieldInfo : public TFieldNumberInDataField {
 public:
  static const char* StaticClassName() { return "TTableFieldInfo"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TTableFieldInfo>();
  }
  TTableFieldInfo();
  ~TTableFieldInfo() override;
  TTableFieldInfo& operator=(const TTableFieldInfo&) = delete;
  // A copy of the column for another table (whose AddField makes it the
  // column's table): its links, value rules and rules on other tables are
  // copies, and what is worked out lazily (driving columns, security
  // defaults) is worked out again when first asked. Raises for a subclass
  // that does not copy itself.
  virtual std::unique_ptr<TTableFieldInfo> Clone() const;

  // ---- overrides
  bool FieldDataEligable(const void* Data, core::TSecurity RequiredSecuritySet,
                         std::string& ErrorString) override;
  bool FieldHistoryEligable(const core::THistoryArray& HistoryArray,
                            core::TSecurity RequiredSecuritySet, std::string& ErrorString) override;
  // User and product rights intersected (the hidden rule is applied to the
  // stored user rights when the column is written instead).
  core::TSecurity GetFieldSecurity() override;
  // Under the field's lock: writing the form narrows a hidden column's
  // user rights, and a user's schema is read by all the user's sessions.
  core::TSecurity GetFieldUserSecurity() override;
  core::TSecurity GetFieldProductSecurity() override { return fFieldProductSecurity; }
  void SetFieldUserSecurity(core::TSecurity Value) override;
  void SetFieldProductSecurity(core::TSecurity Value) override { fFieldProductSecurity = Value; }
  // Through the registered defaults evaluator; EAbstractError without one.
  std::string GetDefaultValue() override;
  bool GetMandatory() override { return fMandatory; }
  std::string GetMultiValueTable() override;
  int32_t GetCharSetMaxSizeBytes() override { return fCharSetMaxSizeBytes; }
  int32_t GetCharSetMaxSizeChars() override { return fCharSetMaxSizeChars; }
  int32_t GetCharSetID() override { return fCharSetID; }
  void SetCharSetMaxSizeBytes(int32_t Value) override { fCharSetMaxSizeBytes = Value; }
  void SetCharSetMaxSizeChars(int32_t Value) override { fCharSetMaxSizeChars = Value; }
  void SetCharSetID(int32_t Value) override { fCharSetID = Value; }
  bool IsLinkedMultiValueField() override;
  TTableFieldInfo* AsTableField() override { return this; }

  // ---- links
  void AddLink(const std::string& LinkTable, const std::string& LinkField,
               const std::string& LinkName, TLinkType linkType, TLinkDeletionType ADeletionType);
  int32_t LinkCount() const { return static_cast<int32_t>(fLinks.size()); }
  TFieldLink& Link(int32_t index) { return *fLinks.at(static_cast<size_t>(index)); }
  const std::vector<std::unique_ptr<TFieldLink>>& Links() const { return fLinks; }
  bool HasLinkSecurity() const { return fHasLinkSecurity; }
  void SetHasLinkSecurity(bool value) { fHasLinkSecurity = value; }
  // Whether the row of the linked table whose ID Data holds grants Required
  // on this column's table; false for no value or no such row.
  bool LinkAllows(const TFieldLink& link, const void* Data, core::TSecurity Required);

  // ---- value rules
  // A rule granting Security when the column holds Value (Formula: the
  // value as configured). Rules built here carry no binary data; a first
  // rule turns an unrestricted default into no rights. Without a value the
  // rule matches no row.
  void AddSecurityValue(core::TSecurity Security, const std::optional<std::string>& Value,
                        const std::string& Formula);
  // The same for the rights the column's value grants on ForeignTable.
  void AddForeignSecurityValue(core::TSecurity Security, const std::optional<std::string>& Value,
                               const std::string& ForeignTable, const std::string& Formula);
  void AddDefaultForeignSecurity(core::TSecurity Security, const std::string& TableName);
  TFieldSecurityCollection& FieldSecurityCollection() { return fFieldSecurityCollection; }
  // The collection for another table, or null.
  TFieldSecurityCollection* ForeignSecurity(const std::string& TableName) const;
  const core::TStringList& ForeignSecurityList() const { return fForeignSecurityList; }
  // Rules carried in the stream form (the rules in force are the collection's).
  std::vector<std::unique_ptr<TFieldValueSecurity>>& SecurityFieldValues() {
    return fSecurityFieldValues;
  }
  // The values the rules offer when the column's default rights allow no
  // insert or update but the table's do. Built once and shared while no rule
  // is a formula; with formula rules, built for the calling thread's user on
  // each call.
  std::shared_ptr<const core::TStringList> GetSecurityDefaults();

  // ---- other data
  TTableInfo* Table() const { return fTable; }
  void SetTable(TTableInfo* value) { fTable = value; }
  int32_t Offset() const { return fOffset; }
  void SetOffset(int32_t value) { fOffset = value; }
  void SetMultiValueTable(std::string value);
  const std::string& MultiValueLinkTable() const { return fMultiValueLinkTable; }
  void SetMultiValueLinkTable(std::string value) { fMultiValueLinkTable = std::move(value); }
  bool CascadeDeleteMVLTable() const { return fCascadeMVLTable; }
  void SetCascadeDeleteMVLTable(bool value) { fCascadeMVLTable = value; }
  void SetMandatory(bool value) { fMandatory = value; }
  bool Multivalue() const { return fMultiValue; }
  void SetMultivalue(bool value) { fMultiValue = value; }
  bool GetCaseSensitiveDefaults() const { return fDefaultValues.CaseSensitive(); }
  void setCaseSensitiveDefaults(bool Value) { fDefaultValues.SetCaseSensitive(Value); }
  TFieldDefaultType DefaultType() const { return fDefaultType; }
  void SetDefaultType(TFieldDefaultType value) { fDefaultType = value; }
  TCCDefaultType CCDefaultType() const { return fCCDefaultType; }
  void SetCCDefaultType(TCCDefaultType value) { fCCDefaultType = value; }
  const std::string& DrivingFormulaPrefix() const { return fDrivingFormulaPrefix; }
  void SetDrivingFormulaPrefix(std::string value) { fDrivingFormulaPrefix = std::move(value); }
  THDDateType HistoryDefaultType() const { return fHistoryDefaultType; }
  void SetHistoryDefaultType(THDDateType value) { fHistoryDefaultType = value; }
  core::TDateTime HistoryDefaultDate() const { return fHistoryDefaultDate; }
  void SetHistoryDefaultDate(core::TDateTime value) { fHistoryDefaultDate = value; }
  const std::string& HistoryDefaultTimeSeriesType() const { return fHistoryDefaultTimeSeriesType; }
  void SetHistoryDefaultTimeSeriesType(std::string v) {
    fHistoryDefaultTimeSeriesType = std::move(v);
  }
  int32_t HistoryDefaultOffset() const { return fHistoryDefaultOffset; }
  void SetHistoryDefaultOffset(int32_t value) { fHistoryDefaultOffset = value; }
  THDValueType HistoryDefaultValType() const { return fHistoryDefaultValType; }
  void SetHistoryDefaultValType(THDValueType value) { fHistoryDefaultValType = value; }
  int32_t HistoryDefaultID() const { return fHistoryDefaultID; }
  void SetHistoryDefaultID(int32_t value) { fHistoryDefaultID = value; }
  const std::string& HistoryDefaultDescr() const { return fHistoryDefaultDescr; }
  void SetHistoryDefaultDescr(std::string value) { fHistoryDefaultDescr = std::move(value); }
  const std::string& HistoryDefaultField() const { return fHistoryDefaultField; }
  void SetHistoryDefaultField(std::string value) { fHistoryDefaultField = std::move(value); }
  bool IgnoreFromDumbedList() const { return fIgnoreFromDumbedList; }
  void SetIgnoreFromDumbedList(bool value) { fIgnoreFromDumbedList = value; }
  bool IgnoreFromUpdate() const { return fIgnoreFromUpdate; }
  void SetIgnoreFromUpdate(bool value) { fIgnoreFromUpdate = value; }

  // ---- defaults, driving columns and filtered defaults (field_defaults.cpp)
  // Stores the default text; on a linked multi-value column also reads it as
  // KEY=value history defaults.
  void SetDefaultValue(const std::string& Value);
  // The date a new history entry starts on: 0, the fixed date, or the start
  // of the current period of the configured kind moved by the offset.
  core::TDateTime GetHistoryDefaultDate() const;
  int32_t GetHistoryDefaultID() const { return fHistoryDefaultID; }
  // Whether the allowed values depend on other columns of the row.
  bool FilteredDefaults() const;
  // The columns the acceptance formulas read, found once by running every
  // formula against dummy values; kept from then on, also when finding them
  // failed part way. Thread-safe.
  const core::TStringList& GetDrivingFields();
  // The allowed values whose formulas accept the row; FillSL is made when
  // null. Values without a formula are always taken.
  void GetFilteredDefaultsList(std::unique_ptr<core::TStringList>& FillSL,
                               const TSimpleFieldEvaluation& FieldEvalfn);
  // The same with one value per driving column, in GetDrivingFields order.
  void GetFilteredDefaultsList(std::unique_ptr<core::TStringList>& FillSL,
                               const std::vector<core::Variant>& DrivingValsArray);
  // The same with values from plain functions of callers outside the object
  // model (Obj is handed back to them).
  void GetFilteredDefaultsList(std::unique_ptr<core::TStringList>& FillSL,
                               TCPassedfieldEvaluation FieldEvalfn, void* Obj);
  void GetFilteredDefaultsList(std::unique_ptr<core::TStringList>& FillSL,
                               TCPCharfieldEvaluation FieldEvalfn,
                               TDestructionProcedure FieldDeletionFn, void* Obj);
  void GetFilteredDefaultsList(std::unique_ptr<core::TStringList>& FillSL,
                               TCPCharfieldEvaluation StrFieldEvalfn,
                               TDestructionProcedure StrFieldDeletionFn,
                               TCPassedOVfieldEvaluation OVFieldEvalfn, void* Obj);

  void WriteForm(FormWriter& w) override;
  void ReadForm(FormReader& r) override;

 protected:
  TTableFieldInfo(const TTableFieldInfo& other);

 private:
  // The field-value callback while the driving columns are collected.
  core::Variant AddDrivingField(const core::TStringList& FieldStrings);
  // A formula's text with every "$PREFIX" replaced by the driving prefix.
  std::string FormulaForEvaluation(const std::string& Formula) const;
  void ApplyHistoryDefault(const std::string& Key, const std::string& Value);

  std::mutex fDrivingFieldsLock;
  std::unique_ptr<core::TStringList> fDrivingFields;
  TFieldSecurityCollection& CollectionFor(const std::string& TableName);
  std::unique_ptr<TFieldValueSecurity> NewRule(core::TSecurity Security,
                                               const std::string& Formula);
  std::shared_ptr<core::TStringList> BuildSecurityDefaults();

  int32_t fOffset = 0;
  std::string fMultiValueTable;
  // Whether fMultiValueTable is set, kept beside it so the test asked for
  // every value read takes no lock.
  std::atomic<bool> fHasMultiValueTable{false};
  std::string fMultiValueLinkTable;
  bool fCascadeMVLTable = false;
  std::vector<std::unique_ptr<TFieldLink>> fLinks;
  std::vector<std::unique_ptr<TFieldValueSecurity>> fSecurityFieldValues;
  // Read without the lock: the server asks it of every column of every row
  // it writes.
  std::atomic<core::TSecurity> fFieldUserSecurity{core::TSecurity::All()};
  core::TSecurity fFieldProductSecurity = core::TSecurity::All();
  // Line: the other table's name; object: its TFieldSecurityCollection.
  core::TStringList fForeignSecurityList;
  bool fHasLinkSecurity = false;
  TFieldSecurityCollection fFieldSecurityCollection;  // in place: one allocation fewer
  TTableInfo* fTable = nullptr;                       // not owned
  std::once_flag fSecurityDefaultsOnce;
  std::shared_ptr<const core::TStringList> fSecurityDefaults;
  TFieldDefaultType fDefaultType = fdt_None;
  TCCDefaultType fCCDefaultType = ccd_Normal;
  bool fMandatory = false;
  bool fMultiValue = false;
  std::string fDrivingFormulaPrefix;
  THDDateType fHistoryDefaultType = HDDTNone;
  core::TDateTime fHistoryDefaultDate = 0;
  std::string fHistoryDefaultTimeSeriesType;
  int32_t fHistoryDefaultOffset = 0;
  THDValueType fHistoryDefaultValType = HDVTID;
  int32_t fHistoryDefaultID = 0;
  std::string fHistoryDefaultDescr;
  std::string fHistoryDefaultField;
  int32_t fCharSetID = 0;
  int32_t fCharSetMaxSizeBytes = 0;
  int32_t fCharSetMaxSizeChars = 0;
  bool fIgnoreFromDumbedList = false;
  bool fIgnoreFromUpdate = false;
};

}  // namespace kov::schema
