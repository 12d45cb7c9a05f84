#include "appserver/db/linked_masters.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "appserver/db/deciding_columns.h"
#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/text/ascii_case.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

namespace {

struct TMasterLink {
  const char* detailTable;
  const char* detailIdColumn;
  const char* linkColumn;
  const char* masterTable;
  const char* masterIdColumn;
  // A master whose column holds the value is decided for good; null when
  // none is.
  const char* closedColumn;
  const char* closedValue;
  const char* closedName;
};

constexpr TMasterLink kMasterLinks[] = {
    {"BKG", "BKG_ID", "BKG_BRQ_ID", "BRQ", "BRQ_ID", "BRQ_STATUS", "C", "confirmed"},
    {"GRE", "GRE_ID", "GRE_GRN_ID", "GRN", "GRN_ID", nullptr, nullptr, nullptr},
};

// The master the stored detail row names; 0 for none (or no such row).
int64_t StoredLink(TSqliteDatabase& session, const TMasterLink& link, int32_t id) {
  SqliteStatement& statement =
      session.Connection().Upkeep(std::string("SELECT ") + link.linkColumn + " FROM main." +
                                  link.detailTable + " WHERE " + link.detailIdColumn + " = :ID");
  const SqliteResetAfterRead reset{statement};
  statement.BindInteger(1, id);
  if (!statement.Step() || statement.ColumnType(0) == SQLITE_NULL) return 0;
  return statement.ColumnInteger(0);
}

int64_t SentLink(const schema::TRecordBlock* sent, schema::TTableFieldInfo& field) {
  if (sent == nullptr) return 0;
  const core::Variant value = ColumnValue(*sent, field);
  return value.IsNull() || value.IsEmpty() ? 0 : value.AsInt64();
}

// The master row's change count, if the row is stored.
std::optional<int32_t> MasterCount(TSqliteDatabase& session, const TMasterLink& link,
                                   int64_t master) {
  SqliteStatement& statement = session.Connection().Upkeep(
      std::string("SELECT coalesce(") + link.masterTable + "_CHANGE_COUNT, 0) FROM main." +
      link.masterTable + " WHERE " + link.masterIdColumn + " = :ID");
  const SqliteResetAfterRead reset{statement};
  statement.BindInteger(1, master);
  if (!statement.Step()) return std::nullopt;
  return static_cast<int32_t>(statement.ColumnInteger(0));
}

bool MasterClosed(TSqliteDatabase& session, const TMasterLink& link, int64_t master) {
  if (link.closedColumn == nullptr) return false;
  SqliteStatement& statement = session.Connection().Upkeep(
      std::string("SELECT 1 FROM main.") + link.masterTable + " WHERE " + link.masterIdColumn +
      " = :ID AND " + link.closedColumn + " = :CLOSED");
  const SqliteResetAfterRead reset{statement};
  statement.BindInteger(1, master);
  statement.BindText(2, link.closedValue);
  return statement.Step();
}

// Notes whether the master was decided for good as the open transaction
// first touches it (the first note holds).
void NoteFirstTouch(TSqliteDatabase& session, const TMasterLink& link, int32_t id) {
  if (link.closedColumn == nullptr) return;
  if (session.ClosedAtFirstTouch(link.masterTable, id).has_value()) return;
  session.NoteClosedAtFirstTouch(link.masterTable, id, MasterClosed(session, link, id));
}

void MoveMasterCount(TSqliteDatabase& session, const TMasterLink& link, int64_t master) {
  if (master <= 0 || master > INT32_MAX) return;
  const auto id = static_cast<int32_t>(master);
  NoteFirstTouch(session, link, id);
  // A master the transaction wrote (or added) itself was written over the
  // count it was read at, which holds against any other decision already;
  // its writer keeps counting from what it sent.
  if (session.WroteRow(link.masterTable, id)) return;
  const std::optional<int32_t> count = MasterCount(session, link, id);
  if (!count) return;
  const int32_t next = (*count + 1) % schema::ChangeCountMod;
  session.NoteOwnCount(link.masterTable, id, *count);
  session.NoteOwnCount(link.masterTable, id, next);
  SqliteStatement& statement = session.Connection().Upkeep(
      std::string("UPDATE main.") + link.masterTable + " SET " + link.masterTable +
      "_CHANGE_COUNT = :NEXT WHERE " + link.masterIdColumn + " = :ID");
  const SqliteResetAfterRead reset{statement};
  statement.BindInteger(1, next);
  statement.BindInteger(2, id);
  statement.Step();
}

}  // namespace

std::vector<TTableMasterLink> MasterLinksOf(schema::TTableInfo& table) {
  std::vector<TTableMasterLink> links;
  for (size_t i = 0; i < std::size(kMasterLinks); ++i) {
    const TMasterLink& link = kMasterLinks[i];
    if (core::SameText(table.TableName(), link.masterTable)) links.push_back({i, true, nullptr});
    if (!core::SameText(table.TableName(), link.detailTable)) continue;
    if (schema::TTableFieldInfo* field = table.GetFieldInfo(link.linkColumn))
      links.push_back({i, false, field});
  }
  return links;
}

void TouchLinkedMasters(TSqliteDatabase& session, std::span<const TTableMasterLink> links,
                        schema::TTableInfo& table, int32_t id, const schema::TRecordBlock* sent,
                        bool stored) {
  for (const TTableMasterLink& taken : links) {
    const TMasterLink& link = kMasterLinks[taken.link];
    // The master's own row, about to be written: its state before.
    if (taken.master) {
      NoteFirstTouch(session, link, id);
      continue;
    }
    schema::TTableFieldInfo* field = taken.linkColumn;
    // The caller's check named the rows by the table's ID column.
    const bool known = !stored && core::SameText(table.IDFieldName(), link.detailIdColumn);
    const int64_t before = known ? 0 : StoredLink(session, link, id);
    const int64_t after = SentLink(sent, *field);
    if (before == after) continue;
    // Only a master the transaction found undecided and decided itself
    // takes rows once decided; one that was decided before the
    // transaction touched it takes none, whatever else the transaction
    // wrote of it (its row, or another line moved out of it).
    if (after > 0 && after <= INT32_MAX && MasterClosed(session, link, after) &&
        session.ClosedAtFirstTouch(link.masterTable, static_cast<int32_t>(after)).value_or(true))
      throw EDetailLinkInvalid(std::string("The field ") + link.linkColumn + " of table " +
                               link.detailTable + " may not add the row to record " +
                               std::to_string(after) + " of table " + link.masterTable +
                               ", which is " + link.closedName);
    MoveMasterCount(session, link, before);
    MoveMasterCount(session, link, after);
  }
}

void MoveLinkedMasterCounts(TSqliteDatabase& session, std::string_view detailTable, int64_t before,
                            int64_t after) {
  if (before == after) return;
  for (const TMasterLink& link : kMasterLinks) {
    if (!core::SameText(detailTable, link.detailTable)) continue;
    MoveMasterCount(session, link, before);
    MoveMasterCount(session, link, after);
  }
}

}  // namespace kov::appserver
