/*
 * Refuses writes by which a user would settle detail rows hidden from that user, and checks the
 * links by which details join a deciding row. One constant array drives it all: functions pick the
 * entries whose table or detail table matches, in any case, and build their SQL from the names
 * there. Record checks compare what is stored with what the user's row security returns and throw,
 * while script checks answer yes or no. The allowance for freshly added rows relies on
 * TrackDecidingRowsAdded having registered the deciding tables.
 */
#include "appserver/db/deciding_columns.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "appserver/db/client_session.h"
#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/text/ascii_case.h"
#include "schema/fields/table_field_info.h"
#include "schema/security_violation.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

namespace {

// The values follow the member order of TDecidingColumn. The names go into SQL text unquoted, so
// they must be plain identifiers; row IDs are bound instead.
constexpr TDecidingColumn kDecidingColumns[] = {
    // A booking request's status decides each of its lines.
    {"BRQ", "BRQ_STATUS", "BKG", "BKG_ID", "BKG_BRQ_ID", "BRQ_ID"},
};

// The IDs of the stored detail rows of the row, hidden or not.
std::vector<int32_t> StoredDetailIds(TSqliteDatabase& session, const TDecidingColumn& decides,
                                     int32_t id) {
  SqliteStatement statement = session.Connection().Prepare(
      std::string("SELECT ") + decides.detailIdColumn + " FROM main." + decides.detailTable +
      " WHERE " + decides.linkColumn + " = :ID");
  statement.BindInteger(1, id);
  std::vector<int32_t> ids;
  while (statement.Step()) ids.push_back(static_cast<int32_t>(statement.ColumnInteger(0)));
  return ids;
}

// How many of the detail rows the user reads.
size_t VisibleCount(TSqliteDatabase& session, schema::TTableInfo* detail,
                    const std::vector<int32_t>& ids) {
  // Zero here makes every stored detail count as hidden, so a user without the read right on the
  // table is refused as soon as one detail exists.
  if (detail == nullptr || !detail->TableSecurity().Contains(core::scRead)) return 0;
  TSqliteDataSet rows;
  SelectSecuredRows(session, *detail, ids, {core::scRead}, rows);
  return rows.RowCount();
}

// Raises schema::ETableSecurityViolation when the user's read rules hide
// any stored detail row of the row; the message says what the user may not
// do to the row (`action`) and names the deed that would decide them.
void RequireDetailsVisible(TSqliteDatabase& session, const TDecidingColumn& decides,
                           const std::string& table, int32_t id, const std::string& action,
                           const std::string& deed) {
  const std::vector<int32_t> ids = StoredDetailIds(session, decides, id);
  if (ids.empty()) return;
  // A detail table the user's schema leaves out shows none of its rows.
  const size_t visible =
      VisibleCount(session, session.GetSchemaTableInfo(decides.detailTable), ids);
  // With 5 stored details of which 3 are visible, the message below says that the rules hide 2 of
  // its 5 rows.
  if (visible == ids.size()) return;
  throw schema::ETableSecurityViolation(
      "Record " + std::to_string(id) + " of table " + table + " may not " + action +
      ": the user's row rules hide " + std::to_string(ids.size() - visible) + " of its " +
      std::to_string(ids.size()) + " rows in table " + decides.detailTable + ", which the " +
      deed + " would decide");
}

// The ID a block's link column holds; 0 for none.
int64_t LinkedId(const schema::TRecordBlock& block, schema::TTableFieldInfo& field) {
  const core::Variant value = ColumnValue(block, field);
  return value.IsNull() || value.IsEmpty() ? 0 : value.AsInt64();
}

// The rowid of the stored row, if there is one.
std::optional<int64_t> DecidingRowid(TSqliteDatabase& session, const TDecidingColumn& decides,
                                     int64_t id) {
  // The rowid is fetched, not just a yes or no, because RowAddedInTransaction is asked by rowid;
  // an absent result also tells the caller that the row is missing.
  SqliteStatement statement = session.Connection().Prepare(
      std::string("SELECT rowid FROM main.") + decides.table + " WHERE " + decides.idColumn +
      " = :ID");
  statement.BindInteger(1, id);
  if (!statement.Step()) return std::nullopt;
  return statement.ColumnInteger(0);
}

// Asks for the table right first, then for the row itself under both the read and update rules.
// The ID is narrowed to 32 bits, so callers must have ruled out larger ones.
bool DecidingRowUpdatable(TSqliteDatabase& session, const TDecidingColumn& decides, int64_t id) {
  schema::TTableInfo* master = session.GetSchemaTableInfo(decides.table);
  if (master == nullptr || !master->TableSecurity().Contains(core::scUpdate)) return false;
  TSqliteDataSet rows;
  SelectSecuredRows(session, *master, {static_cast<int32_t>(id)}, {core::scRead, core::scUpdate},
                    rows);
  return rows.RowCount() > 0;
}

}  // namespace

