#include "schema/records/row_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/stream/stream.h"
#include "schema/records/table_record.h"
#include "support/error_of.h"
#include "support/hex.h"

namespace kov::schema {
namespace {

// A random value for a column the oracle tests write: a multi-value's bits,
// a blob of blobBytes() bytes, letters and their terminator for a text, any
// bytes of the column's size otherwise. Sets `length` where the value's kind
// gives one (a fixed-size value only sometimes).
template <class BlobBytes>
std::vector<uint8_t> RandomValue(const TBlockField& column, std::mt19937& random, int32_t& length,
                                 BlobBytes blobBytes) {
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::vector<uint8_t> value;
  if (column.LinkedMultiValue) {
    value.resize(HistoryBitAlignedSize * below(6));
    length = static_cast<int32_t>(value.size());
  } else if (IsBlobType(column.FieldType)) {
    value.resize(blobBytes());
    length = static_cast<int32_t>(value.size());
  } else if (column.FieldType == core::ftString) {
    value.assign(column.Size + 1u, 0);
    const size_t text = below(column.Size + 1u);
    for (size_t i = 0; i < text; ++i) value[i] = static_cast<uint8_t>('a' + below(26));
    return value;
  } else if (column.FieldType == core::ftWideString) {
    value.assign(2u * column.Size + 2u, 0);
    const size_t units = below(column.Size + 1u);
    for (size_t i = 0; i < 2 * units; i += 2) value[i] = static_cast<uint8_t>('A' + below(26));
    return value;
  } else {
    value.resize(column.Size);
    if (below(4) == 0) length = static_cast<int32_t>(column.Size);
  }
  for (auto& b : value) b = static_cast<uint8_t>(random());
  return value;
}

using test_support::ErrorOf;
using test_support::Hex;

// One write of a sequence, done alike on a TRecordBlock and on a row's block.
struct RowBlockWrite {
  TBlockField column;
  std::vector<uint8_t> value;  // empty with length 0: the column made null
  int32_t length;              // -1: from the value
};

// A row's block as the tests hold it: on its own (a change's backup, a
// duplicate's), or in a table row made with the given room after it.
class HeldRowBlock {
 public:
  explicit HeldRowBlock(size_t room)
      : room_(room),
        row_(room ? MakeRecordWithRoom<TTableRecord>(TRecordRoom{room}, nullptr, false) : nullptr) {
  }
  TRowBlock& operator*() { return row_ ? row_->Data : own_; }
  // Whether a block of size bytes belongs in the room: the room and the
  // last 6 bytes of the block's own word, less a 2-byte size for a block
  // that is not narrowed (a narrowed one's length entry gives it).
  bool Fits(size_t size, bool narrowed) const {
    return room_ >= 8 && size > 0 && size + (narrowed ? 0 : 2) <= room_ + 6;
  }

