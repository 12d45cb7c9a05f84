#include "appserver/db/secured_views.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appserver/db/attachment_rows.h"
#include "appserver/db/table_rows.h"
#include "appserver/sqlite/connection_pool.h"
#include "appserver/sqlite/file_schema.h"
#include "appserver/sqlite/read_scope.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/db/params.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "platform/exception.h"
#include "platform/guid.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver {

struct SecuredViewPlan {
  // A table the user reads only in part: the rows its read security keeps,
  // as one SELECT of every column, and which columns it may not read.
  struct PartialTable {
    std::string name;
    std::string rows;
    std::vector<std::pair<std::string, bool>> columns;  // name, hidden
    // The hidden columns with their declared types, as the column list of
    // a table's definition; empty when the table hides none.
    std::string hiddenColumns;
    // The other partial tables the row text names: only these need their
    // stored rows brought into the view.
    std::vector<size_t> named;
  };
  // The schema the plan was worked out for, and the file's schema version
  // then, with the file's schema text (file_schema.h) when it was read at
  // that version (empty otherwise).
  std::weak_ptr<const void> schema;
  int64_t fileSchemaVersion = -1;
  std::string fileSchema;
  // Tables read whole, and tables read only through their views: names
  // upper-cased.
  std::set<std::string> open;
  std::set<std::string> shadowed;
  // The attachment table, when read in part, stands last: its view reads
  // the others'.
  std::vector<PartialTable> partial;
};

