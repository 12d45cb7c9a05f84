#pragma once

// The table rows of a query row, one per table of the query (an entry may be
// empty). Most queries read one or two tables: those rows are kept inside
// the list itself, so that making and freeing a query row costs no
// allocation of its own for them; a third row moves them all to one heap
// array, whose address takes the inline rows' place.
// Used as a vector: push_back, reserve, size, operator[], at, iteration.
//
// Thread safety: as the query row that holds it (data_record.h).

#include <cstddef>
#include <cstdint>

#include "schema/records/table_record.h"

namespace kov::schema {

class TTableRecordList {
 public:
  using value_type = TRecordRef<TTableRecord>;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  TTableRecordList() : inline_{} {}
  ~TTableRecordList() { Release(); }
  TTableRecordList(const TTableRecordList&) = delete;
  TTableRecordList& operator=(const TTableRecordList&) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Room for n rows without another allocation.
  void reserve(size_t n) {
    if (n > Capacity()) Grow(n);
  }
  // Inline while the rows fit in the list itself (every query row is built
  // through here).
  void push_back(value_type row) {
    if (size_ == Capacity()) Grow(2 * Capacity());
    data()[size_++] = std::move(row);
  }
  // Gives every row back; the list is inline again.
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
  size_t Capacity() const { return capacity_ ? capacity_ : kInline; }
  value_type* data() { return capacity_ ? heap_ : inline_; }
  const value_type* data() const { return capacity_ ? heap_ : inline_; }
  // Moves the rows to a heap array of n entries (more than they fill).
  void Grow(size_t n);
  // Ends the storage in use, giving its rows back.
  void Release() noexcept;

  // The rows sit inline until a third arrives; the heap array's address
  // then takes their place, so a query row, made once per result row,
  // carries no room for both (the list is 24 bytes).
  union {
    value_type inline_[kInline];
    value_type* heap_;  // capacity_ entries, each a row or empty
  };
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;  // 0: inline
};

static_assert(sizeof(TTableRecordList) <= 24 || sizeof(void*) != 8);

}  // namespace kov::schema
