#pragma once

// Writes record data blocks (layout in record_block.h) straight into an
// output buffer, for rows on their way out.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "schema/records/record_block.h"

namespace kov::schema {

// Writes blocks straight at the end of an output buffer, their columns'
// bytes in column order, so that a row on its way out is neither gathered
// elsewhere first nor copied again: Begin, Column for the columns that
// hold a value (their numbers rising; those skipped are null), End. The
// blocks are byte for byte those of TRecordBlockBuilder.
// Not thread-safe: one thread at a time.
class TRecordBlockAppender {
 public:
  TRecordBlockAppender(int32_t fieldCount, int width = OffsetWidth());
  // Starts a block at the end of Bytes, which the appender writes until End.
  void Begin(std::vector<uint8_t>& Bytes);
  // Column Number holds Length bytes (0: null). Raises ERecordBlockError
  // for a column outside the block or not after the last one given.
  void Column(int32_t Number, const void* Bytes, uint32_t Length);
  // Ends the block; raises ERecordBlockError, with the block taken off the
  // buffer again, when it would outgrow its offset width.
  void End();

  // One column's bytes for AppendWhole; Length 0 is null.
  struct Piece {
    int32_t Number;
    const void* Bytes;
    uint32_t Length;
  };
  // A whole block at the end of Bytes in one step, its columns' bytes
  // known beforehand (numbers rising; those not given are null): the bytes
  // Begin, Column for each piece and End write, with one growth of the
  // buffer. Raises as they do, with nothing added to the buffer.
  void AppendWhole(std::vector<uint8_t>& Bytes, const Piece* Pieces, size_t Count);

 private:
  void FillStarts(int32_t upTo, uint64_t at);
  int32_t fieldCount_;
  int width_;
  std::vector<uint8_t>* bytes_ = nullptr;
  size_t first_ = 0;     // where the block starts in *bytes_
  int32_t next_ = 0;     // the first column whose start is not written yet
};

}  // namespace kov::schema