namespace {

// The secret of a connection's raw views: 128 random bits.
constexpr size_t kSecretBytes = 16;

std::string Quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string NewRawPrefix() {
  uint8_t bytes[kSecretBytes];
  if (!platform::CryptoRandomBytes(bytes, sizeof bytes))
    throw Exception("No random source for the connection's secured views");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string prefix = "kov_";
  for (uint8_t b : bytes) {
    prefix += kHex[b >> 4];
    prefix += kHex[b & 15];
  }
  return prefix + "_";
}

int64_t TempSchemaVersion(SqliteConnection& connection) {
  SqliteStatement& statement = connection.Upkeep("PRAGMA temp.schema_version");
  const SqliteResetAfterRead reset{statement};
  return statement.Step() ? statement.ColumnInteger(0) : 0;
}

bool InTransaction(SqliteConnection& connection) {
  return sqlite3_get_autocommit(connection.Handle()) == 0;
}

// The names of the tables the database file stores, upper-cased.
std::set<std::string> StoredTables(SqliteConnection& connection) {
  std::set<std::string> names;
  SqliteStatement statement =
      connection.Prepare("SELECT name FROM main.sqlite_schema WHERE type = 'table'");
  while (statement.Step()) names.insert(core::UpperAscii(statement.ColumnText(0).value_or("")));
  return names;
}

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The statement with each of its parameters written as its value: a view
// keeps no bound values. Quoted texts and names are copied as they are.
std::string WithValuesWritten(const std::string& text, const core::TParams& params) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != c) ++end;
      end = std::min(end + 1, text.size());
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    if (c == ':' && i + 1 < text.size() && IsIdentifierChar(text[i + 1])) {
      size_t end = i + 1;
      while (end < text.size() && IsIdentifierChar(text[end])) ++end;
      const std::string name = text.substr(i + 1, end - i - 1);
      if (const core::TParam* param = params.FindParam(name)) {
        out += SqliteLiteral(*param);
        i = end;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

using TPartialTable = SecuredViewPlan::PartialTable;

bool Hidden(schema::TTableInfo& table, schema::TTableFieldInfo& field) {
  // The keys every client needs to hold a row at all stay readable.
  const std::string& name = field.FieldName();
  if (core::SameText(name, table.IDFieldName()) ||
      core::SameText(name, table.TableName() + "_CHANGE_COUNT"))
    return false;
  return !field.GetFieldUserSecurity().Contains(core::scRead);
}

// The table's read security and hidden columns; nothing when the user reads
// it whole, unless `always`.
std::optional<TPartialTable> PartialTableOf(TSqliteDatabase& session, schema::TTableInfo& table,
                                            bool always) {
  const std::string& name = table.TableName();
  TPartialTable partial{name, {}, {}, {}, {}};
  bool anyHidden = false;
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable(name, name);
  for (schema::TTableFieldInfo* field : DatabaseColumns(table)) {
    const bool hidden = Hidden(table, *field);
    anyHidden = anyHidden || hidden;
    partial.columns.emplace_back(field->FieldName(), hidden);
    object->AddSQLField(name, field->FieldName());
  }
  object->SetSecuritySet({core::scRead});
  object->AddSecurityToSQLObject();
  if (object->GetTable(0).TableCondition.empty() && !anyHidden && !always) return std::nullopt;
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  const sql::TQueryReturn release{query};
  query->GenerateSQLFromSqlObject(*object);
  partial.rows = WithValuesWritten(query->SQL().Text(), query->Params());
  return partial;
}

// A table whose rows may own attachments: where a client's statement reads
// it, and its ID column.
struct TOwnerTable {
  std::string name;
  std::string idColumn;
  bool shadowed = false;
};

std::string TextLiteral(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Keeps of the attachment rows only those whose owning record the user may
// read: the record must be among the rows the user's own statements see of
// its table (its secured view, or the stored table read whole). A row of a
// table the user may not read, or of none, is kept by no branch.
void KeepReadableOwners(TPartialTable& attachments, const std::vector<TOwnerTable>& owners) {
  const std::string ownerID = "kov_att." + Quoted(kAttachmentOwnerID);
  // One flat CASE, not a chain of ORs: only the owning table's branch runs,
  // and a schema of many tables does not deepen the expression.
  std::string condition = "CASE upper(kov_att." + Quoted(kAttachmentOwnerTable) + ")";
  for (const TOwnerTable& table : owners)
    condition += " WHEN " + TextLiteral(core::UpperAscii(table.name)) +
                 " THEN EXISTS (SELECT 1 FROM " + (table.shadowed ? "temp." : "main.") +
                 Quoted(table.name) + " AS kov_owner WHERE kov_owner." + Quoted(table.idColumn) +
                 " = " + ownerID + ")";
  condition += " ELSE 0 END";
  attachments.rows = "SELECT * FROM (" + attachments.rows + ") AS kov_att WHERE " +
                     (owners.empty() ? std::string("0") : condition);
}

// The raw view reads the stored table. It names one of the table's columns
// besides the row ID, in a condition that always holds: SQLite reports a
// table of which a statement uses no column (or only the row ID) to the
// authorizer as read outside any view once the views are flattened into
// the statement, which would refuse it.
std::string RawViewText(const TPartialTable& table, const SqliteReadScope& scope) {
  std::string text = "CREATE TEMP VIEW " + Quoted(scope.RawViewOf(table.name)) +
                     " AS SELECT * FROM main." + Quoted(table.name);
  if (table.columns.size() > 1) {
    const std::string column = Quoted(table.columns.back().first);
    text += " WHERE " + column + " IS NULL OR " + column + " IS NOT NULL";
  }
  return text;
}

// A declared type as it may be written into a definition: letters, digits,
// blanks, brackets and commas ("VARCHAR(100)"); otherwise none.
std::string PlainType(const std::string& type) {
  for (char c : type)
    if (!IsIdentifierChar(c) && c != ' ' && c != '(' && c != ')' && c != ',') return {};
  return type;
}

// The empty table whose columns stand for the table's hidden ones; no raw
// view has its name, since no table's name starts with a digit.
std::string NullTableOf(const SqliteReadScope& scope, const std::string& table) {
  return scope.RawViewOf("0" + table);
}

// The hidden columns with their declared types, as the column list of a
// table's definition; "" when the table hides none.
std::string HiddenColumnsOf(SqliteConnection& connection, const TPartialTable& table) {
  std::string columns;
  SqliteStatement info = connection.Prepare("SELECT name, type FROM pragma_table_info(:T, 'main')");
  info.BindText(1, table.name);
  while (info.Step()) {
    const std::string name = info.ColumnText(0).value_or("");
    for (const auto& [column, hidden] : table.columns) {
      if (!hidden || !core::SameText(column, name)) continue;
      columns += (columns.empty() ? "" : ", ") + Quoted(column) + " " +
                 PlainType(info.ColumnText(1).value_or(""));
    }
  }
  return columns;
}

// Whether the text holds the name as a word of its own, in any case, bare
// or quoted: a statement can name a table no other way.
bool NamesWord(const std::string& text, const std::string& upperName) {
  const std::string upper = core::UpperAscii(text);
  for (size_t at = upper.find(upperName); at != std::string::npos;
       at = upper.find(upperName, at + 1)) {
    const size_t end = at + upperName.size();
    if ((at == 0 || !IsIdentifierChar(upper[at - 1])) &&
        (end == upper.size() || !IsIdentifierChar(upper[end])))
      return true;
  }
  return false;
}

// For each partial table, which of them its row text names.
void FindNamedTables(std::vector<TPartialTable>& partial) {
  for (TPartialTable& table : partial) {
    table.named.clear();
    for (size_t i = 0; i < partial.size(); ++i)
      if (NamesWord(table.rows, core::UpperAscii(partial[i].name))) table.named.push_back(i);
  }
}

std::string ViewText(const TPartialTable& table, const std::vector<TPartialTable>& all,
                     const SqliteReadScope& scope) {
  // Every shadowed name inside the view means the stored table. A name the
  // row text does not hold cannot be read by it, so only those it holds
  // are listed (the table's own always is).
  std::string text = "CREATE TEMP VIEW " + Quoted(table.name) + " AS WITH ";
  for (size_t i = 0; i < table.named.size(); ++i) {
    const std::string& name = all[table.named[i]].name;
    text += (i ? ", " : "") + Quoted(name) + " AS (SELECT * FROM temp." +
            Quoted(scope.RawViewOf(name)) + ")";
  }
  text += " SELECT ";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const auto& [column, hidden] = table.columns[i];
    if (i) text += ", ";
    // A hidden column reads as null and keeps its declared type: it is the
    // column of an empty table declared like the stored one.
    if (hidden)
      text += "(SELECT " + Quoted(column) + " FROM temp." + Quoted(NullTableOf(scope, table.name)) +
              ") AS " + Quoted(column);
    else
      text += "kov_rows." + Quoted(column);
  }
  return text + " FROM (" + table.rows + ") AS kov_rows";
}

// Runs the batch, which opens the savepoint kov_secured_views first and
// releases it last; a failure takes back all it did and leaves no savepoint.
void ExecBatch(SqliteConnection& connection, const std::string& batch) {
  try {
    connection.Exec(batch);
  } catch (...) {
    try {
      connection.Exec("ROLLBACK TO kov_secured_views; RELEASE kov_secured_views");
    } catch (...) {
      // Failed before the savepoint was opened: nothing to take back.
    }
    throw;
  }
}

void DropViews(SqliteConnection& connection, SqliteReadScope& scope) {
  for (const std::string& name : scope.shadowed) {
    connection.Exec("DROP VIEW IF EXISTS temp." + Quoted(name));
    connection.Exec("DROP VIEW IF EXISTS temp." + Quoted(scope.RawViewOf(name)));
    connection.Exec("DROP TABLE IF EXISTS temp." + Quoted(NullTableOf(scope, name)));
  }
  scope = SqliteReadScope();
}

bool ViewsCurrent(SqliteConnection& connection, const SqliteReadScope& scope,
                  const std::shared_ptr<const void>& schema) {
  if (scope.schema.owner_before(schema) || schema.owner_before(scope.schema) ||
      scope.schema.expired())
    return false;
  // Views made inside a transaction are gone if it rolled back.
  return scope.tempSchemaVersion < 0 || TempSchemaVersion(connection) == scope.tempSchemaVersion;
}

// The file's schema version: it changes whenever a table is added,
// dropped or altered.
int64_t MainSchemaVersion(SqliteConnection& connection) {
  SqliteStatement& statement = connection.Upkeep("PRAGMA main.schema_version");
  const SqliteResetAfterRead reset{statement};
  return statement.Step() ? statement.ColumnInteger(0) : -1;
}

bool PlanOfSchema(const SecuredViewPlan* plan, const std::shared_ptr<const void>& schema) {
  return plan && !plan->schema.owner_before(schema) && !schema.owner_before(plan->schema) &&
         !plan->schema.expired();
}

bool PlanFits(const SecuredViewPlan* plan, const std::shared_ptr<const void>& schema,
              int64_t fileSchemaVersion) {
  return PlanOfSchema(plan, schema) && plan->fileSchemaVersion == fileSchemaVersion;
}

std::shared_ptr<SecuredViewPlan> MakePlan(TSqliteDatabase& session,
                                          const schema::TTableStructure& structure,
                                          const std::shared_ptr<const void>& schema,
                                          int64_t fileSchemaVersion) {
  SqliteConnection& connection = session.Connection();
  auto plan = std::make_shared<SecuredViewPlan>();
  plan->schema = schema;
  plan->fileSchemaVersion = fileSchemaVersion;
  const std::set<std::string> stored = StoredTables(connection);
  std::vector<TPartialTable>& partial = plan->partial;
  std::vector<TOwnerTable> owners;
  for (int32_t i = 0; i < structure.Count(); ++i) {
    schema::TTableInfo* table = structure.GetTable(i);
    if (table == nullptr || table->VirtualTable()) continue;
    const std::string upper = core::UpperAscii(table->TableName());
    // A table without the read right is not read at all.
    if (!stored.count(upper) || !table->TableSecurity().Contains(core::scRead)) continue;
    std::optional<TPartialTable> part;
    try {
      // Attachment rows are always narrowed to their readable owners.
      part = PartialTableOf(session, *table, IsAttachmentTable(table->TableName()));
    } catch (const std::exception& e) {
      // A table whose read security cannot be written is not read at all.
      core::Log("The read security of table " + table->TableName() +
                " could not be made; the table stays unreadable: " + e.what());
      continue;
    }
    if (table->HasID() && !table->IDFieldName().empty() && !IsAttachmentTable(upper))
      owners.push_back({table->TableName(), table->IDFieldName(), part.has_value()});
    if (!part) {
      plan->open.insert(upper);
      continue;
    }
    plan->shadowed.insert(upper);
    partial.push_back(std::move(*part));
  }
  // The attachment view reads the other tables' views, so it comes last.
  const auto attachments = std::find_if(partial.begin(), partial.end(), [](const TPartialTable& t) {
    return IsAttachmentTable(t.name);
  });
  if (attachments != partial.end()) {
    KeepReadableOwners(*attachments, owners);
    std::rotate(attachments, attachments + 1, partial.end());
  }
  // The stored tables' columns stay as they are while the file's schema
  // does, as the plan does.
  for (TPartialTable& table : partial) table.hiddenColumns = HiddenColumnsOf(connection, table);
  FindNamedTables(partial);
  return plan;
}

// The plan of the schema at the file's schema version now. The version
// moves when the schema changes, and also when it does not (a backup
// restored into the file): a plan whose file schema reads the same is
// taken on at the new version instead of being worked out again.
std::shared_ptr<const SecuredViewPlan> PlanAt(TSqliteDatabase& session,
                                              const schema::TTableStructure& structure,
                                              const std::shared_ptr<const void>& schema,
                                              std::shared_ptr<const SecuredViewPlan> plan) {
  SqliteConnection& connection = session.Connection();
  const int64_t fileSchemaVersion = MainSchemaVersion(connection);
  if (PlanFits(plan.get(), schema, fileSchemaVersion)) return plan;
  std::string fileSchema = FileSchemaText(connection);
  if (PlanOfSchema(plan.get(), schema) && !plan->fileSchema.empty() &&
      plan->fileSchema == fileSchema) {
    auto moved = std::make_shared<SecuredViewPlan>(*plan);
    moved->fileSchemaVersion = fileSchemaVersion;
    return moved;
  }
  std::shared_ptr<SecuredViewPlan> made = MakePlan(session, structure, schema, fileSchemaVersion);
  // The text stands for the plan only when the schema did not change while
  // the plan was worked out from it (the version never comes back to an
  // earlier value).
  if (MainSchemaVersion(connection) == fileSchemaVersion) made->fileSchema = std::move(fileSchema);
  return made;
}

}  // namespace

const SqliteReadScope& EnsureSecuredViews(TSqliteDatabase& session) {
  std::shared_ptr<const SecuredViewPlan> plan;
  return EnsureSecuredViews(session, plan);
}

const SqliteReadScope& EnsureSecuredViews(TSqliteDatabase& session,
                                          std::shared_ptr<const SecuredViewPlan>& plan) {
  const auto& structure = session.DatabaseStructure();
  if (!structure) throw Exception("The session has no schema to secure");
  SqliteConnection& connection = session.Connection();
  SqliteReadScope& scope = connection.ReadScope();
  const std::shared_ptr<const void> schema = structure;
  if (ViewsCurrent(connection, scope, schema)) {
    if (scope.tempSchemaVersion >= 0 && !InTransaction(connection)) scope.tempSchemaVersion = -1;
    return scope;
  }
  DropViews(connection, scope);

  plan = PlanAt(session, *structure, schema, std::move(plan));
  const std::vector<TPartialTable>& partial = plan->partial;
  SqliteReadScope made;
  made.open = plan->open;
  made.shadowed = plan->shadowed;
  made.rawPrefix = NewRawPrefix();
  // Kept before the views exist, without its schema, so that a failure
  // drops the views made so far and the next statement tries again.
  scope = made;
  try {
    // One batch in one transaction of the temporary schema (a savepoint,
    // which nests in a transaction already open), instead of one
    // transaction for each view.
    std::string batch = "SAVEPOINT kov_secured_views;\n";
    for (const TPartialTable& table : partial) {
      batch += RawViewText(table, made) + ";\n";
      if (!table.hiddenColumns.empty())
        batch += "CREATE TEMP TABLE " + Quoted(NullTableOf(made, table.name)) + " (" +
                 table.hiddenColumns + ");\n";
    }
    for (const TPartialTable& table : partial) batch += ViewText(table, partial, made) + ";\n";
    batch += "RELEASE kov_secured_views";
    ExecBatch(connection, batch);
  } catch (...) {
    try {
      DropViews(connection, scope);
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  scope.schema = schema;
  scope.tempSchemaVersion = InTransaction(connection) ? TempSchemaVersion(connection) : -1;
  return scope;
}

std::shared_ptr<SqliteConnectionPool> PoolKeepingViews(const SqliteConnectionPool& pool,
                                                       const SecuredViewPlan& plan) {
  return pool.KeepingViewsOf(plan.schema.lock(), plan.fileSchemaVersion);
}

void DropSecuredViews(TSqliteDatabase& session) {
  SqliteConnection& connection = session.Connection();
  DropViews(connection, connection.ReadScope());
}

}  // namespace kov::appserver
