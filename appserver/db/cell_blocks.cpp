#include "appserver/db/cell_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "schema/records/stored_dates.h"

namespace kov::appserver {

namespace {

template <typename T>
int32_t PutBytes(const T& value, uint8_t* out) {
  std::memcpy(out, &value, sizeof value);
  return static_cast<int32_t>(sizeof value);
}

}  // namespace

int32_t PlainCellBytes(const schema::TBlockField& field, const TSqliteDataSet& rows, size_t row,
                       int32_t column, uint8_t* out) {
  switch (field.FieldType) {
    case core::ftInteger:
    case core::ftAutoInc:
      if (int32_t number = 0; rows.PlainInteger(row, column, number)) return PutBytes(number, out);
      break;
    case core::ftDate:
    case core::ftDateTime:
    case core::ftTimeStamp:
      if (double date = 0; rows.PlainDate(row, column, date)) {
        if (!schema::IsStorableDate(date)) return -1;
        if (field.FieldType == core::ftDate) return PutBytes(schema::DateTimeToDateDays(date), out);
        return PutBytes(schema::DateTimeToTimeStampMSecs(date), out);
      }
      break;
    default:
      break;
  }
  return rows.IsNull(row, column) ? -1 : kNotPlainCell;
}

void AppendCellColumn(schema::TRecordBlockAppender& block, const schema::TBlockField& field,
                      const TSqliteDataSet& rows, size_t row, int32_t column,
                      std::vector<uint8_t>& scratch) {
  uint8_t plain[8];
  int32_t length = PlainCellBytes(field, rows, row, column, plain);
  const uint8_t* bytes = plain;
  if (length == kNotPlainCell) {
    length = ColumnValueBytes(field, rows.Value(row, column), scratch);
    bytes = scratch.data();
  }
  if (length > 0) block.Column(field.Number, bytes, static_cast<uint32_t>(length));
}

TCellBlockWriter::TCellBlockWriter(int32_t fieldCount, int width, std::vector<Column> columns)
    : appender_(fieldCount, width), columns_(std::move(columns)) {}

void TCellBlockWriter::Append(const TSqliteDataSet& rows, size_t row, std::vector<uint8_t>& out) {
  const size_t first = out.size();
  if (!pattern_.empty()) {
    out.insert(out.end(), pattern_.begin(), pattern_.end());
    if (Stamp(rows, row, out, first)) return;
    out.resize(first);
  }
  WriteColumns(rows, row, out);
}

bool TCellBlockWriter::Stamp(const TSqliteDataSet& rows, size_t row, std::vector<uint8_t>& out,
                             size_t first) {
  uint8_t* block = out.data() + first;
  for (size_t i = 0; i < columns_.size(); ++i) {
    uint8_t plain[8];
    const int32_t length =
        PlainCellBytes(columns_[i].field, rows, row, columns_[i].resultColumn, plain);
    // A null column is one of no bytes in the pattern.
    if (length != (length_[i] > 0 ? length_[i] : -1)) return false;
    std::memcpy(block + at_[i], plain, length_[i]);
  }
  return true;
}

void TCellBlockWriter::WriteColumns(const TSqliteDataSet& rows, size_t row,
                                    std::vector<uint8_t>& out) {
  const size_t first = out.size();
  std::vector<uint32_t>& at = candidateAt_;
  std::vector<uint8_t>& lengths = candidateLength_;
  at.clear();
  lengths.clear();
  bool plain = pattern_.empty();
  appender_.Begin(out);
  for (const Column& column : columns_) {
    uint8_t bytes[8];
    const int32_t length = PlainCellBytes(column.field, rows, row, column.resultColumn, bytes);
    if (length == kNotPlainCell) {
      plain = false;
      AppendCellColumn(appender_, column.field, rows, row, column.resultColumn, scratch_);
      continue;
    }
    if (plain) {
      at.push_back(static_cast<uint32_t>(out.size() - first));
      lengths.push_back(static_cast<uint8_t>(std::max(length, 0)));
    }
    if (length > 0) appender_.Column(column.field.Number, bytes, static_cast<uint32_t>(length));
  }
  appender_.End();
  if (!plain) return;
  pattern_.assign(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  at_.swap(at);
  length_.swap(lengths);
}

}  // namespace kov::appserver
