#pragma once

// The changes a dataset keeps for a row between an edit and the post that
// applies them: a new value of one column, the deletion of the row, or a
// whole new history array. Each owns a copy of its bytes and carries a
// creation order so that the changes of one row apply in the order made.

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
  // DataBuffer null: the column gets no value (DataSize is then 0).
  TDatasetChange(int32_t RecordNumber, int32_t FieldNumber, int32_t DataSize,
                 const void* DataBuffer);
  static std::unique_ptr<TDatasetChange> CreateDelete(int32_t RecordNumber);
  virtual ~TDatasetChange() = default;

  // The value into FieldDataBuffer (when given); false when it has none.
  virtual bool GetChangeFieldData(void* FieldDataBuffer, THistoryDateMode HistoryDateMode,
                                  core::TDateTime HistoryDate) const;
  bool GetIsDeletion() const { return FieldNumber == DeletionField; }
  bool HasData() const { return hasData_; }
  const uint8_t* Data() const { return hasData_ ? data_.data() : nullptr; }
  // The record layer's view of this change, valid while it lives.
  TDataChange AsRecordChange() const { return {FieldNumber, Data(), DataSize}; }

  uint32_t fCreationOrder;
  int32_t RecordNumber;
  int32_t FieldNumber;
  int32_t DataSize;

 protected:
  std::vector<uint8_t> data_;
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
