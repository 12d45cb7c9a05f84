/*
 * Loads function definitions and role values from the database into a rights list, and answers
 * access checks from that list. GetFunctionalAccess fills the list it is given, whereas
 * ModifyFunctionalAccess works on the session's own, so the filled list has to be installed with
 * SetFunctionalAccessList before role values can reach it. Failed reads are logged rather than
 * thrown, and a failure lowers fReadWhole, which no method here raises again.
 */
#include "database/security/functional_access.h"

#include "core/fn_access.h"
#include "core/log/core_log.h"
#include "database/schema_load/schema_lookup.h"
#include "sql/database.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

bool AllTablesExist(const schema::TTableStructure* Structure,
                    std::initializer_list<const char*> tables) {
  for (const char* table : tables)
    if (!TableExists(Structure, table)) return false;
  return true;
}

// Rights are read on a best-effort basis: what could not be read is not
// granted, and the session still opens.
// Answers whether the read ran whole.
template <class F>
bool Swallowing(const char* what, F&& read) {
  // Only exceptions derived from std::exception are turned into false; others pass through.
  // Nothing is undone, so rows handled before the failure keep their effect.
  try {
    read();
    return true;
  } catch (const std::exception& e) {
    core::Log(std::string(what) + " could not be read: " + e.what());
    return false;
  }
}

// Each row: the function's name and the role's value for it.
void ApplyRoleValues(TRowReader& Rows, sql::Tq3SQL& SqlObject, core::TFunctionalAccessList& List) {
  Rows.ForEachRow(SqlObject, [&](const TRowValues& row) {
    List.SetAccessValue(core::VarToStr(row.at(0)), core::VarToStr(row.at(1)));
  });
}

}  // namespace

bool AddSecurityToFunctionalAccess(TRowReader& Rows, sql::TQ3Database& DB,
                                   const schema::TTableStructure* Structure, int32_t UserID,
                                   core::TFunctionalAccessList& List) {
  // Both start as true so that a read skipped because its tables are absent from the schema does
  // not count as a failure.
  bool direct = true;
  bool grouped = true;
  // The outer guard covers creating the SQL object and quoting the logon; the inner ones keep a
  // failed direct read from stopping the group read.
  const bool ran = Swallowing("Role rights", [&] {
    const std::unique_ptr<sql::Tq3SQL> sqlObject = DB.GetSQLObject();
    // For UserID 12 this selects the rows of the user named by DefaultLogon together with those of
    // USR_ID 12, so one query fetches lent and own roles.
    const std::string condition = "USR_LOGON = " + sqlObject->SQLString(DefaultLogon) +
                                  " or USR_ID = " + std::to_string(UserID);
    if (AllTablesExist(Structure, {"FNA", "URL", "USR"})) {
      direct = Swallowing("Rights of roles held directly", [&] {
        sqlObject->Clear();
        sqlObject->AddSQLTable("FNA", "FNA");
        sqlObject->AddSQLTable("URL", "URL");
        sqlObject->AddSQLTable("USR", "USR");
        sqlObject->AddSQLField("FNA", "FNA_FUNCTION");
        sqlObject->AddSQLField("FNA", "FNA_ACCESS");
        sqlObject->AddSQLJoin("URL", "URL_ROL_ID", "FNA", "FNA_ROL_ID", sql::sjInner);
        sqlObject->AddSQLJoin("USR", "USR_ID", "URL", "URL_USR_ID", sql::sjInner);
        sqlObject->SetCondition(condition);
        ApplyRoleValues(Rows, *sqlObject, List);
      });
    }
    if (AllTablesExist(Structure, {"FNA", "RGL", "URG", "USR"})) {
      grouped = Swallowing("Rights of roles held through groups", [&] {
        // The SQL object still carries the tables, fields and joins of the direct read, which
        // would otherwise end up in this query.
        sqlObject->Clear();
        sqlObject->AddSQLTable("FNA", "FNA");
        sqlObject->AddSQLTable("RGL", "RGL");
        sqlObject->AddSQLTable("URG", "URG");
        sqlObject->AddSQLTable("USR", "USR");
        sqlObject->AddSQLField("FNA", "FNA_FUNCTION");
        sqlObject->AddSQLField("FNA", "FNA_ACCESS");
        sqlObject->AddSQLJoin("FNA", "FNA_ROL_ID", "RGL", "RGL_ROL_ID", sql::sjInner);
        sqlObject->AddSQLJoin("URG", "URG_RGP_ID", "RGL", "RGL_RGP_ID", sql::sjInner);
        sqlObject->AddSQLJoin("USR", "USR_ID", "URG", "URG_USR_ID", sql::sjInner);
        sqlObject->SetCondition(condition);
        ApplyRoleValues(Rows, *sqlObject, List);
      });
    }
  });
  return ran && direct && grouped;
}

