#pragma once

// A batch of query rows as the server sends them (layout in formats.md):
// per row, each cached table's record ID, and its change count when the
// table keeps one, then, when the query has function columns, the packed
// block of their values. The whole batch is read before any record is
// looked up, so each table's records can be looked up together.

#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "schema/records/record_block.h"

namespace kov::appclient {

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
};

// Reads at most Count rows of Bytes into Batch, whose Tables are set up;
// Width is the blocks' offset width (2 or 4).
void ReadRowBatch(std::span<const uint8_t> Bytes, int32_t Count, bool FunctionColumns, int Width,
                  TRowBatch& Batch);

}  // namespace kov::appclient
