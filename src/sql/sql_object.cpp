/*
 * Implements the list keeping, composing, parameter and row-limit side of the SQL object, and the
 * base versions of some operations that subclasses override. The AddSQL... methods turn loose
 * arguments into records and pass them to the matching Add... method, where one shared helper
 * enforces the size limit. Single entries are read and replaced through bounds-checked access.
 * Parameter methods keep a placeholder text and the parameter list in step, and reserved dates are
 * shared by index.
 */
#include "sql/sql_object.h"

#include <limits>

#include "core/text/ascii_case.h"
#include "containers/handlers.h"
#include "platform/pointer_list.h"
#include "sql/data_layer_settings.h"

namespace kov::sql {

namespace {

// The count methods narrow the list size to 16 bits, so a list of 65536 entries would report 0.
// Append stops one short of that.
constexpr size_t kMaxListEntries = std::numeric_limits<uint16_t>::max();

// The test runs before the insertion, so a refused entry leaves the list as it was. The 65535th
// entry is still accepted and the next one raises.
template <class T>
void Append(std::vector<T>& list, const T& value, const char* what) {
  if (list.size() >= kMaxListEntries)
    throw Exception(std::string("The SQL object cannot hold more than 65535 ") + what);
  list.push_back(value);
}

// Shared by both At overloads; it never returns, so the element access after the check is reached
// only with a valid index.
[[noreturn]] void IndexError(uint16_t index) {
  throw platform::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

template <class T>
const T& At(const std::vector<T>& list, uint16_t index) {
  if (index >= list.size()) IndexError(index);
  return list[index];
}

// The writable twin, used by the setters. It only reaches entries that exist, so a setter replaces
// an entry and cannot lengthen a list; on an empty list even index 0 raises.
template <class T>
T& At(std::vector<T>& list, uint16_t index) {
  if (index >= list.size()) IndexError(index);
  return list[index];
}

using core::SameText;

}  // namespace

Tq3SQL::Tq3SQL() = default;
Tq3SQL::~Tq3SQL() = default;

// ---------------------------------------------------------------- virtual operations

std::string Tq3SQL::GetPreAlias() const { return "\""; }
std::string Tq3SQL::GetPostAlias() const { return "\""; }

// TrueFilterParams gives the stored text without this substitution, so the two differ while no
// parameters are set.
std::string Tq3SQL::GetFilterParams() const {
  return fFilterParams.empty() ? std::string("''") : fFilterParams;
}

std::string Tq3SQL::GetFilterName() const { return fFilterName; }

void Tq3SQL::ExpandOutIndependantSQL(std::string&) {}

// FillSelectionSQL relies on this to start from empty lists. Since the filter and the variable
// condition survive, a caller who reuses the object for another query has to reset those itself.
void Tq3SQL::Clear() {
  fTables.clear();
  fJoins.clear();
  fFields.clear();
  fAggregateFunctions.clear();
  fSortFields.clear();
  fLookupFields.clear();
  fHistoryJoins.clear();
  fFnParamDates.clear();
  fParams.Clear();
  fCondition.clear();
  fFunctionParametersString.clear();
  fSecurityContext.clear();
  fStartDate = 0;
  fEndDate = 0;
  fMaxRows = 0;
  fSecuritySet = TSecurity();
  fForUpdate = false;
}

void Tq3SQL::AddSQLTableandFields(const std::string&, const std::string&, bool,
                                  const std::string&, bool, const std::string&,
                                  const std::string&) {
  throw EAbstractError();
}

void Tq3SQL::AddSQLTableandAllFields(const std::string&, const std::string&, bool,
                                     const std::string&, bool, const std::string&,
                                     const std::string&) {
  throw EAbstractError();
}

void Tq3SQL::addReadableFields(const std::string&, const std::string&) { throw EAbstractError(); }

std::string Tq3SQL::SQL() { return std::string(); }

void Tq3SQL::AddSecurityToSQLObject() {}

// ---------------------------------------------------------------- lists

void Tq3SQL::AddTable(const TSQLTable& Value) { Append(fTables, Value, "tables"); }
// The last argument only completes the error text, as in "cannot hold more than 65535 joins".
void Tq3SQL::AddJoin(const TSQLJoin& Value) { Append(fJoins, Value, "joins"); }
void Tq3SQL::AddHistoryJoin(const TSQLHistoryJoin& Value) {
  Append(fHistoryJoins, Value, "history joins");
}
void Tq3SQL::AddField(const TSQLField& Value) { Append(fFields, Value, "fields"); }
void Tq3SQL::AddAggregateFunction(const TSQLAggregateFunction& Value) {
  Append(fAggregateFunctions, Value, "aggregate functions");
}
void Tq3SQL::AddSortField(const TSQLOrderField& Value) {
  Append(fSortFields, Value, "sort fields");
}
void Tq3SQL::AddLookupField(const TLookupField& Value) {
  Append(fLookupFields, Value, "look-up fields");
}

// The entry is returned by value, so changing the result does not touch the list; the change has
// to be written back with SetTable. The other getters work the same way.
TSQLTable Tq3SQL::GetTable(uint16_t Index) const { return At(fTables, Index); }
TSQLJoin Tq3SQL::GetJoin(uint16_t Index) const { return At(fJoins, Index); }
TSQLHistoryJoin Tq3SQL::GetHistoryJoin(uint16_t Index) const { return At(fHistoryJoins, Index); }
TSQLField Tq3SQL::GetField(uint16_t Index) const { return At(fFields, Index); }
TSQLOrderField Tq3SQL::GetSortField(uint16_t Index) const { return At(fSortFields, Index); }
TSQLAggregateFunction Tq3SQL::GetAggregateFunction(uint16_t Index) const {
  return At(fAggregateFunctions, Index);
}
TLookupField Tq3SQL::GetLookupField(uint16_t Index) const { return At(fLookupFields, Index); }
TSQLCalculatedField Tq3SQL::GetCalculatedField(uint16_t Index) const {
  return At(fCalculatedFields, Index);
}

void Tq3SQL::SetTable(uint16_t Index, const TSQLTable& Value) { At(fTables, Index) = Value; }
void Tq3SQL::SetJoin(uint16_t Index, const TSQLJoin& Value) { At(fJoins, Index) = Value; }
void Tq3SQL::SetHistoryJoin(uint16_t Index, const TSQLHistoryJoin& Value) {
  At(fHistoryJoins, Index) = Value;
}
void Tq3SQL::SetField(uint16_t Index, const TSQLField& Value) { At(fFields, Index) = Value; }
void Tq3SQL::SetSortField(uint16_t Index, const TSQLOrderField& Value) {
  At(fSortFields, Index) = Value;
}
void Tq3SQL::SetAggregateFunction(uint16_t Index, const TSQLAggregateFunction& Value) {
  At(fAggregateFunctions, Index) = Value;
}
void Tq3SQL::SetLookupField(uint16_t Index, const TLookupField& Value) {
  At(fLookupFields, Index) = Value;
}
void Tq3SQL::SetCalculatedField(uint16_t Index, const TSQLCalculatedField& Value) {
  At(fCalculatedFields, Index) = Value;
}

// Makes its own bounds test instead of using At, which would raise where this one ignores the
// index.
void Tq3SQL::SetTableBypassCache(uint16_t AIndex, bool ABypassCache) {
  if (AIndex < fTables.size()) fTables[AIndex].BypassCache = ABypassCache;
}

// ---------------------------------------------------------------- composing

void Tq3SQL::AddSQLTable(const std::string& Name, const std::string& Alias, bool RequireRecord,
                         const std::string& TableCondition, bool BypassCache,
                         const std::string& TableSQL, const std::string& TablePrms) {
  TSQLTable t;
  t.Name = Name;
  // Fills in the name so that GetTableNamefromAlias, which compares aliases only, also finds a
  // table that was added without one.
  t.Alias = Alias.empty() ? Name : Alias;
  t.RequireRecord = RequireRecord;
  t.TableCondition = TableCondition;
  t.BypassCache = BypassCache;
  t.TableSQL = TableSQL;
  t.TableParameters = TablePrms;
  AddTable(t);
}

void Tq3SQL::AddSQLJoin(const std::string& Table1, const std::string& Field1,
                        const std::string& Table2, const std::string& Field2, TSQLJoinType Join) {
  // The record is filled by position. Its first four members are all names, so a swapped pair
  // would still compile and join the wrong fields.
  AddJoin(TSQLJoin{Table1, Field1, Table2, Field2, Join});
}

void Tq3SQL::AddSQLHistoryJoin(const std::string& Table1, const std::string& Field1,
                               const std::string& Table2, const std::string& Field2,
                               const std::string& HistoryTableAlias,
                               const std::string& HistoryTableName) {
  // The last two values trade places compared with the parameter list. Both are strings, so the
  // compiler would not notice if they were put back in parameter order.
  AddHistoryJoin(TSQLHistoryJoin{Table1, Field1, Table2, Field2, HistoryTableName,
                                 HistoryTableAlias});
}

void Tq3SQL::AddSQLField(const std::string& Table, const std::string& Field,
                         const std::string& Alias, TDateTime StartDate, TDateTime EndDate,
                         const std::string& ParametersString, bool /*HideFromSelection*/,
                         int32_t DisplayWidth, const std::string& FilterName,
                         const std::string& FilterParams) {
  TSQLField f;
  f.Table = Table;
  f.Field = Field;
  // SetFieldParam and IsFieldAdded look at the stored alias, so a field without one of its own is
  // found under its field name.
  f.Alias = Alias.empty() ? Field : Alias;
  f.StartDate = StartDate;
  f.EndDate = EndDate;
  f.ParametersString = ParametersString;
  f.HideFromSelection = false;
  f.DisplayWidth = DisplayWidth;
  f.FilterName = FilterName;
  f.FilterParams = FilterParams;
  AddField(f);
}

void Tq3SQL::AddSQLAggregateFunction(const std::string& Func, const std::string& Alias) {
  AddAggregateFunction(TSQLAggregateFunction{Func, Alias});
}

void Tq3SQL::AddSQLSortField(const std::string& Table, const std::string& Field,
                             TSQLOrder Order) {
  AddSortField(TSQLOrderField{Table, Field, Order});
}

void Tq3SQL::AddSQLLookupField(const std::string& LookupFieldName,
                               const std::string& DrivingField, core::TDataSet* DataSet,
                               const std::string& DatasetDrivingField,
                               const std::string& DatasetLookupField) {
  // The order differs from the parameters here too: the data set's driving field goes before the
  // data set itself.
  AddLookupField(
      TLookupField{LookupFieldName, DrivingField, DatasetDrivingField, DataSet, DatasetLookupField});
}

void Tq3SQL::SetFieldParam(const std::string& Alias, const std::string& Param) {
  // Stops at the first match, so a later field with the same alias keeps its own parameters.
  for (TSQLField& f : fFields) {
    if (SameText(f.Alias, Alias)) {
      f.ParametersString = Param;
      return;
    }
  }
  // Reached only when no alias matched. Raising tells the caller that the parameter was not stored
  // anywhere.
  throw Exception("Unable to Find field: " + Alias + " to set the parameter");
}

bool Tq3SQL::IsFieldAdded(const std::string& ATable, const std::string& AField,
                          const std::string& AFieldAlias) const {
  // Applies the same fallback as AddSQLField, so a field added without an alias is found by asking
  // without one. The comparison below is exact, including case, whereas SetFieldParam ignores
  // case.
  const std::string& alias = AFieldAlias.empty() ? AField : AFieldAlias;
  for (const TSQLField& f : fFields)
    if (f.Table == ATable && f.Field == AField && f.Alias == alias) return true;
  return false;
}

std::string Tq3SQL::GetTableNamefromAlias(const std::string& Alias) const {
  std::string name;
  // The loop runs to the end on purpose of the last match: each later table with this alias
  // overwrites the name found before.
  for (const TSQLTable& t : fTables)
    if (SameText(t.Alias, Alias)) name = t.Name;
  return name;
}

// ---------------------------------------------------------------- parameters

std::string Tq3SQL::AddParameterGetSQLToAdd(const std::string& Name, core::TFieldType DataType) {
  // Using a name twice gives two placeholders in the text but one parameter, so both share one
  // value. The blanks around the placeholder keep it apart from the text it is inserted into.
  if (!fParams.FindParam(Name)) fParams.CreateParam(DataType, Name, core::ptInput);
  return " :" + Name + " ";
}

void Tq3SQL::AddParameter(const std::string& Name, core::TFieldType DataType) {
  // The placeholder goes to the end of the condition, so the text before it must already be set:
  // "JOB_ID =" with a parameter named id becomes "JOB_ID = :id ".
  fCondition += AddParameterGetSQLToAdd(Name, DataType);
}

std::string Tq3SQL::AddParameter(const std::string& Name, const core::Variant& Value,
                                 core::TFieldType DataType) {
  core::TParam* param = fParams.FindParam(Name);
  // DataType matters only when the parameter is created here; for an existing one only the value
  // is set, replacing the earlier one.
  if (!param) param = &fParams.CreateParam(DataType, Name, core::ptInput);
  param->SetValue(Value);
  return ":" + Name;
}

// ---------------------------------------------------------------- dates and rows

int32_t Tq3SQL::GetOrReserveDtPrm(TDateTime DT) {
  // Dates are shared only when they compare exactly equal. Starting from a fresh object, reserving
  // D1, D2 and D1 again answers 0, 1 and 0.
  for (size_t i = 0; i < fFnParamDates.size(); ++i)
    if (fFnParamDates[i] == DT) return static_cast<int32_t>(i);
  // The list can be shorter than the counter, because its size is also changed without moving
  // NextFnParam. It is grown so that the slot exists before it is written: with an empty list and
  // a counter of 2 it gets three entries, the first two zero.
  if (static_cast<int32_t>(fFnParamDates.size()) < NextFnParam + 1)
    fFnParamDates.resize(static_cast<size_t>(NextFnParam) + 1, 0);
  fFnParamDates[static_cast<size_t>(NextFnParam)] = DT;
  // Answers the slot just written and moves the counter on to the next.
  return NextFnParam++;
}

// A negative count is taken as 0, since the cast to an unsigned size would otherwise ask for a
// huge list. Shrinking drops the dates at the end, and growing adds zeros.
void Tq3SQL::SetFnParamDatesCount(int32_t n) {
  fFnParamDates.resize(static_cast<size_t>(n < 0 ? 0 : n), 0);
}

// A limit of 0 or less counts as "no limit" and so falls under the cap. With a cap of 100, limits
// of 0 and 500 both give 100, while 50 stays 50; with a cap of 0 the stored limit is returned as
// it is. The stored value is never changed, so a new cap takes effect at the next call.
int32_t Tq3SQL::GetMaxRows() const {
  const int32_t cap = DataLayerSettings().CapMaxRows;
  if (cap > 0 && (fMaxRows <= 0 || fMaxRows > cap)) return cap;
  return fMaxRows;
}

}  // namespace kov::sql
