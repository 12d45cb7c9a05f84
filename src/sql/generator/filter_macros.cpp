// Tables restricted by the named filters of the schema.

#include "sql/database.h"
#include "sql/expressions/invariant_text.h"
#include "sql/generator/generator.h"
#include "sql/generator/param_markers.h"

namespace kov::sql {

std::string TQ3DBSQL::FilterTable(const std::string& Tbl, const std::string& FilterName,
                                  const std::string& Parameters) {
  // A named filter is the session's, not the schema's.
  NoteReadBeyondItems();
  const std::string condition = fDB ? fDB->GetFilterSQL(Tbl, FilterName) : std::string();
  if (condition.empty()) return Tbl;
  std::string text = "(Select * from " + Tbl + " where " + condition + ")";
  AddParamsToString(text, Parameters);
  return text;
}

// The SQL object's filter comes from the caller, so its parameters must be
// plain values; the session's default filter comes from the configuration.
std::string TQ3DBSQL::DefaultFilterTable(const std::string& Tbl) {
  if (!GetFilterName().empty()) {
    const std::string params = GetFilterParams();
    CheckSafeSqlValues(params, "The filter parameter");
    return FilterTable(Tbl, GetFilterName(), params);
  }
  if (!fDB) return Tbl;
  return FilterTable(Tbl, fDB->fDefaultFilter, fDB->fDefaultFilterParams);
}

}  // namespace kov::sql
