#pragma once

// The SQL object: the dialect-neutral description of a query that callers
// compose instead of writing SQL text. Subclasses render it for a database
// dialect; the application-server driver sends it in its stream form.

#include <cstdint>
#include <string>
#include <vector>

#include "core/db/params.h"
#include "core/db/security.h"
#include "core/field_type.h"
#include "core/variant/variant.h"
#include "platform/callback.h"
#include "sql/sql_records.h"

namespace kov::platform {
class TStream;
}
namespace kov::core {
using platform::TStream;
}

namespace kov::sql {

using core::TSecurity;

// Expands a condition text; supplies a field's value as text.
using TVariableConditionCallBack = Callback<std::string(const std::string&)>;
// Supplies a field's value.
using TVariantConditionCallBack = Callback<core::Variant(const std::string&)>;

class Tq3SQL {
 public:
  Tq3SQL();
  virtual ~Tq3SQL();
  Tq3SQL(const Tq3SQL&) = delete;
  Tq3SQL& operator=(const Tq3SQL&) = delete;

  // ---- virtual operations, in the order subclasses override them
  virtual std::string GetPreAlias() const;
  virtual std::string GetPostAlias() const;
  // The stored filter parameters, or "''" when there are none.
  virtual std::string GetFilterParams() const;
  virtual std::string GetFilterName() const;
  // Expands the dialect-independent macros of a text in place; the base
  // leaves it unchanged.
  virtual void ExpandOutIndependantSQL(std::string& AString);
  // Empties the lists (the action, sort type, filter, variable condition and
  // its callbacks and the two generator switches stay), the parameters and
  // the date parameters, and resets condition, dates, row limit, security
  // set and the update flag.
  virtual void Clear();
  // Left to the generator: the base raises EAbstractError.
  virtual void AddSQLTableandFields(const std::string& Name, const std::string& Alias,
                                    bool RequireRecord, const std::string& TableCondition,
                                    bool BypassCache, const std::string& TableSQL,
                                    const std::string& TablePrms);
  virtual void AddSQLTableandAllFields(const std::string& Name, const std::string& Alias,
                                       bool RequireRecord, const std::string& TableCondition,
                                       bool BypassCache, const std::string& TableSQL,
                                       const std::string& TablePrms);
  virtual void addReadableFields(const std::string& Name, const std::string& Alias);
  // The statement text; the base has none.
  virtual std::string SQL();
  virtual void AddSecurityToSQLObject();

  // ---- dialect hooks: the texts of SQL functions and literals. The base
  // writes the generic dialect; each dialect replaces what it spells
  // differently. Arguments are inserted as given, neither quoted nor trimmed.
  virtual std::string GetConectionTestQuery();
  virtual std::string modSQL(const std::string& String1, const std::string& String2);
  virtual std::string AbsSQL(const std::string& String1);
  virtual std::string iffSQL(const std::string& ConditionString, const std::string& TrueResult,
                             const std::string& falseResult);
  // A score from 0 to CompliantValue for LHS Cond RHS; with a gradient the
  // score falls off with the distance for "=", ">=" and "<=" (a leading
  // backslash on Cond asks for the all-or-nothing form).
  virtual std::string FuzzyConditionSQL(const std::string& LHS, const std::string& Cond,
                                        const std::string& RHS, const std::string& Gradient,
                                        const std::string& CompliantValue);
  virtual std::string ConcatSQL(const std::string& String1, const std::string& String2);
  virtual std::string SQRTSQL(const std::string& String1);
  virtual std::string UppercaseSQL(const std::string& AString);
  // A text with its leading and trailing blanks removed ("_TRIM(").
  virtual std::string TrimSQL(const std::string& AString);
  virtual std::string NullVal(const std::string& AString, const std::string& ValString,
                              core::TFieldType DataType);
  virtual std::string DBDate();
  // Raises an assertion failure for fewer than three items or an odd count.
  virtual std::string Decode(const std::vector<std::string>& Params);
  virtual std::string IDArray(const std::vector<std::string>& Ids);
  virtual std::string IDArrayString(const std::string& Str);
  virtual std::string LTDIDArray(int32_t Limit, const std::vector<std::string>& Ids);
  virtual std::string IncMod(const std::string& FieldName, int32_t IncVal, int32_t ModVal);
  virtual std::string LeastVal(const std::string& String1, const std::string& String2,
                               core::TFieldType DataType);
  virtual std::string GreatestVal(const std::string& String1, const std::string& String2,
                                  core::TFieldType DataType);
  virtual std::string CastType(const std::string& ValString, core::TFieldType DataType);
  virtual std::string SQLVariant(const core::Variant& val);
  virtual std::string SQLString(const std::string& Str);
  virtual std::string SQLDate(TDateTime dt);
  virtual std::string SQLDateTime(TDateTime dt);
  virtual std::string SQLTruncDate(const std::string& DateStr);
  virtual std::string SQLDateAdd(const std::string& DateStr, const std::string& NumberStr);
  virtual std::string SQLDateToChar(const std::string& FieldName, const std::string& DateFormat);
  virtual std::string SQLInclusiveBetween(const std::string& TestVal, const std::string& LowerVal,
                                          const std::string& UpperVal);
  virtual std::string SQLBooleanFieldValue(bool bool_value);
  virtual std::string SQLFloatValue(double Val);
  virtual std::string SQLFieldName(const std::string& AFieldName);
  virtual std::string SQLIsBlankString(const std::string& ValStr);
  virtual int32_t maxRecordsToRetrieve();
  virtual std::string SQLBoolConditionToValue(const std::string& BoolCondition);
  virtual std::string GetEvalTableSQL(const std::string& ATableName);

