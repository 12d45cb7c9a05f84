#include "schema/records/row_block.h"
#include "schema/records/scratch_bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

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

// The narrowed block a shaped view stands for, written to out (its size).
void Unshape(TBlockView bytes, uint8_t* out) {
  const TBlockShape& shape = TBlockShapes::Of(bytes.Shape());
  std::memcpy(out, shape.Table, shape.TableBytes);
  std::memcpy(out + shape.TableBytes, bytes.data(), shape.ColumnBytes());
}

// A view's block as bytes that begin with their own offset table: the view
// itself, or a shaped view's narrowed block written into kept.
TBlockView Unshaped(TBlockView bytes, std::vector<uint8_t>& kept) {
  if (bytes.Shape() == 0) return bytes;
  kept.resize(bytes.size());
  Unshape(bytes, kept.data());
  return {kept.data(), kept.size(), 2};
}

}  // namespace

static_assert(std::endian::native == std::endian::little,
              "a room header shares its word with a heap address");

TRowBlock::TRowBlock(TBlockView bytes) { *this = bytes; }

TRowBlock::TRowBlock(TRowBlock&& other) {
  if (!other.HasRoom()) {
    word_ = std::exchange(other.word_, 0);
  } else if (const uintptr_t heap = other.HeapWord()) {
    other.SetRoomHeader(false, false);
    Adopt(heap);
  } else {
    *this = std::move(other);
  }
}

TRowBlock::~TRowBlock() {
  // A block in its owner's room (most rows' blocks) has nothing to give back.
  if (uint8_t* heap = Heap()) ::operator delete(heap);
}

TRowBlock& TRowBlock::operator=(TRowBlock&& other) {
  if (this == &other) return *this;
  const uintptr_t heap = other.HeapWord();
  if (heap && !FitsRoom(other.size(), other.Narrowed()) &&
      !(other.Narrowed() && ShapeForRoom(other.Bytes(), other.size()))) {
    if (other.HasRoom())
      other.SetRoomHeader(false, false);
    else
      other.word_ = 0;
    Adopt(heap);
    return *this;
  }
  PutView(other);
  other.clear();
  return *this;
}

void TRowBlock::swap(TRowBlock& other) {
  if (this == &other) return;
  TRowBlock held(std::move(other));
  other = std::move(*this);
  *this = std::move(held);
}

void TRowBlock::UseRoomAfter(size_t room) {
  // No block and no room yet: nothing held at all.
  if (word_ != 0) throw ERecordBlockError("Room is given to an empty row block");
  if (room < 8 || room > kMostRoom) return;
  static_assert(((kMostRoom + kRoomInWord) << kCapacityShift) <= 0xFFFF);
  const auto header = static_cast<uint16_t>(kRoomBit | ((room + kRoomInWord) << kCapacityShift));
  std::memcpy(Word(), &header, sizeof header);
  SetRoomHeader(false, false);
}

void TRowBlock::SetRoomHeader(bool outOfRoom, bool narrowed, size_t size, bool shaped) {
  auto header = static_cast<uint16_t>(kRoomBit | (Header() & ~((1u << kCapacityShift) - 1)));
  if (outOfRoom) header |= kOutOfRoomBit;
  if (narrowed) header |= kRoomNarrowedBit;
  if (shaped) header |= kRoomShapedBit;
  std::memcpy(Word(), &header, sizeof header);
  if (!outOfRoom && !narrowed) {
    const auto held = static_cast<uint16_t>(size);
    std::memcpy(Room(), &held, kSizeBytes);
  }
}

uintptr_t TRowBlock::HeapWord() const {
  if (!HasRoom()) return static_cast<uintptr_t>(word_);
  if (!(Header() & kOutOfRoomBit)) return 0;
  uintptr_t heap;
  std::memcpy(&heap, Room(), sizeof heap);
  return heap;
}

uint8_t* TRowBlock::Bytes() const {
  if (HeldShaped()) return Room() + kShapeBytes;
  if (HeldInRoom()) return (Header() & kRoomNarrowedBit) ? Room() : Room() + kSizeBytes;
  return HeapBytes(HeapWord());
}

