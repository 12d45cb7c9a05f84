#include "appserver/db/script_rights.h"

#include <sqlite3.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appserver/db/attachment_rows.h"
#include "appserver/db/client_session.h"
#include "appserver/db/connection_state_functions.h"
#include "appserver/db/deciding_columns.h"
#include "appserver/db/notebook_rows.h"
#include "appserver/db/script_detail_links.h"
#include "appserver/db/secured_views.h"
#include "appserver/db/unreported_joins.h"
#include "appserver/sqlite/read_scope.h"
#include "appserver/sqlite/sqlite_connection.h"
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

// A table of one database of the connection ("main", "temp"): SQLite
// compares both names without ASCII letter case, and so does this key.
using TableKey = std::pair<std::string, std::string>;

TableKey KeyOf(std::string_view database, std::string_view table) {
  return {core::UpperAscii(database), core::UpperAscii(table)};
}

struct ScriptAuthorizerState {
  TSqliteDatabase* session = nullptr;
  // Tables the script made itself, each in the database it was made in: it
  // may do what it likes with them, and with nothing else of that name (a
  // temporary X stands beside a main X, which stays out of reach).
  std::set<TableKey> created;
  // Tables and views that exist as the statement being compiled starts: a
  // CREATE of one of these names in the same database makes nothing new
  // (it fails, or IF NOT EXISTS passes over it).
  std::set<TableKey> existing;
  // Tables the statement being run makes: they count as the script's own
  // once it has run without a failure.
  std::vector<TableKey> creating;
  // The user's script right reaches kMaintainScriptsLevel: the script may
  // make lasting tables, not only temporary ones.
  bool mayMaintain = false;
  // The statement being run alters a table: SQLite tells the authorizer the
  // table's old name only, so a rename's new name is judged once it has run.
  bool altering = false;
  // The statement being compiled has begun to rewrite the schema (it drops
  // or alters an object, or SQLite's own statements for an object it makes
  // write the schema table): SQLite's reads of the schema table follow,
  // which no statement of the script's may make.
  bool rewritingSchema = false;
  // The statement being compiled resolves conflicts by REPLACE: each row it
  // collides with is deleted and written anew, unseen by the authorizer.
  bool replacing = false;
  // The tables (upper case) the user's read security leaves whole, as the
  // secured views found them before the script.
  std::set<std::string> readWhole;
  // The detail links as the statement being run found them, when its text
  // names a detail table; and whether it inserts or updates detail rows,
  // whose links are then judged once it has run.
  std::optional<TDetailLinks> linksBefore;
  bool writesDetails = false;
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

constexpr const char* kSchemaTables[] = {"SQLITE_MASTER", "SQLITE_SCHEMA", "SQLITE_TEMP_MASTER",
                                         "SQLITE_TEMP_SCHEMA"};

// The first schema table the statement's text names (by any letter case,
// quoted or not), or "".
std::string_view NamedSchemaTable(std::string_view text) {
  const std::string upper = core::UpperAscii(text);
  for (const char* table : kSchemaTables)
    if (upper.find(table) != std::string::npos) return table;
  return {};
}

bool IsSqliteSchemaTable(std::string_view name) {
  for (const char* schema : kSchemaTables)
    if (core::SameText(name, schema)) return true;
  return false;
}

// Why the script may not make a table of the name in the database, as the
// rest of "The script may not create …"; "" when it may. A new table is the
// script's own, so never one that would stand in for a table of the schema
// or a hidden or internal one. A lasting table stays in the database after
// the run: only a maintenance script makes one; others work in temporary
// tables, which end with the connection. A name already taken in that
// database would hand the script a table it did not make.
std::string NewTableRefusal(const ScriptAuthorizerState& state, std::string_view database,
                            std::string_view table, bool lasting) {
  if (IsHiddenTable(table) || IsSqliteTable(table) ||
      state.session->GetSchemaTableInfo(std::string(table)) != nullptr)
    return std::string(table);
  if (lasting && !state.mayMaintain)
    return "the lasting table " + std::string(table) +
           " (without the maintenance right only temporary tables)";
  if (state.existing.count(KeyOf(database, table)) > 0)
    return std::string(table) + " (it exists already)";
  return {};
}

class ScriptAuthorizer {
 public:
  explicit ScriptAuthorizer(ScriptAuthorizerState& state) : state_(state) {}

