/*
 * Keeps a query row's references in two inline slots or a heap array sharing the same bytes, with
 * capacity_ telling which.
 */
#include "schema/records/table_record_list.h"

#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace kov::schema {

void TTableRecordList::Grow(size_t n) {
  auto* fresh = new value_type[n];
  value_type* old = data();
  for (size_t i = 0; i < size_; ++i) fresh[i] = std::move(old[i]);
  // Runs after the moves and before heap_ is written, because that pointer overlays the inline
  // slots being destroyed.
  Release();
  heap_ = fresh;
  capacity_ = static_cast<uint32_t>(n);
}

void TTableRecordList::Release() noexcept {
  if (capacity_) {
    delete[] heap_;
  } else {
    std::destroy(std::begin(inline_), std::end(inline_));
  }
}

void TTableRecordList::clear() {
  Release();
  // Constructed, not assigned: the bytes hold destroyed references or a freed array's address.
  for (value_type& slot : inline_) new (&slot) value_type();
  size_ = 0;
  capacity_ = 0;
}

TTableRecordList::value_type& TTableRecordList::at(size_t i) {
  // Checked against size_, so spare slots are refused too.
  if (i >= size_) {
    throw std::out_of_range("Table row " + std::to_string(i) + " of a query row with " +
                            std::to_string(size_));
  }
  return data()[i];
}

const TTableRecordList::value_type& TTableRecordList::at(size_t i) const {
  return const_cast<TTableRecordList&>(*this).at(i);
}

}  // namespace kov::schema
