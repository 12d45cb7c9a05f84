#pragma once

// A table row's block (layout in record_block.h) behind one pointer: the
// allocation holds the block's length (32 bits) and then its bytes, so the
// row gives the block 8 bytes rather than a vector's 24, and the block keeps
// no spare room. The wire, the cache files and the builders keep
// TRecordBlock; a row copies or reads its block into this form.
//
// A sound block of 4-byte offsets whose offsets all fit 16 bits is held
// with 2-byte entries, each its 4-byte entry less the bytes the narrower
// table saves (for seven columns 18 of the block's 68 bytes): the column
// bytes are the same, the view names the narrower entries, and the block
// is widened again wherever it leaves the row (ToBlock, the stream form,
// a comparison with a wire block). A column write (WriteFieldData below)
// is made on the narrowed bytes, and widens the block only when its result
// would not narrow. Any other bytes are held as they are.
//
// A table row keeps its block in room allocated after the row itself
// (UseRoomAfter) when the block fits it, so a cached row and its block are
// one allocation; a block that outgrows the room moves to the heap and the
// room keeps its address. A narrowed block there keeps no size of its own:
// its length entry is its size, so a row's 2-byte room header and the
// block share the row's last word. A block read for a table row whose
// narrowed offset table is the one its table's rows usually have (the
// table's shape, block_shape.h) is held in the room without it: the
// shape's number, then the column bytes. Its view reads the offsets from
// the shape; everything else (a copy out of the row, the stream form, a
// write) sees the narrowed block it stands for.
//
// Thread safety: as a TRecordBlock; the record layer decides who may touch
// a row's block.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "schema/records/record_block.h"

namespace kov::schema {

class TRowBlock {
 public:
  TRowBlock() noexcept = default;
  // The bytes copied; no bytes: no block.
  explicit TRowBlock(TBlockView bytes);
  TRowBlock(const TRowBlock& other) : TRowBlock(TBlockView(other)) {}
  // A block held in its owner's room leaves its bytes there (copied out)
  // and keeps the room; one held on the heap hands its allocation over.
  TRowBlock(TRowBlock&& other);
  ~TRowBlock();
  TRowBlock& operator=(const TRowBlock& other) { return *this = TBlockView(other); }
  TRowBlock& operator=(TRowBlock&& other);
  // The bytes copied (they may be this block's own); no bytes: no block.
  // A row's view is copied as it is; other bytes are a block read with the
  // process-wide offset width.
  TRowBlock& operator=(TBlockView bytes);
  // The bytes of a block read with width copied, narrowed where they can be;
  // held shaped (block_shape.h) when their narrowed offset table is shape's
  // and the column bytes and the shape's number fit the room.
  void Assign(TBlockView bytes, int width, uint16_t shape = 0);
  // The wire bytes of a block of 4-byte entries held shaped by shape, as
  // Assign(bytes, 4, shape) holds them, in one pass over the offset table
  // and one copy of the columns, when the narrowed table is the shape's and
  // its columns fit the room. False, leaving the block as it was, for any
  // other bytes (unsound ones among them): Assign decides on those.
  bool AssignShaped(const uint8_t* bytes, size_t size, uint16_t shape);

  // Gives the block the room that follows it in its owner's allocation:
  // from then on bytes that fit the block's last 6 bytes and the room are
  // held there, with no allocation of their own. Only for an empty block
  // that ends its owner's object; less than 8 bytes of room (or more than
  // kMostRoom) are not used.
  void UseRoomAfter(size_t room);
  static constexpr size_t kMostRoom = 4088;

