#include "appserver/db/sent_cells.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/locale/code_pages.h"
#include "platform/text/code_page.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/stored_dates.h"

namespace kov::appserver {

namespace {

constexpr double kDateDelta = static_cast<double>(schema::kTimeStampDateDelta);
constexpr double kMSecsPerDay = static_cast<double>(schema::kTimeStampMSecsPerDay);

// The cell of the value the Variant way gives: for what is rare enough
// not to need its own (UTF-16 texts, which are converted anyway; blocks of
// the older offset width).
TSqliteCell ValueCell(const schema::TRecordBlock& block, schema::TTableFieldInfo& field,
                      TCellTexts& texts) {
  return SqliteCellOf(field.FieldType(), ColumnValue(block, field), texts);
}

// Whether CodePageToUtf8 answers the bytes as they are: they are ASCII and
// the code page writes ASCII as itself, so that its table holds each ASCII
// byte for that character and reads it back so. Raises for a code page
// that is not known, as the conversion does.
bool ReadsAsItself(std::string_view bytes, uint32_t codePage) {
  return platform::EncodesAsItself(bytes, codePage);
}

// An 8-bit text of the stored code page, up to its first NUL, as UTF-8:
// the bytes themselves where the code page reads them as they are.
TSqliteCell TextCell(std::string_view bytes, TCellTexts& texts) {
  const size_t end = bytes.find('\0');
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  const uint32_t codePage = core::StoredCP();
  if (ReadsAsItself(bytes, codePage)) return TSqliteCell::OfText(bytes);
  return TSqliteCell::OfText(texts.Keep(platform::CodePageToUtf8(bytes, codePage)));
}

// A value of one of the fixed-size types, as the block's read gives it: the
// declared size's bytes (fewer where the value is shorter, the rest zero),
// taken only where the read's buffer of `room` bytes holds the type's.
TSqliteCell FixedCell(core::TFieldType type, std::string_view value, uint16_t declared,
                      int32_t room) {
  uint8_t bytes[8] = {};
  std::memcpy(bytes, value.data(), std::min<size_t>({value.size(), declared, sizeof bytes}));
  const auto take = [&](auto& out) {
    if (room < static_cast<int32_t>(sizeof out)) return false;
    std::memcpy(&out, bytes, sizeof out);
    return true;
  };
  switch (type) {
    case core::ftSmallint: {
      int16_t v;
      return take(v) ? TSqliteCell::OfInteger(v) : TSqliteCell{};
    }
    case core::ftWord: {
      uint16_t v;
      return take(v) ? TSqliteCell::OfInteger(v) : TSqliteCell{};
    }
    case core::ftInteger:
    case core::ftAutoInc: {
      int32_t v;
      return take(v) ? TSqliteCell::OfInteger(v) : TSqliteCell{};
    }
    case core::ftLargeint: {
      int64_t v;
      return take(v) ? TSqliteCell::OfInteger(v) : TSqliteCell{};
    }
    case core::ftBoolean: {
      uint16_t v;
      return take(v) ? TSqliteCell::OfInteger(v != 0 ? 1 : 0) : TSqliteCell{};
    }
    case core::ftFloat:
    case core::ftCurrency: {
      double v;
      return take(v) ? TSqliteCell::OfReal(v) : TSqliteCell{};
    }
    // Dates bind as day numbers: days from 0001-01-01 (day 1), milliseconds
    // from midnight, milliseconds from 0001-01-01.
    case core::ftDate: {
      int32_t days;
      return take(days) ? TSqliteCell::OfReal(days - kDateDelta) : TSqliteCell{};
    }
    case core::ftTime: {
      int32_t ms;
      return take(ms) ? TSqliteCell::OfReal(ms / kMSecsPerDay) : TSqliteCell{};
    }
    case core::ftDateTime: {
      double ms;
      return take(ms) ? TSqliteCell::OfReal(ms / kMSecsPerDay - kDateDelta) : TSqliteCell{};
    }
    default:
      // A type with no such form reads as no value.
      return {};
  }
}

// Whether a column that is not a blob has its cell read from its bytes
// alone: 8-bit texts and the fixed-size types of a block of 4-byte
// entries. The rest take the Variant way (ValueCell).
bool ReadsFromBytes(const TSentColumnForm& form) {
  const core::TFieldType type = form.column.FieldType;
  return schema::OffsetWidth() == 4 && type != core::ftWideString &&
         type != core::ftFixedWideChar && !form.column.LinkedMultiValue;
}

}  // namespace

TSentColumnForm SentColumnFormOf(schema::TTableFieldInfo& field) {
  TSentColumnForm form;
  form.column = schema::BlockFieldOf(field);
  form.dataSize = field.GetDataSize();
  form.blob = schema::IsBlobType(form.column.FieldType);
  return form;
}

TSqliteCell SentColumnCell(const schema::TRecordBlock& block, schema::TTableFieldInfo& field,
                           TCellTexts& texts) {
  const TSentColumnForm form = SentColumnFormOf(field);
  if (form.blob)
    return SentColumnCell(block, field, form, TBlockColumns(block).Bytes(field), texts);
  // Only a column read from its bytes is located here, with the checks of
  // a block's read.
  if (block.empty() || !ReadsFromBytes(form)) return SentColumnCell(block, field, form, {}, texts);
  const schema::TFieldSpan span = schema::LocateField(block, field.FieldNumber(), 4);
  return SentColumnCell(
      block, field, form,
      std::string_view(reinterpret_cast<const char*>(block.data()) + span.Start, span.Length),
      texts);
}

TSqliteCell SentColumnCell(const schema::TRecordBlock& block, schema::TTableFieldInfo& field,
                           const TSentColumnForm& form, std::string_view bytes,
                           TCellTexts& texts) {
  // A blob's bytes bind as they are, as a text; none is null.
  if (form.blob) return bytes.empty() ? TSqliteCell{} : TSqliteCell::OfText(bytes);
  if (block.empty()) return {};
  if (!ReadsFromBytes(form)) return ValueCell(block, field, texts);
  if (bytes.empty()) return {};
  // An 8-bit text is read whole; a fixed-size value (a fixed text too) as
  // its declared size's bytes.
  const core::TFieldType type = form.column.FieldType;
  if (type == core::ftString) return TextCell(bytes, texts);
  if (type == core::ftFixedChar) return TextCell(bytes.substr(0, form.column.Size), texts);
  // The room the block's read gives the value (StoredFieldValue).
  const schema::TFieldSpan span{0, static_cast<uint32_t>(bytes.size())};
  const int32_t room =
      std::max<int32_t>(form.dataSize, schema::LocatedFieldDataSize(form.column, span)) + 4;
  return FixedCell(type, bytes, form.column.Size, room);
}

}  // namespace kov::appserver