 private:
  size_t room_;
  TRecordRef<TTableRecord> row_;
  TRowBlock own_;
};

// No room, the least room used, a row's usual room, and room for the
// 300-byte blob below.
constexpr size_t kRooms[] = {0, 8, 48, 400};

std::vector<uint8_t> Text(const std::string& text, size_t size) {
  std::vector<uint8_t> bytes(size + 1, 0);
  std::copy(text.begin(), text.end(), bytes.begin());
  return bytes;
}

// The writes of an edit: texts that grow and shrink the block in the middle
// and at its end, fixed values, a blob past the 64 KB a stream reads at once,
// a history column, nulls, and a write the 2-byte form cannot hold.
TEST(RowBlock, EditsLeaveTheSameBytesAsAVectorBlock) {
  const TBlockField number{0, core::ftInteger, 4, false};
  const TBlockField text{1, core::ftString, 20, false};
  const TBlockField blob{2, core::ftBlob, 0, false};
  const TBlockField last{3, core::ftString, 20, false};
  const int32_t minusTwo = -2;
  const std::vector<uint8_t> minusTwoBytes(reinterpret_cast<const uint8_t*>(&minusTwo),
                                           reinterpret_cast<const uint8_t*>(&minusTwo) + 4);
  const std::vector<RowBlockWrite> writes = {
      {text, Text("AB", 20), -1},
      {last, Text("xyz", 20), -1},
      {number, minusTwoBytes, -1},
      {text, Text("a longer text", 20), -1},
      {blob, std::vector<uint8_t>(70000, 7), 70000},
      {text, Text("", 20), -1},
      {blob, std::vector<uint8_t>(3, 9), 3},
      {last, {}, 0},
      {number, {}, 0},
  };
  for (const size_t room : kRooms)
    for (const int width : {2, 4}) {
      HeldRowBlock held(room);
      TRowBlock& row = *held;
      TRecordBlock expected = NewRecordBlock(4, width);
      row = expected;
      for (const RowBlockWrite& w : writes) {
        const void* value = w.value.empty() ? nullptr : w.value.data();
        const std::string wanted =
            ErrorOf([&] { WriteFieldData(expected, w.column, value, w.length, width, 129); });
        const std::string got =
            ErrorOf([&] { WriteFieldData(row, w.column, value, w.length, width, 129); });
        EXPECT_EQ(got, wanted) << "width " << width;
        ASSERT_EQ(row, expected) << "room " << room << ", width " << width << ", column "
                                 << w.column.Number;
        EXPECT_EQ(row.InRoom(), held.Fits(row.size(), row.Narrowed()))
            << "room " << room << ", " << row.size();
        EXPECT_EQ(GetFieldDataSize(row, w.column, width),
                  GetFieldDataSize(expected, w.column, width));
      }
      const TBlockField history{1, core::ftInteger, 4, true};
      const core::THistoryArray links = {{1.5, 11}, {2.5, 12}};
      WriteHistoryArray(expected, history, links, width);
      WriteHistoryArray(row, history, links, width);
      EXPECT_EQ(row, expected);
      EXPECT_EQ(GetHistoryArray(row, history, width).size(), 2u);
      AdjustFieldSize(expected, last, 5, width);
      AdjustFieldSize(row, last, 5, width);
      EXPECT_EQ(row, expected);
      EXPECT_EQ(row.InRoom(), held.Fits(row.size(), row.Narrowed())) << "room " << room;
    }
}

// A column written from bytes of the same block, in a write that grows the
// block and in one that shrinks it (either may move the block), gives what
// the same write from a copy of those bytes gives.
TEST(RowBlock, AColumnWrittenFromItsOwnBlockIsCopiedBeforeTheBlockMoves) {
  const TBlockField blob{0, core::ftBlob, 0, false};
  const TBlockField other{1, core::ftBlob, 0, false};
  const std::vector<uint8_t> bytes(300, 7);
  struct Case {
    TBlockField target;
    int32_t from;    // offset into the blob column's bytes
    int32_t length;  // bytes written
  };
  const Case cases[] = {{other, 0, 300}, {other, 10, 40}, {blob, 100, 150}, {blob, 0, 20}};
  for (const size_t room : kRooms)
    for (const Case& c : cases) {
      TRecordBlock expected = NewRecordBlock(2, 4);
      WriteFieldData(expected, blob, bytes.data(), 300, 4, 129);
      HeldRowBlock held(room);
      TRowBlock& row = *held;
      row = expected;
      TRecordBlock vector = expected;
      const TFieldSpan span = LocateField(expected, 0, 4);
      const std::vector<uint8_t> copy(expected.begin() + span.Start + c.from,
                                      expected.begin() + span.Start + c.from + c.length);
      WriteFieldData(expected, c.target, copy.data(), c.length, 4, 129);
      // The row's own bytes, wherever its form puts the column.
      const TFieldSpan own = LocateField(row, 0, 4);
      WriteFieldData(row, c.target, row.data() + own.Start + c.from, c.length, 4, 129);
      WriteFieldData(vector, c.target, vector.data() + span.Start + c.from, c.length, 4, 129);
      EXPECT_EQ(row, expected) << room << ": " << c.target.Number << " " << c.from << " "
                               << c.length;
      EXPECT_EQ(vector, expected) << c.target.Number << " " << c.from << " " << c.length;
    }
}

// Every stream a block is read from: whole, at a length of 0 (no row), cut
// inside its length, malformed, and larger than one 64 KB piece.
TEST(RowBlock, ReadsFromAStreamAsAVectorBlock) {
  TRecordBlock large = NewRecordBlock(1, 4);
  const std::vector<uint8_t> bytes(200000, 5);
  WriteFieldData(large, {0, core::ftBlob, 0, false}, bytes.data(), 200000, 4, 129);
  const std::vector<std::vector<uint8_t>> streams = {
      Hex("0e 00 00 00  0c 00 00 00  0e 00 00 00  41 42"),
      Hex("00 00 00 00"),
      Hex("16 00"),
      Hex("16 00 00 00  14 00 00 00  14 00 00 00  16 00 00 00  16 00 00 00  41"),
      Hex("0e 00 00 00  0c 00 00 00  0c 00 00 00  41 42"),
      Hex("ff ff ff 7f"),
      large,
  };
  const TRecordBlock before = Hex("0c 00 00 00  0c 00 00 00  0c 00 00 00");
  for (const size_t room : kRooms)
    for (size_t i = 0; i < streams.size(); ++i) {
      core::TMemoryStream expectedIn(streams[i]);
      core::TMemoryStream rowIn(streams[i]);
      TRecordBlock expected = before;
      HeldRowBlock held(room);
      TRowBlock& row = *held;
      row = before;
      bool expectedRead = false;
      bool rowRead = false;
      const std::string wanted =
          ErrorOf([&] { expectedRead = DeStreamTableData(expectedIn, expected, 4); });
      const std::string got = ErrorOf([&] { rowRead = DeStreamTableData(rowIn, row, 4); });
      EXPECT_EQ(got, wanted) << "stream " << i;
      EXPECT_EQ(rowRead, expectedRead) << "stream " << i;
      EXPECT_EQ(row, expected) << "stream " << i;
      EXPECT_EQ(row.empty(), expected.empty()) << "stream " << i;
      EXPECT_EQ(row.InRoom(), held.Fits(row.size(), row.Narrowed()))
          << "room " << room << ", stream " << i;
    }
}

// A row's room holds a narrowed block up to the room and the block word's
// last 6 bytes, and a block held as it is up to 2 bytes less; one byte more
// goes to the heap. Either way the bytes read back as written.
TEST(RowBlock, TheRoomHoldsBlocksUpToItsEdge) {
  struct Case {
    size_t room;
    size_t size;
    bool narrowable;  // a sound block of 4-byte entries, else bytes held as they are
    bool inRoom;
  };
  const Case cases[] = {
      {48, 54, true, true},
      {48, 55, true, false},
      {48, 52, false, true},
      {48, 53, false, false},
      {8, 14, true, true},
      {8, 15, true, false},
      {8, 12, false, true},
      {8, 13, false, false},
      {400, 406, true, true},
      {400, 404, false, true},
      {400, 405, false, false},
      // No room: a change's backup or a duplicate's block, on the heap.
      {0, 54, true, false},
      {0, 52, false, false},
  };
  for (const Case& c : cases) {
    TRecordBlock block;
    if (c.narrowable) {
      // One blob column: a 12-byte table narrowed to 6.
      block = NewRecordBlock(1, 4);
      const std::vector<uint8_t> bytes(c.size - 6, 3);
      WriteFieldData(block, {0, core::ftBlob, 0, false}, bytes.data(),
                     static_cast<int32_t>(bytes.size()), 4, 129);
    } else {
      block.assign(c.size, 0xEE);
    }
    HeldRowBlock held(c.room);
    TRowBlock& row = *held;
    row = block;
    EXPECT_EQ(row.Narrowed(), c.narrowable) << c.room << " " << c.size;
    EXPECT_EQ(row.size(), c.size) << c.room << " " << c.size;
    EXPECT_EQ(row.InRoom(), c.inRoom) << c.room << " " << c.size;
    EXPECT_EQ(row.ToBlock(), block) << c.room << " " << c.size;
    // A copy out of the row and back keeps the bytes and the place.
    TRowBlock copy(row);
    row.clear();
    row = copy;
    EXPECT_EQ(row.InRoom(), c.inRoom) << c.room << " " << c.size;
    EXPECT_EQ(row.ToBlock(), block) << c.room << " " << c.size;
  }
}

// A row's room stays its own whatever its block goes through: moved out,
// replaced by a block too large for it (held on the heap, the room keeping
// its address), swapped, cleared, and put back from a change's backup; each
// time a block that fits is held in the room again.
TEST(RowBlock, ARowsRoomOutlivesMovesSwapsAndLargeBlocks) {
  const TRecordBlock small = Hex("0e 00 00 00  0c 00 00 00  0e 00 00 00  41 42");
  TRecordBlock large = NewRecordBlock(1, 4);
  const std::vector<uint8_t> bytes(100, 5);
  WriteFieldData(large, {0, core::ftBlob, 0, false}, bytes.data(), 100, 4, 129);
  HeldRowBlock held(8);
  TRowBlock& row = *held;
  row = small;
  EXPECT_TRUE(row.InRoom());

  TRowBlock moved(std::move(row));
  EXPECT_EQ(moved, small);
  EXPECT_TRUE(row.empty());  // NOLINT(bugprone-use-after-move): the room stays
  EXPECT_FALSE(moved.InRoom());
  row = small;
  EXPECT_TRUE(row.InRoom());

  TRowBlock heap(large);
  row = std::move(heap);
  EXPECT_EQ(row, large);
  EXPECT_FALSE(row.InRoom());
  EXPECT_TRUE(heap.empty());  // NOLINT(bugprone-use-after-move): handed over
  row = small;
  EXPECT_TRUE(row.InRoom());
  EXPECT_EQ(row, small);

  TRowBlock other(large);
  row.swap(other);
  EXPECT_EQ(row, large);
  EXPECT_EQ(other, small);
  std::swap(row, other);
  EXPECT_EQ(row, small);
  EXPECT_TRUE(row.InRoom());
  EXPECT_EQ(other, large);

  // An edit that outgrows the room, undone from the backup.
  TRowBlock backup = row;
  WriteFieldData(row, {0, core::ftBlob, 0, false}, bytes.data(), 100, 4, 129);
  EXPECT_FALSE(row.InRoom());
  EXPECT_EQ(row, large);
  row = std::move(backup);
  EXPECT_EQ(row, small);
  EXPECT_TRUE(row.InRoom());

  row.clear();
  EXPECT_TRUE(row.empty());
  EXPECT_EQ(row.data(), nullptr);
  row.resize(10);
  EXPECT_TRUE(row.InRoom());
  EXPECT_EQ(row.ToBlock(), TRecordBlock(10, 0));
  EXPECT_EQ(ErrorOf([&] { row.UseRoomAfter(8); }), "Room is given to an empty row block");
}

TEST(RowBlock, CopiesHoldTheirOwnBytes) {
  const TRecordBlock block = Hex("0e 00 00 00  0c 00 00 00  0e 00 00 00  41 42");
  TRowBlock row(block);
  EXPECT_EQ(row.ToBlock(), block);

  TRowBlock copy = row;
  WriteFieldData(copy, {0, core::ftBlob, 0, false}, "xyz", 3, 4, 129);
  EXPECT_EQ(row, block);  // the copy's edit leaves the row alone
  EXPECT_FALSE(copy == row);

  // Assigned from its own bytes, and moved: the bytes stay whole.
  copy = TBlockView(copy);
  EXPECT_EQ(copy.ToBlock().size(), block.size() + 1);
  TRowBlock moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved block is no block
  EXPECT_EQ(moved.ToBlock().size(), block.size() + 1);
  moved = row;
  EXPECT_EQ(moved, row);

  // No bytes: no block, as an empty TRecordBlock.
  moved = TRecordBlock{};
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.data(), nullptr);
  EXPECT_EQ(moved, TRecordBlock{});
  row.clear();
  EXPECT_TRUE(row.empty());
  EXPECT_EQ(GetFieldDataSize(row, {0, core::ftBlob, 0, false}, 4), 0);
}

// A block of 4-byte entries is held with 2-byte ones where its offsets fit
// 16 bits, and gives back its own bytes wherever it leaves the row; one that
// cannot be narrowed (2-byte entries, past 64 KB, malformed) is held as it
// is. Every column reads as from the wire block.
TEST(RowBlock, NarrowsWhatFitsAndGivesBackTheWireBytes) {
  const TBlockField blob{1, core::ftBlob, 0, false};
  auto withBlob = [&](int width, size_t length) {
    TRecordBlock block = NewRecordBlock(3, width);
    const int32_t id = 42;
    WriteFieldData(block, {0, core::ftInteger, 4, false}, &id, -1, width, 129);
    const std::vector<uint8_t> bytes(length, 3);
    WriteFieldData(block, blob, bytes.data(), static_cast<int32_t>(length), width, 129);
    return block;
  };
  struct Case {
    const char* name;
    TRecordBlock wire;
    int width;
    size_t held;  // the bytes the row holds
  };
  const Case cases[] = {
      {"small", withBlob(4, 10), 4, withBlob(4, 10).size() - 10},
      {"just fits", withBlob(4, 0xFFFF - 14), 4, 0xFFFF},
      {"past 16 bits", withBlob(4, 0xFFFF - 13), 4, withBlob(4, 0xFFFF - 13).size()},
      {"70,000-byte blob", withBlob(4, 70000), 4, withBlob(4, 70000).size()},
      {"2-byte entries", withBlob(2, 10), 2, withBlob(2, 10).size()},
      {"malformed", Hex("0e 00 00 00  0c 00 00 00  0c 00 00 00  41 42"), 4, 14},
  };
  for (const Case& c : cases) {
    TRowBlock row;
    row.Assign(c.wire, c.width);
    EXPECT_EQ(row.size(), c.held) << c.name;
    EXPECT_EQ(row.Narrowed(), c.held < c.wire.size()) << c.name;
    EXPECT_EQ(row.ToBlock(), c.wire) << c.name;
    EXPECT_EQ(row, c.wire) << c.name;
    core::TMemoryStream out;
    StreamTableData(row, out);
    EXPECT_EQ(out.Bytes(), c.wire) << c.name;
    if (c.name == std::string("malformed")) continue;
    for (int32_t i = 0; i < 3; ++i) {
      const TBlockField column{i, i == 0 ? core::ftInteger : core::ftBlob, 4, false};
      ASSERT_EQ(GetFieldDataSize(row, column, c.width), GetFieldDataSize(c.wire, column, c.width));
      std::vector<uint8_t> got(static_cast<size_t>(GetFieldDataSize(row, column, c.width)) + 4);
      std::vector<uint8_t> wanted(got.size());
      EXPECT_EQ(GetFieldData(row, column, got.data(), hd_Now, 0, c.width),
                GetFieldData(c.wire, column, wanted.data(), hd_Now, 0, c.width));
      EXPECT_EQ(got, wanted) << c.name << " column " << i;
    }
    // Read back from its stream form, the row holds the same form again.
    core::TMemoryStream in(c.wire);
    TRowBlock read;
    ASSERT_TRUE(DeStreamTableData(in, read, c.width)) << c.name;
    EXPECT_EQ(read.Narrowed(), row.Narrowed()) << c.name;
    EXPECT_EQ(read.ToBlock(), c.wire) << c.name;
  }
}

// A narrowed block that a write grows past 16 bits is held widened, and
// narrowed again once a write shrinks it back; a write that fails leaves it
// narrowed.
TEST(RowBlock, GrowingPast16BitsWidensAndShrinkingNarrowsAgain) {
  const TBlockField blob{0, core::ftBlob, 0, false};
  const TBlockField text{1, core::ftString, 8, false};
  TRecordBlock wire = NewRecordBlock(2, 4);
  TRowBlock row(wire);
  ASSERT_TRUE(row.Narrowed());
  for (const size_t length : {size_t{70000}, size_t{5}, size_t{0xFFFF}, size_t{0}}) {
    const std::vector<uint8_t> bytes(length, 1);
    const void* value = length ? bytes.data() : nullptr;
    WriteFieldData(wire, blob, value, static_cast<int32_t>(length), 4, 129);
    WriteFieldData(row, blob, value, static_cast<int32_t>(length), 4, 129);
    EXPECT_EQ(row.ToBlock(), wire) << length;
    EXPECT_EQ(row.Narrowed(), wire.size() - 8 <= 0xFFFF) << length;
  }
  EXPECT_EQ(ErrorOf([&] { AdjustFieldSize(row, text, -5, 9); }),
            "Record data block offset width must be 2 or 4");
  EXPECT_TRUE(row.Narrowed());
  EXPECT_EQ(row.ToBlock(), wire);
}

// Whether bytes are a block of 4-byte entries the writes take.
bool SoundBlock(const TRecordBlock& bytes) {
  if (bytes.size() < 8) return false;
  try {
    CheckRecordBlock(bytes.data(), bytes.size(), 4);
  } catch (const ERecordBlockError&) {
    return false;
  }
  return true;
}

// A block of five integers, a text and a date: narrowed, an 18-byte table
// and 32 column bytes (the name 4 bytes long).
TRecordBlock ShapedTestBlock(const char* name) {
  TRecordBlock block = NewRecordBlock(7, 4);
  for (int32_t i = 0; i < 5; ++i) {
    const int32_t v = 100 + i;
    WriteFieldData(block, {i, core::ftInteger, 4, false}, &v, -1, 4, 129);
  }
  const std::vector<uint8_t> text = Text(name, 20);
  WriteFieldData(block, {5, core::ftString, 20, false}, text.data(), -1, 4, 129);
  const double day = 45000.5;
  WriteFieldData(block, {6, core::ftDateTime, 8, false}, &day, -1, 4, 129);
  return block;
}

// A row's block whose narrowed offset table has a shape is held in a room
// too small for the table as the shape's number and the column bytes: it
// reads, compares, streams and copies as the block it stands for, leaves
// its shape when an edit changes a column's length or makes it null, and
// takes it again when the lengths come back.
TEST(RowBlock, ABlockOfAShapeIsHeldWithoutItsOffsetTable) {
  const TRecordBlock block = ShapedTestBlock("abcd");
  TRowBlock narrowed;
  narrowed = block;
  ASSERT_EQ(narrowed.size(), 50u);
  const uint16_t shape = narrowed.InternShape();
  ASSERT_NE(shape, 0);
  EXPECT_EQ(narrowed.InternShape(), shape);
  EXPECT_EQ(narrowed.Shape(), 0);

  // Room for the number and the columns (34 bytes), not for the table's 50.
  HeldRowBlock held(28);
  TRowBlock& row = *held;
  row.Assign(block, 4, shape);
  EXPECT_EQ(row.Shape(), shape);
  EXPECT_TRUE(row.InRoom());
  EXPECT_TRUE(row.Narrowed());
  EXPECT_EQ(row.size(), 50u);
  EXPECT_EQ(row.RoomBytes(), 34u);
  EXPECT_EQ(row.ToBlock(), block);
  EXPECT_EQ(row, block);
  EXPECT_EQ(row, narrowed);
  EXPECT_EQ(narrowed, row);
  EXPECT_EQ(BlockFieldCount(row, 4), 7);
  const TBlockField columns[] = {{0, core::ftInteger, 4, false},
                                 {3, core::ftInteger, 4, false},
                                 {5, core::ftString, 20, false},
                                 {6, core::ftDateTime, 8, false}};
  for (const TBlockField& column : columns) {
    std::vector<uint8_t> want(24, 0), got(24, 0);
    EXPECT_EQ(GetFieldData(row, column, got.data(), hd_Now, 0, 4),
              GetFieldData(block, column, want.data(), hd_Now, 0, 4));
    EXPECT_EQ(got, want) << column.Number;
    EXPECT_EQ(GetFieldDataSize(row, column, 4), GetFieldDataSize(block, column, 4));
  }
  const TBlockField outside{7, core::ftInteger, 4, false};
  EXPECT_EQ(ErrorOf([&] { GetFieldData(row, outside, nullptr, hd_Now, 0, 4); }),
            ErrorOf([&] { GetFieldData(block, outside, nullptr, hd_Now, 0, 4); }));
  core::TMemoryStream streamed;
  StreamTableData(row, streamed);
  EXPECT_EQ(streamed.Bytes(), block);

  // Copies: on their own with their table, into another room shaped.
  TRowBlock copy(row);
  EXPECT_EQ(copy.Shape(), 0);
  EXPECT_EQ(copy, block);
  HeldRowBlock other(28);
  *other = row;
  EXPECT_EQ((*other).Shape(), shape);
  EXPECT_EQ(*other, block);

  // Edits, each against the same edit of a vector block.
  TRecordBlock expected = block;
  const TBlockField name{5, core::ftString, 20, false};
  const TBlockField first{0, core::ftInteger, 4, false};
  const std::vector<uint8_t> longer = Text("a longer name", 20);
  const std::vector<uint8_t> same = Text("wxyz", 20);
  const int32_t seven = 7;
  struct Edit {
    const TBlockField& column;
    const void* value;
    int32_t length;
    bool shaped;
  };
  const Edit edits[] = {
      {name, longer.data(), -1, false}, {name, same.data(), -1, true},
      {first, nullptr, 0, false},       {first, &seven, -1, true},
      {name, nullptr, 0, false},        {name, same.data(), -1, true},
  };
  for (const Edit& e : edits) {
    WriteFieldData(expected, e.column, e.value, e.length, 4, 129);
    WriteFieldData(row, e.column, e.value, e.length, 4, 129);
    EXPECT_EQ(row, expected) << e.column.Number;
    EXPECT_EQ(row.ToBlock(), expected) << e.column.Number;
    EXPECT_EQ(row.Shape() != 0, e.shaped) << e.column.Number;
  }

  // Moved out and back, swapped with a block on its own.
  TRowBlock out(std::move(row));
  EXPECT_TRUE(row.empty());
  EXPECT_EQ(out.Shape(), 0);
  EXPECT_EQ(out, expected);
  row = std::move(out);
  EXPECT_EQ(row.Shape(), shape);
  EXPECT_EQ(row, expected);
  TRowBlock longName;
  longName = ShapedTestBlock("a much longer name");
  row.swap(longName);
  EXPECT_EQ(row.Shape(), 0);
  EXPECT_EQ(row, ShapedTestBlock("a much longer name"));
  EXPECT_EQ(longName, expected);
  row.swap(longName);
  EXPECT_EQ(row.Shape(), shape);
  EXPECT_EQ(row, expected);
}

// A block read from the bytes of a reply in memory is the block, the error
// and the count of bytes taken that the stream read gives, for every room
// and with or without the table's shape: blocks of the shape (one pass),
// blocks one entry or one byte away from it, blocks of 2-byte entries,
// unsound and cut-short blocks, a zero-length block, bytes shorter than a
// length entry, and blocks past what a row narrows at once and past the
// 64 KB a stream reads at once.
TEST(RowBlock, ReadsFromBytesAsFromAStream) {
  const TRecordBlock shaped = ShapedTestBlock("abcd");
  TRowBlock interned;
  interned = shaped;
  const uint16_t shape = interned.InternShape();
  ASSERT_NE(shape, 0);
  TRecordBlock otherColumn = shaped;  // one entry differs, same length
  const int32_t none = 0;
  WriteFieldData(otherColumn, {0, core::ftInteger, 4, false}, &none, 0, 4, 129);
  const int64_t eight = 8;
  WriteFieldData(otherColumn, {1, core::ftInteger, 8, false}, &eight, 8, 4, 129);
  ASSERT_EQ(otherColumn.size(), shaped.size());
  TRecordBlock badOffset = shaped;
  badOffset[12] = 0xff;  // a column starting past the block's end
  TRecordBlock overLength = shaped;
  overLength[0] += 1;  // one byte more than the reply holds
  const std::vector<uint8_t> blob(2000, 7), huge(70000, 9);
  TRecordBlock midSize = NewRecordBlock(1, 4), largeSize = NewRecordBlock(1, 4);
  WriteFieldData(midSize, {0, core::ftBlob, 0, false}, blob.data(), 2000, 4, 129);
  WriteFieldData(largeSize, {0, core::ftBlob, 0, false}, huge.data(), 70000, 4, 129);
  auto then = [](TRecordBlock bytes, const std::vector<uint8_t>& after) {
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int width;
  };
  const std::vector<Case> cases = {
      {"of the shape", then(shaped, Hex("05 00 00 00")), 4},
      {"one entry off the shape", otherColumn, 4},
      {"another text length", ShapedTestBlock("a much longer name"), 4},
      {"2-byte entries", Hex("0a 00  08 00  08 00  0a 00  41 42"), 2},
      {"an offset past the end", badOffset, 4},
      {"longer than the bytes", overLength, 4},
      {"an impossible length", Hex("04 00 00 00  04 00 00 00"), 4},
      {"zero length", Hex("00 00 00 00  01 02"), 4},
      {"shorter than a length", Hex("16 00"), 4},
      {"past what a row narrows at once", midSize, 4},
      {"past a stream's piece", largeSize, 4},
  };
  for (const size_t room : kRooms)
    for (const uint16_t tableShape : {uint16_t{0}, shape})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", room " + std::to_string(room) + ", shape " +
                     std::to_string(tableShape));
        core::TMemoryStream in(c.bytes);
        HeldRowBlock expectedHeld(room), gotHeld(room);
        TRowBlock& expected = *expectedHeld;
        TRowBlock& got = *gotHeld;
        expected = shaped;
        got = shaped;
        bool expectedRead = false, gotRead = false;
        std::span<const uint8_t> bytes(c.bytes);
        const std::string wanted =
            ErrorOf([&] { expectedRead = DeStreamTableData(in, expected, c.width, tableShape); });
        const std::string error =
            ErrorOf([&] { gotRead = ReadTableData(bytes, got, c.width, tableShape); });
        EXPECT_EQ(error, wanted);
        if (!wanted.empty()) continue;
        EXPECT_EQ(gotRead, expectedRead);
        EXPECT_EQ(c.bytes.size() - bytes.size(), static_cast<size_t>(in.Position()));
        EXPECT_EQ(got.ToBlock(), expected.ToBlock());
        EXPECT_EQ(got.Shape(), expected.Shape());
        EXPECT_EQ(got.InRoom(), expected.InRoom());
        EXPECT_EQ(got.Narrowed(), expected.Narrowed());
      }
}

