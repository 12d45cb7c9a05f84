#include "schema/records/record_block.h"
#include "schema/records/record_block_appender.h"
#include "schema/records/record_block_bytes.h"
#include "schema/records/row_block.h"
#include "schema/records/scratch_bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/convert_error.h"
#include "schema/fields/field_info.h"
#include "schema/records/stored_dates.h"

namespace kov::schema {

static_assert(std::endian::native == std::endian::little,
              "blocks and history entries are copied as little-endian memory");

namespace {

// The largest offset a width can hold.
uint64_t MaxOffset(int width) { return width == 2 ? 0xFFFFu : 0x7FFFFFFFu; }

uint32_t Entry(const uint8_t* bytes, int width, size_t index) {
  const uint8_t* p = bytes + index * width;
  if (width == 2) return static_cast<uint32_t>(p[0] | (p[1] << 8));
  uint32_t value;  // little-endian, as asserted above
  std::memcpy(&value, p, 4);
  return value;
}

// One store per entry (little-endian, as asserted above): blocks on their
// way out write an entry per column.
void SetEntry(uint8_t* bytes, int width, size_t index, uint32_t value) {
  uint8_t* p = bytes + index * width;
  if (width == 2) {
    const auto narrow = static_cast<uint16_t>(value);
    std::memcpy(p, &narrow, 2);
  } else {
    std::memcpy(p, &value, 4);
  }
}

void CheckWidth(int width) {
  if (width != 2 && width != 4)
    throw ERecordBlockError("Record data block offset width must be 2 or 4");
}

}  // namespace

TBlockField BlockFieldOf(TFieldNumberInDataField& field) {
  return {field.FieldNumber(), field.FieldType(), field.GetSize(), field.IsLinkedMultiValueField()};
}

bool IsBlobType(core::TFieldType type) {
  return type == core::ftBlob || type == core::ftMemo || type == core::ftOraBlob ||
         type == core::ftOraClob || type == core::ftWideMemo;
}

int OffsetWidthFor(int32_t structureVersion) { return structureVersion < 43 ? 2 : 4; }

int OffsetWidth() { return OffsetWidthFor(core::StreamStructureVersion()); }

TRecordBlock NewRecordBlock(int32_t fieldCount, int width) {
  CheckWidth(width);
  // The table size is kept in 16 bits by the readers of either width.
  const int64_t tableSize = (static_cast<int64_t>(fieldCount) + 2) * width;
  if (fieldCount < 0 || tableSize > 0xFFFF) {
    throw ERecordBlockError("A record data block cannot hold " + std::to_string(fieldCount) +
                            " fields");
  }
  TRecordBlock block(static_cast<size_t>(tableSize));
  for (int32_t i = 0; i < fieldCount + 2; ++i) {
    SetEntry(block.data(), width, i, static_cast<uint32_t>(tableSize));
  }
  return block;
}

int32_t BlockFieldCount(TBlockView block, int valueWidth) {
  CheckWidth(valueWidth);
  if (block.Shape() != 0) return TBlockShapes::Of(block.Shape()).FieldCount;
  const int width = block.EntryWidth(valueWidth);
  if (block.size() < static_cast<size_t>(2 * width)) {
    throw ERecordBlockError("Record data block is shorter than its offset table");
  }
  const uint32_t table = Entry(block.data(), width, 1);
  if (table % width != 0 || table < static_cast<uint32_t>(2 * width) || table > block.size()) {
    throw ERecordBlockError("Record data block offsets are corrupt");
  }
  return static_cast<int32_t>(table / width) - 2;
}

TFieldSpan CheckedLocateField(TBlockView block, int32_t number, int valueWidth) {
  const int32_t n = BlockFieldCount(block, valueWidth);
  const int width = block.EntryWidth(valueWidth);
  if (number < 0 || number >= n) {
    throw ERecordBlockError("Field number " + std::to_string(number) +
                            " is outside the record data block of " + std::to_string(n) +
                            " fields");
  }
  if (block.Shape() != 0) {
    // A shape's table is sound (it was interned from a sound block).
    const TBlockShape& shape = TBlockShapes::Of(block.Shape());
    const uint32_t s = shape.Entry(static_cast<size_t>(number) + 1);
    return {s - shape.TableBytes, shape.Entry(static_cast<size_t>(number) + 2) - s};
  }
  const uint32_t s = Entry(block.data(), width, number + 1);
  const uint32_t e = Entry(block.data(), width, number + 2);
  if (s > e || e > block.size()) throw ERecordBlockError("Record data block offsets are corrupt");
  return {s, e - s};
}

void CheckRecordBlock(const uint8_t* bytes, size_t size, int width) {
  if (width == 4 ? IsWholeRecordBlock<4>(bytes, size)
                 : width == 2 && IsWholeRecordBlock<2>(bytes, size))
    return;
  // Checked again one step at a time, for the error of the first that fails.
  CheckWidth(width);
  if (size < static_cast<size_t>(2 * width)) {
    throw ERecordBlockError("Record data block is shorter than its offset table");
  }
  if (Entry(bytes, width, 0) != size) {
    throw ERecordBlockError("Record data block length does not match its bytes");
  }
  const uint32_t table = Entry(bytes, width, 1);
  if (table % width != 0 || table < static_cast<uint32_t>(2 * width) || table > size) {
    throw ERecordBlockError("Record data block offsets are corrupt");
  }
  const size_t last = table / width - 1;
  uint32_t previous = table;
  for (size_t i = 2; i <= last; ++i) {
    const uint32_t v = Entry(bytes, width, i);
    if (v < previous || v > size) throw ERecordBlockError("Record data block offsets are corrupt");
    previous = v;
  }
  if (previous != size) throw ERecordBlockError("Record data block offsets are corrupt");
}

bool GetFieldData(TBlockView block, const TBlockField& field, void* FieldBuffer,
                  THistoryDateMode mode, core::TDateTime historyDate, int width) {
  if (block.empty()) return false;
  return GetLocatedFieldData(block, field, LocateField(block, field.Number, width), FieldBuffer,
                             mode, historyDate, width);
}

namespace {

// The ID in force of a history column: the first, the last or the latest
// entry not after the date. Kept apart so that the plain reads stay small.
[[gnu::noinline]] bool ReadHistoryEntry(TBlockView block, const TBlockField& field, uint8_t* out,
                                        THistoryDateMode mode, core::TDateTime historyDate,
                                        int width) {
  const core::THistoryArray entries = GetHistoryArray(block, field, width);
  if (entries.empty()) return false;
  const core::TLinkedMVFieldBit* chosen = nullptr;
  if (mode == hd_First) {
    chosen = &entries.front();
  } else if (mode == hd_Last) {
    chosen = &entries.back();
  } else {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (!(it->Index > historyDate)) {
        chosen = &*it;
        break;
      }
    }
  }
  if (!chosen) return false;
  if (out) std::memcpy(out, &chosen->LinkedID, sizeof chosen->LinkedID);
  return true;
}

}  // namespace

