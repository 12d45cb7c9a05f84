/*
 * Finds the link table behind a multi-valued column and reads its rows for a set of owners.
 * LinkStorageOf works out the column names and notes which date columns exist; SelectLinkRows
 * takes that result, runs one secured query for all the owners and turns the rows into entries,
 * indexed by start date or by place.
 */
#include "appserver/db/link_rows.h"

#include <map>
#include <memory>

#include "appserver/db/read_only_select.h"
#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "sql/sql_object.h"

namespace kov::appserver {

std::optional<LinkStorage> LinkStorageOf(TSqliteDatabase& session, schema::TTableInfo& table,
                                          schema::TTableFieldInfo& field) {
  const std::string link = field.MultiValueLinkTable();
  if (link.empty()) return std::nullopt;
  schema::TTableInfo* linkTable = session.GetSchemaTableInfo(link);
  if (linkTable == nullptr) return std::nullopt;
  LinkStorage storage;
  storage.field = &field;
  storage.table = linkTable;
  // The names are put together by convention: a link table LNK owned by table ABC gives
  // LNK_ABC_ID. Unlike the start and end columns below, these two are not looked up here.
  storage.owner = link + "_" + table.TableName() + "_ID";
  storage.linked = link + "_" + field.GetMultiValueTable() + "_ID";
  if (linkTable->GetFieldInfo(link + "_START") != nullptr) storage.start = link + "_START";
  if (linkTable->GetFieldInfo(link + "_END") != nullptr) storage.end = link + "_END";
  return storage;
}

std::vector<LinkRow> SelectLinkRows(TSqliteDatabase& session, const LinkStorage& storage,
                                     const std::vector<int32_t>& owners) {
  // Returns early, so that the condition below is not built from an empty ID list.
  if (owners.empty()) return {};
  const std::string& link = storage.table->TableName();
  const std::string id =
      storage.table->IDFieldName().empty() ? link + "_ID" : storage.table->IDFieldName();
  std::vector<std::string> ownerTexts;
  ownerTexts.reserve(owners.size());
  for (int32_t owner : owners) ownerTexts.push_back(std::to_string(owner));
  const std::unique_ptr<sql::Tq3SQL> sqlObject = session.GetSQLObject();
  sqlObject->AddSQLTable(link, link, true);
  for (const std::string& column : {id, storage.owner, storage.linked})
    sqlObject->AddSQLField(link, column);
  if (!storage.start.empty()) sqlObject->AddSQLField(link, storage.start);
  sqlObject->SetCondition(link + "." + storage.owner + " in " + sqlObject->IDArray(ownerTexts));
  // The sort runs over all owners together, so their rows may be interleaved; only the order
  // within one owner can be relied on.
  sqlObject->AddSQLSortField(link, storage.start.empty() ? id : storage.start);
  sqlObject->SetSecuritySet({core::scRead});
  sqlObject->AddSecurityToSQLObject();
  TSqliteDataSet rows;
  RunSqlObject(session, *sqlObject, rows);
  const int32_t idAt = ColumnOf(rows, id);
  const int32_t ownerAt = ColumnOf(rows, storage.owner);
  const int32_t linkedAt = ColumnOf(rows, storage.linked);
  const int32_t startAt = storage.start.empty() ? -1 : ColumnOf(rows, storage.start);
  std::map<int32_t, int32_t> placed;  // links so far per owner
  std::vector<LinkRow> links;
  for (size_t r = 0; r < rows.RowCount(); ++r) {
    // Skipped before the place is counted, so a row that links to nothing leaves no gap in the
    // numbering.
    if (rows.IsNull(r, ownerAt) || rows.IsNull(r, linkedAt)) continue;
    LinkRow row;
    row.id = rows.AsIntegerOrZero(r, idAt);
    row.owner = rows.AsInteger(r, ownerAt);
    row.entry.LinkedID = rows.AsInteger(r, linkedAt);
    // A new map entry starts at 0, so rows of owners 5, 8 and 5 get places 0, 0 and 1.
    const int32_t place = placed[row.owner]++;
    if (startAt < 0)
      row.entry.Index = static_cast<double>(place);
    else
      row.entry.Index = rows.IsNull(r, startAt) ? 0 : rows.Value(r, startAt).AsDouble();
    links.push_back(row);
  }
  return links;
}

}  // namespace kov::appserver
