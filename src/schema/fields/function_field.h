#pragma once

// Calculated (function) fields: a named calculation of a table that the SQL
// generator renders as an expression, a sub-query or a stored function call,
// with its texts, flags, free key=value properties and parameters.
//
// Ownership: a definition belongs to its table and owns its parameters.
// Thread safety: the calculation texts, parameter texts and a query
// column's calculation are read and written under the object's own lock;
// the flags, generic properties and Booleans are set while the definition
// is built and only read afterwards.

#include <memory>
#include <string>

#include "core/text/string_list.h"
#include "schema/fields/field_info.h"

namespace kov::schema {

class TTableInfo;

enum TffParameterSetType : uint8_t { ffpLookup, ffpEntry };

// Thread-safe for its texts (under the object lock); the type fields are set
// while the definition is built.
class TFunctionParameter : public TQ3DSStreamableObject {
 public:
  static const char* StaticClassName() { return "TFunctionParameter"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TFunctionParameter>();
  }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  std::string GetCode();
  void SetCode(const std::string& value);
  std::string GetName();
  void SetName(const std::string& value);
  std::string GetTable();
  void SetTable(const std::string& value);
  std::string GetField();
  void SetField(const std::string& value);
  std::string GetDescriptionField();
  void SetDescriptionField(const std::string& value);
  std::string GetCondition();
  void SetCondition(const std::string& value);
  std::string GetDefault();
  void SetDefault(const std::string& value);
  TffParameterSetType ParameterSetType() const { return fParameterSetType; }
  void SetParameterSetType(TffParameterSetType value) { fParameterSetType = value; }
  core::TFieldType Datatype() const { return fDataType; }
  void SetDatatype(core::TFieldType value) { fDataType = value; }
  const std::string& DetailDriverField() const { return fDetailDriverField; }
  void SetDetailDriverField(std::string value) { fDetailDriverField = std::move(value); }
  bool IsStringParam() const { return fDataType == core::ftString; }

  void WriteToStream(core::TStream& AStream) override;
  void ReadFromStream(core::TStream& AStream) override;
  void WriteForm(FormWriter& w);
  void ReadForm(FormReader& r);
  static int64_t MinFormSize(const FormReader& r);

 private:
  std::string fCode;
  std::string fName;
  std::string fTable;
  std::string fField;
  std::string fDescriptionField;
  TffParameterSetType fParameterSetType = ffpLookup;
  core::TFieldType fDataType = core::ftUnknown;
  std::string fCondition;
  std::string fDefault;
  std::string fDetailDriverField;
};

// Requires: filled while the schema is built; the calculation texts may be
// read and written at any time (under the object lock).
class TTableFunctionFieldInfo : public TFieldInfo {
 public:
  static const char* StaticClassName() { return "TTableFunctionFieldInfo"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TTableFunctionFieldInfo>();
  }
  TTableFunctionFieldInfo();
  TTableFunctionFieldInfo& operator=(const TTableFunctionFieldInfo&) = delete;
  // A copy of the calculated column for another table (whose Add... makes
  // it the column's table), its parameters copied. Raises for a subclass
  // that does not copy itself.
  virtual std::unique_ptr<TTableFunctionFieldInfo> Clone() const;
  // The keys by which the calculated-fields script sets a field, after
  // those of TFieldInfo.
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  // {scRead} when protected; nothing when hidden; else at most read.
  core::TSecurity GetFieldSecurity() override;
  // Under the field's lock, as for a table column.
  core::TSecurity GetFieldUserSecurity() override;
  void SetFieldUserSecurity(core::TSecurity Value) override;
  bool GetMandatory() override { return fMandatory; }
  // ftString is held as ftWideString while calculated fields map strings to
  // wide strings (always, in this program).
  void SetFieldType(core::TFieldType Value) override;

  // ---- calculation texts (under the object lock)
  std::string GetFrom();
  void SetFrom(const std::string& value);
  std::string GetCalc();
  void SetCalc(const std::string& value);
  std::string GetLink();
  void SetLink(const std::string& value);
  std::string GetBaseField();
  void SetBaseField(const std::string& value);
  std::string GetCondition();
  void SetCondition(const std::string& value);
  std::string GetMinValue();
  // Exactly "0" clears the low cap (as the calculated-field scripts expect;
  // it does not set it).
  void SetMinValue(const std::string& value);
  std::string GetMaxValue();
  // Exactly "100" sets the 100 % cap.
  void SetMaxValue(const std::string& value);
  std::string GetNullValue();
  void SetNullValue(const std::string& value);

