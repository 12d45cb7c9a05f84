/*
 * Renders the pieces of a statement that SQLite needs written differently from Oracle. Several
 * overrides call TQ3DBSQL directly, passing over the Oracle parent class, and the hooks that would
 * add calculated fields to FROM and WHERE add nothing. ID lists become bound parameters, so
 * rendering also changes the object's parameters.
 */
#include "appserver/sqlite/sqlite_dialect.h"

#include "core/text/string_list.h"

namespace kov::appserver {

SqliteServerSQL::SqliteServerSQL(sql::TQ3Database* db) : sql::Tq3OracleSQL(db) {}

// "||" would make the whole text null when one part is; Oracle reads a
// null part as the empty text.
std::string SqliteServerSQL::ConcatSQL(const std::string& String1, const std::string& String2) {
  return "KV_CONCAT(" + String1 + ", " + String2 + ")";
}

std::string SqliteServerSQL::DBDate() { return "SYSDATE()"; }

std::string SqliteServerSQL::UTFSTRING(const std::string& AUTFSTRING) {
  return sql::TQ3DBSQL::UTFSTRING(AUTFSTRING);
}

std::string SqliteServerSQL::TopXRowsSelect() { return AggregateSelectHead(); }

void SqliteServerSQL::AddSelectFunctionsSQL(std::string& ResultSQL, bool& SelectDone) {
  sql::TQ3DBSQL::AddSelectFunctionsSQL(ResultSQL, SelectDone);
}

void SqliteServerSQL::AddFromSQL(std::string& ResultSQL) { sql::TQ3DBSQL::AddFromSQL(ResultSQL); }

void SqliteServerSQL::AddFromFunctionsSQL(std::string&) {}

void SqliteServerSQL::AddWhereJoinSQL(std::string& ResultSQL, bool& WhereDone) {
  sql::TQ3DBSQL::AddWhereJoinSQL(ResultSQL, WhereDone);
}

void SqliteServerSQL::AddWhereFunctionsSQL(std::string&, bool&) {}

void SqliteServerSQL::FinaliseSQL(std::string& ResultSQL) {
  // SQLite takes LIMIT only at the end of a select, so this comes last. A maximum of 50 adds "
  // LIMIT 50"; zero or less adds nothing.
  if (GetMaxRows() > 0) ResultSQL += " LIMIT " + std::to_string(GetMaxRows());
}

std::string SqliteServerSQL::IDListFunction(const std::string& CommaText) {
  // The IDs were checked to be numbers; blanks and commas separate them.
  core::TStringList ids;
  ids.SetCommaText(CommaText);
  std::string json = "[";
  for (int32_t i = 0; i < ids.Count(); ++i) {
    if (i) json += ',';
    // Unquoted IDs come back from json_each as numbers: 3, 5 and 8 give [3,5,8].
    json += ids[i];
  }
  json += "]";
  // The counter gives every list its own name, so two lists in one statement do not share a value.
  const std::string name = "IDLIST" + std::to_string(fPrmTick++);
  const std::string placeholder = AddParameterGetSQLToAdd(name, core::ftString);
  Params().ParamByName(name).SetAsString(json);
  return "(select value from json_each(" + placeholder + "))";
}

}  // namespace kov::appserver
