#pragma once

// The changes a dataset keeps for a row between an edit and the post that
// applies them: a new value of one column, the deletion of the row, or a
// whole new history array. Each owns a copy of its bytes and carries a
// creation order so that the changes of one row apply in the order made.
// A value of up to kInPlaceBytes (a number, a date, a short text, one
// history entry) is held in the change itself, a longer one on the heap: a
// row's write makes a change for every column it sets.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/stream/history_array.h"
#include "core/time/date_time.h"
#include "schema/records/data_record.h"
#include "schema/records/record_block.h"

namespace kov::schema {

// Not thread-safe: one thread at a time (its dataset's).
class TDatasetChange {
 public:
  static constexpr int32_t kInPlaceBytes = 16;

  // DataBuffer null: the column gets no value (DataSize is then 0).
  TDatasetChange(int32_t RecordNumber, int32_t FieldNumber, int32_t DataSize,
                 const void* DataBuffer);
  static std::unique_ptr<TDatasetChange> CreateDelete(int32_t RecordNumber);
  // The value's DataSize bytes followed by zeros up to StoredSize bytes
  // (DataSize then reads StoredSize): a fixed-size column declared wider
  // than its value stores that many (no buffer: no value, as the
  // constructor makes it).
  static std::unique_ptr<TDatasetChange> CreatePadded(int32_t RecordNumber, int32_t FieldNumber,
                                                      int32_t DataSize, const void* DataBuffer,
                                                      int32_t StoredSize);
  virtual ~TDatasetChange() = default;

  // A row's post makes and frees a change for every column written, so
  // freed changes are kept for the next row's (containers/thread_block_cache.h).
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  // The value into FieldDataBuffer (when given); false when it has none.
  virtual bool GetChangeFieldData(void* FieldDataBuffer, THistoryDateMode HistoryDateMode,
                                  core::TDateTime HistoryDate) const;
  bool GetIsDeletion() const { return FieldNumber == DeletionField; }
  bool HasData() const { return hasData_; }
  // Null for no value and for a value of no bytes (an empty blob), which
  // the record layer then takes as null.
  const uint8_t* Data() const { return hasData_ && DataSize > 0 ? Bytes() : nullptr; }
  // The record layer's view of this change, valid while it lives.
  TDataChange AsRecordChange() const { return {FieldNumber, Data(), DataSize}; }

  uint32_t fCreationOrder;
  int32_t RecordNumber;
  int32_t FieldNumber;
  int32_t DataSize;

 protected:
  // Takes a copy of Size bytes as the value (Bytes null: none).
  void SetValue(const void* Bytes, int32_t Size);
  // Zeros after the value up to Size bytes in all (no fewer than the
  // value's), in room of that size.
  void PadValue(int32_t Size);

 private:
  const uint8_t* Bytes() const { return onHeap_ ? onHeap_.get() : inPlace_; }

  uint8_t inPlace_[kInPlaceBytes] = {};
  std::unique_ptr<uint8_t[]> onHeap_;
  bool hasData_ = false;
};

// A change that replaces a history column's whole array (12 bytes an entry).
// Not thread-safe: one thread at a time (its dataset's).
class THistoryDatasetChange : public TDatasetChange {
 public:
  THistoryDatasetChange(int32_t RecordNumber, int32_t FieldNumber,
                        const core::THistoryArray& HistoryArray);
  // The linked ID of the entry the mode picks.
  bool GetChangeFieldData(void* FieldDataBuffer, THistoryDateMode HistoryDateMode,
                          core::TDateTime HistoryDate) const override;
  core::THistoryArray HistoryArray() const;
};

using TDataChangeList = std::vector<std::unique_ptr<TDatasetChange>>;

// The entries of a history array as stored bytes, and back.
std::vector<uint8_t> HistoryArrayBytes(const core::THistoryArray& HistoryArray);
core::THistoryArray HistoryArrayFromBytes(const uint8_t* bytes, int32_t size);

}  // namespace kov::schema