bool GetLocatedFieldData(TBlockView block, const TBlockField& field, TFieldSpan span,
                         void* FieldBuffer, THistoryDateMode mode, core::TDateTime historyDate,
                         int width) {
  if (span.Length == 0) return false;
  const uint8_t* value = block.data() + span.Start;
  auto* out = static_cast<uint8_t*>(FieldBuffer);

  if (field.LinkedMultiValue) return ReadHistoryEntry(block, field, out, mode, historyDate, width);

  if (width == 2 && field.Size == 0) return false;
  if (!out) return true;
  switch (field.FieldType) {
    case core::ftString:
      if (width == 2 && field.Size > 8) std::memset(out, 0, field.Size);
      std::memcpy(out, value, span.Length);
      out[span.Length] = 0;
      break;
    case core::ftWideString:
      // The units and a zero unit after them, at either width: every reader
      // hands a byte buffer of LocatedFieldDataSize bytes.
      std::memcpy(out, value, span.Length);
      out[span.Length] = 0;
      out[span.Length + 1] = 0;
      break;
    default:
      if (IsBlobType(field.FieldType)) {
        std::memcpy(out, value, span.Length);
      } else {
        // Fixed-size values are stored whole; a shorter one from a foreign
        // writer is not read past its end.
        if (span.Length >= field.Size) {
          // The common sizes as whole words rather than library calls.
          switch (field.Size) {
            case 2:
              std::memcpy(out, value, 2);
              break;
            case 4:
              std::memcpy(out, value, 4);
              break;
            case 8:
              std::memcpy(out, value, 8);
              break;
            default:
              std::memcpy(out, value, field.Size);
          }
        } else {
          std::memcpy(out, value, span.Length);
          std::memset(out + span.Length, 0, field.Size - span.Length);
        }
      }
  }
  return true;
}

int32_t GetFieldDataSize(TBlockView block, const TBlockField& field, int width) {
  if (block.empty()) return 0;
  return LocatedFieldDataSize(field, LocateField(block, field.Number, width));
}

