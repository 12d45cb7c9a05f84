#include "schema/records/ds_field_write.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/utf16.h"
#include "schema/records/field_buffer.h"

namespace kov::schema {

namespace {

// Wide text: the 4-byte form reads up to the first zero unit within the
// declared size, so the buffer holds the text zero-padded past it; the
// 2-byte form stores the text whole, whatever the declared size.
TDataWriteResult WriteWideText(TRecordBlock& block, const TBlockField& column,
                               const std::u16string& text, int width, int32_t version) {
  if (width == 2)
    return WriteFieldData(block, column, text.data(), static_cast<int32_t>(text.size() * 2),
                          width, version);
  std::u16string padded = text;
  padded.resize(std::max<size_t>(text.size(), column.Size + 1u) + 1, u'\0');
  return WriteFieldData(block, column, padded.data(), -1, width, version);
}

// A fixed-size value written with a derived length: the column takes its
// declared size, so the buffer is at least that long.
TDataWriteResult WriteFixed(TRecordBlock& block, const TBlockField& column, const void* value,
                            size_t size, int width, int32_t version) {
  std::vector<uint8_t> buffer(std::max<size_t>(size, column.Size), 0);
  std::memcpy(buffer.data(), value, size);
  return WriteFieldData(block, column, buffer.data(), -1, width, version);
}

}  // namespace

TDataWriteResult WriteDSFieldToFieldData(TRecordBlock& block, const TBlockField& column,
                                         TDSFieldView& Field, int width,
                                         int32_t structureVersion) {
  const core::TFieldType type = Field.DataType();
  const int32_t v = structureVersion;
  if (type == core::ftTimeStamp && !Field.IsNull()) {
    const double msecs = DateTimeToTimeStampMSecs(Field.Value().AsDate());
    WriteFieldData(block, column, &msecs, 8, width, v);
    return dwSuccess;
  }
  if (v >= 49 && Field.IsBlobField()) {
    std::vector<uint8_t> bytes;
    if (!Field.GetBlobData(bytes)) bytes.clear();
    if (type == core::ftWideMemo && bytes.size() % 2 != 0) bytes.push_back(0);
    WriteFieldData(block, column, bytes.empty() ? nullptr : bytes.data(),
                   static_cast<int32_t>(bytes.size()), width, v);
    return dwSuccess;
  }
  if (type == core::ftWideString || column.FieldType == core::ftWideString) {
    if (v >= 29) {
      if (Field.IsNull()) return WriteFieldData(block, column, nullptr, -1, width, v);
      const std::u16string text = ToUtf16(core::VarToStr(Field.Value()));
      if (text == u" ") return WriteFieldData(block, column, nullptr, -1, width, v);
      return WriteWideText(block, column, text, width, v);
    }
    if (Field.IsNull()) return dwSuccess;
    const std::u16string text = ToUtf16(core::VarToStr(Field.Value()));
    if (text.empty() || text == u" ") {
      WriteFieldData(block, column, nullptr, -1, width, v);
    } else {
      WriteWideText(block, column, text, width, v);
    }
    return dwSuccess;
  }
  if (type == core::ftString) {
    // The declared size and two more, so that the column's own size (which
    // the derived length reads up to) is always inside the buffer.
    std::vector<char> text(std::max(Field.Size(), static_cast<int32_t>(column.Size)) + 2, 0);
    const bool has = Field.GetData(text.data());
    text.back() = 0;
    if (!has || std::strcmp(text.data(), " ") == 0) {
      WriteFieldData(block, column, nullptr, -1, width, v);
    } else {
      WriteFieldData(block, column, text.data(), -1, width, v);
    }
    return dwSuccess;
  }
  if (type == core::ftBCD) {
    if (Field.IsNull()) {
      WriteFieldData(block, column, nullptr, -1, width, v);
    } else {
      const double value = Field.Value().AsDouble();
      WriteFixed(block, column, &value, sizeof value, width, v);
    }
    return dwSuccess;
  }
  std::vector<uint8_t> native(static_cast<size_t>(std::max(Field.DataSize(), 0)), 0);
  if (!Field.GetData(native.data())) {
    WriteFieldData(block, column, nullptr, -1, width, v);
  } else {
    WriteFixed(block, column, native.data(), native.size(), width, v);
  }
  return dwSuccess;
}

int32_t GetSizeRequiredToStore(const TBlockField& column, TDSFieldView& Field,
                               int32_t structureVersion) {
  if (column.FieldType == core::ftString && (structureVersion >= 89 || column.Size >= 9)) {
    return FieldValueLength(core::ftString, Field.Value());
  }
  if (column.FieldType == core::ftWideString) {
    if (Field.IsNull()) return 0;
    return FieldValueLength(core::ftWideString, Field.Value()) + 2;
  }
  return Field.DataSize();
}

}  // namespace kov::schema
