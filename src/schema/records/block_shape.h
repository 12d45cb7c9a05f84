#pragma once

// Offset tables shared by the row blocks that have them. Most rows of a
// table hold the same column lengths (fixed-size columns, the same nulls),
// so their narrowed offset tables (2-byte entries, row_block.h) are the same
// bytes row after row. A row's block held in its room may keep its column
// bytes alone and name such a table by a 16-bit number (a shaped block).
//
// The tables are interned process-wide and never given back, at most
// kMostBlockShapes of them and kMostBlockShapeBytes of their bytes (blocks
// read from outside may hold offset tables of any length up to 64 KB; each
// is kept with its wire form beside it, three times its bytes in all): a
// number, once given, names the same bytes for
// the life of the process, so a row read on any thread can find its table
// without a lock. A table is interned by a row's own table (TInternalTable)
// when it takes a shape for its rows, not row by row.
//
// Thread safety: Intern and Find take a lock; Of reads without one (the
// number reached the reader with a row or its table's shape, each stored
// after the table was published).

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kov::schema {

// A narrowed offset table: entry 0 the block's length, entry 1 + i the start
// of column i, entry n + 1 the block's end, all 2 bytes little-endian.
struct TBlockShape {
  uint16_t FieldCount = 0;
  // The table's own bytes: (FieldCount + 2) * 2.
  uint16_t TableBytes = 0;
  // The whole block's length (entry 0).
  uint16_t Length = 0;
  const uint8_t* Table = nullptr;
  // The same table as a block of 4-byte offsets has it on the wire (each
  // entry larger by TableBytes): (FieldCount + 2) * 4 bytes. A wire block
  // with these bytes first has this shape.
  const uint8_t* WideTable = nullptr;

  // The bytes of the columns, after the table.
  size_t ColumnBytes() const { return static_cast<size_t>(Length) - TableBytes; }
  uint16_t Entry(size_t index) const {
    return static_cast<uint16_t>(Table[2 * index] | (Table[2 * index + 1] << 8));
  }
};

inline constexpr uint16_t kMostBlockShapes = 4095;
inline constexpr size_t kMostBlockShapeBytes = size_t{4} << 20;

class TBlockShapes {
 public:
  // The number of the narrowed offset table at the start of bytes (a sound
  // narrowed block of size bytes, as CheckRecordBlock has it with width 2):
  // the one it already has, else a new one. 0 (no shape) for a block that
  // holds no column bytes, or once the store is full (kMostBlockShapes
  // tables, or kMostBlockShapeBytes of them) or holds `most` tables.
  static uint16_t Intern(const uint8_t* bytes, size_t size, size_t most = kMostBlockShapes);
  // The number Intern gave the table at the start of bytes, without
  // interning it; 0 for none.
  static uint16_t Find(const uint8_t* bytes, size_t size);
  // The table of a number Intern gave.
  static const TBlockShape& Of(uint16_t shape) {
    return *fShapes[shape].load(std::memory_order_acquire);
  }
  // Whether bytes (a narrowed block of size bytes) begin with the table of
  // shape; false for shape 0.
  static bool Matches(uint16_t shape, const uint8_t* bytes, size_t size);

 private:
  // Entry 0 is never given out (0: no shape).
  static std::atomic<const TBlockShape*> fShapes[kMostBlockShapes + 1];
};

}  // namespace kov::schema
