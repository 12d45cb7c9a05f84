#include "schema/records/row_block.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kov::schema {

TRowBlock::TRowBlock(TBlockView bytes) { *this = bytes; }

TRowBlock::~TRowBlock() { std::free(p_); }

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
  if (size == 0) {
    std::free(std::exchange(p_, nullptr));
    return;
  }
  // A block's length is at most 31 bits (record_block.h's widest offset).
  if (size > UINT32_MAX) throw ERecordBlockError("A record data block cannot be that large");
  const size_t before = this->size();
  auto* grown = static_cast<uint8_t*>(std::realloc(p_, kLengthBytes + size));
  if (!grown) throw std::bad_alloc();
  p_ = grown;
  if (size > before) std::memset(p_ + kLengthBytes + before, 0, size - before);
  const auto length = static_cast<uint32_t>(size);
  std::memcpy(p_, &length, kLengthBytes);
}

bool TRowBlock::Same(TBlockView a, TBlockView b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace kov::schema
