#include "appserver/db/row_write_plan.h"

#include <string_view>

#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/text/ascii_case.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

namespace {

// The server keeps the ID and the columns named by the table's name and one
// of the suffixes below; the ID is told first, as a table whose ID column
// carried such a suffix still writes its ID there.
TWriteColumnKind KindOf(schema::TTableInfo& table, const std::string& column) {
  if (core::SameText(column, table.IDFieldName())) return TWriteColumnKind::ID;
  const std::string_view suffix = TableColumnSuffix(column, table.TableName());
  if (core::SameText(suffix, "_CHANGE_COUNT")) return TWriteColumnKind::ChangeCount;
  if (core::SameText(suffix, "_CHANGE_USR_ID")) return TWriteColumnKind::ChangeUser;
  if (core::SameText(suffix, "_CHANGE_RES_ID")) return TWriteColumnKind::ChangeResource;
  if (core::SameText(suffix, "_CHANGE_ORIGINATOR")) return TWriteColumnKind::ChangeOriginator;
  if (core::SameText(suffix, "_CHANGE_DATE")) return TWriteColumnKind::ChangeDate;
  return TWriteColumnKind::Sent;
}

}  // namespace

const std::vector<TWriteColumn>& TRowWritePlan::Columns(TSqliteDatabase& session,
                                                        schema::TTableInfo& table) {
  const std::shared_ptr<schema::TTableStructure>& structure = session.DatabaseStructure();
  // Owner comparison, not address: a new schema at a freed one's address
  // is another schema.
  const bool sameStructure = !structure_.expired() && !structure_.owner_before(structure) &&
                             !structure.owner_before(structure_);
  if (sameStructure && table_ == &table && fieldCount_ == table.FieldCount()) return columns_;
  structure_ = structure;
  table_ = &table;
  fieldCount_ = table.FieldCount();
  insert_ = {};
  countText_.clear();
  columns_.clear();
  for (schema::TTableFieldInfo* field : DatabaseColumns(table))
    columns_.push_back({field, KindOf(table, field->FieldName()), SentColumnFormOf(*field)});
  linked_.clear();
  for (int32_t i = 0; i < table.FieldCount(); ++i)
    if (schema::TTableFieldInfo* field = table.Field(i);
        field != nullptr && field->IsLinkedMultiValueField())
      linked_.push_back(field);
  detailLinks_ = DetailLinkColumnsOf(table);
  masterLinks_ = MasterLinksOf(table);
  return columns_;
}

}  // namespace kov::appserver