// Random sequences of every way a row's block changes hands or size, on
// blocks in rooms of several sizes and on their own, against plain vectors:
// sizes around each room's edge, blocks that narrow and ones that do not,
// moves and swaps in every direction, bytes taken from the block's own.
TEST(RowBlock, RandomChangesOfHandsMatchVectors) {
  constexpr size_t kSlotRooms[] = {0, 8, 12, 48, 400, TRowBlock::kMostRoom};
  constexpr size_t kSlots = std::size(kSlotRooms);
  std::vector<HeldRowBlock> held;
  for (const size_t room : kSlotRooms) held.emplace_back(room);
  std::vector<TRecordBlock> model(kSlots);
  std::mt19937 random(1234);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  auto someSize = [&](size_t i) -> size_t {
    const size_t edge = kSlotRooms[i] + 4;
    switch (below(4)) {
      case 0:
        return edge - std::min<size_t>(edge, below(3)) + below(3);
      case 1:
        return below(64);
      case 2:
        return below(5000);
      default:
        return 8 + below(70000);
    }
  };
  auto soundBlock = [&](size_t size) {
    TRecordBlock block = NewRecordBlock(3, 4);
    const std::vector<uint8_t> bytes(size > 20 ? size - 20 : 0, static_cast<uint8_t>(below(256)));
    WriteFieldData(block, {1, core::ftBlob, 0, false}, bytes.empty() ? nullptr : bytes.data(),
                   static_cast<int32_t>(bytes.size()), 4, 129);
    return block;
  };
  auto rawBytes = [&](size_t size) {
    TRecordBlock bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(below(256));
    return bytes;
  };
  for (int step = 0; step < 8000; ++step) {
    const size_t a = below(kSlots);
    const size_t b = below(kSlots);
    TRowBlock& x = *held[a];
    TRowBlock& y = *held[b];
    const int op = static_cast<int>(below(11));
    switch (op) {
      case 0:
        model[a] = soundBlock(someSize(a));
        x = TBlockView(model[a]);
        break;
      case 1:
        model[a] = rawBytes(someSize(a));
        x = TBlockView(model[a]);
        break;
      case 2:
        model[b] = model[a];
        y = x;
        break;
      case 3:
        if (a != b) {
          model[b] = std::exchange(model[a], {});
        }
        y = std::move(x);
        break;
      case 4:
        std::swap(model[a], model[b]);
        x.swap(y);
        break;
      case 5:
        std::swap(model[a], model[b]);
        std::swap(x, y);
        break;
      case 6: {
        TRowBlock out(std::move(x));
        EXPECT_EQ(out.ToBlock(), model[a]);
        model[a].clear();
        break;
      }
      case 7: {
        const size_t size = someSize(a);
        model[a].resize(size, 0);
        x.resize(size);
        break;
      }
      case 8:
        if (below(2))
          x.Narrow();
        else
          x.Widen();
        break;
      case 9:
        if (!x.Narrowed() && x.size() > 4) {
          // A view of the block's own tail.
          const size_t skip = below(x.size());
          model[a].erase(model[a].begin(), model[a].begin() + static_cast<ptrdiff_t>(skip));
          x = TBlockView(x.data() + skip, x.size() - skip);
        }
        break;
      default:
        if (SoundBlock(model[a])) {
          const std::vector<uint8_t> value(someSize(a) / 2, 3);
          const TBlockField column{static_cast<int32_t>(below(3)), core::ftBlob, 0, false};
          const void* bytes = value.empty() ? nullptr : value.data();
          const auto length = static_cast<int32_t>(value.size());
          bool modelTook = true;
          bool rowTook = true;
          try {
            WriteFieldData(model[a], column, bytes, length, 4, 129);
          } catch (const ERecordBlockError&) {
            modelTook = false;
          }
          try {
            WriteFieldData(x, column, bytes, length, 4, 129);
          } catch (const ERecordBlockError&) {
            rowTook = false;
          }
          ASSERT_EQ(modelTook, rowTook) << step;
        }
        break;
    }
    for (size_t i = 0; i < kSlots; ++i) {
      const TRowBlock& row = *held[i];
      ASSERT_EQ(row.ToBlock(), model[i]) << "step " << step << " op " << op << " slot " << i;
      ASSERT_EQ(row.empty(), model[i].empty()) << step;
      ASSERT_EQ(row.data() == nullptr, model[i].empty()) << step;
    }
  }
}

