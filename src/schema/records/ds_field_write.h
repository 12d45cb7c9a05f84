#pragma once

// Storing a dataset field's current value into a record data block, and the
// bytes that value will take there. The dataset layer hands its field over
// through TDSFieldView, so the block rules live beside the block.
//
// Thread safety: no state; the block is the caller's.

#include <cstdint>
#include <vector>

#include "core/field_type.h"
#include "core/stream/stream_version.h"
#include "core/variant/variant.h"
#include "schema/records/record_block.h"

namespace kov::schema {

// The current value of one field of a dataset's current row.
class TDSFieldView {
 public:
  virtual ~TDSFieldView() = default;
  // The field's own data type, which may differ from the column's.
  virtual core::TFieldType DataType() = 0;
  // Whether the field is a blob field (its value lives in a blob stream).
  virtual bool IsBlobField() = 0;
  virtual bool IsNull() = 0;
  virtual core::Variant Value() = 0;
  // The blob's bytes; false when it has none.
  virtual bool GetBlobData(std::vector<uint8_t>& bytes) = 0;
  // The value in the field's native buffer form: DataSize() bytes, or for
  // 8-bit text the characters and a zero (Size() + 2 bytes are given);
  // false when it has no value.
  virtual bool GetData(void* buffer) = 0;
  // Bytes of the native buffer form.
  virtual int32_t DataSize() = 0;
  // The declared size (characters for text).
  virtual int32_t Size() = 0;
};

// Writes the field's value into the block's column `column`:
// - a time stamp with a value: its milliseconds as an 8-byte double;
// - from structure version 49 a blob field: its bytes (none: null; a wide
//   memo of odd length gets one zero byte);
// - wide text (the field's type or the column's): from version 29 null stays
//   null and the text " " stores null; below it a null writes nothing and
//   empty text or " " stores null;
// - 8-bit text: none or " " stores null;
// - BCD: the value as a double;
// - anything else: the native buffer; no data stores null.
TDataWriteResult WriteDSFieldToFieldData(TRecordBlock& block, const TBlockField& column,
                                         TDSFieldView& Field, int width = OffsetWidth(),
                                         int32_t structureVersion = core::StreamStructureVersion());

// Bytes the field's value will take in the column: 8-bit text (version 89
// on, or a declared size of 9 or more) its character count; wide text 0 for
// null, else 2 x its characters + 2; anything else the native data size.
int32_t GetSizeRequiredToStore(const TBlockField& column, TDSFieldView& Field,
                               int32_t structureVersion = core::StreamStructureVersion());

}  // namespace kov::schema
