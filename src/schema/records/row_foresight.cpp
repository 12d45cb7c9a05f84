#include "schema/records/row_foresight.h"

#include <algorithm>
#include <cstdint>

#include "schema/dataset/dataset_field.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/row_block.h"
#include "schema/records/table_record.h"
#include "schema/tables/protection_columns.h"
#include "schema/tables/table_info.h"

namespace kov::schema {

size_t FixedColumnBytes(const TBlockField& field) {
  if (field.LinkedMultiValue) return 0;
  // A write that derives its length puts the declared size there and the
  // server's plain cells the value's own bytes: they agree only where the
  // declared size is the type's.
  const int32_t bytes = FixedDataSize(field.FieldType);
  return bytes > 0 && bytes == field.Size ? static_cast<size_t>(bytes) : 0;
}

TRecordBlock ForeseenRowBlock(TTableInfo& table) {
  TFieldInfoList& fields = table.FieldsList();
  const int32_t count = fields.Count();
  if (count <= 0) return {};
  const size_t offsets = (static_cast<size_t>(count) + 2) * 2;
  size_t end = offsets;
  TRecordBlock block(offsets);
  auto put = [&block](size_t index, size_t value) {
    block[2 * index] = static_cast<uint8_t>(value);
    block[2 * index + 1] = static_cast<uint8_t>(value >> 8);
  };
  put(1, offsets);
  for (int32_t i = 0; i < count; ++i) {
    TTableFieldInfo* field = fields.GetItem(i) ? fields.GetItem(i)->AsTableField() : nullptr;
    if (!field || field->FieldNumber() != i) return {};
    // A protection column is null in every block read.
    if (!IsProtectionColumn(table.TableName(), field->FieldName())) {
      const size_t bytes = FixedColumnBytes(BlockFieldOf(*field));
      if (bytes == 0) return {};
      end += bytes;
    }
    // Held whole in a row's room, shaped or not.
    if (end > TRowBlock::kMostRoom + TRowBlock::kRoomInWord) return {};
    put(static_cast<size_t>(i) + 2, end);
  }
  put(0, end);
  block.resize(end);
  return block;
}

size_t RowRoomFor(size_t held) {
  held = std::max(held, TRowBlock::kRoomInWord + 8);
  // The block's first bytes lie in the row's own last word.
  const size_t object = sizeof(TTableRecord) + held - TRowBlock::kRoomInWord;
  const size_t step = (object + 8 + 15) / 16 * 16 - 8;
  return std::min(step - sizeof(TTableRecord), TRowBlock::kMostRoom);
}

}  // namespace kov::schema