  // Empty stands for no block at all (a row without data).
  bool empty() const { return size() == 0; }
  // The bytes held, narrowed or not; a shaped block's narrowed length.
  size_t size() const;
  // The bytes held (a shaped block's column bytes).
  const uint8_t* data() const { return empty() ? nullptr : Bytes(); }
  uint8_t* data() { return empty() ? nullptr : Bytes(); }
  // Whether the block is held with 2-byte entries in place of 4-byte ones
  // (a shaped block's are its shape's).
  bool Narrowed() const;
  // The number of the shape a block held without its own offset table
  // names; 0 for any other block.
  uint16_t Shape() const;
  // The column bytes of a block held shaped, with its shape's number; null
  // for any other block. Inline, for reads that locate a column through the
  // shape row after row.
  const uint8_t* ShapedColumns(uint16_t& shape) const {
    if (!HeldShaped()) return nullptr;
    std::memcpy(&shape, Room(), sizeof shape);
    return Room() + kShapeBytes;
  }
  // The first four bytes of the block's word: a block held shaped keeps its
  // room header (room, markers, capacity) and its shape's number there, so
  // while they read the same the block is held shaped by the same shape at
  // the same place. Reads that locate a column row after row keep the form
  // they worked the column's place out for and compare it alone.
  uint32_t HeldForm() const {
    uint32_t form;
    std::memcpy(&form, Word(), sizeof form);
    return form;
  }
  // The column bytes of a block whose HeldForm is form, a form read from a
  // block held shaped; null for a block held in any other form.
  const uint8_t* ColumnsOfForm(uint32_t form) const {
    return HeldForm() == form ? Room() + kShapeBytes : nullptr;
  }
  // The number of this block's narrowed offset table, interned when it has
  // none yet; 0 for a block of 4-byte entries, one whose column bytes no
  // room could hold, or one Intern refuses.
  uint16_t InternShape() const;
  // Whether the block is held shaped by shape, or is narrowed with shape's
  // offset table; false for shape 0.
  bool HasShape(uint16_t shape) const;
  // A hash of a narrowed block's offset table (not 0); 0 for a block held
  // shaped or of 4-byte entries.
  uint32_t NarrowedTableHash() const;
  // Whether the bytes are held in the owner's room.
  bool InRoom() const { return HeldInRoom() && !empty(); }
  // Whether the block has room but its bytes did not fit and are held on
  // the heap.
  bool Spilled() const { return HasRoom() && (Header() & kOutOfRoomBit) != 0; }
  // A narrowed block held on the heap moved into the room (its heap
  // allocation given back), held shaped by its own offset table's shape,
  // when its column bytes fit the room; false, leaving it as it was,
  // otherwise. A table not yet interned is interned only while the process
  // holds fewer than half of kMostBlockShapes, so that such blocks never
  // take the shapes tables take for their rows.
  bool TakeShapeIntoRoom();
  // The bytes of the owner's room a block of size bytes takes (a narrowed
  // block's length entry stands for its size), of which the first
  // kRoomInWord lie in the block's own word.
  static size_t RoomBytes(size_t size, bool narrowed) { return size + (narrowed ? 0 : kSizeBytes); }
  size_t RoomBytes() const;
  // As RoomBytes, for a block that would be held shaped when its narrowed
  // offset table is shape's.
  size_t RoomBytes(uint16_t shape) const;
  // The room bytes a block of shape takes shaped: its number and columns.
  static size_t ShapedRoomBytes(uint16_t shape) {
    return kShapeBytes + TBlockShapes::Of(shape).ColumnBytes();
  }
  static constexpr size_t kRoomInWord = 6;
  // The 4-byte entries back in place (nothing for a block held as it is).
  void Widen();
  // The entries narrowed where the bytes are a sound block of 4-byte
  // offsets that fit 16 bits.
  void Narrow();
  // Holds the bytes where holding them anew would put them, for a write
  // that changed them in place: it leaves the block in the form a write
  // that replaced its bytes gives. A shaped block that fits the room with
  // its own table goes there unshaped; a narrowed block on the heap moves
  // into the room when it fits there, as it is or shaped by a shape
  // already interned. Any other block stays as it is.
  void Resettle();
  // Keeps the first bytes, zeroes the added ones; 0 leaves no block. The
  // block is widened first.
  void resize(size_t size);
  void clear() { Put(nullptr, 0, false); }
  void swap(TRowBlock& other);