  int Decide(int action, const char* first, const char* second, const char* database) {
    const std::string_view a = first ? first : "";
    const std::string_view b = second ? second : "";
    // SQLite names the database of every table it reports; "main" stands
    // in should it not.
    const std::string_view db = database ? database : "main";
    // SQLite writes the schema table for a statement that makes, drops or
    // alters an object (it lets no statement of the script's write it), and
    // reads it only after that write begins: reads of it before are the
    // script's.
    if ((action == SQLITE_UPDATE || action == SQLITE_DELETE) && IsSqliteSchemaTable(a))
      state_.rewritingSchema = true;
    switch (action) {
      case SQLITE_SELECT:
      case SQLITE_RECURSIVE:
      case SQLITE_REINDEX:
        return SQLITE_OK;
      case SQLITE_FUNCTION:
        // SQLite names the function second. The connection's write
        // counters tell of other users' sessions that had it before.
        if (!IsConnectionStateFunction(b)) return SQLITE_OK;
        state_.refusal = "The script may not call " + std::string(b) + "()";
        return SQLITE_DENY;
      case SQLITE_READ:
        // The schema tables name every table and view, hidden ones and the
        // connection's own included: only SQLite reads them, for the object
        // the statement makes, drops or alters.
        if (IsSqliteSchemaTable(a) && !state_.rewritingSchema) return Allow(false, "read", a);
        // The connection's temporary objects (DUAL) hold nothing of anyone's.
        if (database != nullptr && std::string_view(database) == "temp") return SQLITE_OK;
        return Allow(MayTouch(db, a, core::scRead) && MayTouchColumn(db, a, b, core::scRead),
                     "read", a, b);
      case SQLITE_INSERT:
        NoteDetailWrite(db, a);
        if (!MayReplace(db, a)) return Allow(false, "replace rows of", a);
        return Allow(MayTouch(db, a, core::scInsert) &&
                         (Created(db, a) || ScriptMayWriteNotebookRows(a, true)),
                     "append to", a);
      case SQLITE_UPDATE:
        NoteDetailWrite(db, a);
        if (!MayReplace(db, a)) return Allow(false, "replace rows of", a);
        return Allow(MayTouch(db, a, core::scUpdate) && MayTouchColumn(db, a, b, core::scUpdate) &&
                         (Created(db, a) ||
                          (ScriptMayChangeDecidingColumn(a, b, state_.readWhole) &&
                           ScriptMayWriteNotebookRows(a, false))),
                     "change", a, b);
      case SQLITE_DELETE:
        // Deleting a row decides its detail rows as a change of its
        // deciding column does.
        return Allow(MayTouch(db, a, core::scDelete) &&
                         (Created(db, a) || (ScriptMayRemoveRows(a, state_.readWhole) &&
                                             ScriptMayWriteNotebookRows(a, false))),
                     "delete from", a);
      case SQLITE_CREATE_TABLE:
      case SQLITE_CREATE_TEMP_TABLE: {
        const std::string why = NewTableRefusal(state_, db, a, action == SQLITE_CREATE_TABLE);
        if (!why.empty()) return Allow(false, "create", why);
        state_.creating.push_back(KeyOf(db, a));
        return SQLITE_OK;
      }
      case SQLITE_DROP_TABLE:
      case SQLITE_DROP_TEMP_TABLE:
        return Rewrites(Allow(MayRebuild(db, a), "drop", a));
      case SQLITE_CREATE_INDEX:
      case SQLITE_CREATE_TEMP_INDEX:
      case SQLITE_DROP_INDEX:
      case SQLITE_DROP_TEMP_INDEX:
        return Rewrites(Allow(MayRebuild(db, b), "index", b));
      case SQLITE_ALTER_TABLE:
        // SQLite gives the database first and the table second here.
        state_.altering = true;
        return Rewrites(Allow(MayRebuild(a, b), "alter", b));
      default:
        // Views and triggers would act later for other users; transactions,
        // attached files, pragmas and virtual tables reach past the run.
        state_.refusal = "A script may not run this kind of statement (" + std::to_string(action) +
                         ")";
        return SQLITE_DENY;
    }
  }

