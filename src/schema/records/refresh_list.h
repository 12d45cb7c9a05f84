#pragma once

// The rows a fetch found missing or stale, by ID, each holding a reference
// for the batch; the driver fills them in one call, in ascending ID order.
// A fetch adds IDs one at a time in the order the rows come and looks each
// one up first (a row read twice is refreshed once): the entries are kept in
// that order with an open-addressed index of their IDs, and sorted once,
// when the list is first walked. Used as a map of ID to row: find, count,
// emplace, iteration in ID order, erase of a leading range.
//
// Thread safety: none; a list belongs to the fetch that fills it.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "schema/records/table_record.h"

namespace kov::schema {

class TRefreshList {
 public:
  using value_type = std::pair<int32_t, TRecordRef<TTableRecord>>;
  using iterator = std::vector<value_type>::iterator;

  size_t size() const { return entries_.size() - head_; }
  bool empty() const { return size() == 0; }
  void clear();
  // Room for more entries, so that adding them does not re-index.
  void reserve(size_t more);

  // The entry of ID, or end(). Walking the list may move entries: an
  // iterator found before a walk is not one after it.
  iterator find(int32_t ID) {
    size_t slot;
    return find(ID, slot);
  }
  // As find; where ID is missing, slot names where AddMissing would put it
  // while the list is not changed meanwhile (kNoSlot: not looked up).
  iterator find(int32_t ID, size_t& slot);
  static constexpr size_t kNoSlot = SIZE_MAX;
  size_t count(int32_t ID) { return find(ID) == entries_.end() ? 0 : 1; }
  // Adds ID's row unless ID is there already; the entry and whether it is new.
  std::pair<iterator, bool> emplace(int32_t ID, TRecordRef<TTableRecord> row);
  // Adds ID's row where the caller has just found ID missing (find):
  // emplace without its second look-up.
  // slot: what find gave for ID, saving its second look-up.
  void AddMissing(int32_t ID, TRecordRef<TTableRecord> row, size_t slot = kNoSlot);

  // The entries in ascending ID order.
  iterator begin();
  iterator end() { return entries_.end(); }
  // Drops the entries from first up to last (iterators of one walk). The
  // driver drops each batch from the front once it is filled: that costs
  // no move of the entries after it.
  void erase(iterator first, iterator last);

 private:
  // The slot holding ID, or the empty slot where it would go. Slot values
  // are an entry's index plus one; zero is an empty slot.
  size_t SlotOf(int32_t ID) const;
  // Drops the entries before head_ and indexes the rest in `slots` slots.
  void Rehash(size_t slots);

  // Entries before head_ were erased from the front: their rows are given
  // back and their IDs stay for the index's probes until the next rehash.
  std::vector<value_type> entries_;
  size_t head_ = 0;
  std::vector<uint32_t> slots_;  // a power of two long, at most half full
  bool sorted_ = true;
};

}  // namespace kov::schema
