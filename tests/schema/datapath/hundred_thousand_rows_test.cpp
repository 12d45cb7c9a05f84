// A result of 100,000 rows, whose fetches fill replies of megabytes, through
// "DST" sessions against the server in process and over loopback TCP, read
// through the sqlite3 program as the oracle: with every column travelling
// and through the table's bounded cache, then a small read on the same
// connection after it (whose reply buffers the large replies grew); and
// through the bounded cache twice, with rows changed by another session in
// between, inside the part the cache keeps and beyond it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "datapath/sub_bookings.h"

namespace kov::appserver::datapath_test {
namespace hundred_thousand_rows_test {

constexpr int kManyRows = 100000;

class HundredThousandRowsTest : public SubBookingsServerTest {
 protected:
  HundredThousandRowsTest() : SubBookingsServerTest("hundred_thousand_rows", kManyRows) {}
};

TEST_P(HundredThousandRowsTest, EveryRowArrivesTravellingAndThroughTheCacheAndASmallReadAfter) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  const std::vector<std::string>& columns = SubBookingColumns();
  const std::vector<std::string> all = Expected(kManyRows);
  ASSERT_EQ(all.size(), static_cast<size_t>(kManyRows));
  auto travelling = SubBookingsUpTo(*session, kManyRows, 0, true);
  EXPECT_EQ(RunQuery(*session, *travelling, columns).rows, all);
  auto cached = SubBookingsUpTo(*session, kManyRows);
  EXPECT_EQ(RunQuery(*session, *cached, columns).rows, all);
  // Replies of a thousand rows on the buffers the large ones left.
  auto small = SubBookingsUpTo(*session, 1000, 0, true);
  const std::vector<std::string> first = Expected(1000);
  EXPECT_EQ(RunQuery(*session, *small, columns).rows, first);
  EXPECT_EQ(RunQuery(*session, *small, columns).rows, first);
  EXPECT_EQ(RunQuery(*session, *travelling, columns).rows, all);
}

// Sets SBK_START of the rows of `ids` (a list for IN) to their ID plus
// `add`, through a session of its own, in one transaction.
void MoveSubBookingStarts(database::TQ3Database& session, const std::string& ids, int add) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("SBK", "SBK");
  object->AddSQLField("SBK", "SBK_ID");
  object->AddSQLField("SBK", "SBK_START");
  object->SetCondition("SBK.SBK_ID IN (" + ids + ")");
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  session.StartTransaction(false);
  for (schema::TQ3DataSet& row : ds.Rows()) {
    row.Edit();
    row.FieldByName("SBK_START").SetAsInteger(row.FieldByName("SBK_ID").AsInteger() + add);
    row.Post();
  }
  session.Commit();
  query->Close();
}

TEST_P(HundredThousandRowsTest, ABoundedCacheReadTwiceSeesRowsAnotherSessionChanged) {
  std::unique_ptr<database::TQ3Database> reader =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  std::unique_ptr<database::TQ3Database> writer =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  schema::TTableRecordHash* cache = nullptr;
  {
    auto current = database::MakeCurrent(*reader);
    schema::TInternalTable* table =
        reader->InternalTableAt(reader->DatabaseStructure()->IndexOf("SBK"));
    ASSERT_NE(table, nullptr);
    cache = table->Cache();
  }
  const int32_t bound = cache->MaxElements();
  ASSERT_GT(bound, 0) << "SBK's cache is bounded";
  ASSERT_LT(bound, kManyRows);
  const std::vector<std::string>& columns = SubBookingColumns();
  auto cached = SubBookingsUpTo(*reader, kManyRows);
  const std::vector<std::string> before = Expected(kManyRows);
  EXPECT_EQ(RunQuery(*reader, *cached, columns).rows, before);
  EXPECT_LE(cache->Count(), bound);

  // Rows the cache keeps (the first ones), and rows that streamed through.
  MoveSubBookingStarts(*writer, "7, " + std::to_string(bound / 2) + ", 50000, 99999", 100000);
  const std::vector<std::string> changed = Expected(kManyRows);
  ASSERT_EQ(changed.size(), before.size());
  size_t differing = 0;
  for (size_t i = 0; i < changed.size(); ++i) differing += changed[i] != before[i] ? 1 : 0;
  ASSERT_EQ(differing, 4u) << "the other session's changes are stored";
  EXPECT_EQ(changed[6], "7|8|100007|547");
  EXPECT_EQ(RunQuery(*reader, *cached, columns).rows, changed);
  EXPECT_LE(cache->Count(), bound);
}

INSTANTIATE_TEST_SUITE_P(Transports, HundredThousandRowsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace hundred_thousand_rows_test
}  // namespace kov::appserver::datapath_test
