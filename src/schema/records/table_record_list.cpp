#include "schema/records/table_record_list.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace kov::schema {

void TTableRecordList::MoveToHeap(size_t n) {
  heap_.reserve(n);
  for (size_t i = 0; i < size_; ++i) heap_.push_back(std::move(inline_[i]));
  onHeap_ = true;
}

void TTableRecordList::ReserveOnHeap(size_t n) {
  if (onHeap_) {
    heap_.reserve(n);
  } else {
    MoveToHeap(n);
  }
}

void TTableRecordList::PushBackOnHeap(value_type row) {
  if (!onHeap_) MoveToHeap(2 * kInline);
  heap_.push_back(std::move(row));
  ++size_;
}

void TTableRecordList::clear() {
  for (size_t i = 0; i < kInline; ++i) inline_[i].Reset();
  heap_.clear();
  size_ = 0;
  onHeap_ = false;
}

TTableRecordList::value_type& TTableRecordList::at(size_t i) {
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
