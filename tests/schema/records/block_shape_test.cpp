#include "schema/records/block_shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "schema/records/row_block.h"
#include "schema/records/table_record.h"

namespace kov::schema {
namespace {

void Put16(std::vector<uint8_t>& bytes, size_t index, size_t value) {
  bytes[2 * index] = static_cast<uint8_t>(value);
  bytes[2 * index + 1] = static_cast<uint8_t>(value >> 8);
}

// A narrowed block (2-byte entries) of columns of the given lengths, each
// column's bytes its number plus one.
std::vector<uint8_t> NarrowedBlock(const std::vector<size_t>& lengths) {
  const size_t table = 2 * (lengths.size() + 2);
  size_t size = table;
  for (size_t length : lengths) size += length;
  std::vector<uint8_t> bytes(size, 0);
  Put16(bytes, 0, size);
  size_t at = table;
  for (size_t i = 0; i < lengths.size(); ++i) {
    Put16(bytes, i + 1, at);
    std::memset(bytes.data() + at, static_cast<int>(i + 1), lengths[i]);
    at += lengths[i];
  }
  Put16(bytes, lengths.size() + 1, size);
  return bytes;
}

// The block's wire form (4-byte entries).
TRecordBlock Wide(const std::vector<uint8_t>& narrowed) {
  return TRowBlock(TBlockView(narrowed.data(), narrowed.size(), 2)).ToBlock();
}

// A table row made with room for its block.
TRecordRef<TTableRecord> RowWithRoom(size_t room) {
  return MakeRecordWithRoom<TTableRecord>(TRecordRoom{room}, nullptr, false);
}

// Bytes that are no sound narrowed block with column bytes (a block read
// from outside may claim anything) intern no table and find none.
TEST(BlockShapes, BytesThatAreNoSoundBlockWithColumnsGetNoShape) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> sound = NarrowedBlock({4, 0, 3});  // 17 bytes
  auto changed = [&](size_t index, size_t value) {
    std::vector<uint8_t> bytes = sound;
    Put16(bytes, index, value);
    return bytes;
  };
  std::vector<uint8_t> tableOnly(8, 0);
  Put16(tableOnly, 0, 8);
  Put16(tableOnly, 1, 8);
  Put16(tableOnly, 2, 8);
  std::vector<uint8_t> huge(0x10000, 0);  // a length no 2-byte entry gives
  Put16(huge, 1, 6);
  const Case cases[] = {
      {"shorter than two entries", {3, 0}},
      {"length entry not its size", changed(0, 16)},
      {"odd table", changed(1, 11)},
      {"table past its end", changed(1, 18)},
      {"offset table alone", tableOnly},
      {"an entry going back", changed(3, 9)},
      {"an entry past its end", changed(3, 40)},
      {"last entry short of its end", changed(4, 15)},
      {"larger than 2-byte entries reach", huge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TBlockShapes::Intern(c.bytes.data(), c.bytes.size()), 0);
    EXPECT_EQ(TBlockShapes::Find(c.bytes.data(), c.bytes.size()), 0);
  }
  const uint16_t shape = TBlockShapes::Intern(sound.data(), sound.size());
  ASSERT_NE(shape, 0);
  EXPECT_EQ(TBlockShapes::Find(sound.data(), sound.size()), shape);
  EXPECT_EQ(TBlockShapes::Of(shape).FieldCount, 3);
  EXPECT_EQ(TBlockShapes::Of(shape).ColumnBytes(), 7u);
}

// A block whose column bytes and shape number fill the largest room is
// given a shape and held shaped there; one a byte longer, which no room
// could hold shaped, takes none of the process's shapes.
TEST(BlockShapes, OnlyABlockSomeRoomCouldHoldShapedTakesAShape) {
  constexpr size_t kMostColumns = TRowBlock::kMostRoom + TRowBlock::kRoomInWord - 2;
  const std::vector<uint8_t> longer = NarrowedBlock({30, kMostColumns - 29});
  TRowBlock tooLong(TBlockView(longer.data(), longer.size(), 2));
  EXPECT_EQ(tooLong.InternShape(), 0);

  const std::vector<uint8_t> longest = NarrowedBlock({30, kMostColumns - 30});
  TRowBlock narrowed(TBlockView(longest.data(), longest.size(), 2));
  const uint16_t shape = narrowed.InternShape();
  ASSERT_NE(shape, 0);
  TRecordRef<TTableRecord> row = RowWithRoom(TRowBlock::kMostRoom);
  const TRecordBlock wide = Wide(longest);
  row->Data.Assign(wide, 4, shape);
  EXPECT_EQ(row->Data.Shape(), shape);
  EXPECT_TRUE(row->Data.InRoom());
  EXPECT_EQ(row->Data.ToBlock(), wide);
}

// A wire block (4-byte entries) read into a row is held shaped only when
// its whole offset table is the shape's widened: a table that differs in
// any one entry (a column's start, the block's end) is held with its own
// table, its bytes read back as they came; unsound bytes raise.
TEST(BlockShapes, AWireBlockIsHeldShapedOnlyWhenEveryEntryIsTheShapes) {
  const std::vector<uint8_t> usual = NarrowedBlock({4, 8, 0, 3, 8, 8, 1, 2, 4});
  const uint16_t shape = TBlockShapes::Intern(usual.data(), usual.size());
  ASSERT_NE(shape, 0);
  const TRecordBlock wire = Wide(usual);
  auto withEntry = [&](size_t index, int32_t by) {
    TRecordBlock bytes = wire;
    uint32_t v;
    std::memcpy(&v, bytes.data() + 4 * index, 4);
    v += static_cast<uint32_t>(by);
    std::memcpy(bytes.data() + 4 * index, &v, 4);
    return bytes;
  };
  struct Case {
    const char* what;
    TRecordBlock bytes;
    bool shaped;
    bool sound;
  };
  const Case cases[] = {
      {"the shape's own table", wire, true, true},
      {"the first column one byte later", withEntry(2, 1), false, true},
      {"a middle column one byte earlier", withEntry(5, -1), false, true},
      {"the last column one byte later", withEntry(9, 1), false, true},
      {"the first entry past the table", withEntry(1, 4), false, false},
      {"the end entry short of the block", withEntry(10, -1), false, false},
      {"the length entry larger", withEntry(0, 1), false, false},
      // Entries that agree with the shape's in their low 16 bits only.
      {"a middle column 65,536 bytes later", withEntry(5, 65536), false, false},
      {"the length entry 65,536 larger", withEntry(0, 65536), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRecordRef<TTableRecord> row = RowWithRoom(64);
    std::span<const uint8_t> bytes(c.bytes.data(), c.bytes.size());
    if (!c.sound) {
      EXPECT_THROW(ReadTableData(bytes, row->Data, 4, shape), ERecordBlockError);
      continue;
    }
    ASSERT_TRUE(ReadTableData(bytes, row->Data, 4, shape));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(row->Data.Shape(), c.shaped ? shape : 0);
    EXPECT_EQ(row->Data.ToBlock(), c.bytes);
  }
}

// In a process of its own: once the store has given every number, a new
// table gets none, a row whose block has it keeps its own offset table and
// reads as before, and the tables given before still find their shapes.
TEST(BlockShapesDeathTest, AFullStoreGivesNoMoreShapesAndRowsKeepTheirTables) {
  // The rows are given back before the child exits, for the leak check.
  const auto faultsWhenFull = [] {
    std::string fault;
    uint16_t most = 0;
    std::vector<uint8_t> first;
    for (size_t length = 1; fault.empty(); ++length) {
      const std::vector<uint8_t> bytes = NarrowedBlock({length});
      const uint16_t shape = TBlockShapes::Intern(bytes.data(), bytes.size());
      if (shape == 0) break;
      if (first.empty()) first = bytes;
      if (TBlockShapes::Find(bytes.data(), bytes.size()) != shape) fault = "not found";
      most = std::max(most, shape);
    }
    if (most != kMostBlockShapes) fault += " most " + std::to_string(most);
    // A table no one-column block has.
    const std::vector<uint8_t> fresh = NarrowedBlock({21, 19, 22});
    if (TBlockShapes::Intern(fresh.data(), fresh.size()) != 0) fault += " interned when full";
    TRecordRef<TTableRecord> row = RowWithRoom(56);
    const TRecordBlock wide = Wide(fresh);
    row->Data.Assign(wide, 4);
    if (row->Data.Shape() != 0 || !(row->Data == wide)) fault += " fresh row";
    const uint16_t old = TBlockShapes::Find(first.data(), first.size());
    TRecordRef<TTableRecord> oldRow = RowWithRoom(8);
    const TRecordBlock oldWide = Wide(first);
    oldRow->Data.Assign(oldWide, 4, old);
    if (old == 0 || oldRow->Data.Shape() != old || !(oldRow->Data == oldWide)) fault += " old row";
    return fault;
  };
  EXPECT_EXIT(
      {
        const std::string fault = faultsWhenFull();
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// In a process of its own: blocks read from outside may have offset tables
// of up to 64 KB; the store keeps no more than its budget of their bytes.
TEST(BlockShapesDeathTest, LongOffsetTablesStopAtTheStoresBudget) {
  EXPECT_EXIT(
      {
        constexpr size_t kColumns = 29000;  // a table of 58,004 bytes
        size_t interned = 0;
        for (size_t k = 0; k < kColumns; ++k) {
          std::vector<size_t> lengths(kColumns, 0);
          lengths[k] = 1;
          const std::vector<uint8_t> bytes = NarrowedBlock(lengths);
          if (TBlockShapes::Intern(bytes.data(), bytes.size()) == 0) break;
          ++interned;
        }
        const size_t most = kMostBlockShapeBytes / (2 * (kColumns + 2));
        // Such a table's wire form has entries past 16 bits (the block's
        // end at 116,009): its shape still names exactly those bytes.
        std::vector<size_t> lengths(kColumns, 0);
        lengths[0] = 1;
        const std::vector<uint8_t> bytes = NarrowedBlock(lengths);
        const uint16_t shape = TBlockShapes::Find(bytes.data(), bytes.size());
        const TRecordBlock wire = Wide(bytes);
        bool sameWire = false;
        {
          TRecordRef<TTableRecord> row = RowWithRoom(8);
          sameWire = shape != 0 && row->Data.AssignShaped(wire.data(), wire.size(), shape) &&
                     row->Data.Shape() == shape && row->Data.ToBlock() == wire;
        }
        std::fprintf(stderr, "%zu interned, at most %zu, wire form %s\n", interned, most,
                     sameWire ? "matched" : "missed");
        std::exit(interned > 0 && interned <= most && sameWire ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// An interning bounded below the shapes the process holds still answers the
// tables it holds, but takes no new one: a row's block then stays as it is.
TEST(BlockShapes, ABoundedInterningTakesNoNewTable) {
  const std::vector<uint8_t> known = NarrowedBlock({4, 4, 8, 2, 4});
  const uint16_t shape = TBlockShapes::Intern(known.data(), known.size());
  ASSERT_NE(shape, 0);
  EXPECT_EQ(TBlockShapes::Intern(known.data(), known.size(), 0), shape);
  // Lengths no other test's block has (never interned: the shapes last
  // as long as the process).
  const std::vector<uint8_t> fresh = NarrowedBlock({13, 1, 0, 29, 7, 3, 11, 5, 17, 2});
  EXPECT_EQ(TBlockShapes::Intern(fresh.data(), fresh.size(), 0), 0);
  EXPECT_EQ(TBlockShapes::Find(fresh.data(), fresh.size()), 0);
}

}  // namespace
}  // namespace kov::schema
