#include "schema/dataset/data_change.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kov::schema {
namespace {

// Orders the changes of one dataset; only one thread makes them, so a lost
// increment between threads does no harm.
std::atomic<uint32_t> DataChangeCreationOrder{0};

}  // namespace

TDatasetChange::TDatasetChange(int32_t RecordNumber, int32_t FieldNumber, int32_t DataSize,
                               const void* DataBuffer)
    : fCreationOrder(DataChangeCreationOrder.fetch_add(1, std::memory_order_relaxed)),
      RecordNumber(RecordNumber),
      FieldNumber(FieldNumber),
      DataSize(DataBuffer ? DataSize : 0) {
  if (DataBuffer) {
    data_.assign(static_cast<const uint8_t*>(DataBuffer),
                 static_cast<const uint8_t*>(DataBuffer) + std::max(DataSize, 0));
    hasData_ = true;
  }
}

std::unique_ptr<TDatasetChange> TDatasetChange::CreateDelete(int32_t RecordNumber) {
  return std::make_unique<TDatasetChange>(RecordNumber, DeletionField, 0, nullptr);
}

bool TDatasetChange::GetChangeFieldData(void* FieldDataBuffer, THistoryDateMode,
                                        core::TDateTime) const {
  if (!hasData_) return false;
  if (FieldDataBuffer && !data_.empty()) std::memcpy(FieldDataBuffer, data_.data(), data_.size());
  return true;
}

// HistoryArrayBytes is the record block's (record_block.cpp).

core::THistoryArray HistoryArrayFromBytes(const uint8_t* bytes, int32_t size) {
  core::THistoryArray entries(static_cast<size_t>(std::max(size, 0) / HistoryBitAlignedSize));
  for (core::TLinkedMVFieldBit& entry : entries) {
    std::memcpy(&entry.Index, bytes, 8);
    std::memcpy(&entry.LinkedID, bytes + 8, 4);
    bytes += HistoryBitAlignedSize;
  }
  return entries;
}

THistoryDatasetChange::THistoryDatasetChange(int32_t RecordNumber, int32_t FieldNumber,
                                             const core::THistoryArray& HistoryArray)
    : TDatasetChange(RecordNumber, FieldNumber, 0, nullptr) {
  if (!HistoryArray.empty()) {
    data_ = HistoryArrayBytes(HistoryArray);
    DataSize = static_cast<int32_t>(data_.size());
    hasData_ = true;
  }
}

core::THistoryArray THistoryDatasetChange::HistoryArray() const {
  return HistoryArrayFromBytes(data_.data(), DataSize);
}

bool THistoryDatasetChange::GetChangeFieldData(void* FieldDataBuffer,
                                               THistoryDateMode HistoryDateMode,
                                               core::TDateTime HistoryDate) const {
  if (!hasData_) return false;
  const core::THistoryArray entries = HistoryArray();
  const core::TLinkedMVFieldBit* chosen = nullptr;
  if (HistoryDateMode == hd_Last) {
    chosen = &entries.back();
  } else if (HistoryDateMode == hd_First) {
    chosen = &entries.front();
  } else {
    for (const core::TLinkedMVFieldBit& entry : entries) {
      if (entry.Index <= HistoryDate) chosen = &entry;
    }
  }
  if (!chosen) return false;
  if (FieldDataBuffer) std::memcpy(FieldDataBuffer, &chosen->LinkedID, 4);
  return true;
}

}  // namespace kov::schema
