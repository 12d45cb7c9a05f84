#pragma once

// A table row's block (layout in record_block.h) behind one pointer: the
// allocation holds the block's length (32 bits) and then its bytes, so the
// row gives the block 8 bytes rather than a vector's 24, and the block keeps
// no spare room. The wire, the cache files and the builders keep
// TRecordBlock; a row copies or reads its block into this form.
//
// A sound block of 4-byte offsets whose offsets all fit 16 bits is held
// with 2-byte entries, each its 4-byte entry less the bytes the narrower
// table saves (for seven columns 18 of the block's 68 bytes): the column
// bytes are the same, the view names the narrower entries, and the block
// is widened again wherever it leaves the row (ToBlock, the stream form,
// a comparison with a wire block) and for a write. Any other bytes are
// held as they are.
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
  // A row's view is copied as it is; other bytes are a block read with the
  // process-wide offset width.
  TRowBlock& operator=(TBlockView bytes);
  // The bytes of a block read with width copied, narrowed where they can be.
  void Assign(TBlockView bytes, int width);

  // Empty stands for no block at all (a row without data).
  bool empty() const { return p_ == nullptr; }
  // The bytes held, narrowed or not.
  size_t size() const;
  const uint8_t* data() const { return p_ ? p_ + kLengthBytes : nullptr; }
  uint8_t* data() { return p_ ? p_ + kLengthBytes : nullptr; }
  // Whether the block is held with 2-byte entries in place of 4-byte ones.
  bool Narrowed() const;
  // The 4-byte entries back in place (nothing for a block held as it is).
  void Widen();
  // The entries narrowed where the bytes are a sound block of 4-byte
  // offsets that fit 16 bits.
  void Narrow();
  // Keeps the first bytes, zeroes the added ones; 0 leaves no block. The
  // block is widened first.
  void resize(size_t size);
  void clear() { TRowBlock().swap(*this); }
  void swap(TRowBlock& other) noexcept { std::swap(p_, other.p_); }

  // Implicit: every block read takes a row's block as it is.
  operator TBlockView() const {  // NOLINT(google-explicit-constructor)
    return {data(), size(), Narrowed() ? 2 : 0};
  }
  // A copy as a TRecordBlock, widened.
  TRecordBlock ToBlock() const;

  friend bool operator==(const TRowBlock& a, const TRowBlock& b) { return Same(a, b); }
  friend bool operator==(const TRowBlock& a, TBlockView b) { return Same(a, b); }

 private:
  static constexpr size_t kLengthBytes = 4;
  // Set in the stored length of a narrowed block.
  static constexpr uint32_t kNarrowedBit = 0x80000000u;
  static bool Same(TBlockView a, TBlockView b);
  uint32_t Stored() const;
  // A block of size bytes held with the given marker; its bytes are left
  // for the caller to write.
  static uint8_t* Allocate(size_t size, bool narrowed);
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
// The block's wire bytes (4-byte entries for a narrowed block).
void StreamTableData(const TRowBlock& block, core::TStream& stream);

}  // namespace kov::schema