// Rows of random columns of every kind (fixed-size numbers and dates, texts
// short and long, wide texts, blobs, a history column) written one column at
// a time in random order, as a post writes a new row and an edit changes
// one, in rooms of several sizes and on their own, some rows held shaped:
// values, nulls, texts that grow the block past what 2-byte entries hold and
// shrink it back, explicit and derived lengths, both text rules, values
// taken from the row's own bytes. After every write the row's block is the
// bytes the same write gives a vector block, and it is held as a block
// given those bytes anew is held (narrowed or not, shaped or not, in the
// room or not): the form the widened write left.
TEST(RowBlock, WritesOnANarrowedBlockGiveTheWidenedWritesBlocks) {
  constexpr size_t kWriteRooms[] = {0, 8, 48, 400, TRowBlock::kMostRoom};
  std::mt19937 random(8817);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  struct Kind {
    core::TFieldType type;
    uint16_t size;  // 0: a size drawn for texts
  };
  const Kind kinds[] = {{core::ftInteger, 4},  {core::ftSmallint, 2},  {core::ftBoolean, 2},
                        {core::ftFloat, 8},    {core::ftDateTime, 8},  {core::ftDate, 4},
                        {core::ftLargeint, 8}, {core::ftCurrency, 8},  {core::ftString, 0},
                        {core::ftWideString, 0}, {core::ftBlob, 0},    {core::ftMemo, 0}};
  int shapedWrites = 0, wideWrites = 0, spilledWrites = 0;
  for (int row = 0; row < 300; ++row) {
    const auto count = static_cast<int32_t>(1 + below(24));
    std::vector<TBlockField> columns;
    for (int32_t i = 0; i < count; ++i) {
      const Kind kind = kinds[below(std::size(kinds))];
      uint16_t size = kind.size;
      if (size == 0 && (kind.type == core::ftString || kind.type == core::ftWideString))
        size = static_cast<uint16_t>(below(4) == 0 ? 1 + below(8) : 1 + below(300));
      columns.push_back({i, kind.type, size, false});
    }
    if (below(4) == 0) columns[below(columns.size())].LinkedMultiValue = true;
    const int32_t version = below(2) ? 129 : 88;
    const size_t room = kWriteRooms[below(std::size(kWriteRooms))];
    HeldRowBlock held(room);
    TRowBlock& block = *held;
    TRecordBlock model = NewRecordBlock(count, 4);
    // Some rows start from values with their table interned, held shaped.
    if (below(3) == 0) {
      for (const TBlockField& column : columns) {
        if (column.LinkedMultiValue || IsBlobType(column.FieldType)) continue;
        const std::vector<uint8_t> value(column.FieldType == core::ftWideString ? 2 * column.Size + 2
                                                                                : column.Size + 1,
                                         0x41);
        WriteFieldData(model, column, value.data(), -1, 4, version);
      }
      TRowBlock narrowed;
      narrowed.Assign(model, 4);
      block.Assign(model, 4, narrowed.InternShape());
    } else {
      block = TBlockView(model);
    }
    for (int step = 0; step < 40; ++step) {
      const TBlockField& column = columns[below(columns.size())];
      std::vector<uint8_t> value;
      int32_t length = -1;
      const size_t pick = below(10);
      if (pick == 0) {
        length = 0;  // null
      } else {
        value = RandomValue(column, random, length,
                            [&] { return pick == 1 ? 60000 + below(20000) : below(700); });
      }
      const void* bytes = value.empty() ? nullptr : value.data();
      // A value taken from the row's own bytes: another column's, as long
      // as the column written.
      const bool own = IsBlobType(column.FieldType) && below(5) == 0 && !model.empty();
      if (own) {
        const TBlockField& from = columns[below(columns.size())];
        const TFieldSpan wire = LocateField(model, from.Number, 4);
        const TFieldSpan there = LocateField(block, from.Number, 4);
        if (wire.Length == 0) continue;
        value.assign(model.begin() + wire.Start, model.begin() + wire.Start + wire.Length);
        const TBlockView view = block;
        bytes = view.data() + there.Start;
        length = static_cast<int32_t>(wire.Length);
      }
      const bool wasShaped = block.Shape() != 0;
      const bool wasSpilled = block.Spilled();
      const std::string wanted = ErrorOf([&] {
        WriteFieldData(model, column, own ? value.data() : bytes, length, 4, version);
      });
      const std::string got =
          ErrorOf([&] { WriteFieldData(block, column, bytes, length, 4, version); });
      ASSERT_EQ(got, wanted) << "row " << row << " step " << step;
      ASSERT_EQ(block.ToBlock(), model) << "row " << row << " step " << step << " column "
                                        << column.Number << " room " << room;
      HeldRowBlock fresh(room);
      (*fresh).Assign(model, 4);
      EXPECT_EQ(block.Narrowed(), (*fresh).Narrowed()) << "row " << row << " step " << step;
      EXPECT_EQ(block.Shape(), (*fresh).Shape()) << "row " << row << " step " << step;
      EXPECT_EQ(block.InRoom(), (*fresh).InRoom()) << "row " << row << " step " << step;
      EXPECT_EQ(block.Spilled(), (*fresh).Spilled()) << "row " << row << " step " << step;
      std::vector<uint8_t> read(90000, 0xEE), readModel(90000, 0xEE);
      EXPECT_EQ(GetFieldData(block, column, read.data(), hd_Last, 0, 4),
                GetFieldData(model, column, readModel.data(), hd_Last, 0, 4));
      EXPECT_EQ(read, readModel) << "row " << row << " step " << step;
      shapedWrites += wasShaped;
      spilledWrites += wasSpilled;
      wideWrites += !block.Narrowed();
    }
  }
  // The rows reached every form a write starts from.
  EXPECT_GT(shapedWrites, 0);
  EXPECT_GT(spilledWrites, 0);
  EXPECT_GT(wideWrites, 0);
}