void RequireDetailLinkChangeValid(TSqliteDatabase& session, const TDecidingColumn& decides,
                                  int64_t before, int64_t after) {
  // An unchanged link passes without a query, so a detail row can still be saved when its deciding
  // row is not the user's to change. Clearing the link passes too.
  if (after == before || after <= 0) return;
  const std::string field = std::string("The field ") + decides.linkColumn + " of table " +
                            decides.detailTable;
  // IDs above the 32-bit range count as missing. Without this, the cast in DecidingRowUpdatable
  // would turn 4294967303 into 7 and judge the wrong row.
  const std::optional<int64_t> rowid =
      after > std::numeric_limits<int32_t>::max() ? std::nullopt
                                                  : DecidingRowid(session, decides, after);
  if (!rowid)
    throw EDetailLinkInvalid(field + " names record " + std::to_string(after) + " of table " +
                             decides.table + ", which does not exist");
  if (DecidingRowUpdatable(session, decides, after)) return;
  // A row the session has just added in the open transaction takes its
  // first details from the same writer, whether or not the user may change
  // it afterwards: a request is submitted with its lines.
  if (before <= 0 && session.RowAddedInTransaction(decides.table, *rowid)) return;
  // From here the change is refused either way and only the wording differs. A move from 4 to a 9
  // the user may not update ends here even if 9 was added in this transaction, because that
  // allowance needs a before of 0 or less.
  if (before > 0)
    throw EDetailLinkInvalid(field + " may not move the row from record " +
                             std::to_string(before) + " to record " + std::to_string(after) +
                             " of table " + decides.table);
  throw EDetailLinkInvalid(field + " may not add the row to record " + std::to_string(after) +
                           " of table " + decides.table);
}

std::vector<TDetailLinkColumn> DetailLinkColumnsOf(schema::TTableInfo& table) {
  std::vector<TDetailLinkColumn> links;
  for (const TDecidingColumn& decides : kDecidingColumns) {
    if (!core::SameText(table.TableName(), decides.detailTable)) continue;
    if (schema::TTableFieldInfo* field = table.GetFieldInfo(decides.linkColumn))
      links.push_back({&decides, field});
  }
  return links;
}

// An insert has no stored block and starts from 0, which is what lets the new row join a deciding
// row added in the same transaction.
void RequireDetailLinkValid(TSqliteDatabase& session, std::span<const TDetailLinkColumn> links,
                            const schema::TRecordBlock* stored, const schema::TRecordBlock& sent) {
  for (const TDetailLinkColumn& link : links)
    RequireDetailLinkChangeValid(session, *link.decides,
                                 stored ? LinkedId(*stored, *link.field) : 0,
                                 LinkedId(sent, *link.field));
}

void TrackDecidingRowsAdded(TSqliteDatabase& session) {
  for (const TDecidingColumn& decides : kDecidingColumns) session.TrackAddedRows(decides.table);
}

std::span<const TDecidingColumn> DecidingColumns() { return kDecidingColumns; }

const TDecidingColumn* DecidingColumnOf(std::string_view table, std::string_view column) {
  for (const TDecidingColumn& decides : kDecidingColumns)
    if (core::SameText(table, decides.table) && core::SameText(column, decides.column))
      return &decides;
  return nullptr;
}

void RequireDecidedDetailsVisible(TSqliteDatabase& session, schema::TTableInfo& table, int32_t id,
                                  const schema::TRecordBlock& stored,
                                  const schema::TRecordBlock& sent) {
  for (const TDecidingColumn& decides : kDecidingColumns) {
    if (!core::SameText(table.TableName(), decides.table)) continue;
    schema::TTableFieldInfo* field = table.GetFieldInfo(decides.column);
    // Compares the stored bytes with the sent ones, so a record sent whole with its status
    // untouched passes even when lines are hidden.
    if (field == nullptr || ColumnBytes(stored, *field) == ColumnBytes(sent, *field)) continue;
    RequireDetailsVisible(session, decides, table.TableName(), id,
                          "have " + field->FieldName() + " changed", "change");
  }
}

void RequireRemovedDetailsVisible(TSqliteDatabase& session, schema::TTableInfo& table,
                                  int32_t id) {
  for (const TDecidingColumn& decides : kDecidingColumns) {
    if (!core::SameText(table.TableName(), decides.table)) continue;
    RequireDetailsVisible(session, decides, table.TableName(), id, "be deleted", "deletion");
  }
}

// The lookup in readWhole is by exact text, so the detail table's name is put in upper case first.
// Changing BRQ_STATUS needs BKG in the set; a column with no entry is allowed without looking.
bool ScriptMayChangeDecidingColumn(std::string_view table, std::string_view column,
                                   const std::set<std::string>& readWhole) {
  const TDecidingColumn* decides = DecidingColumnOf(table, column);
  return decides == nullptr || readWhole.count(core::UpperAscii(decides->detailTable)) > 0;
}

// One refused deciding column is enough to refuse the removal; a table that decides nothing, such
// as BKG, falls through to true.
bool ScriptMayRemoveRows(std::string_view table, const std::set<std::string>& readWhole) {
  for (const TDecidingColumn& decides : kDecidingColumns)
    if (core::SameText(table, decides.table) &&
        !ScriptMayChangeDecidingColumn(decides.table, decides.column, readWhole))
      return false;
  return true;
}

}  // namespace kov::appserver