namespace {

// The writes below work alike on a TRecordBlock and on a row's own block:
// both give data(), size() and a resize that keeps the bytes and zeroes
// what it adds.
template <class Block>
void AdjustBlockFieldSize(Block& block, const TBlockField& field, int32_t NewLength, int width);

// A value to be written that lies in the block's own bytes, copied into
// `kept` (at most `count` bytes, never past the block's end) before anything
// may move the block; any other value is answered as it is.
const void* CopiedOutOfBlock(TBlockView block, const void* value, size_t count,
                             std::vector<uint8_t>& kept) {
  const auto at = reinterpret_cast<uintptr_t>(value);
  const auto start = reinterpret_cast<uintptr_t>(block.data());
  const size_t held = block.HeldSize();
  if (value == nullptr || count == 0 || at < start || at >= start + held) return value;
  const auto* from = static_cast<const uint8_t*>(value);
  kept.assign(from, from + std::min<size_t>(count, start + held - at));
  return kept.data();
}

// The bytes a write stores for a value and their length. DataLength -1
// derives the length from the value as its column's type has it; no value,
// or a negative length, stores nothing (the column made null).
struct TValueBytes {
  const uint8_t* Bytes;
  int32_t Length;
};

// Inline: a write at once asks it for every value it writes.
inline TValueBytes ValueBytes(const TBlockField& field, const void* FieldBuffer,
                              int32_t DataLength, int32_t structureVersion) {
  const auto* in = static_cast<const uint8_t*>(FieldBuffer);
  if (DataLength == -1 && in) {
    if (field.LinkedMultiValue) {
      DataLength = 0;
    } else if (field.FieldType == core::ftString) {
      if (structureVersion >= 89 || field.Size >= 9) {
        const void* zero = std::memchr(in, 0, field.Size);
        DataLength =
            zero ? static_cast<int32_t>(static_cast<const uint8_t*>(zero) - in) : field.Size;
      } else {
        DataLength = field.Size;
      }
    } else if (field.FieldType == core::ftWideString) {
      // UTF-16 units up to the first zero unit within the declared size, at
      // either width (every writer hands a buffer of units, as the readers
      // get one back); without a terminator the unit after the declared
      // size is kept too.
      int32_t units = 0;
      char16_t unit;
      for (; units < field.Size; ++units) {
        std::memcpy(&unit, in + 2 * units, 2);
        if (unit == 0) break;
      }
      DataLength = units < field.Size ? units * 2 : field.Size * 2 + 2;
    } else {
      DataLength = field.Size;
    }
  }
  if (!in || DataLength < 0) DataLength = 0;
  return {in, DataLength};
}

template <class Block>
TDataWriteResult WriteBlockFieldData(Block& block, const TBlockField& field,
                                     const void* FieldBuffer, int32_t DataLength, int width,
                                     int32_t structureVersion) {
  const TValueBytes value = ValueBytes(field, FieldBuffer, DataLength, structureVersion);
  const uint8_t* in = value.Bytes;
  DataLength = value.Length;

  const TFieldSpan span = LocateField(block, field.Number, width);
  if (static_cast<uint32_t>(DataLength) != span.Length) {
    // A resize may move the block.
    std::vector<uint8_t> own;
    in = static_cast<const uint8_t*>(
        CopiedOutOfBlock(std::as_const(block), in, static_cast<size_t>(DataLength), own));
    AdjustBlockFieldSize(block, field, DataLength, width);
    if (DataLength > 0) std::memcpy(block.data() + span.Start, in, DataLength);
    return dwSuccess;
  }
  if (DataLength > 0) std::memmove(block.data() + span.Start, in, DataLength);
  return dwSuccess;
}

template <class Block>
void AdjustBlockFieldSize(Block& block, const TBlockField& field, int32_t NewLength, int width) {
  const TFieldSpan span = LocateField(block, field.Number, width);
  const int64_t T = Entry(block.data(), width, 0);
  if (T != static_cast<int64_t>(block.size())) {
    throw ERecordBlockError("Record data block length does not match its bytes");
  }
  if (NewLength < 0) NewLength = 0;
  const int64_t d = static_cast<int64_t>(NewLength) - span.Length;
  if (d == 0) return;
  if (T + d > static_cast<int64_t>(MaxOffset(width))) {
    throw ERecordBlockError("Record data block would grow beyond " +
                            std::to_string(MaxOffset(width)) + " bytes");
  }
  if (d > 0) block.resize(static_cast<size_t>(T + d));  // the table changes only after growing
  const size_t n = static_cast<size_t>(BlockFieldCount(block, width));
  // A row's block finds its bytes through its form: found once, not per entry.
  uint8_t* base = block.data();
  for (size_t i = static_cast<size_t>(field.Number) + 2; i <= n + 1; ++i) {
    int64_t v = std::min<int64_t>(Entry(base, width, i), T);
    v = std::min<int64_t>(v + d, T + d);
    SetEntry(base, width, i, static_cast<uint32_t>(v));
  }
  std::memmove(base + span.Start + NewLength, base + span.Start + span.Length,
               static_cast<size_t>(T - span.Start - span.Length));
  if (d > 0) std::memset(base + span.Start + span.Length, 0, static_cast<size_t>(d));
  if (d < 0) block.resize(static_cast<size_t>(T + d));
  SetEntry(block.data(), width, 0, static_cast<uint32_t>(T + d));
}

}  // namespace

TDataWriteResult WriteFieldData(TRecordBlock& block, const TBlockField& field,
                                const void* FieldBuffer, int32_t DataLength, int width,
                                int32_t structureVersion) {
  return WriteBlockFieldData(block, field, FieldBuffer, DataLength, width, structureVersion);
}

namespace {

// A write on a row's block: done on its 4-byte form, narrowed again after
// it, whether it succeeds or raises, so that the row keeps one form.
template <class Write>
auto WriteWidened(TRowBlock& block, int width, Write&& write) {
  const bool narrowed = block.Narrowed();
  block.Widen();
  try {
    auto result = write();
    if (width == 4) block.Narrow();
    return result;
  } catch (...) {
    if (width == 4 || narrowed) block.Narrow();
    throw;
  }
}

// A write on a row's narrowed block (4-byte offsets held as 2-byte entries,
// row_block.h) done on the narrowed bytes, which the widened write would
// leave: the column bytes are the same and every offset after the column
// moves by the same amount in either form. A value of the column's present
// length is written in place; any other gives the block its new bytes in
// one pass, held as Narrow holds them. False, with nothing done, when the
// new block would not narrow (its offsets past 16 bits): the caller widens.
// The offset table of a block and its column bytes, wherever the block's
// form keeps them: a shaped view's table was interned from a sound block
// and its bytes are the columns. An unshaped block must be known sound.
struct TBlockParts {
  const uint8_t* Table;
  size_t TableBytes;
  const uint8_t* Columns;
  int Width;  // of the table's entries
};

TBlockParts PartsOf(const TBlockView& view) {
  if (const uint16_t shape = view.Shape()) {
    const TBlockShape& held = TBlockShapes::Of(shape);
    return {held.Table, held.TableBytes, view.data(), 2};
  }
  const int width = view.Narrowed() ? 2 : 4;
  const size_t tableBytes = Entry(view.data(), width, 1);
  return {view.data(), tableBytes, view.data() + tableBytes, width};
}

// Raises as the widened write does for a column outside the block.
bool WriteNarrowedFieldData(TRowBlock& block, const TBlockField& field, TValueBytes value) {
  const TBlockView view = block;
  const TFieldSpan span = LocateField(view, field.Number, 4);
  const auto length = static_cast<uint32_t>(value.Length);
  if (length == span.Length) {
    // The column's place is the same: a value from the block's own bytes
    // overlaps at most itself.
    if (length > 0) std::memmove(block.data() + span.Start, value.Bytes, length);
    block.Resettle();
    return true;
  }
  const size_t size = view.size() - span.Length + length;
  if (size > 0xFFFF) return false;
  // The span counts from the view's first byte, which is its table's or,
  // for a shaped view, its first column's.
  const auto [table, tableBytes, columns, tableWidth] = PartsOf(view);
  const size_t start = span.Start - static_cast<size_t>(columns - view.data());
  const size_t columnBytes = view.size() - tableBytes;
  const size_t after = start + span.Length;
  // The new block is made apart from the old one: the value may be the
  // block's own bytes.
  TScratchBytes scratch(size);
  uint8_t* out = scratch.data();
  const int64_t d = static_cast<int64_t>(length) - span.Length;
  std::memcpy(out, table, tableBytes);
  SetEntry(out, 2, 0, static_cast<uint32_t>(size));
  const size_t entries = tableBytes / 2;
  for (size_t i = static_cast<size_t>(field.Number) + 2; i < entries; ++i)
    SetEntry(out, 2, i, static_cast<uint32_t>(Entry(table, 2, i) + d));
  uint8_t* at = out + tableBytes;
  std::memcpy(at, columns, start);
  if (length > 0) std::memcpy(at + start, value.Bytes, length);
  std::memcpy(at + start + length, columns + after, columnBytes - after);
  block = TBlockView(out, size, 2);
  return true;
}

}  // namespace

