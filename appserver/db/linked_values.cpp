/*
 * Runs the link queries once, in the constructor, and groups the entries by column and then by
 * owning row ID. Add and Has afterwards only look in those maps, so a row ID that was not in the
 * constructor's list answers like a row without entries.
 */
#include "appserver/db/linked_values.h"

#include "appserver/db/link_rows.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

TLinkedValues::TLinkedValues(TSqliteDatabase& session, schema::TTableInfo& table,
                             const std::vector<int32_t>& ids) {
  if (ids.empty()) return;
  for (int32_t i = 0; i < table.FieldCount(); ++i) {
    schema::TTableFieldInfo* field = table.Field(i);
    if (field == nullptr || !field->IsLinkedMultiValueField()) continue;
    // A link table the schema does not hold gives no values.
    const std::optional<LinkStorage> storage = LinkStorageOf(session, table, *field);
    if (!storage) continue;
    RowLinks links;
    // Entries keep the order the select returns them in; nothing sorts them later.
    for (const LinkRow& row : SelectLinkRows(session, *storage, ids))
      links[row.owner].push_back(row.entry);
    columns_.emplace_back(field, std::move(links));
  }
}

void TLinkedValues::Add(int32_t id, schema::TRecordBlockBuilder& builder) const {
  for (const auto& [field, links] : columns_) {
    const auto found = links.find(id);
    // A row without links gets no Set call for the column, rather than an empty array.
    if (found == links.end()) continue;
    const std::vector<uint8_t> bytes = schema::HistoryArrayBytes(found->second);
    builder.Set(schema::BlockFieldOf(*field).Number, bytes.data(),
                static_cast<uint32_t>(bytes.size()));
  }
}

bool TLinkedValues::Has(int32_t id) const {
  for (const auto& entry : columns_)
    if (entry.second.count(id) != 0) return true;
  return false;
}

}  // namespace kov::appserver