  // A CASE scoring 100 * weightResult when LHS Cond RHS holds (or is null)
  // and FalseResult otherwise.
  std::string FitnessConditionSQL(const std::string& LHS, const std::string& Cond,
                                  const std::string& RHS, int32_t weightResult,
                                  int32_t FalseResult);
  // SQLVariant without the null test; Unicode strings become the parameter
  // macro "_PRM(" + literal + ", S)".
  std::string SQLParamVariant(const core::Variant& val);

  // ---- the variable condition: a condition whose field macros are filled
  // per record by the callbacks.
  TVariableConditionCallBack GetVariableConditionCallBack();
  std::string ProcessVariableCondition();
  // The built-in expander of _EXPANDFIELD, _EXPANDSTRINGFIELD and _PARAMLIST.
  std::string CallBack(const std::string& ToExpandString);

  // ---- lists
  uint16_t TableCount() const { return Count(fTables); }
  uint16_t JoinCount() const { return Count(fJoins); }
  uint16_t HistoryJoinCount() const { return Count(fHistoryJoins); }
  uint16_t FieldCount() const { return Count(fFields); }
  uint16_t AggregateFunctionCount() const { return Count(fAggregateFunctions); }
  uint16_t SortFieldCount() const { return Count(fSortFields); }
  uint16_t LookupFieldCount() const { return Count(fLookupFields); }
  uint16_t CalculatedFieldCount() const { return Count(fCalculatedFields); }

  // Each list holds at most 65535 entries, the most its 16-bit count can
  // tell; one more raises.
  void AddTable(const TSQLTable& Value);
  void AddJoin(const TSQLJoin& Value);
  void AddHistoryJoin(const TSQLHistoryJoin& Value);
  void AddField(const TSQLField& Value);
  void AddAggregateFunction(const TSQLAggregateFunction& Value);
  void AddSortField(const TSQLOrderField& Value);
  void AddLookupField(const TLookupField& Value);

  // Copies of single entries; an index at or past the count raises
  // EListError "List index out of bounds (n)".
  TSQLTable GetTable(uint16_t Index) const;
  TSQLJoin GetJoin(uint16_t Index) const;
  TSQLHistoryJoin GetHistoryJoin(uint16_t Index) const;
  TSQLField GetField(uint16_t Index) const;
  TSQLOrderField GetSortField(uint16_t Index) const;
  TSQLAggregateFunction GetAggregateFunction(uint16_t Index) const;
  TLookupField GetLookupField(uint16_t Index) const;
  TSQLCalculatedField GetCalculatedField(uint16_t Index) const;
  void SetTable(uint16_t Index, const TSQLTable& Value);
  void SetJoin(uint16_t Index, const TSQLJoin& Value);
  void SetHistoryJoin(uint16_t Index, const TSQLHistoryJoin& Value);
  void SetField(uint16_t Index, const TSQLField& Value);
  void SetSortField(uint16_t Index, const TSQLOrderField& Value);
  void SetAggregateFunction(uint16_t Index, const TSQLAggregateFunction& Value);
  void SetLookupField(uint16_t Index, const TLookupField& Value);
  void SetCalculatedField(uint16_t Index, const TSQLCalculatedField& Value);
  // An index at or past the table count is ignored.
  void SetTableBypassCache(uint16_t AIndex, bool ABypassCache);

  void ClearFields() { fFields.clear(); }
  void ClearSortFields() { fSortFields.clear(); }