TDataWriteResult WriteFieldData(TRowBlock& block, const TBlockField& field, const void* FieldBuffer,
                                int32_t DataLength, int width, int32_t structureVersion) {
  if (width == 4 && block.Narrowed() &&
      WriteNarrowedFieldData(block, field,
                             ValueBytes(field, FieldBuffer, DataLength, structureVersion)))
    return dwSuccess;
  // Widening moves the block: a value taken from its own bytes is copied
  // out first, to the block's end, as far as a read of the value could reach.
  std::vector<uint8_t> own;
  if (block.Narrowed())
    FieldBuffer = CopiedOutOfBlock(std::as_const(block), FieldBuffer, block.size(), own);
  return WriteWidened(block, width, [&] {
    return WriteBlockFieldData(block, field, FieldBuffer, DataLength, width, structureVersion);
  });
}

void AdjustFieldSize(TRecordBlock& block, const TBlockField& field, int32_t NewLength, int width) {
  AdjustBlockFieldSize(block, field, NewLength, width);
}

namespace {

// Up to this many writes at once are composed from the written columns
// alone (ComposeFewWrites).
constexpr size_t kFewWrites = 8;

// A write of WriteFieldsData as composed: its column and its value.
struct TPickedWrite {
  size_t Number;
  TValueBytes Value;
};

// Narrowed entries [from, to) of out: the table's (of Width-byte entries)
// moved by shift. One plain loop of a known width per run of entries.
template <int Width>
void MovedEntries(const uint8_t* table, uint8_t* out, size_t from, size_t to, int64_t shift) {
  using EntryType = std::conditional_t<Width == 2, uint16_t, uint32_t>;
  for (size_t e = from; e < to; ++e) {
    EntryType v;  // little-endian, as asserted above
    std::memcpy(&v, table + e * Width, Width);
    const auto moved = static_cast<uint16_t>(static_cast<int64_t>(v) + shift);
    std::memcpy(out + e * 2, &moved, 2);
  }
}

// The new narrowed block of a few writes (sorted by column, one a column)
// on a sound block: the offset table moved by what each written column
// grows or shrinks, run by run between the written columns, and the column
// bytes copied as runs between them. False, with nothing done, when it
// would pass 16 bits.
bool ComposeFewWrites(TRowBlock& block, const TBlockParts& parts, size_t viewSize, size_t count,
                      std::span<const TPickedWrite> picked) {
  const uint8_t* const table = parts.Table;
  const size_t tableBytes = parts.TableBytes;
  const uint8_t* const columns = parts.Columns;
  const int tableWidth = parts.Width;
  const size_t columnBytes = viewSize - tableBytes;
  // A column's place among the column bytes, from the old table.
  const auto startOf = [&](size_t c) { return Entry(table, tableWidth, c + 1) - tableBytes; };
  const auto lengthOf = [&](size_t c) {
    return Entry(table, tableWidth, c + 2) - Entry(table, tableWidth, c + 1);
  };
  const size_t narrowedTable = (count + 2) * 2;
  std::array<int64_t, kFewWrites> grows{};
  if (picked.size() > grows.size()) return false;
  int64_t grown = 0;
  for (size_t i = 0; i < picked.size(); ++i) {
    grows[i] = static_cast<int64_t>(picked[i].Value.Length) -
               static_cast<int64_t>(lengthOf(picked[i].Number));
    grown += grows[i];
  }
  const size_t size = static_cast<size_t>(static_cast<int64_t>(narrowedTable + columnBytes) + grown);
  if (size > 0xFFFF) return false;
  TScratchBytes scratch(size);
  uint8_t* out = scratch.data();
  SetEntry(out, 2, 0, static_cast<uint32_t>(size));
  // Entry c + 1 is where column c starts (c == count: the end); it moves by
  // the table's change of size and what the written columns before it
  // changed.
  const auto moved = tableWidth == 2 ? MovedEntries<2> : MovedEntries<4>;
  int64_t shift = static_cast<int64_t>(narrowedTable) - static_cast<int64_t>(tableBytes);
  size_t from = 1;
  for (size_t i = 0; i < picked.size(); ++i) {
    const size_t to = picked[i].Number + 2;
    moved(table, out, from, to, shift);
    from = to;
    shift += grows[i];
  }
  moved(table, out, from, count + 2, shift);
  uint8_t* at = out + narrowedTable;
  size_t copied = 0;
  for (const TPickedWrite& write : picked) {
    const size_t start = startOf(write.Number);
    std::memcpy(at, columns + copied, start - copied);
    at += start - copied;
    const auto length = static_cast<size_t>(write.Value.Length);
    if (length > 0) std::memcpy(at, write.Value.Bytes, length);
    at += length;
    copied = start + lengthOf(write.Number);
  }
  std::memcpy(at, columns + copied, columnBytes - copied);
  block = TBlockView(out, size, 2);
  return true;
}

// Each write's value handed to take(number, value), in the order made;
// false, having stopped, for a column outside the block's count or a value
// read from the block's own bytes (held: the view's bytes), or where what
// any block of the writes one by one could reach passes what 4-byte
// offsets hold (reach: the widened block's size).
template <class Take>
bool TakeWriteValues(std::span<const TFieldWrite> writes, size_t count, const TBlockView& view,
                     uint64_t reach, int32_t structureVersion, Take&& take) {
  const auto held = reinterpret_cast<uintptr_t>(view.data());
  const size_t heldSize = view.HeldSize();
  for (const TFieldWrite& write : writes) {
    const int32_t number = write.Field.Number;
    if (number < 0 || static_cast<size_t>(number) >= count) return false;
    const TValueBytes value =
        ValueBytes(write.Field, write.FieldBuffer, write.DataLength, structureVersion);
    // A value read from the block's own bytes would be read after the
    // earlier writes changed them. A text whose length is its own is
    // searched for its end within its declared size (ValueBytes).
    if (write.FieldBuffer != nullptr) {
      const auto at = reinterpret_cast<uintptr_t>(write.FieldBuffer);
      size_t read = static_cast<size_t>(value.Length);
      if (write.DataLength == -1 && write.Field.FieldType == core::ftString)
        read = std::max<size_t>(read, write.Field.Size);
      else if (write.DataLength == -1 && write.Field.FieldType == core::ftWideString)
        read = std::max<size_t>(read, 2 * static_cast<size_t>(write.Field.Size) + 2);
      if (at < held + heldSize && held < at + read) return false;
    }
    reach += static_cast<uint64_t>(value.Length);
    take(static_cast<size_t>(number), value);
  }
  return reach < MaxOffset(4);
}

}  // namespace

