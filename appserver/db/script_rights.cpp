#include "appserver/db/script_rights.h"

#include <sqlite3.h>

#include <set>
#include <string>
#include <string_view>

#include "appserver/db/secured_views.h"
#include "appserver/db/unreported_joins.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/log/core_log.h"
#include "core/db/security.h"
#include "core/fn_access.h"
#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "database/schema_load/schema_lookup.h"
#include "database/session_types.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

namespace {

struct ScriptAuthorizerState {
  TSqliteDatabase* session = nullptr;
  // Tables the script made itself (upper-cased): it may do what it likes
  // with them.
  std::set<std::string> created;
  // The user's script right reaches kMaintainScriptsLevel: the script may
  // make lasting tables, not only temporary ones.
  bool mayMaintain = false;
  std::string refusal;
};

bool IsHiddenTable(std::string_view name) {
  for (const std::string& hidden : database::SecurityHiddenTables())
    if (core::SameText(name, hidden)) return true;
  return false;
}

// SQLite's own tables: the schema tables, which statements that create or
// drop objects write and SQLite lets nothing else write, and its internal
// tables (sqlite_sequence, sqlite_stat1 and the like), which tell the row
// counts and highest keys of every table, hidden ones included.
bool IsSqliteTable(std::string_view name) {
  return name.size() > 7 && core::SameText(name.substr(0, 7), "sqlite_");
}

bool IsSqliteSchemaTable(std::string_view name) {
  for (const char* schema : {"sqlite_master", "sqlite_schema", "sqlite_temp_master",
                             "sqlite_temp_schema"})
    if (core::SameText(name, schema)) return true;
  return false;
}

class ScriptAuthorizer {
 public:
  explicit ScriptAuthorizer(ScriptAuthorizerState& state) : state_(state) {}

  int Decide(int action, const char* first, const char* second, const char* database) {
    const std::string_view a = first ? first : "";
    const std::string_view b = second ? second : "";
    switch (action) {
      case SQLITE_SELECT:
      case SQLITE_FUNCTION:
      case SQLITE_RECURSIVE:
      case SQLITE_REINDEX:
        return SQLITE_OK;
      case SQLITE_READ:
        // The connection's temporary objects (DUAL) hold nothing of anyone's.
        if (database != nullptr && std::string_view(database) == "temp") return SQLITE_OK;
        return Allow(MayTouch(a, core::scRead) && MayTouchColumn(a, b, core::scRead),
                     "read", a, b);
      case SQLITE_INSERT:
        return Allow(MayTouch(a, core::scInsert), "append to", a);
      case SQLITE_UPDATE:
        return Allow(MayTouch(a, core::scUpdate) && MayTouchColumn(a, b, core::scUpdate),
                     "change", a, b);
      case SQLITE_DELETE:
        return Allow(MayTouch(a, core::scDelete), "delete from", a);
      case SQLITE_CREATE_TABLE:
      case SQLITE_CREATE_TEMP_TABLE:
        // A new table of the script's own; never one that would stand in
        // for a table of the schema or a hidden one. A lasting table stays
        // in the database after the run: only a maintenance script makes
        // one; others work in temporary tables, which end with the
        // connection.
        if (IsHiddenTable(a) || IsSqliteTable(a) ||
            state_.session->GetSchemaTableInfo(std::string(a)) != nullptr)
          return Allow(false, "create", a);
        if (action == SQLITE_CREATE_TABLE && !state_.mayMaintain)
          return Allow(false, "create the lasting table", a,
                       {}, " (without the maintenance right only temporary tables)");
        state_.created.insert(core::UpperAscii(a));
        return SQLITE_OK;
      case SQLITE_DROP_TABLE:
      case SQLITE_DROP_TEMP_TABLE:
        return Allow(MayRebuild(a), "drop", a);
      case SQLITE_CREATE_INDEX:
      case SQLITE_CREATE_TEMP_INDEX:
      case SQLITE_DROP_INDEX:
      case SQLITE_DROP_TEMP_INDEX:
        return Allow(MayRebuild(b), "index", b);
      case SQLITE_ALTER_TABLE:
        return Allow(MayRebuild(b), "alter", b);
      default:
        // Views and triggers would act later for other users; transactions,
        // attached files, pragmas and virtual tables reach past the run.
        state_.refusal = "A script may not run this kind of statement (" + std::to_string(action) +
                         ")";
        return SQLITE_DENY;
    }
  }

 private:
  int Allow(bool allowed, const char* verb, std::string_view table, std::string_view column = {},
            std::string_view why = {}) {
    if (allowed) return SQLITE_OK;
    state_.refusal = "The script may not " + std::string(verb) + " " + std::string(table) +
                     (column.empty() ? std::string() : "." + std::string(column)) +
                     std::string(why);
    return SQLITE_DENY;
  }

  bool Created(std::string_view table) const {
    return state_.created.count(core::UpperAscii(table)) > 0;
  }

  bool MayTouch(std::string_view table, core::TSecurityMember right) const {
    if (table.empty() || IsHiddenTable(table)) return false;
    if (IsSqliteTable(table)) return IsSqliteSchemaTable(table);
    if (Created(table)) return true;
    schema::TTableInfo* info = state_.session->GetSchemaTableInfo(std::string(table));
    return info != nullptr && info->TableSecurity().Contains(right) &&
           WholeTableLogic(*info, right);
  }

