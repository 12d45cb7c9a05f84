#pragma once

// The record data block: one row of a table as a single allocation, an offset
// table followed by the bytes of each stored column. The application server
// sends rows in this form, cached records hold it and the cache files store
// it. The offset width W is 2 bytes below structure version 43 and 4 from it;
// it is not stored, so writer and reader must agree on the version.
//
// Layout (n columns): entry 0 is the block length T, entry 1 + i the start of
// column i, entry n + 1 the end of the last column (T); the column bytes
// follow without gaps. A column whose length is 0 is null.
//
// Thread safety: the functions work on the block handed to them and keep no
// state; the record layer decides who may touch a block.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/field_type.h"
#include "core/stream/history_array.h"
#include "core/stream/stream.h"
#include "core/stream/stream_version.h"
#include "core/time/date_time.h"
#include "platform/exception.h"
#include "schema/records/block_shape.h"
#include "schema/records/stored_dates.h"

namespace kov::schema {

class TFieldNumberInDataField;

// A block; empty stands for no block at all (a row without data).
using TRecordBlock = std::vector<uint8_t>;

// The bytes of a block wherever they are held: the reads take one, so a
// TRecordBlock and a row's own block (row_block.h) are read alike. It
// refers to the bytes and is valid while they are.
//
// A row may hold its block with offset entries narrower than the width the
// block is read with (row_block.h); its view names that entry width, and
// the reads take their offsets at it while the width they are given still
// decides how values are read. Entry width 0: the block's entries are the
// width the reads are given, as on the wire.
//
// A row's shaped block (block_shape.h) is viewed as its narrowed block
// would be: its size that block's length and its entries 2 bytes, but its
// offset table is the shape's and data() is where its column bytes begin;
// the reads locate a column through the shape, with the column's start
// taken from data().
//
// The size is kept in 32 bits, so that a view is 16 bytes and travels in
// two registers; no block is larger (a larger size reads as 4 GB less one
// byte, which no block's length entry matches).
class TBlockView {
 public:
  TBlockView() = default;
  TBlockView(const uint8_t* bytes, size_t size, int entryWidth = 0)
      : bytes_(bytes), size_(Clamp(size)), entryWidth_(static_cast<uint16_t>(entryWidth)) {}
  // A shaped block: its column bytes and the number of its offset table.
  static TBlockView Shaped(const uint8_t* columns, uint16_t shape) {
    TBlockView view(columns, TBlockShapes::Of(shape).Length, 2);
    view.shape_ = shape;
    return view;
  }
  // Implicit: every block read takes a TRecordBlock as it is.
  TBlockView(const TRecordBlock& block)  // NOLINT(google-explicit-constructor)
      : bytes_(block.data()), size_(Clamp(block.size())) {}
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The width of the offset entries of a block read with width.
  int EntryWidth(int width) const {
    return entryWidth_ != 0 ? static_cast<int>(entryWidth_) : width;
  }
  // Whether the entries are a row's narrower ones rather than the width the
  // reads are given.
  bool Narrowed() const { return entryWidth_ != 0; }
  // The number of a shaped block's offset table; 0 for a block that holds
  // its own.
  uint16_t Shape() const { return shape_; }
  // The bytes data() begins: a shaped block's column bytes, else size().
  size_t HeldSize() const {
    return shape_ ? TBlockShapes::Of(shape_).ColumnBytes() : static_cast<size_t>(size_);
  }