bool WriteFieldsData(TRowBlock& block, std::span<const TFieldWrite> writes, int width,
                     int32_t structureVersion) {
  if (writes.empty()) return true;
  if (width != 4) return false;
  const TBlockView view = block;
  if (view.empty()) return false;
  if (!view.Shape() && !(view.Narrowed() ? IsWholeRecordBlock<2>(view.data(), view.size())
                                           : IsWholeRecordBlock<4>(view.data(), view.size())))
    return false;
  const TBlockParts parts = PartsOf(view);
  const uint8_t* const table = parts.Table;
  const size_t tableBytes = parts.TableBytes;
  const uint8_t* const columns = parts.Columns;
  const int tableWidth = parts.Width;
  const size_t count = tableBytes / static_cast<size_t>(tableWidth) - 2;
  const size_t columnBytes = view.size() - tableBytes;
  // What any block of the writes one by one could reach: the widened block
  // and every value written, within what a block of 4-byte offsets holds.
  const uint64_t reach = (count + 2) * 4 + columnBytes;
  if (writes.size() <= kFewWrites) {
    // A few writes on a row (a commit's tracking columns) are composed from
    // the columns they write alone: in column order, a column written twice
    // keeping its last value.
    std::array<TPickedWrite, kFewWrites> picked;
    size_t n = 0;
    const auto pick = [&picked, &n](size_t number, TValueBytes value) {
      size_t at = 0;
      while (at < n && picked[at].Number < number) ++at;
      if (at < n && picked[at].Number == number) {
        picked[at].Value = value;
        return;
      }
      for (size_t k = n; k > at; --k) picked[k] = picked[k - 1];
      picked[at] = {number, value};
      ++n;
    };
    if (!TakeWriteValues(writes, count, view, reach, structureVersion, pick)) return false;
    return ComposeFewWrites(block, parts, view.size(), count,
                            std::span<const TPickedWrite>(picked.data(), n));
  }
  // Each column's bytes in the new block: its own, until a write gives it
  // the write's. Room on the stack for the usual row's columns.
  constexpr size_t kColumnsOnStack = 128;
  std::array<TValueBytes, kColumnsOnStack> onStack;
  std::vector<TValueBytes> onHeap;
  if (count > kColumnsOnStack) onHeap.resize(count);
  TValueBytes* const chosen = count > kColumnsOnStack ? onHeap.data() : onStack.data();
  for (size_t c = 0; c < count; ++c) {
    const uint32_t s = Entry(table, tableWidth, c + 1);
    const uint32_t e = Entry(table, tableWidth, c + 2);
    chosen[c] = {columns + (s - tableBytes), static_cast<int32_t>(e - s)};
  }
  if (!TakeWriteValues(writes, count, view, reach, structureVersion,
                       [chosen](size_t number, TValueBytes value) { chosen[number] = value; }))
    return false;
  // The new narrowed block: each column's last value or its own bytes.
  const size_t narrowedTable = (count + 2) * 2;
  size_t size = narrowedTable;
  for (size_t c = 0; c < count; ++c) size += static_cast<size_t>(chosen[c].Length);
  if (size > 0xFFFF) return false;
  TScratchBytes scratch(size);
  uint8_t* out = scratch.data();
  SetEntry(out, 2, 0, static_cast<uint32_t>(size));
  size_t at = narrowedTable;
  for (size_t c = 0; c < count; ++c) {
    const TValueBytes value = chosen[c];
    SetEntry(out, 2, c + 1, static_cast<uint32_t>(at));
    if (value.Length > 0) std::memcpy(out + at, value.Bytes, static_cast<size_t>(value.Length));
    at += static_cast<size_t>(value.Length);
  }
  SetEntry(out, 2, count + 1, static_cast<uint32_t>(at));
  // Held as the last write one by one leaves a narrowed block: as a block
  // given these bytes anew is held.
  block = TBlockView(out, size, 2);
  return true;
}

