// The Oracle dialect's functions, literals, identifier lists and statement
// steps; the calculated fields of the FROM clause are in
// oracle_calc_fields.cpp.

#include "sql/dialects/oracle_sql.h"

#include <cmath>
#include <unordered_set>

#include "core/text/sql_text.h"
#include "sql/data_layer_settings.h"
#include "sql/dialects/date_pattern.h"
#include "sql/dialects/search_text.h"
#include "sql/expressions/invariant_text.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

namespace {

// The padded form binds at most this many IDs.
constexpr size_t kMaxPaddedIds = 1024;

std::string JoinIds(const std::vector<std::string>& Ids) {
  std::string out;
  for (size_t i = 0; i < Ids.size(); ++i) out += (i ? "," : "") + Ids[i];
  return out;
}

}  // namespace

Tq3OracleSQL::Tq3OracleSQL(TQ3Database* db) : TQ3DBSQL(db) {}

std::string Tq3OracleSQL::GetConectionTestQuery() { return "Select 1 from Dual"; }

std::string Tq3OracleSQL::modSQL(const std::string& String1, const std::string& String2) {
  return "Mod(" + String1 + "," + String2 + ")";
}

std::string Tq3OracleSQL::ConcatSQL(const std::string& String1, const std::string& String2) {
  return String1 + " || " + String2;
}

std::string Tq3OracleSQL::NullVal(const std::string& AString, const std::string& ValString,
                                  core::TFieldType) {
  return "nvl(" + AString + "," + ValString + ")";
}

std::string Tq3OracleSQL::DBDate() { return "Sysdate"; }

// Tries three forms in turn: padded bind variables, the IDLIST function, and the generic list.
// Passing the checks here also means that LTDIDArray will not hand the list back, so the two
// methods cannot call each other endlessly.
std::string Tq3OracleSQL::IDArray(const std::vector<std::string>& Ids) {
  const TDataLayerSettings& s = DataLayerSettings();
  if (s.UseOraclePaddedIDLIST && s.OracleLTDPaddedIDListBV && Ids.size() <= kMaxPaddedIds) {
    // The slot count is a power of two so that the statement text repeats.
    int32_t slots = 2;
    while (static_cast<size_t>(slots) <= Ids.size()) slots *= 2;
    return LTDIDArray(slots, Ids);
  }
  if (s.UseOracleIDListFN && !Ids.empty()) {
    const std::string list = JoinIds(Ids);
    // The limit applies to the joined text, commas included, because it is bound as one string.
    if (static_cast<int64_t>(list.size()) <= s.MaxIDStrSize) return IDListFunction(list);
  }
  return Tq3SQL::IDArray(Ids);
}

std::string Tq3OracleSQL::LTDIDArray(int32_t Size, const std::vector<std::string>& Ids) {
  if (!DataLayerSettings().OracleLTDPaddedIDListBV || static_cast<int64_t>(Ids.size()) > Size)
    return IDArray(Ids);
  // A name is looked up among the parameters only when one already held
  // shares its key: a list of a thousand IDs would otherwise scan them all
  // twice per ID. The names made here differ from each other (the tick
  // rises), so none of them needs looking up among the others.
  core::TParams& params = Params();
  std::unordered_set<int32_t> heldKeys;
  heldKeys.reserve(static_cast<size_t>(params.Count()));
  for (int32_t i = 0; i < params.Count(); ++i) heldKeys.insert(params[i].NameKey());
  std::string out = "(";
  for (int32_t k = 0; k < Size; ++k) {
    const std::string name = "IDELEMENT" + std::to_string(fPrmTick++);
    if (k) out += ",";
    const int32_t key = core::TParam::NameKeyOf(name);
    // Different names may share a key, so a hit in heldKeys still has to be confirmed by name. A
    // parameter found this way is reused and its value overwritten.
    core::TParam* param = heldKeys.contains(key) ? params.FindParam(name) : nullptr;
    if (param == nullptr) param = &params.CreateParam(core::ftInteger, name, key, core::ptInput);
    out += " :" + name + " ";  // as AddParameterGetSQLToAdd writes it
    const size_t index = static_cast<size_t>(k);
    // Slots beyond the last ID are bound to -1: IDs 7 and 9 with Size 4 bind 7, 9, -1, -1.
    param->SetAsInteger(index < Ids.size() ? TextToInt32(Ids[index]) : -1);
  }
  return out + ")";
}