// A new row's fields written at once against the same writes one by one:
// rows of random columns of every kind, held in rooms of several sizes and
// on their own, some shaped and some of 4-byte entries (a blob past what
// 2-byte entries hold), given up to 60 writes in random order (columns
// written twice, nulls, explicit and derived lengths, both text rules,
// blobs that pass 16 bits and come back). Where the writes are made at
// once the block has the bytes and the form the writes one by one leave;
// where they are refused the block is untouched, and refused only for what
// only the writes one by one can tell: a result past 16 bits or a value
// from the block's own bytes.
TEST(RowBlock, FieldsWrittenAtOnceGiveTheBlockOfTheWritesOneByOne) {
  constexpr size_t kWriteRooms[] = {0, 8, 48, 400, TRowBlock::kMostRoom};
  std::mt19937 random(6029);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  const core::TFieldType kinds[] = {
      core::ftInteger, core::ftSmallint, core::ftBoolean,  core::ftFloat,
      core::ftDateTime, core::ftDate,    core::ftLargeint, core::ftCurrency,
      core::ftString,  core::ftWideString, core::ftBlob,   core::ftMemo};
  auto sizeOf = [&](core::TFieldType type) -> uint16_t {
    switch (type) {
      case core::ftSmallint:
      case core::ftBoolean:
        return 2;
      case core::ftInteger:
      case core::ftDate:
        return 4;
      case core::ftString:
      case core::ftWideString:
        return static_cast<uint16_t>(below(4) == 0 ? 1 + below(8) : 1 + below(300));
      case core::ftBlob:
      case core::ftMemo:
        return 0;
      default:
        return 8;
    }
  };
  int composed = 0, refusedWide = 0, refusedOwn = 0, startedShaped = 0, startedWide = 0,
      passedOnTheWay = 0;
  for (int row = 0; row < 400; ++row) {
    const auto count = static_cast<int32_t>(1 + below(40));
    std::vector<TBlockField> columns;
    for (int32_t i = 0; i < count; ++i) {
      const core::TFieldType type = kinds[below(std::size(kinds))];
      columns.push_back({i, type, sizeOf(type), false});
    }
    if (below(4) == 0) columns[below(columns.size())].LinkedMultiValue = true;
    const int32_t version = below(2) ? 129 : 88;
    const size_t room = kWriteRooms[below(std::size(kWriteRooms))];
    // The row as it stands before the writes: every column null, or some
    // values (their table interned, so that the row is held shaped), or a
    // blob past 16 bits (4-byte entries).
    TRecordBlock start = NewRecordBlock(count, 4);
    uint16_t shape = 0;
    const size_t form = below(4);
    if (form == 1) {
      for (const TBlockField& column : columns) {
        if (column.LinkedMultiValue || IsBlobType(column.FieldType)) continue;
        const std::vector<uint8_t> value(
            column.FieldType == core::ftWideString ? 2 * column.Size + 2 : column.Size + 1, 0x41);
        WriteFieldData(start, column, value.data(), -1, 4, version);
      }
      TRowBlock narrowed;
      narrowed.Assign(start, 4);
      shape = narrowed.InternShape();
    } else if (form == 2) {
      const std::vector<uint8_t> large(70000, 0x5A);
      const TBlockField& column = columns[below(columns.size())];
      WriteFieldData(start, {column.Number, core::ftBlob, 0, false}, large.data(),
                     static_cast<int32_t>(large.size()), 4, version);
    }
    HeldRowBlock atOnceHeld(room), oneByOneHeld(room);
    TRowBlock& atOnce = *atOnceHeld;
    TRowBlock& oneByOne = *oneByOneHeld;
    atOnce.Assign(start, 4, shape);
    oneByOne.Assign(start, 4, shape);
    startedShaped += atOnce.Shape() != 0;
    startedWide += !atOnce.Narrowed();

    std::vector<std::vector<uint8_t>> values;
    std::vector<TFieldWrite> writes;
    const size_t writeCount = 1 + below(60);
    values.reserve(writeCount);
    bool large = false;
    for (size_t w = 0; w < writeCount; ++w) {
      const TBlockField& column = columns[below(columns.size())];
      std::vector<uint8_t> value;
      int32_t length = -1;
      const size_t pick = below(12);
      if (pick == 0) {
        length = 0;  // null
      } else if (pick == 1) {
        length = -1;  // null: no value at all
      } else {
        value = RandomValue(column, random, length, [&]() -> size_t {
          const bool past = below(15) == 0;
          large |= past;
          return past ? 66000 + below(10000) : below(700);
        });
      }
      values.push_back(std::move(value));
      const std::vector<uint8_t>& kept = values.back();
      writes.push_back({column, pick == 1 || kept.empty() ? nullptr : kept.data(), length});
    }
    // Now and then a value read from the row's own bytes.
    const bool own = below(12) == 0;
    if (own) {
      const TBlockView view = atOnce;
      writes.back() = {{columns.front().Number, core::ftBlob, 0, false}, view.data(), 2};
    }

    const TRecordBlock before = atOnce.ToBlock();
    const bool took = WriteFieldsData(atOnce, writes, 4, version);
    if (!took) {
      ASSERT_EQ(atOnce.ToBlock(), before) << "row " << row;
      EXPECT_TRUE(own || large || !atOnce.Narrowed()) << "row " << row;
      refusedOwn += own;
      refusedWide += !own;
      continue;
    }
    ASSERT_FALSE(own) << "row " << row;
    ++composed;
    passedOnTheWay += large;
    for (const TFieldWrite& write : writes) {
      ASSERT_EQ(ErrorOf([&] {
                  WriteFieldData(oneByOne, write.Field, write.FieldBuffer, write.DataLength, 4,
                                 version);
                }),
                "no error")
          << "row " << row;
    }
    ASSERT_EQ(atOnce.ToBlock(), oneByOne.ToBlock()) << "row " << row << " room " << room;
    EXPECT_EQ(atOnce.Narrowed(), oneByOne.Narrowed()) << "row " << row;
    EXPECT_EQ(atOnce.Shape(), oneByOne.Shape()) << "row " << row;
    EXPECT_EQ(atOnce.InRoom(), oneByOne.InRoom()) << "row " << row;
    EXPECT_EQ(atOnce.Spilled(), oneByOne.Spilled()) << "row " << row;
    for (const TBlockField& column : columns) {
      std::vector<uint8_t> read(90000, 0xEE), readOneByOne(90000, 0xEE);
      EXPECT_EQ(GetFieldData(atOnce, column, read.data(), hd_Last, 0, 4),
                GetFieldData(oneByOne, column, readOneByOne.data(), hd_Last, 0, 4));
      EXPECT_EQ(read, readOneByOne) << "row " << row << " column " << column.Number;
    }
  }
  // Every case was met: rows made at once from every form, refusals of both
  // kinds, and rows whose writes passed 16 bits on the way and came back.
  EXPECT_GT(composed, 200);
  EXPECT_GT(startedShaped, 0);
  EXPECT_GT(startedWide, 0);
  EXPECT_GT(refusedWide, 0);
  EXPECT_GT(refusedOwn, 0);
  EXPECT_GT(passedOnTheWay, 0);
}