void AdjustFieldSize(TRowBlock& block, const TBlockField& field, int32_t NewLength, int width) {
  WriteWidened(block, width, [&] {
    AdjustBlockFieldSize(block, field, NewLength, width);
    return true;
  });
}

core::THistoryArray GetHistoryArray(TBlockView block, const TBlockField& field, int width) {
  core::THistoryArray entries;
  if (block.empty() || !field.LinkedMultiValue) return entries;
  const TFieldSpan span = LocateField(block, field.Number, width);
  entries.resize(span.Length / HistoryBitAlignedSize);
  const uint8_t* p = block.data() + span.Start;
  for (auto& entry : entries) {
    std::memcpy(&entry.Index, p, 8);
    std::memcpy(&entry.LinkedID, p + 8, 4);
    p += HistoryBitAlignedSize;
  }
  return entries;
}

std::vector<uint8_t> HistoryArrayBytes(const core::THistoryArray& HistoryArray) {
  if (HistoryArray.size() > static_cast<size_t>(MaxHistoryEntries)) {
    throw ERecordBlockError("A history array holds at most " + std::to_string(MaxHistoryEntries) +
                            " entries; " + std::to_string(HistoryArray.size()) + " were given");
  }
  std::vector<uint8_t> bytes(HistoryArray.size() * HistoryBitAlignedSize);
  uint8_t* p = bytes.data();
  for (const auto& entry : HistoryArray) {
    std::memcpy(p, &entry.Index, 8);
    std::memcpy(p + 8, &entry.LinkedID, 4);
    p += HistoryBitAlignedSize;
  }
  return bytes;
}

void WriteHistoryArray(TRecordBlock& block, const TBlockField& field,
                       const core::THistoryArray& HistoryArray, int width) {
  const std::vector<uint8_t> bytes = HistoryArrayBytes(HistoryArray);
  WriteFieldData(block, field, bytes.data(), static_cast<int32_t>(bytes.size()), width);
}

void WriteHistoryArray(TRowBlock& block, const TBlockField& field,
                       const core::THistoryArray& HistoryArray, int width) {
  const std::vector<uint8_t> bytes = HistoryArrayBytes(HistoryArray);
  WriteFieldData(block, field, bytes.data(), static_cast<int32_t>(bytes.size()), width);
}

TRecordBlockBuilder::TRecordBlockBuilder(int32_t fieldCount, int width)
    : fieldCount_(fieldCount), width_(width) {
  CheckWidth(width);
  if (fieldCount < 0)
    throw ERecordBlockError("A block cannot have " + std::to_string(fieldCount) + " columns");
  start_.assign(static_cast<size_t>(fieldCount), 0);
  length_.assign(static_cast<size_t>(fieldCount), 0);
}

void TRecordBlockBuilder::Clear() {
  std::fill(length_.begin(), length_.end(), 0u);
  bytes_.clear();
}

void TRecordBlockBuilder::Set(int32_t Number, const void* Bytes, uint32_t Length) {
  if (Number < 0 || Number >= fieldCount_)
    throw ERecordBlockError("Field " + std::to_string(Number) + " is not in the record data block");
  const auto at = static_cast<size_t>(Number);
  if (Bytes == nullptr) Length = 0;
  start_[at] = static_cast<uint32_t>(bytes_.size());
  length_[at] = Length;
  if (Length > 0) {
    const auto* in = static_cast<const uint8_t*>(Bytes);
    bytes_.insert(bytes_.end(), in, in + Length);
  }
}

TRecordBlock TRecordBlockBuilder::Build() const {
  TRecordBlock block;
  AppendTo(block);
  return block;
}

void TRecordBlockBuilder::AppendTo(std::vector<uint8_t>& bytes) const {
  const size_t table = (static_cast<size_t>(fieldCount_) + 2) * static_cast<size_t>(width_);
  uint64_t total = table;
  for (uint32_t length : length_) total += length;
  if (total > MaxOffset(width_)) {
    throw ERecordBlockError("Record data block would grow beyond " +
                            std::to_string(MaxOffset(width_)) + " bytes");
  }
  const size_t first = bytes.size();
  bytes.resize(first + static_cast<size_t>(total));
  uint8_t* out = bytes.data() + first;
  SetEntry(out, width_, 0, static_cast<uint32_t>(total));
  auto at = static_cast<uint32_t>(table);
  for (size_t i = 0; i < length_.size(); ++i) {
    SetEntry(out, width_, i + 1, at);
    if (length_[i] > 0) std::memcpy(out + at, bytes_.data() + start_[i], length_[i]);
    at += length_[i];
  }
  SetEntry(out, width_, length_.size() + 1, at);
}

TRecordBlockAppender::TRecordBlockAppender(int32_t fieldCount, int width)
    : fieldCount_(fieldCount), width_(width) {
  CheckWidth(width);
  if (fieldCount < 0)
    throw ERecordBlockError("A block cannot have " + std::to_string(fieldCount) + " columns");
}