// The database must provide the IDLIST function and the IDLISTTABLETYPE type. The cardinality hint
// tells the optimizer to expect two rows, and the Rownum condition keeps it from merging the
// sub-query into the outer statement.
std::string Tq3OracleSQL::IDListFunction(const std::string& CommaText) {
  const std::string name = "IDLIST" + std::to_string(fPrmTick++);
  const std::string placeholder = AddParameterGetSQLToAdd(name, core::ftString);
  Params().ParamByName(name).SetAsString(CommaText);
  return "(select /*+ cardinality( T 2 ) */ * from TABLE(cast(IDLIST(" + placeholder +
         ") as IDLISTTABLETYPE)) T where Rownum > 0)";
}

std::string Tq3OracleSQL::IDArrayString(const std::string& Str) {
  // The quotes are removed first, so that the length check and the bound value see the bare list.
  const std::string list = core::UnQuotedStr(Str, u'\'');
  if (static_cast<int64_t>(list.size()) > DataLayerSettings().MaxIDStrSize) return "(" + list + ")";
  return IDListFunction(list);
}

// While rendering, one date parameter per day is shared by the statement.
std::string Tq3OracleSQL::SQLDate(TDateTime dt) {
  // Truncating drops the time of day: 45000.25 and 45000.75 both ask for the parameter of day
  // 45000. Outside rendering there is no statement to hold the parameter, so a literal is written.
  if (fIsGeneratingSQL) return ":fnpDate" + std::to_string(GetOrReserveDtPrm(std::trunc(dt)));
  return "to_date('" + FormatSqlDate("yyyy,mm,dd", dt) + "', 'YYYY,MM,DD')";
}

std::string Tq3OracleSQL::SQLDateTime(TDateTime dt) {
  return "to_date('" + FormatSqlDate("yyyy,mm,dd hh:nn:ss", dt) + "', 'YYYY,MM,DD HH24:MI:SS')";
}

std::string Tq3OracleSQL::SQLTruncDate(const std::string& DateStr) {
  return "Trunc(" + DateStr + ")";
}

std::string Tq3OracleSQL::SQLDateToChar(const std::string& FieldName,
                                        const std::string& DateFormat) {
  return "to_char(" + FieldName + ",'" + DateFormat + "')";
}

std::string Tq3OracleSQL::SQLIsBlankString(const std::string& ValStr) {
  // Oracle stores an empty string as null, so the nvl makes null, empty and a single space all
  // count as blank.
  return "nvl(" + ValStr + ", ' ') = ' '";
}

int32_t Tq3OracleSQL::maxRecordsToRetrieve() {
  return DataLayerSettings().IdListmaxRecordsToRetrieve;
}

std::string Tq3OracleSQL::SQLBoolConditionToValue(const std::string& BoolCondition) {
  return "Case when (" + BoolCondition + ") then 'Y' else 'N' end";
}

std::string Tq3OracleSQL::DegoogleSQL(const std::string& SearchText) {
  return orclDeGoogle(SearchText);
}

std::string Tq3OracleSQL::UTFSTRING(const std::string& AUTFSTRING) {
  return "Convert(" + TQ3DBSQL::UTFSTRING(AUTFSTRING) + ", 'utf8', 'utf8')";
}

std::string Tq3OracleSQL::TopXRowsSelect() {
  // The caller has already written "Select ", so a row limit gives "Select * From( Select ...".
  // FinaliseSQL closes the bracket and must see the same GetMaxRows value, or the brackets will
  // not match.
  return (GetMaxRows() > 0 ? "* From( Select " : "") + AggregateSelectHead();
}

void Tq3OracleSQL::FinaliseSQL(std::string& ResultSQL) {
  const int32_t rows = GetMaxRows();
  // Oracle numbers rows before it sorts them, so the limit has to stand outside the sorted
  // statement to return the first rows in sort order.
  if (rows > 0) ResultSQL += ") where Rownum <= " + std::to_string(rows);
}

