/*
 * Holds the bytes of one pending edit and hands them back to readers. The constructors and
 * CreatePadded all store through SetValue, which picks the in-place array or the heap; PadValue
 * may then widen the value, and Bytes() finds whichever place is in use. A history change uses the
 * same storage for its packed entries and unpacks them at each read. The creation number is drawn
 * from one counter shared by all changes, so numbers within a row rise but may have gaps.
 */
#include "schema/dataset/data_change.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "containers/thread_block_cache.h"

namespace kov::schema {
namespace {

// A history change adds no member, so either kind takes a block of this size.
using TChangeBlocks = containers::TThreadBlockCache<sizeof(TDatasetChange)>;
static_assert(sizeof(THistoryDatasetChange) == sizeof(TDatasetChange));

// Orders the changes of one dataset; only one thread makes them, so a lost
// increment between threads does no harm.
std::atomic<uint32_t> DataChangeCreationOrder{0};

}  // namespace

void* TDatasetChange::operator new(std::size_t size) { return TChangeBlocks::Allocate(size); }

// The virtual destructor makes size that of the object's real type, even when it is freed through
// a base pointer.
void TDatasetChange::operator delete(void* p, std::size_t size) noexcept {
  TChangeBlocks::Free(p, size);
}

TDatasetChange::TDatasetChange(int32_t RecordNumber, int32_t FieldNumber, int32_t DataSize,
                               const void* DataBuffer)
    : fCreationOrder(DataChangeCreationOrder.fetch_add(1, std::memory_order_relaxed)),
      RecordNumber(RecordNumber),
      FieldNumber(FieldNumber),
      DataSize(0) {
  // DataSize here is the parameter, which hides the member; SetValue sets the member.
  SetValue(DataBuffer, DataSize);
}

void TDatasetChange::SetValue(const void* Bytes, int32_t Size) {
  // Bytes() prefers the heap, so a short value set after a long one would stay hidden if this were
  // kept. The source must therefore not lie in this change's own heap value.
  onHeap_.reset();
  // A non-null pointer with size 0 still counts as a value, an empty one; only null means none.
  hasData_ = Bytes != nullptr;
  DataSize = hasData_ ? std::max(Size, 0) : 0;
  if (!hasData_) return;
  const auto n = static_cast<size_t>(DataSize);
  uint8_t* into = inPlace_;
  // 16 bytes stay in place, 17 go to the heap.
  if (DataSize > kInPlaceBytes) {
    // Not zeroed first: every byte is copied over at once.
    onHeap_ = std::make_unique_for_overwrite<uint8_t[]>(n);
    into = onHeap_.get();
  }
  if (n > 0) std::memcpy(into, Bytes, n);
}

std::unique_ptr<TDatasetChange> TDatasetChange::CreateDelete(int32_t RecordNumber) {
  return std::make_unique<TDatasetChange>(RecordNumber, DeletionField, 0, nullptr);
}

std::unique_ptr<TDatasetChange> TDatasetChange::CreatePadded(int32_t RecordNumber,
                                                             int32_t FieldNumber, int32_t DataSize,
                                                             const void* DataBuffer,
                                                             int32_t StoredSize) {
  auto change = std::make_unique<TDatasetChange>(RecordNumber, FieldNumber, DataSize, DataBuffer);
  change->PadValue(StoredSize);
  return change;
}

void TDatasetChange::PadValue(int32_t Size) {
  if (!hasData_ || Size <= DataSize) return;
  const auto n = static_cast<size_t>(DataSize);
  const auto held = static_cast<size_t>(Size);
  // An 8-byte value padded to 12 stays in place; padded to 20 it moves to the heap.
  if (Size > kInPlaceBytes) {
    // The value moves to room of the whole size (from its place or from a
    // smaller allocation).
    auto room = std::make_unique_for_overwrite<uint8_t[]>(held);
    // Copied before onHeap_ is replaced, since Bytes() may point into the old allocation.
    if (n > 0) std::memcpy(room.get(), Bytes(), n);
    onHeap_ = std::move(room);
  }
  std::memset(onHeap_ ? onHeap_.get() + n : inPlace_ + n, 0, held - n);
  DataSize = Size;
}

bool TDatasetChange::GetChangeFieldData(void* FieldDataBuffer, THistoryDateMode,
                                        core::TDateTime) const {
  // A null buffer only asks whether there is a value; otherwise the caller must provide room for
  // DataSize bytes.
  if (!hasData_) return false;
  if (FieldDataBuffer && DataSize > 0)
    std::memcpy(FieldDataBuffer, Bytes(), static_cast<size_t>(DataSize));
  return true;
}

// HistoryArrayBytes is the record block's (record_block.cpp).

core::THistoryArray HistoryArrayFromBytes(const uint8_t* bytes, int32_t size) {
  // A trailing partial entry is dropped: at 12 bytes an entry, 30 bytes give two. Size 0 never
  // touches the pointer, so null is fine then.
  core::THistoryArray entries(static_cast<size_t>(std::max(size, 0) / HistoryBitAlignedSize));
  for (core::TLinkedMVFieldBit& entry : entries) {
    // Copied bytewise because packed entries need not be aligned for an 8-byte read.
    std::memcpy(&entry.Index, bytes, 8);
    std::memcpy(&entry.LinkedID, bytes + 8, 4);
    bytes += HistoryBitAlignedSize;
  }
  return entries;
}

THistoryDatasetChange::THistoryDatasetChange(int32_t RecordNumber, int32_t FieldNumber,
                                             const core::THistoryArray& HistoryArray)
    : TDatasetChange(RecordNumber, FieldNumber, 0, nullptr) {
  // An empty array leaves the change without a value, which GetChangeFieldData relies on before
  // taking front or back.
  if (!HistoryArray.empty()) {
    const std::vector<uint8_t> bytes = HistoryArrayBytes(HistoryArray);
    SetValue(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
}

core::THistoryArray THistoryDatasetChange::HistoryArray() const {
  return HistoryArrayFromBytes(Data(), DataSize);
}

bool THistoryDatasetChange::GetChangeFieldData(void* FieldDataBuffer,
                                               THistoryDateMode HistoryDateMode,
                                               core::TDateTime HistoryDate) const {
  if (!HasData()) return false;
  const core::THistoryArray entries = HistoryArray();
  const core::TLinkedMVFieldBit* chosen = nullptr;
  if (HistoryDateMode == hd_Last) {
    chosen = &entries.back();
  } else if (HistoryDateMode == hd_First) {
    chosen = &entries.front();
  } else {
    // The last match wins, so the entries must ascend by date: with 10, 20 and 30, date 25 picks
    // 20, and date 5 picks none and returns false.
    for (const core::TLinkedMVFieldBit& entry : entries) {
      if (entry.Index <= HistoryDate) chosen = &entry;
    }
  }
  if (!chosen) return false;
  if (FieldDataBuffer) std::memcpy(FieldDataBuffer, &chosen->LinkedID, 4);
  return true;
}

}  // namespace kov::schema