void TRecordBlockAppender::Begin(std::vector<uint8_t>& Bytes) {
  bytes_ = &Bytes;
  first_ = Bytes.size();
  next_ = 0;
  Bytes.resize(first_ + (static_cast<size_t>(fieldCount_) + 2) * static_cast<size_t>(width_));
}

// Columns [next_, upTo) start at `at` (those skipped are empty). An offset
// past the width is not written: End raises for it.
void TRecordBlockAppender::FillStarts(int32_t upTo, uint64_t at) {
  if (at <= MaxOffset(width_)) {
    uint8_t* out = bytes_->data() + first_;
    for (int32_t i = next_; i < upTo; ++i)
      SetEntry(out, width_, static_cast<size_t>(i) + 1, static_cast<uint32_t>(at));
  }
  next_ = upTo;
}

void TRecordBlockAppender::Column(int32_t Number, const void* Bytes, uint32_t Length) {
  if (Number < next_ || Number >= fieldCount_)
    throw ERecordBlockError("Field " + std::to_string(Number) + " is not in the record data block");
  FillStarts(Number + 1, bytes_->size() - first_);
  if (Bytes != nullptr && Length > 0) {
    const auto* in = static_cast<const uint8_t*>(Bytes);
    bytes_->insert(bytes_->end(), in, in + Length);
  }
}

void TRecordBlockAppender::End() {
  const uint64_t total = bytes_->size() - first_;
  if (total > MaxOffset(width_)) {
    bytes_->resize(first_);
    throw ERecordBlockError("Record data block would grow beyond " +
                            std::to_string(MaxOffset(width_)) + " bytes");
  }
  FillStarts(fieldCount_ + 1, total);
  SetEntry(bytes_->data() + first_, width_, 0, static_cast<uint32_t>(total));
}

void TRecordBlockAppender::AppendWhole(std::vector<uint8_t>& Bytes, const Piece* Pieces,
                                       size_t Count) {
  const size_t table = (static_cast<size_t>(fieldCount_) + 2) * static_cast<size_t>(width_);
  uint64_t total = table;
  int32_t last = -1;
  for (size_t i = 0; i < Count; ++i) {
    const Piece& piece = Pieces[i];
    if (piece.Number <= last || piece.Number >= fieldCount_)
      throw ERecordBlockError("Field " + std::to_string(piece.Number) +
                              " is not in the record data block");
    last = piece.Number;
    total += piece.Length;
  }
  if (total > MaxOffset(width_))
    throw ERecordBlockError("Record data block would grow beyond " +
                            std::to_string(MaxOffset(width_)) + " bytes");
  const size_t first = Bytes.size();
  Bytes.resize(first + static_cast<size_t>(total));
  uint8_t* const block = Bytes.data() + first;
  size_t at = table;
  int32_t next = 0;  // the first column whose start is not written yet
  for (size_t i = 0; i < Count; ++i) {
    const Piece& piece = Pieces[i];
    for (; next <= piece.Number; ++next)
      SetEntry(block, width_, static_cast<size_t>(next) + 1, static_cast<uint32_t>(at));
    if (piece.Length > 0) {
      std::memcpy(block + at, piece.Bytes, piece.Length);
      at += piece.Length;
    }
  }
  for (; next <= fieldCount_; ++next)
    SetEntry(block, width_, static_cast<size_t>(next) + 1, static_cast<uint32_t>(total));
  SetEntry(block, width_, 0, static_cast<uint32_t>(total));
}

TRawRecordBuffer RBAlloc(int32_t Size) {
  if (Size < 0)
    throw ERecordBlockError("A record buffer cannot be " + std::to_string(Size) + " bytes");
  return std::make_unique<uint8_t[]>(static_cast<size_t>(Size) + 1);
}

void StreamTableData(TBlockView block, core::TStream& stream) {
  if (!block.empty()) stream.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
}

namespace {

// The length entry at the front of a block written with width; 0 for a
// zero-length block (a row that no longer exists). Raises for a length no
// block of that width can have.
uint32_t WireBlockLength(const uint8_t* prefix, int width) {
  const uint32_t T = Entry(prefix, width, 0);
  if (T != 0 && (T < static_cast<uint32_t>(2 * width) || T > MaxOffset(width))) {
    throw ERecordBlockError("Record data block length " + std::to_string(T) + " is impossible");
  }
  return T;
}

// Blocks of 4-byte entries up to this size are narrowed as a row takes
// them, from wherever they lie: they cost the row one allocation at most.
constexpr size_t kNarrowedAtOnce = 1024;
// Longer blocks read from a stream are read in pieces of this size, so that
// a length the stream cannot back is found before it is allocated.
constexpr size_t kPiece = 64 * 1024;

// A row takes a whole wire block of at most kNarrowedAtOnce bytes: held
// shaped in one pass over its table when it has the table's shape, else
// checked and narrowed where it can be.
void TakeSmallRowBlock(TRowBlock& block, const uint8_t* bytes, size_t size, int width,
                       uint16_t shape) {
  if (width == 4 && block.AssignShaped(bytes, size, shape)) return;
  CheckRecordBlock(bytes, size, width);
  block.Assign(TBlockView(bytes, size), width, shape);
}

template <class Block>
bool DeStreamBlock(core::TStream& stream, Block& block, int width, uint16_t shape = 0) {
  CheckWidth(width);
  // The entry's size as the compiler can bound it.
  const size_t entry = width == 2 ? 2 : 4;
  uint8_t prefix[4] = {};
  if (stream.Read(prefix, static_cast<int64_t>(entry)) != static_cast<int64_t>(entry)) return false;
  const uint32_t T = WireBlockLength(prefix, width);
  if (T == 0) {
    Block().swap(block);
    return false;
  }
  auto readInto = [&](uint8_t* at, size_t length) {
    if (stream.Read(at, static_cast<int64_t>(length)) != static_cast<int64_t>(length)) {
      throw ERecordBlockError("Record data block is cut short");
    }
  };
  if constexpr (std::is_same_v<Block, TRowBlock>) {
    // Read on the stack.
    if (width == 4 && T <= kNarrowedAtOnce) {
      uint8_t read[kNarrowedAtOnce];
      std::memcpy(read, prefix, 4);
      readInto(read + 4, T - 4);
      TakeSmallRowBlock(block, read, T, width, shape);
      return true;
    }
  }
  if (T <= kPiece) {
    // One allocation of the block's exact size.
    Block read;
    read.resize(T);
    std::memcpy(read.data(), prefix, entry);
    readInto(read.data() + entry, T - entry);
    CheckRecordBlock(read.data(), read.size(), width);
    block = std::move(read);
    return true;
  }
  TRecordBlock read;
  read.reserve(kPiece);
  read.assign(prefix, prefix + entry);
  while (read.size() < T) {
    const size_t want = std::min<size_t>(kPiece, T - read.size());
    const size_t at = read.size();
    read.resize(at + want);
    readInto(read.data() + at, want);
  }
  CheckRecordBlock(read.data(), read.size(), width);
  block = std::move(read);
  return true;
}

}  // namespace

