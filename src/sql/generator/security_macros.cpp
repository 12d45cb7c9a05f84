// The security macros of an SQL object's main condition, expanded before
// the function macros of the rendering, and the attribute filter of a
// skill logic.

#include <exception>
#include <memory>
#include <string_view>

#include "core/log/core_log.h"
#include "core/logic/logic_interpreter.h"
#include "core/text/ascii_case.h"
#include "core/text/macro_expand.h"
#include "core/text/sql_text.h"
#include "core/text/string_list.h"
#include "schema/record_settings.h"
#include "sql/data_layer_settings.h"
#include "sql/database.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

namespace {

void CheckCount(bool ok) {
  if (!ok) throw Exception("Assertion failure");
}

// Whether the text may call a security macro: a recognised name (in any
// letter case) right after the macro prefix and right before its bracket,
// which the expansion needs to find one. Most conditions call none, and are
// then left as they are without the expansion's scan of them.
bool MayCallSecurityMacro(std::string_view text) {
  static constexpr std::string_view kNames[] = {"TBL(", "TBLCOND(", "LOGIC(", "OWNLINE(",
                                                "FILTEREDATTRIBUTES("};
  for (size_t at = text.find('_'); at != std::string_view::npos; at = text.find('_', at + 1)) {
    const std::string_view rest = text.substr(at + 1);
    for (std::string_view name : kNames)
      if (core::StartsWithNoCase(rest, name)) return true;
  }
  return false;
}

}  // namespace

void TQ3DBSQL::ExpandSecurityMacros() {
  if (!MayCallSecurityMacro(Condition())) return;
  std::string condition = Condition();
  core::ExpandOutStringMacros(
      condition, [this](const std::string& name) { return RecognisedSecMacro(name); },
      [this](const std::string& name, std::vector<std::string>& args) {
        return ExpandSecMacro(name, args);
      },
      "_");
  SetCondition(condition);
}

bool TQ3DBSQL::RecognisedSecMacro(const std::string& fnString) {
  const std::string name = UpperText(fnString);
  if (name == "OWNLINE") return schema::RecordLayerSettings().SharedStructure;
  return name == "TBL" || name == "TBLCOND" || name == "LOGIC" || name == "FILTEREDATTRIBUTES";
}

std::string TQ3DBSQL::ExpandSecMacro(const std::string& fnString,
                                     std::vector<std::string>& StrParameters) {
  const std::string name = UpperText(fnString);
  const std::vector<std::string>& a = StrParameters;
  if (name == "TBL" || name == "TBLCOND") {
    CheckCount(a.size() == 1);
    // The table stands under its own name, so a "BaseAlias" in its
    // security names it, as the table of a virtual table's "tbl(" does.
    TSQLTable table;
    table.Name = a[0];
    table.Alias = a[0];
    AddSecurityToTableRecord(table, SecuritySet());
    const std::string& c = table.TableCondition;
    if (name == "TBLCOND") return c.empty() ? "(1=1)" : "(" + c + ")";
    if (c.empty()) return a[0];
    if (!table.IncludeZeroRecord) return "(Select * from " + a[0] + " where " + c + ")";
    if (DataLayerSettings().ZeroRecordsSecurityUseOr)
      return "(Select * from " + a[0] + " where ( " + c + " ) OR ( " + a[0] + "_ID = 0 ) )";
    return "(Select * from " + a[0] + " where " + c + " Union Select * from " + a[0] + " where " +
           a[0] + "_ID = 0)";
  }
  // Beside the table's security, these read the session's rows, logic sets
  // and attribute filters.
  NoteReadBeyondItems();
  if (name == "OWNLINE") {
    CheckCount(a.size() == 1);
    if (!fDB) throw Exception("The SQL function OWNLINE needs a database session");
    return GetOwnlineSubQueryFn(*fDB, SplitPath(a[0]), true);
  }
  if (name == "LOGIC") {
    CheckCount(a.size() == 2);
    std::string logic;
    if (!fDB || !fDB->GetLogic(a[1], logic)) return "1=1";
    return "(Select * from " + a[0] + " where " + logic + ") " + a[0];
  }
  CheckCount(a.size() == 1);
  return FILTEREDATTRIBUTES(a[0]);
}

std::string TQ3DBSQL::FILTEREDATTRIBUTES(const std::string& logictype) {
  // Read from the session's logic sets, whichever path calls it.
  NoteReadBeyondItems();
  std::string logic;
  if (fDB) fDB->GetLogic("Skills." + logictype, logic);
  if (logic.empty()) return "1=1";
  try {
    std::unique_ptr<core::ILogicInterpreter> slp = core::CreateLogicInterpreter();
    slp->SetSource(logic);
    slp->SetGetFieldSubQueryFn([this](const core::TStringList& Chain) {
      std::vector<std::string> chain;
      for (int32_t i = 0; i < Chain.Count(); ++i) chain.push_back(Chain[i]);
      return ATTRGetFieldSubQueryFn(chain);
    });
    // Only the text is wanted: references read as null, so the errors left
    // are faults of the logic itself.
    slp->SetGetFieldValueFn([](const core::TStringList&) { return core::Variant::Null(); });
    slp->Execute();
    if (slp->ErrorCount() == 0) return slp->getOutputString();
    core::log().write("The skill logic " + logictype + " does not run: " +
                      slp->GetFullErrorMessage());
  } catch (const std::exception& e) {
    core::log().write("The skill logic " + logictype + " does not run: " + e.what());
  }
  // A skill logic that does not run matches no attribute.
  return "1=0";
}

std::string TQ3DBSQL::ATTRGetFieldSubQueryFn(const std::vector<std::string>& Chain) {
  if (Chain.empty()) return std::string();
  const SqlSchemaTable* res = fDB ? fDB->GetTableInfo("RES") : nullptr;
  if (Chain.size() > 1) return res ? res->SubQueryFn(Chain) : std::string("NULL");
  const SqlSchemaTable* atr = fDB ? fDB->GetTableInfo("ATR") : nullptr;
  if ((atr && atr->FindField(Chain[0])) || (res && res->FindField(Chain[0]))) return Chain[0];
  return "(Select ASP_VALUE from ASP where ASP_ATR_ID = ATR_ID and ASP_KEY = " +
         core::QuotedStr(Chain[0]) + ")";
}

}  // namespace kov::sql
