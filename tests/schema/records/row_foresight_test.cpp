#include "schema/records/row_foresight.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "records/record_test_support.h"
#include "schema/records/block_shape.h"
#include "schema/records/field_buffer.h"
#include "schema/records/internal_table.h"
#include "schema/records/row_block.h"
#include "schema/tables/table_info.h"
#include "schema_test_support.h"

namespace kov::schema {
namespace {

struct ForesightColumn {
  core::TFieldType type;
  uint16_t size;
};

// A wire block (4-byte entries) of the columns with the given ones null and
// every other holding a value, written as a row is written.
TRecordBlock ForesightWireBlock(TTableInfo& info, const std::vector<bool>& null, int32_t seed) {
  TRecordBlock block = NewRecordBlock(info.FieldsList().Count());
  for (int32_t i = 0; i < info.FieldsList().Count(); ++i) {
    if (null[static_cast<size_t>(i)]) continue;
    auto& field = *info.FieldsList().GetItem(i)->AsTableField();
    const core::Variant value = field.FieldType() == core::ftString
                                    ? core::Variant(std::string(1 + seed % 5, 'x'))
                                    : core::Variant(seed * 31 + i);
    const std::vector<uint8_t> bytes = FieldBufferOf(field.FieldType(), value, field.GetSize());
    WriteFieldData(block, BlockFieldOf(field), bytes.data(), -1);
  }
  return block;
}

// The columns, and after them the two protection columns the schema load
// adds to every table when protected.
TTableInfo& ForesightTable(TTableInfo& info, const std::vector<ForesightColumn>& columns,
                           bool protectedColumns = false) {
  info.SetTableName("TST");
  info.SetIDFieldName("C0");
  info.SetHasID(true);
  for (size_t i = 0; i < columns.size(); ++i)
    test::AddStoredColumn(info, "C" + std::to_string(i), columns[i].type, columns[i].size);
  if (protectedColumns) {
    test::AddStoredColumn(info, "TST_DUMBED", core::ftInteger, 4);
    test::AddStoredColumn(info, "TST_PROTECTEDFIELDS", core::ftString, 4096);
  }
  return info;
}

// The foreseen block is the narrowed block a row whose columns all hold a
// value reads, column bytes aside; columns of any other kind foresee none.
TEST(RowForesightTest, ForeseesTheBlockOfFixedWidthColumnsOnly) {
  struct Case {
    const char* what;
    std::vector<ForesightColumn> columns;
    bool foreseen;
    bool protectedColumns = false;
  };
  const Case cases[] = {
      {"integers", {{core::ftInteger, 4}, {core::ftInteger, 4}, {core::ftAutoInc, 4}}, true},
      {"protection columns, null in every block read",
       {{core::ftInteger, 4}, {core::ftDateTime, 8}},
       true,
       true},
      {"a text beside protection columns",
       {{core::ftInteger, 4}, {core::ftString, 10}},
       false,
       true},
      {"every fixed width",
       {{core::ftInteger, 4},
        {core::ftSmallint, 2},
        {core::ftWord, 2},
        {core::ftBoolean, 2},
        {core::ftLargeint, 8},
        {core::ftFloat, 8},
        {core::ftCurrency, 8},
        {core::ftDate, 4},
        {core::ftTime, 4},
        {core::ftDateTime, 8},
        {core::ftTimeStamp, 8}},
       true},
      {"a text", {{core::ftInteger, 4}, {core::ftString, 20}}, false},
      {"a wide text", {{core::ftInteger, 4}, {core::ftWideString, 20}}, false},
      {"a blob", {{core::ftInteger, 4}, {core::ftBlob, 0}}, false},
      {"a size not the type's", {{core::ftInteger, 4}, {core::ftInteger, 8}}, false},
      {"more columns than room", std::vector<ForesightColumn>(700, {core::ftInteger, 4}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTableInfo info;
    ForesightTable(info, c.columns, c.protectedColumns);
    const TRecordBlock foreseen = ForeseenRowBlock(info);
    ASSERT_EQ(!foreseen.empty(), c.foreseen);
    if (!c.foreseen) continue;
    // As the server sends the row: its stored columns hold values, the
    // protection columns nothing.
    const size_t count = static_cast<size_t>(info.FieldsList().Count());
    std::vector<bool> null(count, false);
    for (size_t i = c.columns.size(); i < count; ++i) null[i] = true;
    TRowBlock read;
    read.Assign(ForesightWireBlock(info, null, 7), 4);
    ASSERT_TRUE(read.Narrowed());
    ASSERT_EQ(read.size(), foreseen.size());
    EXPECT_EQ(0, std::memcmp(read.data(), foreseen.data(), (count + 2) * 2));
  }
  TTableInfo none;
  EXPECT_TRUE(ForeseenRowBlock(none).empty());
}

// A block taking any number of room bytes fits the room made for it, which
// fills the heap step of the row's allocation and is the least that does.
TEST(RowForesightTest, RoomHoldsTheBlockInTheRowsHeapStep) {
  constexpr size_t kLeast = TRowBlock::kRoomInWord + 8;
  for (size_t held = 0; held <= TRowBlock::kMostRoom + TRowBlock::kRoomInWord; ++held) {
    const size_t room = RowRoomFor(held);
    ASSERT_GE(room, size_t{8}) << held;
    ASSERT_LE(room, TRowBlock::kMostRoom) << held;
    ASSERT_GE(room + TRowBlock::kRoomInWord, held) << held;
    const size_t allocation = sizeof(TTableRecord) + room;
    if (room < TRowBlock::kMostRoom) {
      ASSERT_EQ((allocation + 8) % 16, 0u) << held;
      // A step less would not hold it.
      if (held > kLeast) {
        ASSERT_LT(room - 16 + TRowBlock::kRoomInWord, held) << held;
      }
    }
  }
}

class RowForesightTableTest : public ::testing::Test {
 protected:
  RowForesightTableTest() {
    ForesightTable(info, {{core::ftInteger, 4},
                          {core::ftInteger, 4},
                          {core::ftDateTime, 8},
                          {core::ftInteger, 4},
                          {core::ftSmallint, 2},
                          {core::ftInteger, 4}});
    table.Open();
  }
  // A row made before or after the table's first blocks, reading the block.
  TRecordRef<TTableRecord> Read(const TRecordBlock& wire, int32_t id) {
    TRecordRef<TTableRecord> row = table.CreateTableRecord(id, false);
    std::span<const uint8_t> bytes(wire);
    EXPECT_TRUE(row->ReadBlock(bytes, 4));
    return row;
  }

  test::SettingsGuard settings;
  TTableInfo info;
  test::TFakeServerTable table{info};
};

// Rows made before any block hold their blocks in their room: those whose
// columns all hold a value shaped by the foreseen shape, and those with any
// set of null columns, whose blocks are smaller, too; each reads back the
// block the server sent.
TEST_F(RowForesightTableTest, RowsMadeBeforeAnyBlockHoldEveryBlockInTheirRoom) {
  const size_t columns = 6;
  std::vector<TRecordRef<TTableRecord>> rows;
  std::vector<TRecordBlock> wires;
  // Every set of null columns but the ID's, twice over, the first row with
  // nulls already.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t nulls = 1; nulls <= (1u << (columns - 1)); ++nulls) {
      std::vector<bool> null(columns, false);
      for (size_t i = 1; i < columns; ++i)
        null[i] = ((nulls % (1u << (columns - 1))) >> (i - 1)) & 1;
      wires.push_back(ForesightWireBlock(info, null, static_cast<int32_t>(wires.size())));
      rows.push_back(table.CreateTableRecord(static_cast<int32_t>(rows.size()) + 1, false));
    }
  }
  const uint16_t foreseen = table.RowShape();
  ASSERT_NE(foreseen, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::span<const uint8_t> bytes(wires[i]);
    ASSERT_TRUE(rows[i]->ReadBlock(bytes, 4));
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const TRowBlock& data = rows[i]->Data;
    EXPECT_TRUE(data.InRoom());
    EXPECT_FALSE(data.Spilled());
    EXPECT_EQ(data, wires[i]);
    EXPECT_EQ(data.ToBlock(), wires[i]);
  }
  // The row with every column holding a value has the foreseen shape.
  EXPECT_EQ(rows[(1u << (columns - 1)) - 1]->Data.Shape(), foreseen);
  // Rows made once blocks were read go by them.
  const TRecordRef<TTableRecord> later = Read(wires.back(), 1000);
  EXPECT_TRUE(later->Data.InRoom());
  EXPECT_EQ(later->Data, wires.back());
}

// A block wider than the columns foresee (the server's columns of another
// kind than the client's) fits no room made for it: the row holds it on the
// heap, reads it back as it came and makes later rows by it.
TEST_F(RowForesightTableTest, ABlockWiderThanForeseenIsHeldAsItCame) {
  TTableInfo wider;
  ForesightTable(wider, {{core::ftInteger, 4},
                         {core::ftLargeint, 8},
                         {core::ftDateTime, 8},
                         {core::ftLargeint, 8},
                         {core::ftLargeint, 8},
                         {core::ftLargeint, 8}});
  const TRecordBlock wire = ForesightWireBlock(wider, std::vector<bool>(6, false), 40);
  TRecordRef<TTableRecord> row = Read(wire, 1);
  EXPECT_NE(table.RowShape(), 0);
  EXPECT_TRUE(row->Data.Spilled());
  EXPECT_EQ(row->Data, wire);
  EXPECT_EQ(row->Data.ToBlock(), wire);
  const TRecordRef<TTableRecord> later = Read(wire, 2);
  EXPECT_TRUE(later->Data.InRoom());
  EXPECT_EQ(later->Data.ToBlock(), wire);
}

// A table with a text column foresees nothing: its first rows are made
// without room, as they always were, and hold what they read.
TEST(RowForesightTextTest, TextTablesMakeTheirFirstRowsWithoutRoom) {
  test::SettingsGuard settings;
  TTableInfo info;
  ForesightTable(info, {{core::ftInteger, 4}, {core::ftString, 20}, {core::ftInteger, 4}});
  test::TFakeServerTable table{info};
  table.Open();
  TRecordRef<TTableRecord> row = table.CreateTableRecord(1, false);
  const TRecordBlock wire = ForesightWireBlock(info, {false, false, false}, 3);
  std::span<const uint8_t> bytes(wire);
  ASSERT_TRUE(row->ReadBlock(bytes, 4));
  EXPECT_FALSE(row->Data.InRoom());
  EXPECT_FALSE(row->Data.Spilled());
  EXPECT_EQ(row->Data, wire);
}

}  // namespace
}  // namespace kov::schema