bool DeStreamTableData(core::TStream& stream, TRecordBlock& block, int width) {
  return DeStreamBlock(stream, block, width);
}

bool DeStreamTableData(core::TStream& stream, TRowBlock& block, int width, uint16_t shape) {
  if (!DeStreamBlock(stream, block, width, shape)) return false;
  if (width == 4) block.Narrow();
  return true;
}

namespace {

// The length of the block at the start of `bytes`, checked against them,
// and `bytes` moved past it; 0 (and past the length alone) for the empty
// block, nothing moved when they cannot hold a length. Answers whether a
// block was there.
bool TakeWireBlock(std::span<const uint8_t>& bytes, int width, uint32_t& T) {
  CheckWidth(width);
  const auto entry = static_cast<size_t>(width);
  T = 0;
  if (bytes.size() < entry) return false;
  T = WireBlockLength(bytes.data(), width);
  if (T == 0) {
    bytes = bytes.subspan(entry);
    return false;
  }
  if (T > bytes.size()) throw ERecordBlockError("Record data block is cut short");
  bytes = bytes.subspan(T);
  return true;
}

}  // namespace

bool ReadTableData(std::span<const uint8_t>& bytes, TRecordBlock& block, int width) {
  const uint8_t* at = bytes.data();
  uint32_t T = 0;
  if (!TakeWireBlock(bytes, width, T)) {
    if (at != bytes.data()) TRecordBlock().swap(block);
    return false;
  }
  TRecordBlock read(at, at + T);
  CheckRecordBlock(read.data(), read.size(), width);
  block = std::move(read);
  return true;
}

bool ReadTableData(std::span<const uint8_t>& bytes, TRowBlock& block, int width, uint16_t shape) {
  const uint8_t* at = bytes.data();
  uint32_t T = 0;
  if (!TakeWireBlock(bytes, width, T)) {
    if (at != bytes.data()) block.clear();
    return false;
  }
  // Taken as the stream read takes the same bytes.
  if (width == 4 && T <= kNarrowedAtOnce) {
    TakeSmallRowBlock(block, at, T, width, shape);
    return true;
  }
  if (T <= kPiece) {
    TRowBlock read;
    read.resize(T);
    std::memcpy(read.data(), at, T);
    CheckRecordBlock(read.data(), read.size(), width);
    block = std::move(read);
  } else {
    TRecordBlock read(at, at + T);
    CheckRecordBlock(read.data(), read.size(), width);
    block = std::move(read);
  }
  if (width == 4) block.Narrow();
  return true;
}

namespace {

struct TimeStamp {
  int64_t date;  // day number, 0001-01-01 being 1
  int64_t time;  // milliseconds since midnight
};

// Days truncate toward zero and the time of day is taken unsigned, as the
// day-and-fraction form of dates before 1899-12-30 reads (-1.25 is
// 1899-12-29 06:00). A date outside the calendar (or not a number) has no
// stored form; converting it would overflow.
void RefuseUnstorableDate(core::TDateTime value) {
  if (!IsStorableDate(value)) {
    throw EConvertError("A date outside 0001-01-01 to 9999-12-31 cannot be stored");
  }
}

TimeStamp StorableToTimeStamp(core::TDateTime value) {
  const auto msecs = static_cast<int64_t>(std::llround(value * kTimeStampMSecsPerDay));
  return {kTimeStampDateDelta + msecs / kTimeStampMSecsPerDay,
          (msecs < 0 ? -msecs : msecs) % kTimeStampMSecsPerDay};
}

TimeStamp ToTimeStamp(core::TDateTime value) {
  RefuseUnstorableDate(value);
  return StorableToTimeStamp(value);
}

}  // namespace

double PartDayTimeStampMSecs(core::TDateTime value) {
  const TimeStamp t = ToTimeStamp(value);
  return static_cast<double>(t.date * kTimeStampMSecsPerDay + t.time);
}

int32_t DateTimeToDateDays(core::TDateTime value) {
  return static_cast<int32_t>(ToTimeStamp(value).date);
}

int32_t DateTimeToTimeMSecs(core::TDateTime value) {
  return static_cast<int32_t>(ToTimeStamp(value).time);
}

}  // namespace kov::schema
