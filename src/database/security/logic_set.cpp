/*
 * Builds the map from action keys to logic texts for one user and caches it for the session.
 * InternalCreateLogicSet starts with the texts held by the schema's tables, then adds report
 * logic, and finally joins entity and skill-view rules onto whatever their keys already hold. All
 * phases write to the same set through SetLogicString, so their order decides which text is
 * replaced and which is combined. TSessionLogicSet runs the builder it is given on demand and
 * keeps the result.
 */
#include "database/security/logic_set.h"

#include <memory>

#include "core/log/core_log.h"
#include "database/security/functional_access.h"
#include "database/security/record_security_columns.h"
#include "database/security/record_security_host.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/database.h"
#include "sql/sql_object.h"

namespace kov::database {

void TLogicStringsSet::SetLogicString(const std::string& Action, const std::string& Logic,
                                      Tcombinationsetting CombineWithExisting) {
  // The index operator creates a missing entry, so an empty Logic still makes HasLogic true.
  // Storing a, then b and c with csand, gives _AndLogic(c,_AndLogic(b,a)), the newest text first.
  std::string& entry = fActionLogicMap[Action];
  if (entry.empty() || CombineWithExisting == csoverride)
    entry = Logic;
  else if (CombineWithExisting == csand)
    entry = "_AndLogic(" + Logic + "," + entry + ")";
  else
    entry = "_OrLogic(" + Logic + "," + entry + ")";
}

std::string TLogicStringsSet::GetLogic(const std::string& Action,
                                       const std::string& Default) const {
  const auto it = fActionLogicMap.find(Action);
  return it == fActionLogicMap.end() ? Default : it->second;
}

bool TLogicStringsSet::HasLogic(const std::string& Action) const {
  return fActionLogicMap.count(Action) != 0;
}

std::string AndLogicStr(const std::string& First, const std::string& Second) {
  // The parentheses keep an OR inside either text from regrouping: a OR b with c gives ( a OR b )
  // AND ( c ).
  if (First.empty()) return Second;
  if (Second.empty()) return First;
  return "( " + First + " ) AND ( " + Second + " )";
}

namespace {

// The order must match the array of texts in AddTableLogic, since the two are paired by index;
// swapping two entries would guard one action with another's logic.
const char* const kTableVerbs[] = {".Read", ".Append", ".Update", ".Updatable", ".Delete"};

void AddTableLogic(const schema::TTableStructure* Structure, ILogicStringsSet& Set) {
  if (!Structure) return;
  for (int32_t i = 0; i < Structure->Count(); ++i) {
    schema::TTableInfo* table = Structure->GetTable(i);
    if (!table) continue;
    const std::string code = TableCodeOf(*table);
    const std::string logic[] = {table->GetReadSecurityLogic(), table->GetAppendSecurityLogic(),
                                 table->GetUpdateSecurityLogic(),
                                 table->GetUpdatableSecurityLogic(),
                                 table->GetDeleteSecurityLogic()};
    // Empty texts are stored too, so each listed table gets all five keys; a later csand treats
    // such an empty entry as absent.
    for (size_t v = 0; v < std::size(kTableVerbs); ++v)
      Set.SetLogicString(code + kTableVerbs[v], logic[v], csoverride);
  }
}

// The report logic of one TLS pass: the first non-blank row of a table
// replaces its "Reports." entry, later rows are ANDed onto it.
void AddSecurityToLogicSet(TRecordSecurityHost& Host, const std::string& Condition,
                           ILogicStringsSet& Set) {
  const std::unique_ptr<sql::Tq3SQL> sqlObject = Host.SecuritySession().GetSQLObject();
  const schema::TTableStructure* structure = Host.SecurityStructure();
  sqlObject->AddSQLTable("TLS", "TLS");
  sqlObject->AddSQLTable("USR", "USR");
  TSecurityColumns columns(*sqlObject, structure);
  columns.Add("TLS", "TLS_TBL");
  columns.AddLogic("TLS", "TLS_REPORTS_READ");
  sqlObject->AddSQLSortField("TLS", "TLS_TBL", core::q3oAsc);
  // TLS and USR have no join here; Condition must tie them together, as both callers do with a
  // subselect that refers to USR.USR_ID.
  sqlObject->SetCondition(Condition);
  ForEachTableRow(
      Host.SecurityRows(), *sqlObject, structure, columns, "TLS_TBL",
      [&](schema::TTableInfo& table, const TRowValues& row) {
        const std::string logic = columns.GetCLOBString("TLS_REPORTS_READ", row);
        // A blank row is reported as not taken, so it neither clears the entry left by the
        // previous pass nor counts as the table's first.
        if (logic.empty()) return false;
        Set.SetLogicString("Reports." + TableCodeOf(table), logic, csoverride);
        return true;
      },
      [&](schema::TTableInfo& table, const TRowValues& row) {
        const std::string key = "Reports." + TableCodeOf(table);
        // The AND is already part of the new text, so it is stored with csoverride; csand would
        // wrap the old text in a second time. Old a and row b give ( a ) AND ( b ), and a blank
        // row leaves a as it was.
        Set.SetLogicString(
            key, AndLogicStr(Set.GetLogic(key, ""), columns.GetCLOBString("TLS_REPORTS_READ", row)),
            csoverride);
      });
}

void SwallowingReportPass(TRecordSecurityHost& Host, const std::string& Condition,
                          ILogicStringsSet& Set) {
  // Each pass has its own guard, so a failure in the role-group pass still lets the direct pass
  // run, and entries written before the failure remain.
  try {
    AddSecurityToLogicSet(Host, Condition, Set);
  } catch (const std::exception& e) {
    core::Log(std::string("Report logic could not be read: ") + e.what());
  }
}

// Stores Key(row) with the row's logic, ANDed onto what the key holds.
void AddRuleRows(TRecordSecurityHost& Host, sql::Tq3SQL& SqlObject, const TSecurityColumns& Columns,
                 const std::string& LogicColumn,
                 const Callback<std::string(const TRowValues&)>& Key, ILogicStringsSet& Set) {
  Host.SecurityRows().ForEachRow(SqlObject, [&](const TRowValues& row) {
    Set.SetLogicString(Key(row), Columns.GetCLOBString(LogicColumn, row), csand);
  });
}

void AddEntityLogic(TRecordSecurityHost& Host, bool ThroughGroups, ILogicStringsSet& Set) {
  const std::unique_ptr<sql::Tq3SQL> sqlObject = Host.SecuritySession().GetSQLObject();
  // Only the user's own links count here; roles of the default user are not added.
  const std::string user = std::to_string(Host.GetUserID());
  sqlObject->AddSQLTable("EVL", "EVL");
  TSecurityColumns columns(*sqlObject, Host.SecurityStructure());
  columns.Add("EVL", "EVL_ENTITY");
  columns.Add("EVL", "EVL_VERB");
  columns.AddLogic("EVL", "EVL_LOGIC");
  if (ThroughGroups) {
    sqlObject->AddSQLTable("RGL", "RGL");
    sqlObject->AddSQLTable("URG", "URG");
    sqlObject->AddSQLJoin("EVL", "EVL_ROL_ID", "RGL", "RGL_ROL_ID", sql::sjInner);
    sqlObject->AddSQLJoin("URG", "URG_RGP_ID", "RGL", "RGL_RGP_ID", sql::sjInner);
    sqlObject->SetCondition("URG_USR_ID = " + user);
  } else {
    sqlObject->AddSQLTable("ROL", "ROL");
    sqlObject->AddSQLTable("URL", "URL");
    sqlObject->AddSQLJoin("EVL", "EVL_ROL_ID", "ROL", "ROL_ID", sql::sjInner);
    sqlObject->AddSQLJoin("URL", "URL_ROL_ID", "ROL", "ROL_ID", sql::sjInner);
    sqlObject->SetCondition("URL_USR_ID = " + user);
  }
  AddRuleRows(
      Host, *sqlObject, columns, "EVL_LOGIC",
      [&](const TRowValues& row) {
        // An entity BKG with verb Update yields BKG.Update, the key form AddTableLogic uses, so
        // the rule is joined to the table's own text instead of replacing it.
        return columns.Text(row, "EVL_ENTITY") + "." + columns.Text(row, "EVL_VERB");
      },
      Set);
}

void AddSkillViewLogic(TRecordSecurityHost& Host, bool ThroughGroups, ILogicStringsSet& Set) {
  const std::unique_ptr<sql::Tq3SQL> sqlObject = Host.SecuritySession().GetSQLObject();
  const std::string user = std::to_string(Host.GetUserID());
  sqlObject->AddSQLTable("SKS", "SKS");
  sqlObject->AddSQLTable("SFT", "SFT");
  TSecurityColumns columns(*sqlObject, Host.SecurityStructure());
  columns.Add("SFT", "SFT_DESCR");
  columns.AddLogic("SKS", "SKS_CLOB");
  if (ThroughGroups) {
    sqlObject->AddSQLTable("RGL", "RGL");
    sqlObject->AddSQLTable("URG", "URG");
    sqlObject->AddSQLJoin("SKS", "SKS_ROL_ID", "RGL", "RGL_ROL_ID", sql::sjInner);
    sqlObject->AddSQLJoin("SKS", "SKS_SFT_ID", "SFT", "SFT_ID", sql::sjInner);
    sqlObject->AddSQLJoin("URG", "URG_RGP_ID", "RGL", "RGL_RGP_ID", sql::sjInner);
    sqlObject->SetCondition("URG_USR_ID = " + user);
  } else {
    sqlObject->AddSQLTable("ROL", "ROL");
    sqlObject->AddSQLTable("URL", "URL");
    sqlObject->AddSQLJoin("SKS", "SKS_ROL_ID", "ROL", "ROL_ID", sql::sjInner);
    // The inner join drops a skill rule without a matching SFT row, which would have no
    // description to form its key from.
    sqlObject->AddSQLJoin("SKS", "SKS_SFT_ID", "SFT", "SFT_ID", sql::sjInner);
    sqlObject->AddSQLJoin("URL", "URL_ROL_ID", "ROL", "ROL_ID", sql::sjInner);
    sqlObject->SetCondition("URL_USR_ID = " + user);
  }
  AddRuleRows(
      Host, *sqlObject, columns, "SKS_CLOB",
      [&](const TRowValues& row) { return "Skills." + columns.Text(row, "SFT_DESCR"); }, Set);
}

}  // namespace

std::shared_ptr<ILogicStringsSet> InternalCreateLogicSet(TRecordSecurityHost& Host) {
  auto set = std::make_shared<TLogicStringsSet>();
  // The table texts go in first because they are stored with csoverride and would wipe out rules
  // added earlier under the same key.
  AddTableLogic(Host.SecurityStructure(), *set);
  const std::string user = "USR_ID = " + std::to_string(Host.GetUserID());
  SwallowingReportPass(Host,
                       user +
                           " and TLS_ROL_ID in (select RGL_ROL_ID from RGL, URG where URG_USR_ID = "
                           "USR.USR_ID and RGL_RGP_ID = URG_RGP_ID)",
                       *set);
  SwallowingReportPass(Host,
                       user +
                           " and TLS_ROL_ID in (select ROL_ID from ROL, URL where URL_USR_ID = "
                           "USR.USR_ID and ROL_ID = URL_ROL_ID)",
                       *set);
  AddEntityLogic(Host, false, *set);
  AddEntityLogic(Host, true, *set);
  AddSkillViewLogic(Host, false, *set);
  AddSkillViewLogic(Host, true, *set);
  return set;
}

std::shared_ptr<ILogicStringsSet> TSessionLogicSet::GetLogicSet(const TBuilder& Builder) {
  // The assignment happens only after Builder returns, so an exception leaves the pointer empty.
  // Callers share the one set, and a change made through it is visible to all of them.
  if (!fLogicStrings) fLogicStrings = Builder();
  return fLogicStrings;
}

}  // namespace kov::database