 private:
  // An allowed drop, alter or index lets SQLite read the schema table for
  // the rest of the statement.
  int Rewrites(int decision) {
    if (decision == SQLITE_OK) state_.rewritingSchema = true;
    return decision;
  }

  void NoteDetailWrite(std::string_view database, std::string_view table) {
    if (Created(database, table)) return;
    for (const TDecidingColumn& decides : DecidingColumns())
      if (core::SameText(table, decides.detailTable)) state_.writesDetails = true;
  }

  int Allow(bool allowed, const char* verb, std::string_view table, std::string_view column = {},
            std::string_view why = {}) {
    if (allowed) return SQLITE_OK;
    state_.refusal = "The script may not " + std::string(verb) + " " + std::string(table) +
                     (column.empty() ? std::string() : "." + std::string(column)) +
                     std::string(why);
    return SQLITE_DENY;
  }

  bool Created(std::string_view database, std::string_view table) const {
    return state_.created.count(KeyOf(database, table)) > 0;
  }

  bool MayTouch(std::string_view database, std::string_view table,
                core::TSecurityMember right) const {
    if (table.empty() || IsHiddenTable(table)) return false;
    if (IsSqliteTable(table)) return IsSqliteSchemaTable(table);
    if (Created(database, table)) return true;
    // A script's statements cannot check the owning record of an
    // attachment row, so a script neither reads nor writes them.
    if (IsAttachmentTable(table)) return false;
    schema::TTableInfo* info = state_.session->GetSchemaTableInfo(std::string(table));
    // A script's own statements cannot carry row rules.
    return info != nullptr && MayReachWholeTable(*info, right);
  }

  bool MayTouchColumn(std::string_view database, std::string_view table, std::string_view column,
                      core::TSecurityMember right) const {
    if (column.empty() || IsSqliteTable(table) || Created(database, table)) return true;
    schema::TTableInfo* info = state_.session->GetSchemaTableInfo(std::string(table));
    if (info == nullptr) return false;
    schema::TTableFieldInfo* field = info->GetFieldInfo(std::string(column));
    // A column the schema does not describe is the table's own business.
    return field == nullptr || field->GetFieldUserSecurity().Contains(right);
  }

  // Dropping, altering or indexing a table needs every right on it.
  bool MayRebuild(std::string_view database, std::string_view table) const {
    if (Created(database, table)) return true;
    return MayTouch(database, table, core::scRead) && MayTouch(database, table, core::scInsert) &&
           MayTouch(database, table, core::scUpdate) && MayTouch(database, table, core::scDelete);
  }

  // A replacing statement deletes whichever rows it collides with, hidden
  // ones included, and rewrites their deciding columns: it needs every right
  // on every row of the table and the right to decide its detail rows.
  bool MayReplace(std::string_view database, std::string_view table) const {
    if (!state_.replacing || Created(database, table)) return true;
    return MayRebuild(database, table) && ScriptMayRemoveRows(table, state_.readWhole) &&
           ScriptMayWriteNotebookRows(table, false);
  }

