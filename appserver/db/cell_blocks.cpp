#include "appserver/db/cell_blocks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/locale/code_pages.h"
#include "platform/text/code_page.h"
#include "schema/records/stored_dates.h"

namespace kov::appserver {

namespace {

template <typename T>
int32_t PutBytes(const T& value, uint8_t* out) {
  std::memcpy(out, &value, sizeof value);
  return static_cast<int32_t>(sizeof value);
}

}  // namespace

TCellBlockWriter::StampForm TCellBlockWriter::StampFormOf(core::TFieldType type, uint8_t length) {
  if (length == 0) return StampForm::Null;
  switch (type) {
    case core::ftDate:
      return StampForm::DateDays;
    case core::ftDateTime:
    case core::ftTimeStamp:
      return StampForm::DateMSecs;
    default:
      // Only integer columns give plain bytes of any other type.
      return StampForm::Integer;
  }
}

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

bool TextCellBytes(const schema::TBlockField& field, const TSqliteDataSet& rows, size_t row,
                   int32_t column, std::string_view& bytes) {
  switch (field.FieldType) {
    case core::ftString:
    case core::ftFixedChar:
      // What ColumnValueBytes writes of the text (its code page form) when
      // that is the text itself.
      return rows.PlainText(row, column, bytes) &&
             platform::EncodesAsItself(bytes, core::StoredCP());
    default:
      // A blob column holds the text's bytes as they are.
      return schema::IsBlobType(field.FieldType) && rows.PlainText(row, column, bytes);
  }
}

namespace {

// A value PlainCellBytes leaves alone: its bytes where the rows hold them,
// else through its Variant (nothing for null).
void AppendOtherColumn(schema::TRecordBlockAppender& block, const schema::TBlockField& field,
                       const TSqliteDataSet& rows, size_t row, int32_t column,
                       std::vector<uint8_t>& scratch) {
  if (std::string_view text; TextCellBytes(field, rows, row, column, text)) {
    if (!text.empty()) block.Column(field.Number, text.data(), static_cast<uint32_t>(text.size()));
    return;
  }
  const int32_t length = ColumnValueBytes(field, rows.Value(row, column), scratch);
  if (length > 0) block.Column(field.Number, scratch.data(), static_cast<uint32_t>(length));
}

}  // namespace

void AppendCellColumn(schema::TRecordBlockAppender& block, const schema::TBlockField& field,
                      const TSqliteDataSet& rows, size_t row, int32_t column,
                      std::vector<uint8_t>& scratch) {
  uint8_t plain[8];
  const int32_t length = PlainCellBytes(field, rows, row, column, plain);
  if (length == kNotPlainCell)
    AppendOtherColumn(block, field, rows, row, column, scratch);
  else if (length > 0)
    block.Column(field.Number, plain, static_cast<uint32_t>(length));
}

TCellBlockWriter::TCellBlockWriter(int32_t fieldCount, int width, std::vector<Column> columns)
    : appender_(fieldCount, width),
      columns_(std::move(columns)),
      pieces_(columns_.size()),
      plainBytes_(columns_.size()),
      converted_(columns_.size()) {
  // A column before the first is no row's: such a writer never stamps, so
  // the appender's way raises for it.
  for (const Column& column : columns_) {
    if (column.resultColumn < 0) {
      lastResultColumn_ = std::numeric_limits<int32_t>::max();
      break;
    }
    lastResultColumn_ = std::max(lastResultColumn_, column.resultColumn);
  }
  int32_t last = -1;
  for (const Column& column : columns_) {
    whole_ = whole_ && column.field.Number > last && column.field.Number < fieldCount;
    last = column.field.Number;
  }
}

void TCellBlockWriter::Append(const TSqliteDataSet& rows, size_t row, std::vector<uint8_t>& out) {
  const size_t first = out.size();
  if (!pattern_.empty() && row < rows.RowCount() &&
      static_cast<size_t>(lastResultColumn_) < rows.ColumnCount()) {
    out.insert(out.end(), pattern_.begin(), pattern_.end());
    if (Stamp(rows, row, out.data() + first)) return;
    out.resize(first);
  }
  if (whole_ && WriteWhole(rows, row, out)) return;
  WriteColumns(rows, row, out);
}

bool TCellBlockWriter::WriteWhole(const TSqliteDataSet& rows, size_t row,
                                  std::vector<uint8_t>& out) {
  bool anyText = false;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const Column& column = columns_[i];
    schema::TRecordBlockAppender::Piece& piece = pieces_[i];
    piece.Number = column.field.Number;
    auto* plain = reinterpret_cast<uint8_t*>(&plainBytes_[i]);
    const int32_t length = PlainCellBytes(column.field, rows, row, column.resultColumn, plain);
    if (length != kNotPlainCell) {
      piece.Bytes = plain;
      piece.Length = static_cast<uint32_t>(std::max(length, 0));
      continue;
    }
    std::string_view text;
    if (!TextCellBytes(column.field, rows, row, column.resultColumn, text)) {
      // A text beyond what its code page writes as itself: the code page's
      // bytes, as ColumnValueBytes makes them from the text's Variant.
      const core::TFieldType type = column.field.FieldType;
      if ((type != core::ftString && type != core::ftFixedChar) ||
          !rows.PlainText(row, column.resultColumn, text))
        return false;
      converted_[i] = platform::Utf8ToCodePage(text, core::StoredCP());
      text = converted_[i];
    }
    piece.Bytes = text.data();
    piece.Length = static_cast<uint32_t>(text.size());
    anyText = true;
  }
  if (!anyText && pattern_.empty()) return false;
  appender_.AppendWhole(out, pieces_.data(), pieces_.size());
  return true;
}