bool Tq3OracleSQL::AddTableConditionsToMainCondition() {
  return DataLayerSettings().OracleAddTableConditionsToMainCondition;
}

std::string Tq3OracleSQL::SubSelectList(const TSQLTable& Table, const TTableInfo* Info) {
  if (!Info || !DataLayerSettings().OptimiseSelectStar || Unoptimisable()) return "*";
  // Registers the table under its alias, so the placeholder returned next can be found and
  // replaced by a column list. Until then it is only an SQL comment and the select list is empty.
  FStarExpandTables.push_back(RStarExpandTable{Table.Alias, Info, {}});
  return "/*FIELDS_" + Table.Alias + "*/";
}

// Joins all go to the WHERE clause, so the tables are a flat list, the last
// added first.
void Tq3OracleSQL::AddFromSQL(std::string& ResultSQL) {
  bool first = true;
  // The index is signed because the loop ends by going below 0.
  for (int32_t i = TableCount() - 1; i >= 0; --i) {
    const TSQLTable t = GetTable(static_cast<uint16_t>(i));
    ResultSQL += first ? " from " : " , ";
    first = false;
    const TTableInfo* info = nullptr;
    const std::string x = TableSourceText(t, info);
    // A table goes in plainly if it has no condition or if that condition can stand in the main
    // WHERE clause. Otherwise it is wrapped in a sub-select that takes the same alias, so
    // references elsewhere in the statement still work.
    if (t.TableCondition.empty() ||
        (AddTableConditionsToMainCondition() && ConditionWriteableInMain(i))) {
      ResultSQL += x + " " + t.Alias;
      continue;
    }
    // Asked for once and used in both halves of the Union below, so the table is registered a
    // single time and both halves have the same columns.
    const std::string list = SubSelectList(t, info);
    const std::string& a = t.Alias;
    const std::string& c = t.TableCondition;
    // By the table's ID column: the source may be a virtual table's text.
    const std::string id = t.Name + "_ID";
    // With IncludeZeroRecord the row whose ID is 0 is let through even if it fails the condition.
    // The OR form does this in one pass; the Union form adds the row separately and removes it
    // again as a duplicate if the condition already let it in.
    if (!t.IncludeZeroRecord)
      ResultSQL += "( Select " + list + " from " + x + " " + a + " where " + c + ") " + a;
    else if (DataLayerSettings().ZeroRecordsSecurityUseOr)
      ResultSQL += "( Select " + list + " from " + x + " " + a + " where ( " + c + " ) OR ( " + id +
                   " = 0) ) " + a;
    else
      ResultSQL += "( Select " + list + " from " + x + " " + a + " where " + c + " Union Select " +
                   list + " from " + x + " " + a + " where " + id + " = 0) " + a;
  }
}

void Tq3OracleSQL::AddWhereJoinSQL(std::string& ResultSQL, bool& WhereDone) {
  for (uint16_t j = 0; j < JoinCount(); ++j) {
    const TSQLJoin join = GetJoin(j);
    ResultSQL += WhereDone ? " and " : " where ";
    WhereDone = true;
    ResultSQL += join.Table1 + "." + join.Field1;
    // The "(+)" marks the side that may be missing: a right outer join keeps all rows of Table2,
    // so the mark goes on Table1, and a left outer join is the reverse.
    if (join.Join == sjRightOuter) ResultSQL += " (+)";
    ResultSQL += " = " + join.Table2 + "." + join.Field2;
    if (join.Join == sjLeftOuter) ResultSQL += " (+)";
  }
  AddRequiredRecordSQL(ResultSQL, WhereDone);
}

std::string Tq3OracleSQL::SortOrderText(const TSQLOrderField& SortField) {
  // Oracle puts nulls last when ascending and first when descending, so only the ascending order
  // needs the addition for nulls to lead in both.
  if (SortField.Order == q3oAsc) return " NULLS FIRST";
  return SortField.Order == q3oDesc ? " Desc" : "";
}

}  // namespace kov::sql
