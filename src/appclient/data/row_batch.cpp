#include "appclient/data/row_batch.h"

#include <algorithm>
#include <cstring>

#include "core/stream/stream.h"
#include "protocol/commands/query_link_codec.h"

namespace kov::appclient {

namespace {

uint32_t LittleAt(const uint8_t* at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// A read-only stream over bytes it does not own, so a function block is
// read in place by the block reader.
class TByteViewStream : public core::TStream {
 public:
  explicit TByteViewStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(Size() - position_, 0, std::max<int64_t>(count, 0));
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, core::TSeekOrigin origin) override {
    const int64_t base = origin == core::TSeekOrigin::soBeginning ? 0
                         : origin == core::TSeekOrigin::soCurrent ? position_
                                                                  : Size();
    if (base + offset < 0) throw core::EStreamError("Invalid stream position");
    position_ = base + offset;
    return position_;
  }
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::span<const uint8_t> bytes_;
  int64_t position_ = 0;
};

// The offset table of the last block found whole, in the bytes being read:
// a block that starts with the same table (its length, where its columns
// start, in the same width) is whole too, so it need not be checked entry
// by entry again.
class TKnownShape {
 public:
  // Whether a block of length bytes (all there to read) starts with the
  // kept table.
  bool Holds(const uint8_t* block, size_t length) const {
    return length == length_ && std::memcmp(block, table_, tableBytes_) == 0;
  }
  // Keeps a whole block's table (Width 2 or 4).
  void Keep(const uint8_t* block, size_t length, int Width) {
    table_ = block;
    length_ = length;
    tableBytes_ = LittleAt(block + Width, Width);
  }

 private:
  const uint8_t* table_ = nullptr;
  size_t length_ = 0;  // none is 0: a block holds at least its table
  size_t tableBytes_ = 0;
};

// Adds a copy of the block's bytes to the batch, in the room of a spare
// block when there is one.
inline void TakeBlock(TRowBatch& Batch, std::span<const uint8_t> bytes) {
  schema::TRecordBlock& block = Batch.FunctionData.emplace_back();
  if (Batch.Spare) Batch.Spare->TakeInto(block);
  block.assign(bytes.begin(), bytes.end());
}

// A block that is not whole, or of an unusual width, read as the stream
// reader or CheckRecordBlock take it: added when they accept it, raising
// as they do; false when the stream reader finds no block.
bool ReadOddBlock(std::span<const uint8_t> Bytes, int Width, TRowBatch& Batch) {
  if (Bytes.size() >= 2 * static_cast<size_t>(Width)) {
    // A block whose length can hold its offset table is checked and
    // copied in place.
    schema::CheckRecordBlock(Bytes.data(), Bytes.size(), Width);
    TakeBlock(Batch, Bytes);
    return true;
  }
  // Anything else goes the stream's way, for its error.
  schema::TRecordBlock block = Batch.Spare ? Batch.Spare->Take() : schema::TRecordBlock();
  TByteViewStream view(Bytes);
  if (!schema::DeStreamTableData(view, block, Width)) return false;
  Batch.FunctionData.push_back(std::move(block));
  return true;
}

}  // namespace

void TSpareBlocks::Reserve(size_t n) {
  // Bounded by the count of blocks of a usual row's size that the room
  // kept holds, so an idle list stays small; smaller blocks past it make
  // the list grow as it would have.
  constexpr size_t kUsualBlockBytes = 64;
  blocks_.reserve(std::min(blocks_.size() + n, kMaxBytes / kUsualBlockBytes));
}

schema::TRecordBlock TSpareBlocks::Take() {
  schema::TRecordBlock block;
  TakeInto(block);
  return block;
}

void ReadRowBatch(std::span<const uint8_t> Bytes, int32_t Count, bool FunctionColumns, int Width,
                  TRowBatch& Batch) {
  Batch.Rows = 0;
  Batch.Ended = false;
  Batch.Failure = nullptr;
  Batch.FunctionData.clear();
  size_t keyCount = 0;
  for (const TRowBatchTable& table : Batch.Tables) keyCount += table.HasChangeCount ? 2 : 1;
  const protocol::TQueryRowForm form(keyCount, FunctionColumns, Width);
  const size_t rowMinimum = form.RowMinimum();
  const size_t expected =
      Count > 0 && rowMinimum > 0 ? std::min<size_t>(Count, Bytes.size() / rowMinimum + 1) : 0;
  for (TRowBatchTable& table : Batch.Tables) {
    table.IDs.clear();
    table.ChangeCounts.clear();
    table.IDs.reserve(expected);
    if (table.HasChangeCount) table.ChangeCounts.reserve(expected);
  }
  if (FunctionColumns) Batch.FunctionData.reserve(expected);
  std::span<const uint8_t> rest = Bytes;
  TKnownShape sameShape;
  if (!FunctionColumns && rowMinimum > 0 && Count > 0) {
    // Rows of keys alone all have one size: the whole ones are read a table
    // at a time; what is left (a row cut short, the end) goes the way below.
    const size_t whole = std::min<size_t>(static_cast<size_t>(Count), Bytes.size() / rowMinimum);
    size_t offset = 0;  // of a table's keys within a row
    for (TRowBatchTable& table : Batch.Tables) {
      table.IDs.resize(whole);
      if (table.HasChangeCount) table.ChangeCounts.resize(whole);
      const uint8_t* p = Bytes.data() + offset;
      for (size_t r = 0; r < whole; ++r, p += rowMinimum) {
        table.IDs[r] = form.KeyAt(p);
        if (table.HasChangeCount) table.ChangeCounts[r] = form.KeyAt(p + form.kKeyBytes);
      }
      offset += (table.HasChangeCount ? 2 : 1) * form.kKeyBytes;
    }
    rest = rest.subspan(whole * rowMinimum);
    Batch.Rows = static_cast<int32_t>(whole);
  }
  while (Batch.Rows < Count) {
    const uint8_t* const start = rest.data();
    for (TRowBatchTable& table : Batch.Tables) {
      int32_t keys[2] = {0, 0};
      if (!form.TakeKeys(rest, table.HasChangeCount ? 2 : 1, keys)) {
        Batch.Ended = true;
        return;
      }
      table.IDs.push_back(keys[0]);
      if (table.HasChangeCount) table.ChangeCounts.push_back(keys[1]);
    }
    if (FunctionColumns) {
      std::span<const uint8_t> block;
      if (!form.TakeBlock(rest, block)) {
        Batch.Ended = true;
        return;
      }
      // A whole block of the usual widths is taken as it is; anything else
      // is checked step by step below, for its error. A block whose offset
      // table (its length among its entries) is the last whole block's is
      // whole as that one was: the rows of a result mostly share one.
      bool whole = sameShape.Holds(block.data(), block.size());
      if (!whole) {
        whole = Width == 4   ? schema::IsWholeRecordBlock<4>(block.data(), block.size())
                : Width == 2 ? schema::IsWholeRecordBlock<2>(block.data(), block.size())
                             : false;
        if (whole) sameShape.Keep(block.data(), block.size(), Width);
      }
      try {
        if (whole) {
          TakeBlock(Batch, block);
        } else if (!ReadOddBlock(block, Width, Batch)) {
          Batch.Ended = true;
          return;
        }
      } catch (...) {
        Batch.Failure = std::current_exception();
        return;
      }
    }
    // A row that takes no bytes cannot mark the end of the stream.
    if (rest.data() == start) {
      Batch.Ended = true;
      return;
    }
    ++Batch.Rows;
  }
}

}  // namespace kov::appclient
