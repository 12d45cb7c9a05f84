// Fixed-size columns declared wider than their type, through the stand-in
// server: SBK gets an integer column declared 24 bytes and a double column
// declared 40 (past the 16 bytes a dataset's change holds in place). One
// session edits a row and inserts one through a query (the typed setter for
// one column, SetAsVariant for the other, and the other way round for the
// insert); the sqlite3 program reads the values the database stored. A
// second session reads both rows through its table, each value read at the
// declared size (the value's little-endian bytes, worked out with Python's
// struct module, then zeros), edits one through the table, and the first
// session's query reads that change.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "datapath/sub_bookings.h"
#include "schema/dataset/table_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "support/hex.h"

namespace kov::appserver::datapath_test {
namespace wide_fixed_column {
namespace {

constexpr int kRows = 3;

std::vector<std::string> ServerSetUp() {
  std::vector<std::string> setUp = GrowSubBookingsTo(kRows);
  setUp.push_back("ALTER TABLE SBK ADD COLUMN SBK_WIDE INTEGER(24)");
  setUp.push_back("ALTER TABLE SBK ADD COLUMN SBK_WIDE_RATE DOUBLE(40)");
  return setUp;
}

const std::vector<std::string>& WideColumns() {
  static const std::vector<std::string> columns{"SBK_ID",  "SBK_BKG_ID", "SBK_START",
                                                "SBK_END", "SBK_WIDE",   "SBK_WIDE_RATE"};
  return columns;
}

std::unique_ptr<sql::Tq3SQL> WideRows(database::TQ3Database& session) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("SBK", "SBK");
  for (const std::string& column : WideColumns()) object->AddSQLField("SBK", column);
  object->AddSQLSortField("SBK", "SBK_ID");
  return object;
}

// The native bytes padded with zeros to the declared size.
std::string Padded(const std::string& nativeHex, size_t declared) {
  return nativeHex + std::string(2 * declared - nativeHex.size(), '0');
}

class WideFixedColumnTest : public ::testing::TestWithParam<Transport> {
 protected:
  WideFixedColumnTest() : folder_("wide_fixed_column"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, ServerSetUp());
  }
  ~WideFixedColumnTest() override { server_.reset(); }

  std::vector<std::string> Stored() {
    return Lines(demo_test::Sqlite3(server_->DatabasePath(),
                                    "SELECT SBK_ID, SBK_WIDE, SBK_WIDE_RATE FROM SBK WHERE "
                                    "SBK_WIDE IS NOT NULL ORDER BY SBK_ID"));
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

TEST_P(WideFixedColumnTest, ValuesAreWrittenStoredAndReadAtTheDeclaredSize) {
  std::unique_ptr<database::TQ3Database> writer =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto object = WideRows(*writer);
  int insertedId = 0;
  {
    HeldQuery held(*writer, *object);
    schema::TQ3DataSet& ds = held.Dataset();
    ASSERT_EQ(ds.FieldByName("SBK_WIDE").Size(), 24);
    ASSERT_EQ(ds.FieldByName("SBK_WIDE_RATE").Size(), 40);
    ds.First();
    ASSERT_EQ(ds.FieldByName("SBK_ID").AsInteger(), 1);
    ds.Edit();
    ds.FieldByName("SBK_WIDE").SetAsInteger(-123456);
    ds.FieldByName("SBK_WIDE_RATE").SetAsVariant(core::Variant(-2.25));
    ds.Post();
    ds.Insert();
    ds.FieldByName("SBK_BKG_ID").SetAsInteger(1);
    ds.FieldByName("SBK_START").SetAsInteger(480);
    ds.FieldByName("SBK_END").SetAsInteger(540);
    ds.FieldByName("SBK_WIDE").SetAsVariant(core::Variant(int32_t{2147483647}));
    ds.FieldByName("SBK_WIDE_RATE").SetAsFloat(0.125);
    ds.Post();
    insertedId = ds.FieldByName("SBK_ID").AsInteger();
    EXPECT_GT(insertedId, kRows);
  }
  const std::string id = std::to_string(insertedId);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1|-123456|-2.25", id + "|2147483647|0.125"}));

  // A second session reads the rows through its table: each value is held
  // at its column's declared size.
  std::unique_ptr<database::TQ3Database> reader =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  {
    auto current = database::MakeCurrent(*reader);
    schema::TInternalTable& table = SubBookingTable(*reader);
    const int32_t wide = table.TableInfo().GetFieldInfo("SBK_WIDE")->FieldNumber();
    const int32_t rate = table.TableInfo().GetFieldInfo("SBK_WIDE_RATE")->FieldNumber();
    std::unique_ptr<schema::TTableDataSet> ds = table.GetRecords({1, insertedId});
    ds->Open();
    // struct.pack('<i', -123456), struct.pack('<d', -2.25), struct.pack('<i',
    // 2147483647), struct.pack('<d', 0.125)
    const char* const expected[2][2] = {{"c01dfeff", "00000000000002c0"},
                                        {"ffffff7f", "000000000000c03f"}};
    for (int r = 0; r < 2; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      schema::TDataRecord* row = ds->RecordAt(r);
      ASSERT_NE(row, nullptr);
      // A read gives the declared size's bytes, whichever length the row
      // holds (the server sends a value's own bytes).
      std::vector<uint8_t> value(24, 0xAA);
      ASSERT_TRUE(row->GetFieldData(wide, value.data(), schema::hd_Now, 0));
      EXPECT_EQ(test_support::ToHex(value.data(), value.size()), Padded(expected[r][0], 24));
      value.assign(40, 0xAA);
      ASSERT_TRUE(row->GetFieldData(rate, value.data(), schema::hd_Now, 0));
      EXPECT_EQ(test_support::ToHex(value.data(), value.size()), Padded(expected[r][1], 40));
    }
    EXPECT_EQ(Rows(*ds, {"SBK_ID", "SBK_WIDE", "SBK_WIDE_RATE"}),
              (std::vector<std::string>{"1|-123456|-2.25", id + "|2147483647|0.125"}));
    // The second session changes the first row through its table.
    ds->First();
    ds->Edit();
    ds->FieldByName("SBK_WIDE").SetAsVariant(core::Variant(int32_t{-7}));
    ds->FieldByName("SBK_WIDE_RATE").SetAsDateTime(45000.75);
    ds->Post();
  }
  EXPECT_EQ(Stored(), (std::vector<std::string>{"1|-7|45000.75", id + "|2147483647|0.125"}));
  EXPECT_EQ(RunQuery(*writer, *object, {"SBK_ID", "SBK_WIDE", "SBK_WIDE_RATE"}).rows,
            (std::vector<std::string>{"1|-7|45000.75", "2||", "3||", id + "|2147483647|0.125"}));
}

INSTANTIATE_TEST_SUITE_P(Transports, WideFixedColumnTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace wide_fixed_column
}  // namespace kov::appserver::datapath_test