TSessionFunctionalAccess::TSessionFunctionalAccess() = default;
TSessionFunctionalAccess::~TSessionFunctionalAccess() = default;

void TSessionFunctionalAccess::SetFunctionalAccessList(
    std::shared_ptr<core::TFunctionalAccessList> List) {
  fList = std::move(List);
}

bool TSessionFunctionalAccess::HasRequiredFunctionalAccess(const std::string& FunctionString,
                                                           const std::string& Required,
                                                           int32_t ProductID, bool Default) const {
  // The flag is tested before the list, so a session with all access and no list is still granted.
  if (fHasAll) return true;
  if (!fList) return false;
  return fList->HasRequiredFunctionalAccess(FunctionString, Required, ProductID, Default);
}

std::string TSessionFunctionalAccess::GetFunctionalAccessString(const std::string& FunctionString,
                                                                int32_t) const {
  // fHasAll is not consulted: a session with all access but no list gets an empty string here,
  // although its checks succeed.
  return fList ? fList->GetAccessValue(FunctionString) : std::string();
}

bool TSessionFunctionalAccess::FunctionalAccessExists(const std::string& FunctionString) const {
  return !fList || fList->GetFnAccess(FunctionString) != nullptr;
}

void TSessionFunctionalAccess::GetFunctionalAccess(TRowReader& Rows, sql::TQ3Database& DB,
                                                   const schema::TTableStructure* Structure,
                                                   core::TFunctionalAccessList& List) {
  if (!TableExists(Structure, "FNV")) {
    fHasAll = true;
    return;
  }
  const bool whole = Swallowing("Function definitions", [&] {
    const std::unique_ptr<sql::Tq3SQL> sqlObject = DB.GetSQLObject();
    sqlObject->AddSQLTable("FNV", "FNV");
    sqlObject->AddSQLField("FNV", "FNV_FUNCTION");
    sqlObject->AddSQLField("FNV", "FNV_ACCESS_VALS");
    sqlObject->AddSQLField("FNV", "FNV_DEFAULT");
    Rows.ForEachRow(*sqlObject, [&](const TRowValues& row) {
      const std::string function = core::VarToStr(row.at(0));
      // A function already listed keeps its object and current value, and when FNV names a
      // function twice the first row wins.
      if (List.GetFnAccess(function)) return;
      auto access = std::make_shared<core::TFnAccess>();
      // A text such as None,Read,Write becomes three entries in that order, and their positions
      // rank the rights from lowest to highest.
      access->AcceptableValues().SetCommaText(core::VarToStr(row.at(1)));
      access->SetDefaultAccessValue(core::VarToStr(row.at(2)));
      List.AddFnAccess(function, std::move(access));
    });
  });
  if (!whole) fReadWhole = false;
}

void TSessionFunctionalAccess::ModifyFunctionalAccess(TRowReader& Rows, sql::TQ3Database& DB,
                                                      const schema::TTableStructure* Structure,
                                                      int32_t UserID) {
  // Without a list the left side stops the evaluation: no query runs and fReadWhole keeps its
  // value.
  if (fList && !AddSecurityToFunctionalAccess(Rows, DB, Structure, UserID, *fList))
    fReadWhole = false;
}

}  // namespace kov::database