  // ---- composing
  // An empty Alias becomes Name.
  void AddSQLTable(const std::string& Name, const std::string& Alias = std::string(),
                   bool RequireRecord = false, const std::string& TableCondition = std::string(),
                   bool BypassCache = false, const std::string& TableSQL = std::string(),
                   const std::string& TablePrms = std::string());
  void AddSQLJoin(const std::string& Table1, const std::string& Field1, const std::string& Table2,
                  const std::string& Field2, TSQLJoinType Join = sjInner);
  // The alias comes before the name here; the record stores the name first.
  void AddSQLHistoryJoin(const std::string& Table1, const std::string& Field1,
                         const std::string& Table2, const std::string& Field2,
                         const std::string& HistoryTableAlias, const std::string& HistoryTableName);
  // An empty Alias becomes Field; HideFromSelection is always stored false.
  void AddSQLField(const std::string& Table, const std::string& Field,
                   const std::string& Alias = std::string(), TDateTime StartDate = 0,
                   TDateTime EndDate = 0, const std::string& ParametersString = std::string(),
                   bool HideFromSelection = false, int32_t DisplayWidth = 0,
                   const std::string& FilterName = std::string(),
                   const std::string& FilterParams = std::string());
  void AddSQLAggregateFunction(const std::string& Func, const std::string& Alias);
  void AddSQLSortField(const std::string& Table, const std::string& Field,
                       TSQLOrder Order = q3oAsc);
  void AddSQLLookupField(const std::string& LookupFieldName, const std::string& DrivingField,
                         core::TDataSet* DataSet, const std::string& DatasetDrivingField,
                         const std::string& DatasetLookupField);
  // Sets the parameters of the first select field whose alias matches,
  // ignoring case; "Unable to Find field: <alias> to set the parameter" when
  // none does.
  void SetFieldParam(const std::string& Alias, const std::string& Param);
  // Whether a select field has exactly this table, field and alias (an empty
  // alias standing for the field).
  bool IsFieldAdded(const std::string& ATable, const std::string& AField,
                    const std::string& AFieldAlias) const;
  // The name of the last table whose alias matches, ignoring case; empty
  // when none does.
  std::string GetTableNamefromAlias(const std::string& Alias) const;

  // ---- parameters of the condition
  // Creates an input parameter unless one of that name exists (which keeps
  // its type); answers " :Name ".
  std::string AddParameterGetSQLToAdd(const std::string& Name, core::TFieldType DataType);
  // The same, appending the text to the condition.
  void AddParameter(const std::string& Name, core::TFieldType DataType);
  // Sets the value of the parameter, creating it with the type when it does
  // not exist; answers ":Name" and leaves the condition alone.
  std::string AddParameter(const std::string& Name, const core::Variant& Value,
                           core::TFieldType DataType);
  core::TParams& Params() { return fParams; }
  const core::TParams& Params() const { return fParams; }

  // ---- date parameters
  // The index of the reserved date equal to DT, reserving the next one when
  // there is none.
  int32_t GetOrReserveDtPrm(TDateTime DT);
  int32_t GetFnParamDatesCount() const { return static_cast<int32_t>(fFnParamDates.size()); }
  void SetFnParamDatesCount(int32_t n);
  const std::vector<TDateTime>& FnParamDates() const { return fFnParamDates; }
  void SetFnParamDates(std::vector<TDateTime> value) { fFnParamDates = std::move(value); }

  // ---- the row limit: the caller's limit bounded by the configured cap
  int32_t GetMaxRows() const;
  int32_t MaxRows() const { return GetMaxRows(); }
  void SetMaxRows(int32_t value) { fMaxRows = value; }

  // ---- stream form and comparison
  void WriteToStream(core::TStream& AStream) const;
  // Replaces only what the form carries, and only when the whole object was
  // read: on truncated or malformed input it raises EReadError and the
  // object keeps its values.
  void ReadFromStream(core::TStream& AStream);
  // Gives this object what writing `from` to a new memory stream and
  // reading it back here would give, without making the bytes: the items
  // the form carries at the process-wide structure version, texts as their
  // UTF-16 round trip leaves them, and the same errors.
  void AssignStreamForm(const Tq3SQL& from);
  void WriteParameterValuesToStream(core::TStream& AStream) const;
  void ReadParameterValuesFromStream(core::TStream& AStream);
  void WriteToFile(const std::string& AFileName) const;
  void ReadFromFile(const std::string& AFileName);
  // Equal when both stream forms are byte for byte the same.
  bool Equals(const Tq3SQL& obj) const;

