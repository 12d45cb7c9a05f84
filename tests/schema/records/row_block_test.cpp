#include "schema/records/row_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/stream/stream.h"
#include "support/error_of.h"
#include "support/hex.h"

namespace kov::schema {
namespace {

using test_support::ErrorOf;
using test_support::Hex;

// One write of a sequence, done alike on a TRecordBlock and on a row's block.
struct RowBlockWrite {
  TBlockField column;
  std::vector<uint8_t> value;  // empty with length 0: the column made null
  int32_t length;              // -1: from the value
};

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
  for (const int width : {2, 4}) {
    TRecordBlock expected = NewRecordBlock(4, width);
    TRowBlock row(expected);
    for (const RowBlockWrite& w : writes) {
      const void* value = w.value.empty() ? nullptr : w.value.data();
      const std::string wanted =
          ErrorOf([&] { WriteFieldData(expected, w.column, value, w.length, width, 129); });
      const std::string got =
          ErrorOf([&] { WriteFieldData(row, w.column, value, w.length, width, 129); });
      EXPECT_EQ(got, wanted) << "width " << width;
      ASSERT_EQ(row, expected) << "width " << width << ", column " << w.column.Number;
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
  for (const Case& c : cases) {
    TRecordBlock expected = NewRecordBlock(2, 4);
    WriteFieldData(expected, blob, bytes.data(), 300, 4, 129);
    TRowBlock row;
    row = expected;
    TRecordBlock vector = expected;
    const TFieldSpan span = LocateField(expected, 0, 4);
    const std::vector<uint8_t> copy(expected.begin() + span.Start + c.from,
                                    expected.begin() + span.Start + c.from + c.length);
    WriteFieldData(expected, c.target, copy.data(), c.length, 4, 129);
    WriteFieldData(row, c.target, row.data() + span.Start + c.from, c.length, 4, 129);
    WriteFieldData(vector, c.target, vector.data() + span.Start + c.from, c.length, 4, 129);
    EXPECT_EQ(row, expected) << c.target.Number << " " << c.from << " " << c.length;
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
  for (size_t i = 0; i < streams.size(); ++i) {
    core::TMemoryStream expectedIn(streams[i]);
    core::TMemoryStream rowIn(streams[i]);
    TRecordBlock expected = before;
    TRowBlock row(before);
    bool expectedRead = false;
    bool rowRead = false;
    const std::string wanted =
        ErrorOf([&] { expectedRead = DeStreamTableData(expectedIn, expected, 4); });
    const std::string got = ErrorOf([&] { rowRead = DeStreamTableData(rowIn, row, 4); });
    EXPECT_EQ(got, wanted) << "stream " << i;
    EXPECT_EQ(rowRead, expectedRead) << "stream " << i;
    EXPECT_EQ(row, expected) << "stream " << i;
    EXPECT_EQ(row.empty(), expected.empty()) << "stream " << i;
  }
}

TEST(RowBlock, CopiesHoldTheirOwnBytes) {
  const TRecordBlock block = Hex("0e 00 00 00  0c 00 00 00  0e 00 00 00  41 42");
  TRowBlock row(block);
  EXPECT_EQ(row.size(), block.size());
  EXPECT_EQ(row.ToBlock(), block);

  TRowBlock copy = row;
  WriteFieldData(copy, {0, core::ftBlob, 0, false}, "xyz", 3, 4, 129);
  EXPECT_EQ(row, block);  // the copy's edit leaves the row alone
  EXPECT_FALSE(copy == row);

  // Assigned from its own bytes, and moved: the bytes stay whole.
  copy = TBlockView(copy);
  EXPECT_EQ(copy.size(), block.size() + 1);
  TRowBlock moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved block is no block
  EXPECT_EQ(moved.size(), block.size() + 1);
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

}  // namespace
}  // namespace kov::schema