// What PlainCellBytes answers for these forms, read from the cell alone:
// the same value must come out of both, or a stamped row would differ from
// one the appender writes.
bool TCellBlockWriter::Stamp(const TSqliteDataSet& rows, size_t row, uint8_t* block) {
  using Kind = TSqliteDataSet::CellKind;
  const TSqliteDataSet::Cell* cells = rows.RowCells(row);
  // Every integer is written and their kinds checked together after: a
  // row that fails is dropped whole (Append), so what was written for it
  // does not matter. The writes through block may alias anything, so the
  // steps are read through locals rather than loaded again after each.
  const StampStep* const integers = integerSteps_.data();
  const size_t integerCount = integerSteps_.size();
  bool plain = true;
  for (size_t i = 0; i < integerCount; ++i) {
    const TSqliteDataSet::Cell& cell = cells[integers[i].cell];
    plain &= cell.kind == Kind::Integer;
    const auto number = static_cast<int32_t>(cell.i);
    std::memcpy(block + integers[i].at, &number, sizeof number);
  }
  if (!plain) return false;
  const StampStep* const others = otherSteps_.data();
  const size_t otherCount = otherSteps_.size();
  for (size_t i = 0; i < otherCount; ++i) {
    const StampStep step = others[i];
    const TSqliteDataSet::Cell& cell = cells[step.cell];
    uint8_t* at = block + step.at;
    switch (step.form) {
      case StampForm::Integer:
        break;  // stamped above
      case StampForm::DateDays: {
        if (cell.kind != Kind::Date || !schema::IsStorableDate(cell.d)) return false;
        const int32_t days = schema::DateTimeToDateDays(cell.d);
        std::memcpy(at, &days, sizeof days);
        break;
      }
      case StampForm::DateMSecs: {
        if (cell.kind != Kind::Date || !schema::IsStorableDate(cell.d)) return false;
        const double msecs = schema::DateTimeToTimeStampMSecs(cell.d);
        std::memcpy(at, &msecs, sizeof msecs);
        break;
      }
      case StampForm::Null: {
        // A null cell, or a date outside the calendar in a date column.
        uint8_t unused[8];
        if (PlainCellBytes(columns_[step.column].field, rows, row, step.cell, unused) != -1)
          return false;
        break;
      }
    }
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
      AppendOtherColumn(appender_, column.field, rows, row, column.resultColumn, scratch_);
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
  integerSteps_.clear();
  otherSteps_.clear();
  for (size_t i = 0; i < columns_.size(); ++i) {
    const StampStep step{columns_[i].resultColumn, at[i],
                         StampFormOf(columns_[i].field.FieldType, lengths[i]),
                         static_cast<uint32_t>(i)};
    (step.form == StampForm::Integer ? integerSteps_ : otherSteps_).push_back(step);
  }
}

}  // namespace kov::appserver
