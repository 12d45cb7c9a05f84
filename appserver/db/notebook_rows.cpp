/*
 * Decides whether the session's user may change a row of NTB, NTR or NTU, judging by the rows
 * stored in main and not by what the client sent. BeforeChange must run ahead of the write. When
 * it admits a change only as a resource leaving a share, it keeps a snapshot in leaving_, and
 * AfterUpdate compares that with the rows as written.
 */
#include "appserver/db/notebook_rows.h"

#include <algorithm>

#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/text/ascii_case.h"
#include "schema/security_violation.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

namespace {

// The two NTB_PUBLISHED_TO values with rules of their own; under any other value only the owner
// may change the notebook.
constexpr int64_t kPublishedToResources = 1;
constexpr int64_t kPublishedToEveryone = 3;

// Columns left out of the snapshot, so that a difference in them does not make AfterUpdate refuse
// a leave. The size test asks for at least one character after the prefix.
bool ServerKept(std::string_view column) {
  constexpr std::string_view kKept = "NTB_CHANGE_";
  return core::SameText(column, "NTB_ID") ||
         (column.size() > kKept.size() && core::SameText(column.substr(0, kKept.size()), kKept));
}

// The names are pasted into the SQL text, so they must be constants of the code; only the ID is
// bound. The ascending order is needed by the binary search in BeforeChange and by the list
// comparisons in AfterUpdate.
std::vector<int64_t> LinkedIds(TSqliteDatabase& session, const char* table, const char* column,
                               const char* notebookColumn, int64_t notebookId) {
  std::vector<int64_t> ids;
  if (session.GetSchemaTableInfo(table) == nullptr) return ids;
  SqliteStatement statement =
      session.Connection().Prepare(std::string("SELECT ") + column + " FROM main." + table +
                                   " WHERE " + notebookColumn + " = :ID ORDER BY 1");
  statement.BindInteger(1, notebookId);
  while (statement.Step()) ids.push_back(statement.ColumnInteger(0));
  return ids;
}

[[noreturn]] void Refuse() { throw schema::ETableSecurityViolation(kNotebookRowRefusal); }

}  // namespace

TNotebookRowCheck::TNotebookRowCheck(TSqliteDatabase& session, schema::TTableInfo& table)
    : session_(session) {
  const std::string& name = table.TableName();
  if (core::SameText(name, "NTB")) kind_ = kNotebooks;
  else if (core::SameText(name, "NTR")) kind_ = kResources;
  else if (core::SameText(name, "NTU")) kind_ = kUsers;
}

// Answers the NTU column for every kind but kResources, so it has meaning only when IsLinkTable
// holds.
const char* TNotebookRowCheck::LinkColumn() const {
  return kind_ == kResources ? "NTR_NTB_ID" : "NTU_NTB_ID";
}

std::optional<TStoredNotebook> TNotebookRowCheck::Stored(int64_t notebookId) const {
  SqliteStatement statement =
      session_.Connection().Prepare("SELECT * FROM main.NTB WHERE NTB_ID = :ID");
  statement.BindInteger(1, notebookId);
  if (!statement.Step()) return std::nullopt;
  TStoredNotebook notebook;
  for (int i = 0; i < statement.ColumnCount(); ++i) {
    const std::string column = statement.ColumnName(i);
    if (core::SameText(column, "NTB_RES_ID")) notebook.owner = statement.ColumnInteger(i);
    if (core::SameText(column, "NTB_PUBLISHED_TO"))
      notebook.publishedTo = statement.ColumnInteger(i);
    // A client writes an empty text where the row held null: the same.
    if (!ServerKept(column))
      notebook.columns.emplace_back(column, statement.ColumnText(i).value_or(std::string()));
  }
  notebook.resources = LinkedIds(session_, "NTR", "NTR_RES_ID", "NTR_NTB_ID", notebookId);
  notebook.users = LinkedIds(session_, "NTU", "NTU_USR_ID", "NTU_NTB_ID", notebookId);
  return notebook;
}