// A row wider than the columns a write at once keeps on the stack, null or
// holding values, in a room and on its own: its writes at once give the
// block its writes one by one give, columns written twice among them.
TEST(RowBlock, FieldsWrittenAtOnceOnAWideRowGiveTheBlockOfTheWritesOneByOne) {
  for (const int32_t count : {127, 128, 129, 300}) {
    for (const size_t room : {size_t{0}, size_t{400}}) {
      for (const bool filled : {false, true}) {
        TRecordBlock start = NewRecordBlock(count, 4);
        std::vector<TBlockField> columns;
        for (int32_t i = 0; i < count; ++i) columns.push_back({i, core::ftInteger, 4, false});
        if (filled) {
          for (int32_t i = 0; i < count; i += 3) WriteFieldData(start, columns[i], &i, -1, 4, 129);
        }
        HeldRowBlock atOnceHeld(room), oneByOneHeld(room);
        TRowBlock& atOnce = *atOnceHeld;
        TRowBlock& oneByOne = *oneByOneHeld;
        atOnce.Assign(start, 4);
        oneByOne.Assign(start, 4);
        std::vector<int32_t> values;
        for (int32_t i = 0; i < 40; ++i) values.push_back(1000 + i);
        std::vector<TFieldWrite> writes;
        for (int32_t i = 0; i < 40; ++i) {
          // The last columns, the first ones, and the last column again.
          const int32_t column = i < 30 ? count - 1 - i : i == 39 ? count - 1 : i;
          writes.push_back({columns[static_cast<size_t>(column)], &values[static_cast<size_t>(i)],
                            i % 7 == 0 ? 0 : -1});
        }
        const std::string label = std::to_string(count) + " columns, room " +
                                  std::to_string(room) + (filled ? ", filled" : ", null");
        ASSERT_TRUE(WriteFieldsData(atOnce, writes, 4, 129)) << label;
        for (const TFieldWrite& write : writes)
          WriteFieldData(oneByOne, write.Field, write.FieldBuffer, write.DataLength, 4, 129);
        EXPECT_EQ(atOnce.ToBlock(), oneByOne.ToBlock()) << label;
        EXPECT_EQ(atOnce.Narrowed(), oneByOne.Narrowed()) << label;
        EXPECT_EQ(atOnce.InRoom(), oneByOne.InRoom()) << label;
      }
    }
  }
}

