// Results whose every column travels, one after another through the
// queries of one session: none read, from 0 rows to several batches, texts
// (null, empty, accented, short and long), numbers and dates, each compared
// with what the sqlite3 program reads from the same file. The server keeps
// a session's row buffers from one result for the next, and a query's rows
// fetched ahead wait in the reply they came in: neither may leak one
// result's values into another.

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/records/query_record.h"
#include "schema/records/record_ref.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "datapath/sub_bookings.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kRows = 2600;  // several of the server's 1000-row batches

// Texts of every kind by ID: null, empty, accented, and runs of up to 299
// letters, so that results of more rows need larger buffers.
const std::string kText =
    "CASE SBK.SBK_ID % 5 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN 'Zürich ✓ ' || SBK.SBK_ID "
    "ELSE substr('" +
    std::string(300, 'x') + "', 1, SBK.SBK_ID % 300) END";

std::unique_ptr<sql::Tq3SQL> TravellingRows(database::TQ3Database& session, int upTo) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("SBK", "SBK", false, std::string(), true);
  object->AddSQLField("SBK", "SBK_ID");
  object->AddSQLField("", kText, "T");
  object->AddSQLField("", "SBK.SBK_ID + 0.25", "Q");
  object->AddSQLField("SBK", "SBK_DATE");
  object->SetCondition("SBK.SBK_ID <= " + std::to_string(upTo));
  object->AddSQLSortField("SBK", "SBK_ID");
  return object;
}

// The rows as "ID|text|number|day" lines, the number with two decimals and
// the date as its day number.
std::vector<std::string> ReadRows(schema::TQ3DataSet& ds) {
  std::vector<std::string> rows;
  for (schema::TQ3DataSet& row : ds.Rows()) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "|%.2f|%.0f", row.FieldByName("Q").AsFloat(),
                  row.FieldByName("SBK_DATE").AsFloat());
    rows.push_back(std::to_string(row.FieldByName("SBK_ID").AsInteger()) + "|" +
                   row.FieldByName("T").AsString() + numbers);
  }
  return rows;
}

class TravellingRowsTest : public SubBookingsServerTest {
 protected:
  TravellingRowsTest() : SubBookingsServerTest("travelling_rows", kRows) {}

  std::vector<std::string> Stored(int upTo) {
    std::string text = kText;
    for (size_t at = text.find("SBK."); at != std::string::npos; at = text.find("SBK."))
      text.erase(at, 4);
    return Lines(demo_test::Sqlite3(server_->DatabasePath(),
                                    "SELECT SBK_ID, " + text +
                                        ", printf('%.2f', SBK_ID + 0.25), printf('%.0f', SBK_DATE) "
                                        "FROM SBK WHERE SBK_ID <= " +
                                        std::to_string(upTo) + " ORDER BY SBK_ID"));
  }
};

// Two queries of one session held at once, so that two query links of one
// client take turns with the buffers: results exactly a batch, one row, a
// batch and one, none, several batches, a batch less one and a few.
TEST_P(TravellingRowsTest, ResultsGrowingAndShrinkingInOneSessionReadAsStored) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3Query> queries[2] = {session->GetQuery(), session->GetQuery()};
  sql::TQueryReturn giveBack0(queries[0]);
  sql::TQueryReturn giveBack1(queries[1]);
  const int sizes[] = {1000, 1, 1001, 0, kRows, 999, 3};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE("rows " + std::to_string(sizes[i]));
    sql::Tq3Query& query = *queries[i % 2];
    std::unique_ptr<sql::Tq3SQL> object = TravellingRows(*session, sizes[i]);
    query.GenerateSQLFromSqlObject(*object);
    query.Open();
    const std::vector<std::string> read =
        ReadRows(static_cast<appclient::Tq3DistQuery&>(query).Dataset());
    query.Close();
    ASSERT_EQ(read.size(), static_cast<size_t>(sizes[i]));
    EXPECT_EQ(read, Stored(sizes[i]));
  }
}

// A query's first batch is fetched when its SQL is set, before it opens:
// another query of the session run in between, larger and of other rows,
// leaves that batch as it came.
TEST_P(TravellingRowsTest, RowsFetchedAheadOutliveAnotherQueryOfTheSession) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3Query> ahead = session->GetQuery();
  std::unique_ptr<sql::Tq3Query> between = session->GetQuery();
  sql::TQueryReturn giveBackAhead(ahead);
  sql::TQueryReturn giveBackBetween(between);
  std::unique_ptr<sql::Tq3SQL> first = TravellingRows(*session, 700);
  ahead->GenerateSQLFromSqlObject(*first);

  std::unique_ptr<sql::Tq3SQL> second = TravellingRows(*session, kRows);
  between->GenerateSQLFromSqlObject(*second);
  between->Open();
  EXPECT_EQ(ReadRows(static_cast<appclient::Tq3DistQuery&>(*between).Dataset()), Stored(kRows));
  between->Close();

  ahead->Open();
  EXPECT_EQ(ReadRows(static_cast<appclient::Tq3DistQuery&>(*ahead).Dataset()), Stored(700));
  ahead->Close();
}

// A query's rows that only the closed result held are taken by its next
// result's rows; a row someone else still holds, or one marked deleted,
// is not: the held row keeps its block, and the deleted mark hides none of
// the next result's rows.
TEST_P(TravellingRowsTest, RowsHeldOrMarkedAtCloseAreNotTakenByTheNextResult) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();

  std::unique_ptr<sql::Tq3SQL> first = TravellingRows(*session, 40);
  query->GenerateSQLFromSqlObject(*first);
  query->Open();
  ASSERT_EQ(ReadRows(ds), Stored(40));
  const auto held = schema::TRecordRef<schema::TDataRecord>::Share(ds.RecordAt(7));
  auto* heldRow = dynamic_cast<schema::TQueryRecord*>(held.Get());
  ASSERT_NE(heldRow, nullptr);
  const schema::TRecordBlock heldBlock = heldRow->Data;
  ASSERT_FALSE(heldBlock.empty());
  for (const int32_t marked : {3, 20}) ds.RecordAt(marked)->SetDeleted(true);
  query->Close();

  // Results larger and smaller than the first, other values in every row.
  for (const int upTo : {60, 25}) {
    SCOPED_TRACE("rows " + std::to_string(upTo));
    std::unique_ptr<sql::Tq3SQL> next = TravellingRows(*session, upTo);
    query->GenerateSQLFromSqlObject(*next);
    query->Open();
    EXPECT_EQ(ReadRows(ds), Stored(upTo));
    for (int32_t r = 0; r < upTo; ++r) EXPECT_NE(ds.RecordAt(r), held.Get()) << r;
    query->Close();
    EXPECT_EQ(heldRow->Data, heldBlock);
    EXPECT_FALSE(heldRow->GetDeleted());
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, TravellingRowsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
