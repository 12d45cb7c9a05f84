/*
 * Carries a table's rows from secured selects into record data blocks and takes column values back
 * out of such blocks. DatabaseColumns settles which columns take part, and both SelectSecuredRows
 * and the block writer rely on it, so they agree on the set. TRowBlockWriter matches those columns
 * to a result once, then turns each row into a block, either cell by cell or through a builder
 * when linked values must be merged in. In the other direction TBlockColumns finds a column's
 * bytes through the block's offset table. Null and zero length are the same thing in a block.
 */
#include "appserver/db/table_rows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "appserver/db/cell_blocks.h"
#include "appserver/db/linked_values.h"
#include "appserver/db/secured_id_select.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/text/ascii_case.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/field_buffer.h"
#include "schema/records/record_security.h"
#include "schema/records/stored_dates.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

std::string_view TableColumnSuffix(std::string_view column, std::string_view table) {
  // A name equal to the table's counts as no match too, so a non-empty result has at least one
  // character: "ATS_CHANGE_COUNT" with "ATS" gives "_CHANGE_COUNT". The result points into the
  // caller's column text and must not outlive it.
  if (column.size() <= table.size() || !core::SameText(column.substr(0, table.size()), table))
    return {};
  return column.substr(table.size());
}

std::vector<schema::TTableFieldInfo*> DatabaseColumns(schema::TTableInfo& table) {
  const std::string& name = table.TableName();
  std::vector<schema::TTableFieldInfo*> columns;
  // A negative count is raised to 0 first; cast to size_t it would ask for an enormous
  // reservation.
  columns.reserve(static_cast<size_t>(std::max(table.FieldCount(), 0)));
  for (int32_t i = 0; i < table.FieldCount(); ++i) {
    schema::TTableFieldInfo* field = table.Field(i);
    if (field == nullptr || field->IsLinkedMultiValueField()) continue;
    const std::string_view suffix = TableColumnSuffix(field->FieldName(), name);
    if (core::SameText(suffix, "_DUMBED") || core::SameText(suffix, "_PROTECTEDFIELDS")) continue;
    columns.push_back(field);
  }
  return columns;
}

int32_t ColumnOf(TSqliteDataSet& rows, const std::string& name) {
  for (int32_t c = 0; c < rows.FieldCount(); ++c)
    if (core::SameText(rows.FieldName(c), name)) return c;
  return -1;
}

void SelectSecuredRows(TSqliteDatabase& session, schema::TTableInfo& table,
                       const std::vector<int32_t>& ids, core::TSecurity rights,
                       TSqliteDataSet& rows) {
  std::vector<std::string> columns;
  for (schema::TTableFieldInfo* field : DatabaseColumns(table)) columns.push_back(field->FieldName());
  SelectSecuredByIds(session, table, ids, rights, columns, rows);
}

bool SecuredRowExists(TSqliteDatabase& session, schema::TTableInfo& table, int32_t id,
                      core::TSecurity rights) {
  return SecuredRowsExist(session, table, {id}, rights);
}

std::vector<int32_t> SecuredRowIDs(TSqliteDatabase& session, schema::TTableInfo& table,
                                   const std::vector<int32_t>& ids, core::TSecurity rights) {
  std::vector<int32_t> passed;
  if (ids.empty()) return passed;
  TSqliteDataSet rows;
  SelectSecuredByIds(session, table, ids, rights, {table.IDFieldName()}, rows);
  passed.reserve(rows.RowCount());
  // The IDs come in the order of the result rows, which need not be that of ids.
  for (size_t r = 0; r < rows.RowCount(); ++r) passed.push_back(rows.Value(r, 0).AsInteger());
  return passed;
}

bool SecuredRowsExist(TSqliteDatabase& session, schema::TTableInfo& table,
                      const std::vector<int32_t>& ids, core::TSecurity rights) {
  // No IDs means nothing can fail, so the answer is true without a select.
  if (ids.empty()) return true;
  TSqliteDataSet rows;
  SelectSecuredByIds(session, table, ids, rights, {table.IDFieldName()}, rows);
  // Compares counts only, which is why each ID may be given once: {7, 7} would need two result
  // rows to pass.
  return rows.RowCount() == ids.size();
}

namespace {

// The table's database columns found among the result's (by name, any
// case), in rising block order.
std::vector<TCellBlockWriter::Column> ResultColumnsOf(schema::TTableInfo& table,
                                                      TSqliteDataSet& rows) {
  std::vector<TCellBlockWriter::Column> columns;
  for (schema::TTableFieldInfo* field : DatabaseColumns(table)) {
    // The first result column of the name wins; a table column the result lacks is left out, so
    // the writer never sets it.
    for (int32_t c = 0; c < rows.FieldCount(); ++c) {
      if (!core::SameText(rows.FieldName(c), field->FieldName())) continue;
      columns.push_back({schema::BlockFieldOf(*field), c});
      break;
    }
  }
  std::stable_sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) {
    return a.field.Number < b.field.Number;
  });
  return columns;
}

}  // namespace

