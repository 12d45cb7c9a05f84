#pragma once

// A table row's block (layout in record_block.h) behind one pointer: the
// allocation holds the block's length (32 bits) and then its bytes, so the
// row gives the block 8 bytes rather than a vector's 24, and the block keeps
// no spare room. The wire, the cache files and the builders keep
// TRecordBlock; a row copies or reads its block into this form.
//
// Thread safety: as a TRecordBlock; the record layer decides who may touch
// a row's block.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "schema/records/record_block.h"

namespace kov::schema {

class TRowBlock {
 public:
  TRowBlock() noexcept = default;
  // The bytes copied; no bytes: no block.
  explicit TRowBlock(TBlockView bytes);
  TRowBlock(const TRowBlock& other) : TRowBlock(TBlockView(other)) {}
  TRowBlock(TRowBlock&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~TRowBlock();
  TRowBlock& operator=(const TRowBlock& other) { return *this = TBlockView(other); }
  TRowBlock& operator=(TRowBlock&& other) noexcept {
    TRowBlock(std::move(other)).swap(*this);
    return *this;
  }
  // The bytes copied (they may be this block's own); no bytes: no block.
  TRowBlock& operator=(TBlockView bytes);

  // Empty stands for no block at all (a row without data).
  bool empty() const { return p_ == nullptr; }
  size_t size() const;
  const uint8_t* data() const { return p_ ? p_ + kLengthBytes : nullptr; }
  uint8_t* data() { return p_ ? p_ + kLengthBytes : nullptr; }
  // Keeps the first bytes, zeroes the added ones; 0 leaves no block.
  void resize(size_t size);
  void clear() { TRowBlock().swap(*this); }
  void swap(TRowBlock& other) noexcept { std::swap(p_, other.p_); }

  // Implicit: every block read takes a row's block as it is.
  operator TBlockView() const { return {data(), size()}; }  // NOLINT(google-explicit-constructor)
  // A copy as a TRecordBlock.
  TRecordBlock ToBlock() const { return TRecordBlock(data(), data() + size()); }

  friend bool operator==(const TRowBlock& a, const TRowBlock& b) { return Same(a, b); }
  friend bool operator==(const TRowBlock& a, TBlockView b) { return Same(a, b); }

 private:
  static constexpr size_t kLengthBytes = 4;
  static bool Same(TBlockView a, TBlockView b);
  uint8_t* p_ = nullptr;  // the length, then the bytes; null: no block
};

// The writes and the stream read of record_block.h on a row's block.
TDataWriteResult WriteFieldData(TRowBlock& block, const TBlockField& field, const void* FieldBuffer,
                                int32_t DataLength, int width = OffsetWidth(),
                                int32_t structureVersion = core::StreamStructureVersion());
void AdjustFieldSize(TRowBlock& block, const TBlockField& field, int32_t NewLength,
                     int width = OffsetWidth());
void WriteHistoryArray(TRowBlock& block, const TBlockField& field,
                       const core::THistoryArray& HistoryArray, int width = OffsetWidth());
// The block is read into one allocation of its size.
bool DeStreamTableData(core::TStream& stream, TRowBlock& block, int width = OffsetWidth());

}  // namespace kov::schema
