// The calculated-field macros "FN", "BOOLFN" and "DELAYEDFN".

#include "core/text/sql_text.h"
#include "core/text/string_utils.h"
#include "sql/database.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/fn_field_frame.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

std::string TQ3DBSQL::CalcFieldMacro(const std::string& name, std::vector<std::string>& a) {
  const size_t n = a.size();
  std::string field = core::UnQuotedStr(a[0], u'\'');
  if (name == "BOOLFN" && fDB && fDB->FieldExists(a[1], field + "Bool")) field += "BOOL";
  if (field.size() >= 2 && field.front() == '[' && field.back() == ']')
    field = std::string(core::Trim(field.substr(1, field.size() - 2)));
  if (StartsWith(field, "Q3Calcfn_")) field.erase(0, 9);

  std::string text;
  bool found = false;
  bool totals = false;
  const TTableFunctionFieldInfo* fn = nullptr;
  auto build = [&](const TTableInfo* tbl, const std::string& alias, const std::string& params) {
    text = GetSubQueryForFnField(tbl, alias, field, totals, fn, true, params, true);
    found = true;
    // The macros of the field's text are expanded while the field is still
    // on the chain, so a field that calls itself through them is a cycle.
    if (!fn) return;
    const FnFieldFrame frame(fnFieldStack_, fn, tbl ? tbl->TableName() : a[1]);
    ExpandOutIndependantSQL(text);
  };
  if (n == 2) {
    // The last table of that alias gives the text.
    for (uint16_t i = 0; i < TableCount(); ++i) {
      const TSQLTable t = GetTable(i);
      if (SameText(t.Alias, a[1])) build(fDB ? fDB->GetTableInfo(t.Name) : nullptr, a[1], "");
    }
  } else if (n == 3) {
    const TTableInfo* tbl = fDB ? fDB->GetTableInfo(a[1]) : nullptr;
    build(tbl, a[2], "");
    if (field == "IsActiveScenarioBKG" && core::Trim(text).empty()) build(tbl, a[2], "");
  } else {
    std::string params;
    if (name == "DELAYEDFN") {
      params = a[3];
    } else {
      for (size_t i = 3; i < n; ++i) params += (i > 3 ? "," : "") + a[i];
    }
    build(fDB ? fDB->GetTableInfo(a[1]) : nullptr, a[2], params);
  }
  // A call that reaches no table would otherwise render nothing.
  if (!found)
    throw Exception("The SQL function " + name + " names the alias " + a[1] +
                    ", which no table of the statement has");
  if (name == "BOOLFN" && fn && fn->FieldType != core::ftBoolean)
    text = "Case when (" + text + ")  then 'Y' else 'N' end";
  return text;
}

}  // namespace kov::sql
