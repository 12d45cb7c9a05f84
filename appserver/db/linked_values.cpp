#include "appserver/db/linked_values.h"

#include <memory>
#include <string>

#include "appserver/db/read_only_select.h"
#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "sql/sql_object.h"

namespace kov::appserver {

TLinkedValues::TLinkedValues(TSqliteDatabase& session, schema::TTableInfo& table,
                             const std::vector<int32_t>& ids) {
  if (ids.empty()) return;
  std::vector<std::string> idTexts;
  idTexts.reserve(ids.size());
  for (int32_t id : ids) idTexts.push_back(std::to_string(id));
  for (int32_t i = 0; i < table.FieldCount(); ++i) {
    schema::TTableFieldInfo* field = table.Field(i);
    if (field == nullptr || !field->IsLinkedMultiValueField()) continue;
    const std::string link = field->MultiValueLinkTable();
    // A link table the schema does not hold gives no values.
    if (link.empty() || session.GetSchemaTableInfo(link) == nullptr) continue;
    const std::string owner = link + "_" + table.TableName() + "_ID";
    const std::string linked = link + "_" + field->GetMultiValueTable() + "_ID";
    // A link table without a start column keeps its links in the order
    // they were added, each link's index its place in that order.
    const bool hasStart = session.GetSchemaTableInfo(link)->GetFieldInfo(link + "_START") != nullptr;
    const std::string start = hasStart ? link + "_START" : link + "_ID";
    const std::unique_ptr<sql::Tq3SQL> sqlObject = session.GetSQLObject();
    sqlObject->AddSQLTable(link, link, true);
    for (const std::string& column : {owner, linked, start}) sqlObject->AddSQLField(link, column);
    sqlObject->SetCondition(link + "." + owner + " in " + sqlObject->IDArray(idTexts));
    sqlObject->AddSQLSortField(link, start);
    sqlObject->SetSecuritySet({core::scRead});
    sqlObject->AddSecurityToSQLObject();
    TSqliteDataSet rows;
    RunSqlObject(session, *sqlObject, rows);
    const int32_t ownerAt = ColumnOf(rows, owner);
    const int32_t linkedAt = ColumnOf(rows, linked);
    const int32_t startAt = ColumnOf(rows, start);
    RowLinks links;
    for (size_t r = 0; r < rows.RowCount(); ++r) {
      if (rows.IsNull(r, ownerAt) || rows.IsNull(r, linkedAt)) continue;
      core::TLinkedMVFieldBit bit;
      std::vector<core::TLinkedMVFieldBit>& own = links[rows.AsInteger(r, ownerAt)];
      if (hasStart)
        bit.Index = rows.IsNull(r, startAt) ? 0 : rows.Value(r, startAt).AsDouble();
      else
        bit.Index = static_cast<double>(own.size());
      bit.LinkedID = rows.AsInteger(r, linkedAt);
      own.push_back(bit);
    }
    columns_.emplace_back(field, std::move(links));
  }
}

void TLinkedValues::Add(int32_t id, schema::TRecordBlockBuilder& builder) const {
  for (const auto& [field, links] : columns_) {
    const auto found = links.find(id);
    if (found == links.end()) continue;
    const std::vector<uint8_t> bytes = schema::HistoryArrayBytes(found->second);
    builder.Set(schema::BlockFieldOf(*field).Number, bytes.data(),
                static_cast<uint32_t>(bytes.size()));
  }
}

}  // namespace kov::appserver
