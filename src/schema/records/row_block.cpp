#include "schema/records/row_block.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace kov::schema {

TRowBlock::TRowBlock(TBlockView bytes) { *this = bytes; }

TRowBlock::~TRowBlock() { ::operator delete(p_); }

size_t TRowBlock::size() const {
  if (!p_) return 0;
  uint32_t length;
  std::memcpy(&length, p_, kLengthBytes);
  return length;
}

TRowBlock& TRowBlock::operator=(TBlockView bytes) {
  TRowBlock copy;
  copy.resize(bytes.size());
  if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
  copy.swap(*this);
  return *this;
}

void TRowBlock::resize(size_t size) {
  const size_t before = this->size();
  if (size == before) return;
  if (size == 0) {
    ::operator delete(std::exchange(p_, nullptr));
    return;
  }
  if (size > UINT32_MAX) throw ERecordBlockError("A record data block cannot be that large");
  // The general heap's operator new, as every other allocation of the
  // process, so that what counts the heap counts the rows' blocks too.
  auto* bytes = static_cast<uint8_t*>(::operator new(kLengthBytes + size));
  const auto length = static_cast<uint32_t>(size);
  std::memcpy(bytes, &length, kLengthBytes);
  if (before > 0) std::memcpy(bytes + kLengthBytes, p_ + kLengthBytes, std::min(before, size));
  if (size > before) std::memset(bytes + kLengthBytes + before, 0, size - before);
  ::operator delete(std::exchange(p_, bytes));
}

bool TRowBlock::Same(TBlockView a, TBlockView b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace kov::schema