// A commit's few writes (an ID and the tracking columns) at once against
// the same writes one by one, on a row of 47 columns null, filled and held
// shaped, or filled with no shape, in rooms of several sizes and on its
// own: the first column and the last, values that grow the row and values
// of the columns' present lengths (written in place one by one), a column
// written twice and one made null, and more writes than are composed from
// the written columns alone.
TEST(RowBlock, AFewFieldsWrittenAtOnceGiveTheBlockOfTheWritesOneByOne) {
  constexpr int32_t kCount = 47;
  std::vector<TBlockField> columns;
  for (int32_t i = 0; i < kCount; ++i)
    columns.push_back({i, i % 5 == 4 ? core::ftDateTime : core::ftInteger,
                       static_cast<uint16_t>(i % 5 == 4 ? 8 : 4), false});
  const std::vector<std::vector<int32_t>> writeSets = {
      {0, 46, 43, 44, 38},         // the ID and the tracking columns
      {46},                        // the last column alone
      {0, 46, 0, 21, 22, 23, 24},  // the first column twice
      {5, 4, 3, 2, 1, 0, 45, 44},  // as many as are composed alone, out of order
      {9, 8, 7, 6, 5, 4, 3, 2, 1},  // one more
  };
  for (const size_t room : {size_t{0}, size_t{48}, size_t{400}, TRowBlock::kMostRoom}) {
    for (const int form : {0, 1, 2}) {
      for (size_t set = 0; set < writeSets.size(); ++set) {
        for (const bool sameLengths : {false, true}) {
          TRecordBlock start = NewRecordBlock(kCount, 4);
          uint16_t shape = 0;
          if (form != 0) {
            const int64_t filler = 0x0101010101010101;
            for (const TBlockField& column : columns)
              WriteFieldData(start, column, &filler, -1, 4, 129);
            if (form == 1) {
              TRowBlock narrowed;
              narrowed.Assign(start, 4);
              shape = narrowed.InternShape();
            }
          }
          HeldRowBlock atOnceHeld(room), oneByOneHeld(room);
          TRowBlock& atOnce = *atOnceHeld;
          TRowBlock& oneByOne = *oneByOneHeld;
          atOnce.Assign(start, 4, shape);
          oneByOne.Assign(start, 4, shape);
          // A value of the column's length, or (where the row is filled and
          // the lengths are not kept) a null, which shrinks the row.
          std::vector<int64_t> values;
          std::vector<TFieldWrite> writes;
          values.reserve(writeSets[set].size());
          for (const int32_t number : writeSets[set]) {
            values.push_back(1000 + number + static_cast<int64_t>(values.size()));
            const bool null = form != 0 && !sameLengths && number % 3 == 0;
            writes.push_back({columns[static_cast<size_t>(number)], null ? nullptr : &values.back(),
                              null ? 0 : -1});
          }
          const std::string label = "room " + std::to_string(room) + ", form " +
                                    std::to_string(form) + ", set " + std::to_string(set) +
                                    (sameLengths ? ", same lengths" : "");
          ASSERT_TRUE(WriteFieldsData(atOnce, writes, 4, 129)) << label;
          for (const TFieldWrite& write : writes)
            WriteFieldData(oneByOne, write.Field, write.FieldBuffer, write.DataLength, 4, 129);
          EXPECT_EQ(atOnce.ToBlock(), oneByOne.ToBlock()) << label;
          EXPECT_EQ(atOnce.Narrowed(), oneByOne.Narrowed()) << label;
          EXPECT_EQ(atOnce.Shape(), oneByOne.Shape()) << label;
          EXPECT_EQ(atOnce.InRoom(), oneByOne.InRoom()) << label;
          EXPECT_EQ(atOnce.Spilled(), oneByOne.Spilled()) << label;
        }
      }
    }
  }
}