// The members are initialized in their declared order: columns_ must stay declared before cells_,
// which is built from it.
TRowBlockWriter::TRowBlockWriter(schema::TTableInfo& table, TSqliteDataSet& rows,
                                 int32_t structureVersion)
    : columns_(ResultColumnsOf(table, rows)),
      rows_(rows),
      builder_(table.FieldCount(), schema::OffsetWidthFor(structureVersion)),
      cells_(table.FieldCount(), schema::OffsetWidthFor(structureVersion), columns_) {}

schema::TRecordBlock TRowBlockWriter::Block(size_t row, const TLinkedValues* linked,
                                            int32_t id) const {
  schema::TRecordBlock block;
  AppendBlock(row, linked, id, block);
  return block;
}

void TRowBlockWriter::AppendBlock(size_t row, const TLinkedValues* linked, int32_t id,
                                  std::vector<uint8_t>& out) const {
  if (linked == nullptr || !linked->Has(id)) {
    cells_.Append(rows_, row, out);
    return;
  }
  // The builder still holds the previous row's values; without this, a column that is null in this
  // row would keep the old one.
  builder_.Clear();
  for (const TCellBlockWriter::Column& column : columns_) {
    const int32_t length = CellValueBytes(column.field, rows_, row, column.resultColumn, scratch_);
    // Both -1 (null) and 0 (an empty blob) leave the column unset.
    if (length > 0) builder_.Set(column.field.Number, scratch_.data(), static_cast<uint32_t>(length));
  }
  linked->Add(id, builder_);
  builder_.AppendTo(out);
}

int32_t ColumnValueBytes(const schema::TBlockField& field, const core::Variant& value,
                         std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (value.IsNull() || value.IsEmpty()) return -1;
  // An empty text gives 0 here, not the -1 of a null value.
  if (schema::IsBlobType(field.FieldType)) {
    const std::string text = value.AsString();
    bytes.assign(text.begin(), text.end());
    return static_cast<int32_t>(bytes.size());
  }
  // A stored date outside the calendar has no block form: it travels as
  // null rather than failing every read of its table.
  const bool date = field.FieldType == core::ftDate || field.FieldType == core::ftTime ||
                    field.FieldType == core::ftDateTime || field.FieldType == core::ftTimeStamp;
  if (date && !schema::IsStorableDate(value.AsDate())) return -1;
  return schema::ValueBytesInto(field.FieldType, value, bytes);
}

int32_t CellValueBytes(const schema::TBlockField& field, const TSqliteDataSet& rows, size_t row,
                       int32_t column, std::vector<uint8_t>& bytes) {
  uint8_t plain[8];
  const int32_t length = PlainCellBytes(field, rows, row, column, plain);
  if (length == kNotPlainCell) return ColumnValueBytes(field, rows.Value(row, column), bytes);
  // For a plain cell with no bytes, the buffer keeps what an earlier call left in it, so callers
  // must go by the returned length, not by bytes.size().
  if (length > 0) bytes.assign(plain, plain + length);
  return length;
}

// The width comes from schema::OffsetWidth(), not from the block, so the block must have been
// written at that width. It is also needed to work out fields_, so width_ must stay declared
// before it.
TBlockColumns::TBlockColumns(const schema::TRecordBlock& block)
    : block_(block),
      width_(schema::OffsetWidth()),
      fields_(schema::BlockFieldCount(block, width_)) {}

std::string_view TBlockColumns::Bytes(schema::TTableFieldInfo& field) const {
  const int32_t number = field.FieldNumber();
  // A column the block has no entry for, such as one numbered past its field count, reads as null.
  if (number < 0 || number >= fields_) return {};
  // The entry read at its fixed width, not copied at a width known only
  // when it runs: every sent column of every row written comes here.
  auto entry = [&](int32_t i) -> size_t {
    const uint8_t* at = block_.data() + static_cast<size_t>(width_) * static_cast<size_t>(i);
    if (width_ == 4) {
      uint32_t value;
      std::memcpy(&value, at, 4);
      return value;
    }
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
  };
  // A column's bytes run from the offset in entry number + 1 up to the one in the entry after it.
  // With 2-byte offsets, field 3 reads entries 4 and 5, at bytes 8 and 10; offsets 40 and 44 there
  // give 4 bytes, and equal offsets give none.
  const size_t start = entry(number + 1);
  return {reinterpret_cast<const char*>(block_.data()) + start, entry(number + 2) - start};
}

std::string ColumnBytes(const schema::TRecordBlock& block, schema::TTableFieldInfo& field) {
  // Copied out of the block, so the result stays valid after the block is gone.
  return std::string(TBlockColumns(block).Bytes(field));
}

core::Variant ColumnValue(const schema::TRecordBlock& block, schema::TTableFieldInfo& field) {
  if (!schema::IsBlobType(field.FieldType())) return schema::StoredFieldValue(block, field);
  const std::string bytes = ColumnBytes(block, field);
  // An empty blob cannot be told from null here, so a text stored as "" comes back as null.
  return bytes.empty() ? core::Variant::Null() : core::Variant(bytes);
}

}  // namespace kov::appserver
