/*
 * Narrows row IDs to those the user may reach, in up to two passes. For a table whose guard is
 * UnderOwner, the owners of the rows are read from the stored table and checked first in their own
 * table; the IDs left then go through the table's own row rules. The yes-or-no questions and the
 * check of written rows come down to Reachable, while SelectRows takes the same passes but fills a
 * data set. The checks of a table right or of the writer are separate calls that take no row IDs.
 */
#include "appserver/db/row_access.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>

#include "appserver/db/client_session.h"
#include "appserver/db/table_guards.h"
#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "schema/security_violation.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

namespace {

// Whether the rights ask for more than reading.
bool IsChange(core::TSecurity rights) {
  for (core::TSecurityMember right : {core::scInsert, core::scUpdate, core::scDelete})
    if (rights.Contains(right)) return true;
  return false;
}

// Whether the table grants every one of the rights that name a table right.
bool TableGrants(schema::TTableInfo& table, core::TSecurity rights) {
  for (core::TSecurityMember right : {core::scRead, core::scInsert, core::scUpdate, core::scDelete})
    if (rights.Contains(right) && !table.TableSecurity().Contains(right)) return false;
  return true;
}

// Where each row of those IDs belongs: owner table, then owner ID, then the
// rows. A row that names no owner belongs nowhere and is left out.
using OwnersOf = std::map<std::string, std::map<int32_t, std::vector<int32_t>>>;

OwnersOf ReadOwners(TSqliteDatabase& session, schema::TTableInfo& table, const TableGuard& guard,
                    const std::vector<int32_t>& ids) {
  // A fixed owner table goes in as a quoted literal, so column 0 names the owner table whether it
  // is the same for the whole table or stored row by row.
  const std::string ownerTable = guard.ownerTable != nullptr
                                     ? "'" + std::string(guard.ownerTable) + "'"
                                     : guard.ownerTableColumn;
  // The main. prefix reads the stored table even where a temporary object has the same name.
  SqliteStatement read = session.Connection().Prepare(
      "SELECT " + ownerTable + ", " + guard.ownerIdColumn + " FROM main." + table.TableName() +
      " WHERE " + table.IDFieldName() + " = ?1");
  OwnersOf owners;
  for (const int32_t id : ids) {
    read.Reset();
    read.BindInteger(1, id);
    if (!read.Step()) continue;
    const std::optional<std::string> name = read.ColumnText(0);
    if (!name || name->empty() || read.ColumnType(1) == SQLITE_NULL) continue;
    owners[*name][static_cast<int32_t>(read.ColumnInteger(1))].push_back(id);
  }
  return owners;
}

}  // namespace

schema::TTableInfo& TRowAccess::Table(const std::string& name) const {
  return RequireUserTable(session_, name);
}

void TRowAccess::RequireRight(const std::string& table, core::TSecurityMember right) const {
  RequireTableRight(Table(table), right);
}

void TRowAccess::RequireRight(schema::TTableInfo& table, core::TSecurityMember right) const {
  RequireTableRight(table, right);
}

void TRowAccess::RequireWritable(const std::string& table, const std::string& writer) const {
  const TableGuard& guard = GuardOf(table);
  if (guard.kind == TableGuardKind::Bookkeeping)
    throw schema::ETableSecurityViolation("The rows of table " + Table(table).TableName() +
                                          " are written only by the server");
  // An empty writtenOnlyBy names no single writer; otherwise the names must match exactly, letter
  // case included.
  if (*guard.writtenOnlyBy != '\0' && writer != guard.writtenOnlyBy)
    throw schema::ETableSecurityViolation("The rows of table " + Table(table).TableName() +
                                          " are written only through " + guard.writtenThrough);
}

std::vector<int32_t> TRowAccess::WithReachableOwners(const std::string& table,
                                                     const std::vector<int32_t>& ids,
                                                     core::TSecurity rights) const {
  const TableGuard& guard = GuardOf(table);
  if (guard.kind != TableGuardKind::UnderOwner || ids.empty()) return ids;
  // Reading needs only scRead on the owner, but {scRead, scUpdate} counts as a change and takes
  // the rights the guard declares for one.
  const core::TSecurity ownerRights =
      IsChange(rights) ? guard.ownerChangeRights : core::TSecurity{core::scRead};
  std::vector<int32_t> kept;
  for (const auto& [ownerName, byOwner] : ReadOwners(session_, Table(table), guard, ids)) {
    // An owner table outside the user's schema, or one that does not grant
    // the rights, lets no row through.
    schema::TTableInfo* owner = session_.GetSchemaTableInfo(ownerName);
    if (owner == nullptr || !TableGrants(*owner, ownerRights)) continue;
    std::vector<int32_t> ownerIDs;
    ownerIDs.reserve(byOwner.size());
    // Map keys are unique, so an owner is asked about once however many of the rows it has.
    for (const auto& [ownerID, rows] : byOwner) ownerIDs.push_back(ownerID);
    for (const int32_t ownerID : SecuredRowIDs(session_, *owner, ownerIDs, ownerRights)) {
      const std::vector<int32_t>& rows = byOwner.at(ownerID);
      kept.insert(kept.end(), rows.begin(), rows.end());
    }
  }
  // Grouping by owner loses the order: rows 5 and 9 under owner 3 and row 7 under owner 4 are
  // collected as 5, 9, 7 and leave as 5, 7, 9.
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::vector<int32_t> TRowAccess::Reachable(const std::string& table,
                                           const std::vector<int32_t>& ids,
                                           core::TSecurity rights) const {
  // Looked up before the empty test, so an unknown table raises even when no IDs are given.
  schema::TTableInfo& info = Table(table);
  if (ids.empty()) return {};
  return SecuredRowIDs(session_, info, WithReachableOwners(table, ids, rights), rights);
}

bool TRowAccess::Reaches(const std::string& table, int32_t id, core::TSecurity rights) const {
  return !Reachable(table, {id}, rights).empty();
}

bool TRowAccess::AllReach(const std::string& table, const std::vector<int32_t>& ids,
                          core::TSecurity rights) const {
  if (ids.empty()) return true;
  // Comparing counts is enough only because each ID is given once: of 4, 5 and 6 with 5 refused,
  // two come back against three.
  return Reachable(table, ids, rights).size() == ids.size();
}

void TRowAccess::SelectRows(const std::string& table, const std::vector<int32_t>& ids,
                            core::TSecurity rights, TSqliteDataSet& rows) const {
  schema::TTableInfo& info = Table(table);
  // WithReachableOwners would only return a copy of the same IDs here.
  if (GuardOf(table).kind != TableGuardKind::UnderOwner) {
    SelectSecuredRows(session_, info, ids, rights, rows);
    return;
  }
  SelectSecuredRows(session_, info, WithReachableOwners(table, ids, rights), rights, rows);
}

bool TRowAccess::Readable(const std::string& table, int32_t id) const {
  return Reaches(table, id, {core::scRead});
}

bool TRowAccess::Changeable(const std::string& table, int32_t id) const {
  // The table's own update right is tested before any row is read; the row must then pass for
  // reading and updating together.
  if (!Table(table).TableSecurity().Contains(core::scUpdate)) return false;
  return Reaches(table, id, {core::scRead, core::scUpdate});
}

void TRowAccess::RequireWritten(const std::string& table, const std::vector<int32_t>& ids,
                                core::TSecurity rights, const std::string& message) const {
  // The owners are read from the rows as they now stand, so a row moved to another owner is judged
  // by the new one. An empty list passes.
  if (!AllReach(table, ids, rights)) throw schema::ETableSecurityViolation(message);
}

}  // namespace kov::appserver