// An old structure's 2-byte offsets and a column outside the block are
// left to the writes one by one, which raise for the latter.
TEST(RowBlock, FieldsWrittenAtOnceLeaveWhatOnlyOneByOneCanTell) {
  const int32_t value = 7;
  TRowBlock narrow(NewRecordBlock(3, 2));
  const TFieldWrite write{{1, core::ftInteger, 4, false}, &value, -1};
  EXPECT_FALSE(WriteFieldsData(narrow, std::span<const TFieldWrite>(&write, 1), 2, 42));
  EXPECT_EQ(narrow.ToBlock(), NewRecordBlock(3, 2));

  TRowBlock row(NewRecordBlock(3, 4));
  const TFieldWrite outside[] = {write, {{3, core::ftInteger, 4, false}, &value, -1}};
  EXPECT_FALSE(WriteFieldsData(row, outside, 4, 129));
  EXPECT_EQ(row.ToBlock(), NewRecordBlock(3, 4));
  EXPECT_NE(ErrorOf([&] { WriteFieldData(row, outside[1].Field, &value, -1, 4, 129); }),
            "no error");

  TRowBlock none;
  EXPECT_FALSE(WriteFieldsData(none, std::span<const TFieldWrite>(&write, 1), 4, 129));
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace kov::schema