  // Implicit: every block read takes a row's block as it is.
  operator TBlockView() const { return View(); }  // NOLINT(google-explicit-constructor)
  // A copy as a TRecordBlock, widened.
  TRecordBlock ToBlock() const;

  friend bool operator==(const TRowBlock& a, const TRowBlock& b) { return Same(a, b); }
  friend bool operator==(const TRowBlock& a, TBlockView b) { return Same(a, b); }

 private:
  // A heap allocation: a 32-bit length, then the bytes; a narrowed block's
  // allocation holds its bytes alone (its length entry gives its size) and
  // is marked in the address held (heap addresses are aligned, so their
  // low bits are free).
  static constexpr size_t kLengthBytes = 4;
  static constexpr uintptr_t kHeapNarrowedBit = 2;
  static constexpr uintptr_t kHeapTagBits = 7;
  // A block with room keeps a 16-bit header in its word's first 2 bytes:
  // the room marker (never set in a heap address, which is aligned),
  // whether the bytes went to the heap (their address then in the room's
  // first 8 bytes), the narrowed and shaped markers and the room's capacity
  // (the word's last 6 bytes and the room after it). A narrowed block in
  // the room is held from the room's first byte, its length entry giving
  // its size; a shaped one (narrowed too) as its shape's 16-bit number and
  // its column bytes; any other block is held after a 16-bit size.
  static constexpr uint16_t kRoomBit = 1;
  static constexpr uint16_t kOutOfRoomBit = 2;
  static constexpr uint16_t kRoomNarrowedBit = 4;
  static constexpr uint16_t kRoomShapedBit = 8;
  static constexpr int kCapacityShift = 4;
  static constexpr size_t kSizeBytes = 2;
  static constexpr size_t kShapeBytes = 2;

  static bool Same(TBlockView a, TBlockView b);
  // The bytes, their size and entry width, found in one pass.
  TBlockView View() const;
  bool HasRoom() const { return (Header() & kRoomBit) != 0; }
  bool HeldInRoom() const { return HasRoom() && !(Header() & kOutOfRoomBit); }
  bool HeldShaped() const {
    return (Header() & (kRoomBit | kOutOfRoomBit | kRoomShapedBit)) == (kRoomBit | kRoomShapedBit);
  }
  uint16_t Header() const { return static_cast<uint16_t>(word_); }
  size_t Capacity() const { return Header() >> kCapacityShift; }
  // Whether size bytes of the given form fit the room.
  bool FitsRoom(size_t size, bool narrowed) const {
    return HasRoom() && size + (narrowed ? 0 : kSizeBytes) <= Capacity();
  }
  // The start of the word, as an address that may run on into the room.
  // The empty asm hides where the address came from, so that the
  // compiler's bounds analysis does not take reads of the room for reads
  // past the word's object (it warns so wherever it inlines a block it
  // cannot see has no room).
  uint8_t* Word() const {
    auto* at = reinterpret_cast<uint8_t*>(const_cast<uint64_t*>(&word_));
    asm("" : "+r"(at));
    return at;
  }
  // The room's bytes (the word's last 6 bytes first).
  uint8_t* Room() const { return Word() + 2; }
  // The heap allocation held with its marker, or 0.
  uintptr_t HeapWord() const;
  // The heap allocation held, or null.
  uint8_t* Heap() const { return reinterpret_cast<uint8_t*>(HeapWord() & ~kHeapTagBits); }
  // The bytes of a marked heap allocation.
  static uint8_t* HeapBytes(uintptr_t heap) {
    auto* at = reinterpret_cast<uint8_t*>(heap & ~kHeapTagBits);
    return (heap & kHeapNarrowedBit) ? at : at + kLengthBytes;
  }
  // The bytes wherever they are held (unchecked for an empty block).
  uint8_t* Bytes() const;
  // A block of size bytes held with the given marker, answered marked; its
  // bytes are left for the caller to write.
  static uintptr_t Allocate(size_t size, bool narrowed);
  // Holds size bytes copied from bytes (which may be the block's own) with
  // the marker: in the room when they fit, narrowed bytes that do not
  // shaped when their offset table has a shape (findShape: looked up) that
  // fits, else in an allocation of their own; what was held before is given
  // back after the copy.
  void Put(const uint8_t* bytes, size_t size, bool narrowed, bool findShape = true);
  // The shape of narrowed bytes that fit the room shaped but not as they
  // are; 0 otherwise.
  uint16_t ShapeForRoom(const uint8_t* bytes, size_t size) const;
  // Put of a view's bytes: a shaped view stays shaped where it fits the
  // room, else its narrowed block is held.
  void PutView(TBlockView bytes);
  // Holds the column bytes of shape (which may be the block's own) shaped
  // in the room, which they fit; what was held before is given back.
  void PutShaped(uint16_t shape, const uint8_t* columns);
  bool FitsShaped(uint16_t shape) const {
    return shape != 0 && HasRoom() && ShapedRoomBytes(shape) <= Capacity();
  }
  // Takes over a marked heap allocation, giving back what was held before.
  void Adopt(uintptr_t heap);
  // The room's header; a block held there as it is gets its size.
  void SetRoomHeader(bool outOfRoom, bool narrowed, size_t size = 0, bool shaped = false);