  // A script's own statements cannot carry row rules: a table whose rows
  // the user reaches only by a logic (other than "True") is out of a
  // script's reach for that action.
  static bool WholeTableLogic(schema::TTableInfo& info, core::TSecurityMember right) {
    if (info.SecurityType() != schema::stLogic) return true;
    std::string logic;
    switch (right) {
      case core::scRead:
        logic = info.GetReadSecurityLogic();
        break;
      case core::scInsert:
        logic = info.GetAppendSecurityLogic();
        break;
      case core::scUpdate:
        logic = info.GetUpdateSecurityLogic();
        break;
      case core::scDelete:
        logic = info.GetDeleteSecurityLogic();
        break;
      default:
        return false;
    }
    const std::string_view trimmed = core::Trim(logic);
    return trimmed.empty() || core::SameText(trimmed, "True");
  }

  bool MayTouchColumn(std::string_view table, std::string_view column,
                      core::TSecurityMember right) const {
    if (column.empty() || IsSqliteTable(table) || Created(table)) return true;
    schema::TTableInfo* info = state_.session->GetSchemaTableInfo(std::string(table));
    if (info == nullptr) return false;
    schema::TTableFieldInfo* field = info->GetFieldInfo(std::string(column));
    // A column the schema does not describe is the table's own business.
    return field == nullptr || field->GetFieldUserSecurity().Contains(right);
  }

  // Dropping, altering or indexing a table needs every right on it.
  bool MayRebuild(std::string_view table) const {
    if (Created(table)) return true;
    return MayTouch(table, core::scRead) && MayTouch(table, core::scInsert) &&
           MayTouch(table, core::scUpdate) && MayTouch(table, core::scDelete);
  }

  ScriptAuthorizerState& state_;
};

int AuthorizeScript(void* data, int action, const char* first, const char* second,
                    const char* database, const char*) {
  auto& state = *static_cast<ScriptAuthorizerState*>(data);
  return ScriptAuthorizer(state).Decide(action, first, second, database);
}

// The joins SQLite does not show the authorizer would read past the user's
// column rights and into hidden tables: a script may not use them either.
void CheckScriptStatement(void* data, const std::string& text) {
  auto& state = *static_cast<ScriptAuthorizerState*>(data);
  if (const auto refusal = UnreportedJoinRefusal(text)) {
    state.refusal = "The script may not " + *refusal;
    throw EScriptRefused(state.refusal);
  }
}

// Holds the script authorizer on the session's queries for its lifetime.
class ScriptRightsScope {
 public:
  ScriptRightsScope(TSqliteDatabase& session, ScriptAuthorizerState& state) : session_(session) {
    session_.SetQueryAuthorizer(AuthorizeScript, &state, CheckScriptStatement);
  }
  ~ScriptRightsScope() { session_.SetQueryAuthorizer(nullptr, nullptr); }
  ScriptRightsScope(const ScriptRightsScope&) = delete;
  ScriptRightsScope& operator=(const ScriptRightsScope&) = delete;

 private:
  TSqliteDatabase& session_;
};

// Makes the session's secured views again when a script ends, however it
// ends. A failure leaves them to the next client statement, which makes
// them before it reads anything.
class ViewsRemade {
 public:
  explicit ViewsRemade(TSqliteDatabase& session) : session_(session) {}
  ~ViewsRemade() {
    try {
      EnsureSecuredViews(session_);
    } catch (const std::exception& e) {
      core::Log(std::string("The secured views could not be made again after a script: ") +
                e.what());
    }
  }
  ViewsRemade(const ViewsRemade&) = delete;
  ViewsRemade& operator=(const ViewsRemade&) = delete;

 private:
  TSqliteDatabase& session_;
};

}  // namespace

void RunScriptWithUserRights(TSqliteDatabase& session, int32_t index,
                             const core::TStringList& values) {
  const auto& rights = session.FunctionalAccessList();
  if (!rights || !rights->HasRequiredFunctionalAccess(kRunScriptsRight, "Yes", 0, false))
    throw EScriptRefused("You may not run scripts");
  const bool mayMaintain =
      rights->HasRequiredFunctionalAccess(kRunScriptsRight, kMaintainScriptsLevel, 0, false);
  // A script's statements name the stored tables: the secured views that
  // stand for them in clients' queries would turn every write into a write
  // of a view. The script's own authorizer keeps it within the user's
  // rights; the views are made again as soon as it ends.
  DropSecuredViews(session);
  const ViewsRemade remade{session};
  ScriptAuthorizerState state;
  state.session = &session;
  state.mayMaintain = mayMaintain;
  // The script's statements alone run under the authorizer: the session's
  // own BEGIN and COMMIT around them are not the user's.
  const ScriptRightsScope scope(session, state);
  try {
    session.RunScript(index, values, {});
  } catch (const database::EDatabaseSessionError& e) {
    if (state.refusal.empty()) throw;
    throw EScriptRefused(std::string(e.what()) + " (" + state.refusal + ")");
  }
}

}  // namespace kov::appserver