 private:
  static uint32_t Clamp(size_t size) {
    return size < UINT32_MAX ? static_cast<uint32_t>(size) : UINT32_MAX;
  }
  const uint8_t* bytes_ = nullptr;
  uint32_t size_ = 0;
  uint16_t entryWidth_ = 0;
  uint16_t shape_ = 0;
};
static_assert(sizeof(TBlockView) == 16 || sizeof(void*) != 8);

enum THistoryDateMode : uint8_t { hd_Now, hd_Date, hd_First, hd_Last };
enum TDataWriteResult : uint8_t { dwFail, dwSuccess, dwDumbedDown };

// The Tag a dataset gives a platform field that shows a history column.
inline constexpr int32_t HistoryFieldTag = 555;
// Bytes of one history entry: an 8-byte date (or index) and a 32-bit id.
inline constexpr int32_t HistoryBitAlignedSize = 12;
// A history array's byte length is kept in 16 bits by the 2-byte form.
inline constexpr int32_t MaxHistoryEntries = 0xFFFF / HistoryBitAlignedSize;

// A block that is malformed, or an operation the block cannot hold.
class ERecordBlockError : public Exception {
 public:
  KOV_ERROR_NAME("ERecordBlockError")
  using Exception::Exception;
};

// What the block operations need to know of a column.
struct TBlockField {
  int32_t Number = 0;  // its position in the block
  core::TFieldType FieldType = core::ftUnknown;
  uint16_t Size = 0;  // the declared size (GetSize)
  bool LinkedMultiValue = false;
};
TBlockField BlockFieldOf(TFieldNumberInDataField& field);

// ftBlob, ftMemo, ftOraBlob, ftOraClob and ftWideMemo.
bool IsBlobType(core::TFieldType type);

// 2 below structure version 43, else 4.
int OffsetWidthFor(int32_t structureVersion);
// The width under the process-wide structure version.
int OffsetWidth();

// A block with every column null: the offset table alone.
TRecordBlock NewRecordBlock(int32_t fieldCount, int width = OffsetWidth());

// The column count the offset table gives (entry 1 / W - 2).
int32_t BlockFieldCount(TBlockView block, int width = OffsetWidth());
// Raises ERecordBlockError unless the bytes are a whole block: length equal
// to the bytes, the offset table inside it, offsets rising and the last one
// equal to the length.
void CheckRecordBlock(const uint8_t* bytes, size_t size, int width);
// The same checks for the usual widths in one pass, answering instead of
// raising: a reader of many blocks asks this first and CheckRecordBlock
// only for the error of a block this refuses.
template <int Width>
inline bool IsWholeRecordBlock(const uint8_t* bytes, size_t size) {
  static_assert(Width == 2 || Width == 4);
  using EntryType = std::conditional_t<Width == 2, uint16_t, uint32_t>;
  auto entry = [bytes](size_t index) -> uint32_t {
    EntryType v;  // little-endian, as asserted where blocks are read
    std::memcpy(&v, bytes + index * Width, Width);
    return v;
  };
  constexpr uint32_t kTableMinimum = 2 * Width;
  if (size < kTableMinimum) return false;
  const uint32_t table = entry(1);
  if (entry(0) != size || table % Width != 0 || table < kTableMinimum || table > size) return false;
  // Rising offsets that end at the length are all inside the block.
  const size_t last = table / Width - 1;
  uint32_t previous = table;
  bool rising = true;
  for (size_t i = 2; i <= last; ++i) {
    const uint32_t v = entry(i);
    rising &= v >= previous;
    previous = v;
  }
  return rising && previous == size;
}

// Reads a column into FieldBuffer (see formats.md for what each type puts
// there); False means null. A null FieldBuffer only tests for a value.
bool GetFieldData(TBlockView block, const TBlockField& field, void* FieldBuffer,
                  THistoryDateMode mode = hd_Now, core::TDateTime historyDate = 0,
                  int width = OffsetWidth());
// The buffer size a caller must provide to read the column.
int32_t GetFieldDataSize(TBlockView block, const TBlockField& field, int width = OffsetWidth());

// Where a column's bytes lie: a reader that needs both the buffer size and
// the value locates the column once and hands the span to the two calls
// below. LocateField takes a block that is not empty and raises
// ERecordBlockError as GetFieldData does.
struct TFieldSpan {
  uint32_t Start = 0;
  uint32_t Length = 0;
};
// The checks one by one, raising the error of the first that fails.
TFieldSpan CheckedLocateField(TBlockView block, int32_t number, int width);
// Every value read comes here, so a sound block is checked in one inline
// pass; anything else goes the checked way for its error. A shaped block's
// span starts from its column bytes.
inline TFieldSpan LocateField(TBlockView block, int32_t number, int valueWidth = OffsetWidth()) {
  if (block.Shape() != 0) {
    const TBlockShape& shape = TBlockShapes::Of(block.Shape());
    if (number >= 0 && number < shape.FieldCount) {
      const uint32_t s = shape.Entry(static_cast<size_t>(number) + 1);
      return {s - shape.TableBytes, shape.Entry(static_cast<size_t>(number) + 2) - s};
    }
    return CheckedLocateField(block, number, valueWidth);
  }
  const int width = block.EntryWidth(valueWidth);
  const size_t size = block.size();
  if ((width == 2 || width == 4) && number >= 0 && size >= static_cast<size_t>(2 * width)) {
    const uint8_t* bytes = block.data();
    // Little-endian entries (the byte order is asserted where blocks are read).
    auto entry = [bytes, width](size_t index) -> uint32_t {
      if (width == 2) {
        uint16_t v;
        std::memcpy(&v, bytes + 2 * index, 2);
        return v;
      }
      uint32_t v;
      std::memcpy(&v, bytes + 4 * index, 4);
      return v;
    };
    // The width is 2 or 4: a mask and a shift stand for % and /.
    const uint32_t table = entry(1);
    if ((table & static_cast<uint32_t>(width - 1)) == 0 &&
        table >= static_cast<uint32_t>(2 * width) && table <= size &&
        static_cast<uint32_t>(number) < (table >> (width == 4 ? 2 : 1)) - 2) {
      const uint32_t s = entry(static_cast<size_t>(number) + 1);
      const uint32_t e = entry(static_cast<size_t>(number) + 2);
      if (s <= e && e <= size) return {s, e - s};
    }
  }
  return CheckedLocateField(block, number, valueWidth);
}
// LocateWideField's checks alone: false where the checked way must answer.
inline bool LocateSoundWideField(const uint8_t* bytes, size_t size, int32_t number,
                                 TFieldSpan& span) {
  if (number < 0 || size < 8 || size >= UINT32_MAX) return false;
  uint32_t table;
  std::memcpy(&table, bytes + 4, 4);
  // A table of whole entries that reaches past the column's end entry and
  // lies in the block: the offset table holds the column.
  if ((table & 3) != 0 || static_cast<uint64_t>(number) * 4 + 12 > table || table > size)
    return false;
  uint32_t s, e;
  std::memcpy(&s, bytes + 4 * (static_cast<size_t>(number) + 1), 4);
  std::memcpy(&e, bytes + 4 * (static_cast<size_t>(number) + 2), 4);
  if (s > e || e > size) return false;
  span = {s, e - s};
  return true;
}
// LocateField of a block of 4-byte entries (as on the wire, neither
// narrowed nor shaped) read with width 4: the checks a sound block passes,
// in fewer steps, for reads that locate a value of a row's own block again
// and again; anything else goes the checked way for its error.
inline TFieldSpan LocateWideField(const uint8_t* bytes, size_t size, int32_t number) {
  if (TFieldSpan span; LocateSoundWideField(bytes, size, number, span)) return span;
  return CheckedLocateField(TBlockView(bytes, size), number, 4);
}
// GetFieldData and GetFieldDataSize of a column already located.
bool GetLocatedFieldData(TBlockView block, const TBlockField& field, TFieldSpan span,
                         void* FieldBuffer, THistoryDateMode mode, core::TDateTime historyDate,
                         int width);
inline int32_t LocatedFieldDataSize(const TBlockField& field, TFieldSpan span) {
  if (field.FieldType == core::ftString) return static_cast<int32_t>(span.Length) + 1;
  if (field.FieldType == core::ftWideString) return static_cast<int32_t>(span.Length) + 2;
  return static_cast<int32_t>(span.Length);
}
// Stores a value, resizing the column. DataLength -1 derives the length from
// the value; structureVersion decides the 8-bit text rule.
TDataWriteResult WriteFieldData(TRecordBlock& block, const TBlockField& field,
                                const void* FieldBuffer, int32_t DataLength,
                                int width = OffsetWidth(),
                                int32_t structureVersion = core::StreamStructureVersion());
// Gives the column NewLength bytes: the later columns move, an opened gap is
// zero. Raises when the block would outgrow its offset width.
void AdjustFieldSize(TRecordBlock& block, const TBlockField& field, int32_t NewLength,
                     int width = OffsetWidth());

// Builds blocks at their final size: the columns' bytes are gathered first
// and the block is made in one allocation, so no column is resized and no
// later column moves as the earlier ones are written. The bytes are copied;
// one builder serves row after row (Clear keeps its room).
// Not thread-safe: one thread at a time.
class TRecordBlockBuilder {
 public:
  TRecordBlockBuilder(int32_t fieldCount, int width = OffsetWidth());
  // Every column null again.
  void Clear();
  // Column Number holds Length bytes (0: null); a second call for the same
  // column replaces the first. Raises ERecordBlockError for a column
  // outside the block.
  void Set(int32_t Number, const void* Bytes, uint32_t Length);
  // The block; raises ERecordBlockError when it would outgrow its offset
  // width, as writing the columns one by one does.
  TRecordBlock Build() const;
  // The same block put at the end of Bytes, so that rows on their way out
  // gather in one buffer without an allocation each.
  void AppendTo(std::vector<uint8_t>& Bytes) const;

