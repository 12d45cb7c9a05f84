/*
 * Keeps rows in a vector in arrival order and finds them by ID through a hash index whose slots
 * hold positions in that vector. The first walk after an out-of-order addition sorts the vector
 * and rebuilds the index. Erasing from the front only advances head_; the next rehash drops what
 * lies before it.
 */
#include "schema/records/refresh_list.h"

#include <algorithm>
#include <bit>

#include "schema/records/id_hash.h"

namespace kov::schema {

namespace {

bool ByID(const TRefreshList::value_type& a, const TRefreshList::value_type& b) {
  return a.first < b.first;
}

}  // namespace

void TRefreshList::clear() {
  entries_.clear();
  slots_.clear();
  head_ = 0;
  sorted_ = true;
}

void TRefreshList::reserve(size_t more) {
  const size_t rows = size() + more;
  const size_t slots = std::max<size_t>(16, std::bit_ceil(2 * rows));
  if (slots > slots_.size()) Rehash(slots);
  entries_.reserve(head_ + rows);
}

// Needs a non-empty slots_, or the mask would wrap. The probe ends because at least half the slots
// are zero.
size_t TRefreshList::SlotOf(int32_t ID) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = IDSlotHash(ID) & mask;
  while (slots_[slot] != 0 && entries_[slots_[slot] - 1].first != ID) slot = (slot + 1) & mask;
  return slot;
}

void TRefreshList::Rehash(size_t slots) {
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<ptrdiff_t>(head_));
  head_ = 0;
  slots_.assign(slots, 0);
  for (size_t i = 0; i < entries_.size(); ++i)
    slots_[SlotOf(entries_[i].first)] = static_cast<uint32_t>(i + 1);
}

TRefreshList::iterator TRefreshList::find(int32_t ID, size_t& slot) {
  slot = kNoSlot;
  if (empty()) return entries_.end();
  slot = SlotOf(ID);
  const uint32_t index = slots_[slot];
  // An entry erased from the front is not in the list any more.
  return index == 0 || index - 1 < head_ ? entries_.end() : entries_.begin() + (index - 1);
}

std::pair<TRefreshList::iterator, bool> TRefreshList::emplace(int32_t ID,
                                                              TRecordRef<TTableRecord> row) {
  if (auto found = find(ID); found != entries_.end()) return {found, false};
  AddMissing(ID, std::move(row));
  return {entries_.end() - 1, true};
}

void TRefreshList::AddMissing(int32_t ID, TRecordRef<TTableRecord> row, size_t slot) {
  // Erased entries count here, as they still occupy slots, but not in the new size: with 16 slots
  // and 8 entries, 5 of them erased, 18 > 16 rehashes to max(16, 8), so the index is compacted
  // without growing.
  if (2 * (entries_.size() + 1) > slots_.size()) {
    Rehash(std::max<size_t>(16, std::bit_ceil(2 * (size() + 1))));
    // The caller's slot was found in the old index.
    slot = kNoSlot;
  }
  if (!empty() && ID < entries_.back().first) sorted_ = false;
  entries_.emplace_back(ID, std::move(row));
  // An erased entry of the same ID hands its slot on.
  if (slot == kNoSlot) slot = SlotOf(ID);
  slots_[slot] = static_cast<uint32_t>(entries_.size());
}

TRefreshList::iterator TRefreshList::begin() {
  const auto first = entries_.begin() + static_cast<ptrdiff_t>(head_);
  if (!sorted_) {
    std::sort(first, entries_.end(), ByID);
    sorted_ = true;
    // Sorting changed the positions the slots hold. This also drops the erased front, so first no
    // longer marks the start.
    Rehash(slots_.size());
    return entries_.begin();
  }
  return first;
}

void TRefreshList::erase(iterator first, iterator last) {
  if (first == last) return;
  if (first == entries_.begin() + static_cast<ptrdiff_t>(head_)) {
    for (auto it = first; it != last; ++it) it->second = nullptr;
    head_ = static_cast<size_t>(last - entries_.begin());
    if (empty()) clear();
    return;
  }
  entries_.erase(first, last);
  // The entries after the gap moved down, so their slots are stale; their order still holds.
  Rehash(slots_.size());
}

}  // namespace kov::schema