  // ---- plain properties
  const std::string& Condition() const { return fCondition; }
  void SetCondition(std::string value) { fCondition = std::move(value); }
  TSQLAction Action() const { return fAction; }
  void SetAction(TSQLAction value) { fAction = value; }
  TSQLSortType SortType() const { return fSortType; }
  void SetSortType(TSQLSortType value) { fSortType = value; }
  TDateTime StartDate() const { return fStartDate; }
  void SetStartDate(TDateTime value) { fStartDate = value; }
  TDateTime EndDate() const { return fEndDate; }
  void SetEndDate(TDateTime value) { fEndDate = value; }
  const std::string& FunctionParametersString() const { return fFunctionParametersString; }
  void SetFunctionParametersString(std::string value) {
    fFunctionParametersString = std::move(value);
  }
  TSecurity SecuritySet() const { return fSecuritySet; }
  void SetSecuritySet(TSecurity value) { fSecuritySet = value; }
  bool ForUpdate() const { return fForUpdate; }
  void SetForUpdate(bool value) { fForUpdate = value; }
  const std::string& SecurityContext() const { return fSecurityContext; }
  void SetSecurityContext(std::string value) { fSecurityContext = std::move(value); }
  bool Unoptimisable() const { return fUnoptimisable; }
  void SetUnoptimisable(bool value) { fUnoptimisable = value; }
  bool UseDummyCalcFields() const { return fUseDummyCalcfields; }
  void SetUseDummyCalcFields(bool value) { fUseDummyCalcfields = value; }

  std::string FilterName() const { return GetFilterName(); }
  void SetFilterName(std::string value) { fFilterName = std::move(value); }
  std::string FilterParams() const { return GetFilterParams(); }
  void SetFilterParams(std::string value) { fFilterParams = std::move(value); }
  const std::string& TrueFilterName() const { return fFilterName; }
  void SetTrueFilterName(std::string value) { fFilterName = std::move(value); }
  const std::string& TrueFilterParams() const { return fFilterParams; }
  void SetTrueFilterParams(std::string value) { fFilterParams = std::move(value); }
  std::string PreAlias() const { return GetPreAlias(); }
  std::string PostAlias() const { return GetPostAlias(); }

  const std::string& VariableCondition() const { return FVariableCondition; }
  void SetVariableCondition(const std::string& Value) { FVariableCondition = Value; }
  void SetVariableConditionCallback(TVariableConditionCallBack value) {
    FVariableConditionCallBack = std::move(value);
  }
  const TVariantConditionCallBack& VariantConditionCallback() const {
    return FVariantConditionCallback;
  }
  void SetVariantConditionCallback(TVariantConditionCallBack value) {
    FVariantConditionCallback = std::move(value);
  }
  const TVariableConditionCallBack& StringConditionCallback() const {
    return fStringConditionCallBack;
  }
  void SetStringConditionCallback(TVariableConditionCallBack value) {
    fStringConditionCallBack = std::move(value);
  }

 protected:
  // The date parameters reserved while rendering; the generator empties
  // them at the start of every rendering.
  std::vector<TDateTime> fFnParamDates;
  int32_t NextFnParam = 0;
  // The expander the caller set for the variable condition, if any.
  TVariableConditionCallBack FVariableConditionCallBack;

 private:
  // The items of the stream form, gathered before any is taken, so that a
  // read that fails leaves the object as it was.
  struct FormItems;
  FormItems KeptFormItems() const;
  void TakeFormItems(FormItems&& items);

  template <class T>
  static uint16_t Count(const std::vector<T>& list) {
    return static_cast<uint16_t>(list.size());
  }

  TSQLAction fAction = saSelect;
  std::vector<TSQLTable> fTables;
  std::vector<TSQLJoin> fJoins;
  std::vector<TSQLHistoryJoin> fHistoryJoins;
  std::vector<TSQLField> fFields;
  std::vector<TSQLOrderField> fSortFields;
  std::vector<TSQLAggregateFunction> fAggregateFunctions;
  std::vector<TLookupField> fLookupFields;
  std::vector<TSQLCalculatedField> fCalculatedFields;
  TSQLSortType fSortType = ssNone;
  std::string fCondition;
  TDateTime fStartDate = 0;
  TDateTime fEndDate = 0;
  int32_t fMaxRows = 0;
  std::string fFunctionParametersString;
  TSecurity fSecuritySet;
  bool fForUpdate = false;
  std::string fFilterName;
  std::string fFilterParams;
  std::string FVariableCondition;
  TVariableConditionCallBack fStringConditionCallBack;
  TVariantConditionCallBack FVariantConditionCallback;
  bool fUnoptimisable = false;
  bool fUseDummyCalcfields = false;
  std::string fSecurityContext;
  core::TParams fParams;
};

}  // namespace kov::sql
