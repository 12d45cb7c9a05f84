#pragma once

// A batch of query rows as the server sends them, read a row at a time
// through the row stream's form (protocol::TQueryRowForm): per row, each
// cached table's record ID, and its change count when the table keeps one,
// then, when the query has function columns, the packed block of their
// values, checked here by the schema layer's block reader. The whole batch
// is read before any record is looked up, so each table's records can be
// looked up together.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <utility>
#include <vector>

#include "schema/records/record_block.h"

namespace kov::appclient {

// Function blocks of rows a closed result dropped, kept so that the next
// result's rows take their room instead of allocating a block each (the
// allocation and its free were a tenth of a travelling row's client CPU).
// Bounded, so neither a large result nor one large row pins memory.
// Not thread-safe: one thread at a time. A value.
class TSpareBlocks {
 public:
  static constexpr size_t kMaxBytes = 256 * 1024;  // the room kept in all
  static constexpr size_t kMaxBlockBytes = 1024;   // a block with more is freed

  // Keeps Block's room while within the bounds; Block is left empty
  // either way. Inline: a closing result gives one block a row.
  void Give(schema::TRecordBlock& Block) {
    const size_t room = Block.capacity();
    if (room > 0 && room <= kMaxBlockBytes && bytes_ + room <= kMaxBytes) {
      Block.clear();
      bytes_ += room;
      // Moved: Block is left empty and without room.
      blocks_.push_back(std::move(Block));
      return;
    }
    // An unkept block is left empty, its room freed.
    schema::TRecordBlock().swap(Block);
  }
  // Room for n more blocks in the list, as far as the bound may take them,
  // so that a closing result's blocks go in without the list growing.
  void Reserve(size_t n);
  // An empty block, with the room of a spare one when there is one.
  schema::TRecordBlock Take();
  // The same into Block, which is empty and holds no room. Inline: a row
  // read takes one block.
  void TakeInto(schema::TRecordBlock& Block) {
    if (blocks_.empty()) return;
    bytes_ -= blocks_.back().capacity();
    Block = std::move(blocks_.back());
    blocks_.pop_back();
  }
  // No more room is kept: the caller may stop giving.
  bool Full() const { return bytes_ >= kMaxBytes; }
  size_t Count() const { return blocks_.size(); }
  size_t Bytes() const { return bytes_; }

 private:
  std::vector<schema::TRecordBlock> blocks_;
  size_t bytes_ = 0;  // the capacity of blocks_' entries
};

// One cached table's keys, one entry per row read.
// Not thread-safe: one thread at a time. A value.
struct TRowBatchTable {
  bool HasChangeCount = false;  // set by the caller before reading
  std::vector<int32_t> IDs;
  std::vector<int32_t> ChangeCounts;  // empty for a table that keeps none
};

// The keys and blocks of the rows one reply carries.
// Not thread-safe: one thread at a time. A value.
struct TRowBatch {
  // One per cached table, in the row's order; the caller sets their
  // HasChangeCount. A table's keys may run one row past Rows: those of a
  // row the bytes cut short (or whose block could not be read), kept
  // because they were read before the row failed.
  std::vector<TRowBatchTable> Tables;
  // Each whole row's function block, when the query has function columns.
  std::vector<schema::TRecordBlock> FunctionData;
  int32_t Rows = 0;  // whole rows read
  // The rows ended before the count asked for: the bytes ran out, even
  // inside a row, or a row took no bytes.
  bool Ended = false;
  // A function block that could not be read stops the batch; the rows
  // before it stand.
  std::exception_ptr Failure;
  // Where function blocks take their room from, when set.
  TSpareBlocks* Spare = nullptr;
};

// Reads at most Count rows of Bytes into Batch, whose Tables are set up;
// Width is the blocks' offset width (2 or 4).
void ReadRowBatch(std::span<const uint8_t> Bytes, int32_t Count, bool FunctionColumns, int Width,
                  TRowBatch& Batch);

}  // namespace kov::appclient