  // 0: no block; a heap address; or a room header (kRoomBit set).
  uint64_t word_ = 0;
};

// The writes and the stream read of record_block.h on a row's block.
TDataWriteResult WriteFieldData(TRowBlock& block, const TBlockField& field, const void* FieldBuffer,
                                int32_t DataLength, int width = OffsetWidth(),
                                int32_t structureVersion = core::StreamStructureVersion());
void AdjustFieldSize(TRowBlock& block, const TBlockField& field, int32_t NewLength,
                     int width = OffsetWidth());
// One column write of WriteFieldsData, as WriteFieldData takes it.
struct TFieldWrite {
  TBlockField Field;
  const void* FieldBuffer = nullptr;
  int32_t DataLength = -1;
};
// The writes made at once, as a post writes a new row's fields: the block
// gets the bytes, and is held in the form, that WriteFieldData of each
// write in turn gives (a column written twice keeps its last value), made
// in one pass instead of a new block per write. False, with nothing done,
// where only the writes one by one can tell what happens: the 2-byte
// offsets of an old structure version, no block or an unsound one, a
// column outside it, a value that lies in the block's own bytes, or a
// result whose offsets pass 16 bits. The caller then writes them one by
// one and meets what those raise.
bool WriteFieldsData(TRowBlock& block, std::span<const TFieldWrite> writes,
                     int width = OffsetWidth(),
                     int32_t structureVersion = core::StreamStructureVersion());
void WriteHistoryArray(TRowBlock& block, const TBlockField& field,
                       const core::THistoryArray& HistoryArray, int width = OffsetWidth());
// The block is read into one allocation of its size, or held shaped as
// TRowBlock::Assign holds it.
bool DeStreamTableData(core::TStream& stream, TRowBlock& block, int width = OffsetWidth(),
                       uint16_t shape = 0);
// The block at the front of bytes (written with width) read as
// DeStreamTableData reads it from a stream, and bytes moved past it. False
// for a zero-length block (no block), and, moving nothing, for bytes
// shorter than a length entry; a block the bytes cut short or an unsound
// one raises ERecordBlockError.
bool ReadTableData(std::span<const uint8_t>& bytes, TRowBlock& block, int width = OffsetWidth(),
                   uint16_t shape = 0);
// The block's wire bytes (4-byte entries for a narrowed block).
void StreamTableData(const TRowBlock& block, core::TStream& stream);

}  // namespace kov::schema