  ScriptAuthorizerState& state_;
};

int AuthorizeScript(void* data, int action, const char* first, const char* second,
                    const char* database, const char*) {
  auto& state = *static_cast<ScriptAuthorizerState*>(data);
  return ScriptAuthorizer(state).Decide(action, first, second, database);
}

// The tables and views of the connection's databases as they are now,
// read past the script's authorizer (it is the server's reading, not the
// script's).
std::set<TableKey> ExistingTables(TSqliteDatabase& session) {
  SqliteConnection& connection = session.Connection();
  const SqliteAuthorizerScope serverOwn(connection, nullptr, nullptr);
  std::set<TableKey> tables;
  SqliteStatement statement = connection.Prepare(
      "SELECT 'main', name FROM main.sqlite_schema WHERE type IN ('table', 'view') "
      "UNION ALL SELECT 'temp', name FROM temp.sqlite_schema WHERE type IN ('table', 'view')");
  while (statement.Step())
    tables.insert(KeyOf(statement.ColumnText(0).value_or(std::string()),
                        statement.ColumnText(1).value_or(std::string())));
  return tables;
}

// Before each statement compiles. The joins SQLite does not show the
// authorizer would read past the user's column rights and into hidden
// tables: a script may not use them either.
void CheckScriptStatement(void* data, const std::string& text) {
  auto& state = *static_cast<ScriptAuthorizerState*>(data);
  if (const auto refusal = UnreportedJoinRefusal(text)) {
    state.refusal = "The script may not " + *refusal;
    throw EScriptRefused(state.refusal);
  }
  // A statement that names a schema table reads it (nothing else may touch
  // it); the authorizer alone cannot tell every such read from SQLite's own
  // (a table-valued function's set-up writes the schema table first). Named
  // anywhere in the text, a string or comment included, it is refused.
  if (const std::string_view named = NamedSchemaTable(text); !named.empty()) {
    state.refusal = "The script may not read " + std::string(named);
    throw EScriptRefused(state.refusal);
  }
  // What a failed statement was to make is not the script's.
  state.creating.clear();
  state.altering = false;
  state.rewritingSchema = false;
  state.replacing = UsesReplaceResolution(text);
  state.existing = ExistingTables(*state.session);
  state.writesDetails = false;
  state.linksBefore.reset();
  if (NamesDetailTable(text)) state.linksBefore = StoredDetailLinks(*state.session);
}

// A table that a renaming ALTER TABLE gave a new name is held to the rules
// of a CREATE of that name, and is the script's own under it (and no longer
// under its old one). Judged from the tables before and after the
// statement, whatever quoting or qualification named them; a refusal fails
// the run, which rolls the rename back with the rest of the script.
void JudgeRenames(ScriptAuthorizerState& state) {
  const std::set<TableKey> now = ExistingTables(*state.session);
  std::string oldName = "a table";
  for (const TableKey& key : state.existing)
    if (now.count(key) == 0) {
      state.created.erase(key);
      oldName = key.second;
    }
  for (const TableKey& key : now) {
    if (state.existing.count(key) > 0) continue;
    // Judged against the tables as they were before the rename.
    const std::string why = NewTableRefusal(state, key.first, key.second, key.first != "TEMP");
    if (!why.empty()) {
      state.refusal = "The script may not rename " + oldName + " to " + why;
      throw EScriptRefused("not authorized");
    }
    state.created.insert(key);
  }
}

// After a statement ran without a failure: what it made is the script's.
void ScriptStatementRan(void* data) {
  auto& state = *static_cast<ScriptAuthorizerState*>(data);
  state.created.insert(state.creating.begin(), state.creating.end());
  state.creating.clear();
  if (state.altering) JudgeRenames(state);
  if (state.writesDetails && state.linksBefore) {
    try {
      RequireDetailLinksValid(*state.session, *state.linksBefore);
    } catch (const EDetailLinkInvalid& e) {
      state.refusal = e.what();
      throw EScriptRefused("not authorized");
    }
  }
}

// Holds the script authorizer on the session's queries for its lifetime.
class ScriptRightsScope {
 public:
  ScriptRightsScope(TSqliteDatabase& session, ScriptAuthorizerState& state) : session_(session) {
    session_.SetQueryAuthorizer(AuthorizeScript, &state, CheckScriptStatement, ScriptStatementRan);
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
  ScriptAuthorizerState state;
  state.readWhole = EnsureSecuredViews(session).open;
  DropSecuredViews(session);
  const ViewsRemade remade{session};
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
