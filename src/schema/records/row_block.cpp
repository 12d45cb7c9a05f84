#include "schema/records/row_block.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace kov::schema {

namespace {

uint32_t Wide(const uint8_t* bytes, size_t index) {
  uint32_t v;
  std::memcpy(&v, bytes + 4 * index, 4);
  return v;
}

uint16_t Narrow16(const uint8_t* bytes, size_t index) {
  uint16_t v;
  std::memcpy(&v, bytes + 2 * index, 2);
  return v;
}

// The bytes the 2-byte table saves, when the bytes are a sound block of
// 4-byte entries (as CheckRecordBlock has it) whose narrowed form keeps its
// offsets within 16 bits; 0 otherwise.
size_t NarrowingSaves(const uint8_t* bytes, size_t size) {
  if (size < 8 || Wide(bytes, 0) != size) return 0;
  const uint32_t table = Wide(bytes, 1);
  if (table % 4 != 0 || table < 8 || table > size) return 0;
  const size_t saves = table / 2;
  if (size - saves > 0xFFFF) return 0;
  const size_t last = table / 4 - 1;
  uint32_t previous = table;
  for (size_t i = 2; i <= last; ++i) {
    const uint32_t v = Wide(bytes, i);
    if (v < previous || v > size) return 0;
    previous = v;
  }
  return previous == size ? saves : 0;
}

}  // namespace

TRowBlock::TRowBlock(TBlockView bytes) { *this = bytes; }

TRowBlock::~TRowBlock() { ::operator delete(p_); }

uint32_t TRowBlock::Stored() const {
  if (!p_) return 0;
  uint32_t stored;
  std::memcpy(&stored, p_, kLengthBytes);
  return stored;
}

size_t TRowBlock::size() const { return Stored() & ~kNarrowedBit; }

bool TRowBlock::Narrowed() const { return (Stored() & kNarrowedBit) != 0; }

uint8_t* TRowBlock::Allocate(size_t size, bool narrowed) {
  if (size >= kNarrowedBit) throw ERecordBlockError("A record data block cannot be that large");
  // The general heap's operator new, as every other allocation of the
  // process, so that what counts the heap counts the rows' blocks too.
  auto* bytes = static_cast<uint8_t*>(::operator new(kLengthBytes + size));
  const uint32_t stored = static_cast<uint32_t>(size) | (narrowed ? kNarrowedBit : 0);
  std::memcpy(bytes, &stored, kLengthBytes);
  return bytes;
}

TRowBlock& TRowBlock::operator=(TBlockView bytes) {
  if (!bytes.Narrowed()) {
    Assign(bytes, OffsetWidth());
    return *this;
  }
  TRowBlock copy;
  copy.p_ = Allocate(bytes.size(), true);
  std::memcpy(copy.data(), bytes.data(), bytes.size());
  copy.swap(*this);
  return *this;
}

void TRowBlock::Assign(TBlockView bytes, int width) {
  if (bytes.Narrowed()) {
    *this = bytes;
    return;
  }
  TRowBlock copy;
  const size_t saves = width == 4 ? NarrowingSaves(bytes.data(), bytes.size()) : 0;
  if (saves > 0) {
    const size_t size = bytes.size() - saves;
    copy.p_ = Allocate(size, true);
    uint8_t* out = copy.data();
    const size_t entries = saves / 2;
    for (size_t i = 0; i < entries; ++i) {
      const auto v = static_cast<uint16_t>(Wide(bytes.data(), i) - saves);
      std::memcpy(out + 2 * i, &v, 2);
    }
    std::memcpy(out + saves, bytes.data() + 2 * saves, size - saves);
  } else if (!bytes.empty()) {
    copy.p_ = Allocate(bytes.size(), false);
    std::memcpy(copy.data(), bytes.data(), bytes.size());
  }
  copy.swap(*this);
}

TRecordBlock TRowBlock::ToBlock() const {
  const uint8_t* bytes = data();
  const size_t size = this->size();
  if (!Narrowed()) return TRecordBlock(bytes, bytes + size);
  const size_t entries = Narrow16(bytes, 1) / 2;
  const size_t adds = 2 * entries;
  TRecordBlock wide(size + adds);
  for (size_t i = 0; i < entries; ++i) {
    const auto v = static_cast<uint32_t>(Narrow16(bytes, i) + adds);
    std::memcpy(wide.data() + 4 * i, &v, 4);
  }
  std::memcpy(wide.data() + 2 * adds, bytes + adds, size - adds);
  return wide;
}

void TRowBlock::Widen() {
  if (!Narrowed()) return;
  const TRecordBlock wide = ToBlock();
  TRowBlock copy;
  copy.p_ = Allocate(wide.size(), false);
  std::memcpy(copy.data(), wide.data(), wide.size());
  copy.swap(*this);
}

void TRowBlock::Narrow() {
  if (!p_ || Narrowed()) return;
  Assign(TBlockView(data(), size()), 4);
}

void TRowBlock::resize(size_t size) {
  Widen();
  const size_t before = this->size();
  if (size == before) return;
  if (size == 0) {
    ::operator delete(std::exchange(p_, nullptr));
    return;
  }
  uint8_t* bytes = Allocate(size, false);
  if (before > 0) std::memcpy(bytes + kLengthBytes, p_ + kLengthBytes, std::min(before, size));
  if (size > before) std::memset(bytes + kLengthBytes + before, 0, size - before);
  ::operator delete(std::exchange(p_, bytes));
}

bool TRowBlock::Same(TBlockView a, TBlockView b) {
  if (a.Narrowed() != b.Narrowed()) {
    // A narrowed row's block against wire bytes: compared as the wire has it.
    const TRecordBlock wide = TRowBlock(a.Narrowed() ? a : b).ToBlock();
    return Same(wide, a.Narrowed() ? b : a);
  }
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

void StreamTableData(const TRowBlock& block, core::TStream& stream) {
  if (!block.Narrowed()) {
    StreamTableData(TBlockView(block.data(), block.size()), stream);
    return;
  }
  const TRecordBlock wide = block.ToBlock();
  StreamTableData(wide, stream);
}

}  // namespace kov::schema