 private:
  int32_t fieldCount_;
  int width_;
  std::vector<uint32_t> start_;   // of each column's bytes in bytes_
  std::vector<uint32_t> length_;  // 0: null
  std::vector<uint8_t> bytes_;
};

// The bytes a history array takes in its column; raises for more than
// MaxHistoryEntries entries.
std::vector<uint8_t> HistoryArrayBytes(const core::THistoryArray& HistoryArray);

// The column's entries; empty for a null or single-valued column.
core::THistoryArray GetHistoryArray(TBlockView block, const TBlockField& field,
                                    int width = OffsetWidth());
// Raises for more than MaxHistoryEntries entries.
void WriteHistoryArray(TRecordBlock& block, const TBlockField& field,
                       const core::THistoryArray& HistoryArray, int width = OffsetWidth());

// A dataset's record buffer: Size bytes and one spare, zeroed. Raises
// ERecordBlockError for a negative size.
using TRawRecordBuffer = std::unique_ptr<uint8_t[]>;
TRawRecordBuffer RBAlloc(int32_t Size);
inline void RBDispose(TRawRecordBuffer& Buffer) { Buffer.reset(); }

// Writes the whole block (nothing for no block).
void StreamTableData(TBlockView block, core::TStream& stream);
// Reads one block. False, with the block left alone, when the stream ends
// before the length; False with no block for length 0 (a row that no longer
// exists). A block that is cut short or malformed raises ERecordBlockError.
bool DeStreamTableData(core::TStream& stream, TRecordBlock& block, int width = OffsetWidth());

// The stored forms of dates (DateTimeToTimeStampMSecs and the others) are in
// stored_dates.h.

}  // namespace kov::schema