  // ---- parameters and dependencies
  // Adds AParam under its name; the field owns it from then on.
  void AddFnParameter(std::shared_ptr<TFunctionParameter> AParam);
  core::TStringList& FunctionParameters() { return fFunctionParameters; }
  TFunctionParameter* FunctionParameter(int32_t index) const;
  core::TStringList& DrivingFields() { return fDrivingFields; }
  core::TStringList& GenericProperties() { return fGenericProperties; }

  // ---- flags: held framed by commas
  // Stores "," + text + "," with every space removed.
  void SetFlags(const std::string& flagsString);
  std::string GetFlags() const;
  // "," + Flag + "," occurs in the flags (case-sensitive).
  bool ContainsFlag(const std::string& Flag) const;
  // Any of the names of a comma text.
  bool ContainsAnyFlag(const std::string& flags) const;
  // The trimmed value of the first generic property whose trimmed key equals
  // AKey exactly; empty when none.
  std::string ValueForKey(const std::string& AKey) const;

  // ---- other data
  TTableInfo* Table() const { return fTable; }
  void SetTable(TTableInfo* value) { fTable = value; }
  bool Protected() const { return fProtected; }
  void SetProtected(bool value) { fProtected = value; }
  const std::string& ParentSecurityFields() const { return fParentSecurityFields; }
  void SetParentSecurityFields(std::string v) { fParentSecurityFields = std::move(v); }
  const std::string& Numerator() const { return fNumerator; }
  void SetNumerator(std::string value) { fNumerator = std::move(value); }
  const std::string& Denominator() const { return fDenominator; }
  void SetDenominator(std::string value) { fDenominator = std::move(value); }
  bool GetIsPercentField() const { return !fNumerator.empty(); }
  bool Capped100Percent() const { return fCapped; }
  void SetCapped100Percent(bool value) { fCapped = value; }
  bool Capped0Percent() const { return fLowCap; }
  void SetCapped0Percent(bool value) { fLowCap = value; }
  int32_t OrderGroup() const { return fOrderGroup; }
  void SetOrderGroup(int32_t value) { fOrderGroup = value; }
  bool AttributeFnField() const { return fAttributeFnField; }
  void SetAttributeFnField(bool value) { fAttributeFnField = value; }
  bool HasParameters() const { return fHasParameters; }
  void SetHasParameters(bool Value) { fHasParameters = Value; }
  bool NeedsParametersSet() const { return fNeedsParametersSet; }
  void SetNeedsParametersSet(bool value) { fNeedsParametersSet = value; }
  bool DisallowStoredFunction() const { return fDisallowStoredFunction; }
  void SetDisallowStoredFunction(bool value) { fDisallowStoredFunction = value; }
  bool AddRunAtParameter() const { return fAddRunAtParameter; }
  void SetAddRunAtParameter(bool value) { fAddRunAtParameter = value; }
  bool CacheableResult() const { return fCacheableResult; }
  void SetCacheableResult(bool value) { fCacheableResult = value; }
  bool DateSensitive() const { return fDateSensitive; }
  void SetDateSensitive(bool value) { fDateSensitive = value; }
  const std::string& ReasonableDefaultParam() const { return fReasonableDefaultParam; }
  void SetReasonableDefaultParam(std::string v) { fReasonableDefaultParam = std::move(v); }
  const std::string& ParamaterDeclaration() const { return fParameterDeclaration; }
  void SetParamaterDeclaration(std::string v) { fParameterDeclaration = std::move(v); }
  bool HasOriginatorOwnLine() const { return fHasORIGINATOROwnLine; }
  void SetHasOriginatorOwnLine(bool value) { fHasORIGINATOROwnLine = value; }
  bool HasRESOwnLine() const { return fHasRESOwnLine; }
  void SetHasRESOwnLine(bool value) { fHasRESOwnLine = value; }
  bool HasUSROwnLine() const { return fHasUSROwnLine; }
  void SetHasUSROwnLine(bool value) { fHasUSROwnLine = value; }
  bool HasFilterParameter() const { return fHasFilterParameter; }
  void SetHasFilterParameter(bool value) { fHasFilterParameter = value; }
  const std::string& DBFnName() const { return fDBFnName; }
  void SetDBFnName(std::string value) { fDBFnName = std::move(value); }
  const std::string& DetailTable() const { return fDetailTable; }
  void SetDetailTable(std::string value) { fDetailTable = std::move(value); }
  const std::string& DetailLinkField() const { return fDetailLinkField; }
  void SetDetailLinkField(std::string value) { fDetailLinkField = std::move(value); }
  bool ForceDBCalcField() const { return fForceDBCalcField; }
  void SetForceDBCalcField(bool value) { fForceDBCalcField = value; }
  void SetMandatory(bool value) { fMandatory = value; }
  // Set by the session the first time it processes the stored function.
  bool Processed() const { return fProcessed.load(); }
  void SetProcessed(bool value) { fProcessed.store(value); }
  const std::string& DefaultsTable() const { return fDefaultsTable; }
  void SetDefaultsTable(std::string value) { fDefaultsTable = std::move(value); }
  const std::string& DefaultsTableCondition() const { return fDefaultsTableCondition; }
  void SetDefaultsTableCondition(std::string v) { fDefaultsTableCondition = std::move(v); }
  const std::string& LookUpField() const { return fDefaultsTableLUField; }
  void SetLookUpField(std::string value) { fDefaultsTableLUField = std::move(value); }

