// A set-of-links column read through a table dataset shows the linked rows'
// descriptions as text, cut to the size of a text column, and the row's read stays
// inside the field's buffer (run under the address sanitizer); read from the row
// itself, it stays inside the column's declared size, whatever its type.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/record_test_support.h"
#include "schema/dataset/table_dataset.h"
#include "schema/tables/table_structure.h"
#include "schema_test_support.h"

namespace kov::schema {
namespace {

// BKG rows whose BKG_SKILLS column links rows of SKL, declared with the
// type and size of the case.
class SetOfLinksRead {
 public:
  SetOfLinksRead(core::TFieldType type, uint16_t size) {
    auto skills = std::make_unique<test::FakeRecordTable>();
    skills->SetTableName("SKL");
    skl = static_cast<test::FakeRecordTable*>(&structure.AddObject("SKL", std::move(skills)));
    skl->SetOwningStructure(&structure);
    skl->values[{10, "SKL_DESCR"}] = core::Variant(std::string("Welding"));
    skl->values[{11, "SKL_DESCR"}] = core::Variant(std::string("Rigging"));

    auto bookings = std::make_unique<TTableInfo>();
    bookings->SetTableName("BKG");
    bookings->SetIDFieldName("BKG_ID");
    bookings->SetHasID(true);
    test::AddStoredColumn(*bookings, "BKG_ID", core::ftInteger, 4);
    test::AddStoredColumn(*bookings, "BKG_SKILLS", type, size);
    bkg = &structure.AddObject("BKG", std::move(bookings));
    bkg->SetOwningStructure(&structure);
    structure.IndexNames();
    auto& column = static_cast<TTableFieldInfo&>(*bkg->GetFieldInfo("BKG_SKILLS"));
    column.SetMultiValueTable("SKL");
    column.SetMultiValueType(mv_Linked);

    table = std::make_unique<test::TFakeServerTable>(*bkg);
    table->Open();
    TRecordBlock block = NewRecordBlock(2);
    const int32_t id = 40;
    WriteFieldData(block, BlockFieldOf(*bkg->GetFieldInfo("BKG_ID")), &id, -1);
    WriteHistoryArray(block, BlockFieldOf(column), {{0, 10}, {0, 11}, {0, 99}});
    table->ServerRows[id] = {block, 1};
  }

  TTableStructure structure;
  test::FakeRecordTable* skl = nullptr;
  TTableInfo* bkg = nullptr;
  std::unique_ptr<test::TFakeServerTable> table;
};

TEST(SetOfLinksThroughDataset, ShowsTheDescriptionsAsTextOfTheColumnsSize) {
  struct Case {
    const char* what;
    core::TFieldType type;
    uint16_t size;
    std::string shown;
  } cases[] = {
      {"wide, as the schema loader declares it", core::ftWideString, 1000, "Rigging,Welding"},
      {"8-bit text", core::ftString, 40, "Rigging,Welding"},
      {"8-bit text cut to its size", core::ftString, 9, "Rigging,W"},
      // Declared otherwise, it reads as the text the schema loader declares.
      {"an integer column", core::ftInteger, 4, "Rigging,Welding"},
      {"a date column", core::ftDateTime, 8, "Rigging,Welding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetOfLinksRead fixture(c.type, c.size);
    std::unique_ptr<TTableDataSet> ds = fixture.table->GetRecords({40});
    ds->Open();
    TField& skills = ds->FieldByName("BKG_SKILLS");
    EXPECT_FALSE(skills.IsNull());
    EXPECT_EQ(skills.AsString(), c.shown);
    EXPECT_EQ(skills.AsVariant().AsString(), c.shown);
    // A second read after a longer value leaves nothing of the first.
    fixture.skl->values[{11, "SKL_DESCR"}] = core::Variant(std::string("R"));
    EXPECT_EQ(skills.AsString(), std::string("R,Welding").substr(0, c.shown.size()));
  }
}

// Read from the row itself, the column's value takes the declared size and
// the byte at it: an 8-bit text of the declared size for every type but
// wide text. The buffer is exactly that long, so that the address sanitizer
// sees any byte written past it.
TEST(SetOfLinksThroughTheRow, StaysInsideTheColumnsDeclaredSizeForEveryType) {
  struct Case {
    const char* what;
    core::TFieldType type;
    uint16_t size;
    std::string written;  // the bytes before the one at the size
  } cases[] = {
      {"8-bit text", core::ftString, 20, std::string("Rigging,Welding\0\xEE\xEE\xEE\xEE", 20)},
      {"8-bit text cut to its size", core::ftString, 9, "Rigging,W"},
      {"wide text", core::ftWideString, 12, std::string("R\0i\0g\0g\0i\0n\0", 12)},
      {"an integer column", core::ftInteger, 4, "Rigg"},
      {"a small integer column", core::ftSmallint, 2, "Ri"},
      {"a date column", core::ftDateTime, 8, "Rigging,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetOfLinksRead fixture(c.type, c.size);
    std::unique_ptr<TTableDataSet> ds = fixture.table->GetRecords({40});
    ds->Open();
    TRefreshList refresh;
    TRecordRef<TTableRecord> row = fixture.table->GetTableRecord(40, -1, refresh);
    ASSERT_TRUE(row);
    std::vector<uint8_t> buffer(c.size + 1u, 0xEE);
    ASSERT_TRUE(row->GetFieldData(1, buffer.data(), hd_Now, 0));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), c.written);
    EXPECT_EQ(buffer.back(), 0);
  }
}

}  // namespace
}  // namespace kov::schema
