#pragma once

// The table rows of a query row, one per table of the query (an entry may be
// empty). Most queries read one or two tables: those rows are kept inside
// the list itself, so that making and freeing a query row costs no
// allocation of its own for them; a third row moves them all to the heap.
// Used as a vector: push_back, reserve, size, operator[], at, iteration.
//
// Thread safety: as the query row that holds it (data_record.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "schema/records/table_record.h"

namespace kov::schema {

class TTableRecordList {
 public:
  using value_type = TRecordRef<TTableRecord>;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  TTableRecordList() = default;
  TTableRecordList(const TTableRecordList&) = delete;
  TTableRecordList& operator=(const TTableRecordList&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Room for n rows without another allocation.
  void reserve(size_t n) {
    if (onHeap_ || n > kInline) ReserveOnHeap(n);
  }
  // Inline while the rows fit in the list itself (every query row is built
  // through here).
  void push_back(value_type row) {
    if (onHeap_ || size_ == kInline) return PushBackOnHeap(std::move(row));
    inline_[size_++] = std::move(row);
  }
  void clear();

  value_type& operator[](size_t i) { return data()[i]; }
  const value_type& operator[](size_t i) const { return data()[i]; }
  // Raises std::out_of_range for an index outside the list.
  value_type& at(size_t i);
  const value_type& at(size_t i) const;

  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }

 private:
  static constexpr size_t kInline = 2;
  value_type* data() { return onHeap_ ? heap_.data() : inline_; }
  const value_type* data() const { return onHeap_ ? heap_.data() : inline_; }
  // Moves the rows to the heap with room for n.
  void MoveToHeap(size_t n);
  void ReserveOnHeap(size_t n);
  void PushBackOnHeap(value_type row);

  value_type inline_[kInline];
  // Holds the rows once onHeap_; its size is the list's.
  std::vector<value_type> heap_;
  uint32_t size_ = 0;
  bool onHeap_ = false;
};

}  // namespace kov::schema