uint16_t TRowBlock::Shape() const {
  if (!HeldShaped()) return 0;
  uint16_t shape;
  std::memcpy(&shape, Room(), sizeof shape);
  return shape;
}

uint16_t TRowBlock::InternShape() const {
  if (const uint16_t shape = Shape()) return shape;
  if (empty() || !Narrowed()) return 0;
  // A block whose column bytes no room can hold is never held shaped: its
  // table would only take one of the process's shapes.
  const uint8_t* bytes = Bytes();
  const size_t size = this->size();
  if (kShapeBytes + size - std::min<size_t>(Narrow16(bytes, 1), size) > kMostRoom + kRoomInWord)
    return 0;
  return TBlockShapes::Intern(bytes, size);
}

size_t TRowBlock::RoomBytes() const {
  if (const uint16_t shape = Shape()) return ShapedRoomBytes(shape);
  return RoomBytes(size(), Narrowed());
}

uint32_t TRowBlock::NarrowedTableHash() const {
  if (empty() || !Narrowed() || Shape() != 0) return 0;
  const uint8_t* bytes = Bytes();
  const size_t table = std::min<size_t>(Narrow16(bytes, 1), size());
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < table; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash | 1;
}

bool TRowBlock::HasShape(uint16_t shape) const {
  if (shape == 0) return false;
  if (const uint16_t held = Shape()) return held == shape;
  return !empty() && Narrowed() && TBlockShapes::Matches(shape, Bytes(), size());
}

size_t TRowBlock::RoomBytes(uint16_t shape) const {
  return HasShape(shape) ? ShapedRoomBytes(shape) : RoomBytes();
}

size_t TRowBlock::size() const {
  if (const uint16_t shape = Shape()) return TBlockShapes::Of(shape).Length;
  if (HeldInRoom()) {
    // A narrowed block's length entry or the size before other bytes: the
    // room's first 2 bytes either way.
    uint16_t held;
    std::memcpy(&held, Room(), sizeof held);
    return held;
  }
  const uintptr_t heap = HeapWord();
  if (!heap) return 0;
  // A narrowed block's length entry, or the length before the bytes.
  if (heap & kHeapNarrowedBit) {
    uint16_t held;
    std::memcpy(&held, HeapBytes(heap), sizeof held);
    return held;
  }
  uint32_t stored;
  std::memcpy(&stored, Heap(), kLengthBytes);
  return stored;
}

TBlockView TRowBlock::View() const {
  if (const uint16_t shape = Shape()) return TBlockView::Shaped(Room() + kShapeBytes, shape);
  if (HeldInRoom()) {
    uint16_t held;
    std::memcpy(&held, Room(), sizeof held);
    if (held == 0) return {};
    if (Header() & kRoomNarrowedBit) return {Room(), held, 2};
    return {Room() + kSizeBytes, held, 0};
  }
  const uintptr_t heap = HeapWord();
  if (!heap) return {};
  const uint8_t* bytes = HeapBytes(heap);
  if (heap & kHeapNarrowedBit) {
    uint16_t held;
    std::memcpy(&held, bytes, sizeof held);
    return {bytes, held, 2};
  }
  uint32_t stored;
  std::memcpy(&stored, Heap(), kLengthBytes);
  return {bytes, stored, 0};
}

bool TRowBlock::Narrowed() const {
  if (HeldInRoom()) return (Header() & kRoomNarrowedBit) != 0;
  return (HeapWord() & kHeapNarrowedBit) != 0;
}

uintptr_t TRowBlock::Allocate(size_t size, bool narrowed) {
  if (size >= 0x80000000u) throw ERecordBlockError("A record data block cannot be that large");
  // The general heap's operator new, as every other allocation of the
  // process, so that what counts the heap counts the rows' blocks too.
  if (narrowed) {
    const auto heap = reinterpret_cast<uintptr_t>(::operator new(size));
    return heap | kHeapNarrowedBit;
  }
  auto* bytes = static_cast<uint8_t*>(::operator new(kLengthBytes + size));
  const auto stored = static_cast<uint32_t>(size);
  std::memcpy(bytes, &stored, kLengthBytes);
  return reinterpret_cast<uintptr_t>(bytes);
}