bool TNotebookRowCheck::MayManage(const TStoredNotebook& notebook) const {
  if (notebook.owner == session_.GetResID()) return true;
  return notebook.publishedTo == kPublishedToEveryone &&
         session_.HasRequiredFunctionalAccess("notebooksAdmin", "Public", -1, false);
}

void TNotebookRowCheck::RequireManage(int64_t notebookId) const {
  // A link row naming no stored notebook belongs to nobody's notebook.
  const std::optional<TStoredNotebook> notebook = Stored(notebookId);
  if (notebook && !MayManage(*notebook)) Refuse();
}

// Gives 0 when the link row is not stored.
int64_t TNotebookRowCheck::StoredLink(int32_t id, const char* column) const {
  const std::string table = kind_ == kResources ? "NTR" : "NTU";
  SqliteStatement statement = session_.Connection().Prepare(
      std::string("SELECT ") + column + " FROM main." + table + " WHERE " + table + "_ID = :ID");
  statement.BindInteger(1, id);
  return statement.Step() ? statement.ColumnInteger(0) : 0;
}

void TNotebookRowCheck::BeforeChange(int32_t id, bool deleting) {
  // Drops a snapshot left by an earlier change, which AfterUpdate would otherwise hold against the
  // wrong row.
  leaving_.reset();
  if (kind_ == kNone) return;
  if (IsLinkTable()) {
    const int64_t notebookId = StoredLink(id, LinkColumn());
    // A resource takes itself off a share by deleting its own link row.
    if (deleting && kind_ == kResources && StoredLink(id, "NTR_RES_ID") == session_.GetResID()) {
      const std::optional<TStoredNotebook> notebook = Stored(notebookId);
      if (!notebook || notebook->publishedTo == kPublishedToResources || MayManage(*notebook))
        return;
      Refuse();
    }
    RequireManage(notebookId);
    return;
  }
  std::optional<TStoredNotebook> notebook = Stored(id);
  if (!notebook || MayManage(*notebook)) return;
  const auto& shared = notebook->resources;
  // Deleting the notebook is no way of leaving it, so a delete by a resource that merely shares it
  // is refused below.
  if (!deleting && notebook->publishedTo == kPublishedToResources &&
      std::binary_search(shared.begin(), shared.end(), int64_t{session_.GetResID()})) {
    leaving_ = std::move(notebook);
    return;
  }
  Refuse();
}

void TNotebookRowCheck::AfterUpdate(int32_t id) {
  if (!leaving_) return;
  TStoredNotebook expected = std::move(*leaving_);
  leaving_.reset();
  // With resources 5, 7 and 9 stored and a user of resource 7, the written list must be exactly 5
  // and 9: keeping 7 or dropping 9 as well is refused.
  std::erase(expected.resources, int64_t{session_.GetResID()});
  const std::optional<TStoredNotebook> written = Stored(id);
  // Raising here comes after the write, so the caller's write scope has to undo it.
  if (!written || written->columns != expected.columns || written->users != expected.users ||
      written->resources != expected.resources)
    Refuse();
}

void TNotebookRowCheck::BeforeInsert(int64_t notebookOfNewRow) {
  if (!IsLinkTable() || notebookOfNewRow == 0) return;
  // A link row naming a notebook not stored (yet) would share whichever
  // notebook later takes that ID with whoever wrote it.
  const std::optional<TStoredNotebook> notebook = Stored(notebookOfNewRow);
  if (!notebook || !MayManage(*notebook)) Refuse();
}

// Tables other than these three are left to whatever other checks the caller makes.
bool ScriptMayWriteNotebookRows(std::string_view table, bool inserting) {
  if (core::SameText(table, "NTB")) return inserting;
  return !core::SameText(table, "NTR") && !core::SameText(table, "NTU");
}

}  // namespace kov::appserver