  void WriteForm(FormWriter& w) override;
  void ReadForm(FormReader& r) override;

 protected:
  TTableFunctionFieldInfo(const TTableFunctionFieldInfo& other);

 private:
  std::string fFrom;
  std::string fCalc;
  std::string fBaseField;
  std::string fLink;
  std::string fCondition;
  std::string fMinVal;
  std::string fMaxVal;
  std::string fNullVal;
  // Line: the parameter's name; object: its TFunctionParameter.
  core::TStringList fFunctionParameters;
  core::TStringList fDrivingFields;
  std::string fParentSecurityFields;
  bool fProtected = false;
  core::TSecurity fFieldUserSecurity = core::TSecurity::All();
  std::string fNumerator;
  std::string fDenominator;
  bool fCapped = false;
  bool fLowCap = false;
  TTableInfo* fTable = nullptr;  // not owned
  int32_t fOrderGroup = 0;
  bool fAttributeFnField = false;
  bool fHasParameters = false;
  bool fNeedsParametersSet = false;
  bool fDisallowStoredFunction = false;
  bool fAddRunAtParameter = false;
  bool fCacheableResult = false;
  bool fDateSensitive = false;
  std::string fReasonableDefaultParam;
  std::string fFlags;
  std::string fParameterDeclaration;
  bool fHasORIGINATOROwnLine = false;
  bool fHasRESOwnLine = false;
  bool fHasUSROwnLine = false;
  bool fHasFilterParameter = false;
  std::string fDBFnName;
  std::string fDetailTable;
  std::string fDetailLinkField;
  bool fForceDBCalcField = false;
  bool fMandatory = false;
  std::atomic<bool> fProcessed{false};
  std::string fDefaultsTable;
  std::string fDefaultsTableCondition;
  std::string fDefaultsTableLUField;
  core::TStringList fGenericProperties;
};

// A definition that also knows where it stands in the calculated-fields
// script; streamed as its base.
class TDebugTableFunctionFieldInfo : public TTableFunctionFieldInfo {
 public:
  static const char* StaticClassName() { return "TDebugTableFunctionFieldInfo"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TDebugTableFunctionFieldInfo>();
  }
  std::unique_ptr<TTableFunctionFieldInfo> Clone() const override;
  int32_t LineNumber = 0;
  int32_t EndLineNumber = 0;
  std::string CFFile;
};

// A combination calculated field of a table; its form is its base's.
class TTableCombinationFunctionFieldInfo : public TTableFunctionFieldInfo {
 public:
  static const char* StaticClassName() { return "TTableCombinationFunctionFieldInfo"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TTableCombinationFunctionFieldInfo>();
  }
  std::unique_ptr<TTableFunctionFieldInfo> Clone() const override;
};

// A column of a query result whose value travels in the row: a calculated
// column (an expression the server works out), or a stored column of a
// table whose rows the query reads past the record cache.
// Thread-safe for its calculation text (under the object lock); the stored
// column is set while the query is built, before its rows are read.
class TQueryFunctionFieldInfo : public TFieldNumberInDataField {
 public:
  static const char* StaticClassName() { return "TQueryFunctionFieldInfo"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TQueryFunctionFieldInfo>();
  }
  std::string GetFieldCalcString();
  void SetFieldCalcString(const std::string& value);

  // The stored column the value shows; null for a calculated column, which
  // belongs to no table row.
  TTableFieldInfo* StoredColumn() const { return fStoredColumn; }
  void SetStoredColumn(TTableFieldInfo* value) { fStoredColumn = value; }
  bool Calculated() const { return fStoredColumn == nullptr; }
  // "Field '<name>' cannot be modified".
  std::string ReadOnlyMessage() const;
  // Raises EDatabaseError with ReadOnlyMessage for a calculated column:
  // nothing may write it.
  void CheckWritable() const;

 private:
  std::string fFieldCalcString;
  TTableFieldInfo* fStoredColumn = nullptr;  // not owned
};

}  // namespace kov::schema