void TRowBlock::Adopt(uintptr_t heap) {
  uint8_t* old = Heap();
  if (HasRoom()) {
    SetRoomHeader(true, false);
    std::memcpy(Room(), &heap, sizeof heap);
  } else {
    word_ = heap;
  }
  ::operator delete(old);
}

void TRowBlock::PutView(TBlockView bytes) {
  if (bytes.Shape() == 0) {
    Put(bytes.data(), bytes.size(), bytes.Narrowed());
  } else if (FitsShaped(bytes.Shape())) {
    PutShaped(bytes.Shape(), bytes.data());
  } else {
    std::vector<uint8_t> kept;
    const TBlockView narrowed = Unshaped(bytes, kept);
    Put(narrowed.data(), narrowed.size(), true);
  }
}

void TRowBlock::PutShaped(uint16_t shape, const uint8_t* columns) {
  uint8_t* old = Heap();
  std::memmove(Room() + kShapeBytes, columns, TBlockShapes::Of(shape).ColumnBytes());
  std::memcpy(Room(), &shape, kShapeBytes);
  SetRoomHeader(false, true, 0, true);
  if (old) ::operator delete(old);
}

uint16_t TRowBlock::ShapeForRoom(const uint8_t* bytes, size_t size) const {
  if (!HasRoom() || FitsRoom(size, true)) return 0;
  // A shape of these bytes' table holds their column bytes; when those do
  // not fit the room, none does, and the store (behind its lock) is not
  // asked. A growing row past its room meets this on every write.
  if (size < 4 || kShapeBytes + size - std::min<size_t>(Narrow16(bytes, 1), size) > Capacity())
    return 0;
  const uint16_t shape = TBlockShapes::Find(bytes, size);
  return shape != 0 && FitsShaped(shape) ? shape : 0;
}

void TRowBlock::Put(const uint8_t* bytes, size_t size, bool narrowed, bool findShape) {
  if (size == 0) {
    uint8_t* old = Heap();
    if (HasRoom())
      SetRoomHeader(false, false);
    else
      word_ = 0;
    ::operator delete(old);
    return;
  }
  if (FitsRoom(size, narrowed)) {
    uint8_t* old = Heap();
    // The bytes may be the room's own; the size goes before them after the
    // move. A narrowed block's own length entry gives its size.
    std::memmove(narrowed ? Room() : Room() + kSizeBytes, bytes, size);
    SetRoomHeader(false, narrowed, size);
    ::operator delete(old);
    return;
  }
  if (narrowed && findShape) {
    if (const uint16_t shape = ShapeForRoom(bytes, size)) {
      PutShaped(shape, bytes + TBlockShapes::Of(shape).TableBytes);
      return;
    }
  }
  const uintptr_t heap = Allocate(size, narrowed);
  std::memcpy(HeapBytes(heap), bytes, size);
  Adopt(heap);
}

TRowBlock& TRowBlock::operator=(TBlockView bytes) {
  if (!bytes.Narrowed()) {
    Assign(bytes, OffsetWidth());
    return *this;
  }
  PutView(bytes);
  return *this;
}

void TRowBlock::Assign(TBlockView bytes, int width, uint16_t shape) {
  if (bytes.Narrowed()) {
    *this = bytes;
    return;
  }
  const size_t saves = width == 4 ? NarrowingSaves(bytes.data(), bytes.size()) : 0;
  if (saves == 0) {
    Put(bytes.data(), bytes.size(), false);
    return;
  }
  // Narrowed apart from the bytes, which may be the block's own.
  const size_t size = bytes.size() - saves;
  TScratchBytes scratch(size);
  uint8_t* out = scratch.data();
  const size_t entries = saves / 2;
  for (size_t i = 0; i < entries; ++i) {
    const auto v = static_cast<uint16_t>(Wide(bytes.data(), i) - saves);
    std::memcpy(out + 2 * i, &v, 2);
  }
  std::memcpy(out + saves, bytes.data() + 2 * saves, size - saves);
  if (FitsShaped(shape) && TBlockShapes::Matches(shape, out, size)) {
    PutShaped(shape, out + saves);
    return;
  }
  // A table's row was given its table's shape: no other is looked up.
  Put(out, size, true, shape == 0);
}

bool TRowBlock::TakeShapeIntoRoom() {
  if (!Spilled() || !Narrowed()) return false;
  const uint8_t* bytes = Bytes();
  const size_t size = this->size();
  if (kShapeBytes + size - std::min<size_t>(Narrow16(bytes, 1), size) > Capacity()) return false;
  const uint16_t shape = TBlockShapes::Intern(bytes, size, kMostBlockShapes / 2);
  if (shape == 0) return false;
  PutShaped(shape, bytes + TBlockShapes::Of(shape).TableBytes);
  return true;
}

bool TRowBlock::AssignShaped(const uint8_t* bytes, size_t size, uint16_t shape) {
  if (shape == 0 || !HasRoom()) return false;
  const TBlockShape& held = TBlockShapes::Of(shape);
  // The shape's table was interned from a sound block, so bytes whose
  // entries are its entries widened (each larger by the bytes the narrower
  // table saves) are sound too.
  const size_t saves = held.TableBytes;
  if (size != held.Length + saves || kShapeBytes + held.ColumnBytes() > Capacity()) return false;
  // The wire table compared whole with the shape's own wire form.
  if (std::memcmp(bytes, held.WideTable, 2 * saves) != 0) return false;
  PutShaped(shape, bytes + 2 * saves);
  return true;
}

TRecordBlock TRowBlock::ToBlock() const {
  std::vector<uint8_t> kept;
  const TBlockView view = Unshaped(View(), kept);
  const uint8_t* bytes = view.data();
  const size_t size = view.size();
  if (!view.Narrowed()) return TRecordBlock(bytes, bytes + size);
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
  Put(wide.data(), wide.size(), false);
}

void TRowBlock::Narrow() {
  if (empty() || Narrowed()) return;
  Assign(TBlockView(data(), size()), 4);
}

void TRowBlock::Resettle() {
  if (HeldShaped()) {
    if (!FitsRoom(size(), true)) return;
    std::vector<uint8_t> kept;
    const TBlockView narrowed = Unshaped(View(), kept);
    Put(narrowed.data(), narrowed.size(), true);
    return;
  }
  if (!Spilled() || !Narrowed()) return;
  const uint8_t* bytes = Bytes();
  const size_t size = this->size();
  if (FitsRoom(size, true) || ShapeForRoom(bytes, size) != 0) Put(bytes, size, true);
}

void TRowBlock::resize(size_t size) {
  Widen();
  const size_t before = this->size();
  if (size == before) return;
  if (size == 0) {
    clear();
    return;
  }
  const size_t kept = std::min(before, size);
  if (FitsRoom(size, false)) {
    // Widened above, so a block in the room is already after its size.
    uint8_t* old = Heap();
    uint8_t* to = Room() + kSizeBytes;
    if (old) std::memmove(to, old + kLengthBytes, kept);  // over the address, read already
    if (size > before) std::memset(to + before, 0, size - before);
    SetRoomHeader(false, false, size);
    ::operator delete(old);
    return;
  }
  const uintptr_t heap = Allocate(size, false);
  uint8_t* bytes = HeapBytes(heap);
  if (kept > 0) std::memcpy(bytes, Bytes(), kept);
  if (size > before) std::memset(bytes + before, 0, size - before);
  Adopt(heap);
}

bool TRowBlock::Same(TBlockView a, TBlockView b) {
  if (a.Narrowed() != b.Narrowed()) {
    // A narrowed row's block against wire bytes: compared as the wire has it.
    const TRecordBlock wide = TRowBlock(a.Narrowed() ? a : b).ToBlock();
    return Same(wide, a.Narrowed() ? b : a);
  }
  if (a.Shape() != 0 || b.Shape() != 0) {
    if (a.Shape() == b.Shape()) return std::memcmp(a.data(), b.data(), a.HeldSize()) == 0;
    std::vector<uint8_t> keptA, keptB;
    return Same(Unshaped(a, keptA), Unshaped(b, keptB));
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
