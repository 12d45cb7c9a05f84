// Replies of megabytes whose rows change width along the way: bookings with
// every kind of column the table carries (integers, doubles, timestamps,
// one-letter codes, notes), nulls among them, and notes short for a run of
// rows, then thousands of bytes long, then short again, so that the first
// rows of a reply foretell its size wrongly both ways and rows cross every
// buffer the server gathers them in. Read through the record cache (IDs,
// then the rows refreshed by ID), with every column travelling, and as a
// user whose row security hides most of them, and past the server's limit
// of bytes held, through the server in process and over loopback TCP; the
// sqlite3 program reads the same file as the oracle.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kFirstId = 100001;
constexpr int kRun = 2500;  // rows of one width of notes
constexpr int kLastId = kFirstId + 3 * kRun - 1;

// Rows kFirstId.. in three runs: short notes, notes of 3,000 bytes and
// more (non-ASCII at their end), short notes again. Resource 2 on every
// fifth row (what the user jsmith reads), null links, rates and codes on
// others.
std::vector<std::string> WideSetUp() {
  const std::string first = std::to_string(kFirstId);
  const std::string longFrom = std::to_string(kFirstId + kRun);
  const std::string longTo = std::to_string(kFirstId + 2 * kRun);
  return {"WITH RECURSIVE n(i) AS (SELECT " + first + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(kLastId) +
          ") INSERT INTO BKG (BKG_ID, BKG_RES_ID, BKG_TIME, BKG_RATE1, BKG_START, BKG_STATUS, "
          "BKG_NOTES) SELECT i, CASE WHEN i % 5 = 0 THEN 2 WHEN i % 3 = 0 THEN NULL ELSE i % 40 + "
          "1 END, i * 7, CASE WHEN i % 3 = 1 THEN NULL ELSE i % 1000 + 0.5 END, 45000 + (i % 800) "
          "* 0.25, CASE i % 4 WHEN 0 THEN 'A' WHEN 1 THEN 'B' ELSE NULL END, CASE WHEN i % 11 = 0 "
          "THEN NULL WHEN i >= " +
          longFrom + " AND i < " + longTo +
          " THEN printf('%.*c', 3000 + i % 700, 'n') || '\xc3\xa9\xe2\x9c\x93' ELSE printf('%.*c', "
          "1 + i % 9, 's') END FROM n"};
}

struct WideColumn {
  const char* name;
  bool real;  // read as a number of days or a rate, printed as sqlite3 prints it
};

const WideColumn kWideColumns[] = {
    {"BKG_ID", false},   {"BKG_RES_ID", false}, {"BKG_TIME", false}, {"BKG_RATE1", true},
    {"BKG_START", true}, {"BKG_STATUS", false}, {"BKG_NOTES", false}};

std::unique_ptr<sql::Tq3SQL> WideBookings(database::TQ3Database& session, bool bypassCache) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("BKG", "BKG", false, std::string(), bypassCache);
  for (const WideColumn& c : kWideColumns) object->AddSQLField("BKG", c.name);
  object->SetCondition("BKG.BKG_ID >= " + std::to_string(kFirstId));
  object->AddSQLSortField("BKG", "BKG_ID");
  return object;
}

std::string RealText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// Every row of the query, "|"-joined, "null" for null.
std::vector<std::string> ReadWide(database::TQ3Database& session, bool bypassCache) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*WideBookings(session, bypassCache));
  query->Open();
  std::vector<std::string> lines;
  for (schema::TQ3DataSet& row : static_cast<appclient::Tq3DistQuery&>(*query).Dataset().Rows()) {
    std::string line;
    for (const WideColumn& c : kWideColumns) {
      const schema::TField& field = row.FieldByName(c.name);
      if (!line.empty()) line += "|";
      if (field.IsNull())
        line += "null";
      else
        line += c.real ? RealText(field.AsFloat()) : field.AsString();
    }
    lines.push_back(line);
  }
  query->Close();
  return lines;
}

class WideRepliesTest : public ::testing::TestWithParam<Transport> {
 protected:
  explicit WideRepliesTest(std::string serverSection = "")
      : folder_("wide_replies"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, WideSetUp(),
                                               std::move(serverSection));
  }
  ~WideRepliesTest() override { server_.reset(); }

  std::vector<std::string> Stored(const std::string& where = "") {
    std::string select;
    for (const WideColumn& c : kWideColumns)
      select += std::string(select.empty() ? "" : " || '|' || ") + "ifnull(" + c.name + ", 'null')";
    return Lines(demo_test::Sqlite3(server_->DatabasePath(),
                                    "SELECT " + select + " FROM BKG WHERE BKG_ID >= " +
                                        std::to_string(kFirstId) + where + " ORDER BY BKG_ID"));
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

TEST_P(WideRepliesTest, RowsOfChangingWidthArriveAsStoredEveryWay) {
  const std::vector<std::string> stored = Stored();
  ASSERT_EQ(stored.size(), static_cast<size_t>(3 * kRun));
  ASSERT_GT(stored[kRun + 1].size(), 3000u) << "the middle run's notes are long";
  struct Read {
    const char* name;
    const char* user;
    const char* password;
    bool bypassCache;
    std::string where;  // the rows the user reads
  };
  const Read reads[] = {
      {"through the cache", "Administrator", kAdminPassword, false, ""},
      {"travelling", "Administrator", kAdminPassword, true, ""},
      {"through the cache, most rows hidden", "jsmith", kUserPassword, false,
       " AND BKG_RES_ID = 2"},
      {"travelling, most rows hidden", "jsmith", kUserPassword, true, " AND BKG_RES_ID = 2"},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.name);
    const std::vector<std::string> expected = read.where.empty() ? stored : Stored(read.where);
    ASSERT_FALSE(expected.empty());
    std::unique_ptr<database::TQ3Database> session =
        LogOnSession(server_->Group(), read.user, read.password);
    // Read twice: the second time through the buffers the first grew (and
    // through the rows the cache kept).
    EXPECT_EQ(ReadWide(*session, read.bypassCache), expected);
    EXPECT_EQ(ReadWide(*session, read.bypassCache), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, WideRepliesTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

// The server holds at most 2 MB of a query's rows: the short notes' rows
// all fit, the long ones' rows do not, so a read reaching them fails at the
// row that passes the limit, both ways of reading, with the limit's own
// message; the session reads on afterwards.
class WideRepliesPastALimitTest : public WideRepliesTest {
 protected:
  WideRepliesPastALimitTest() : WideRepliesTest("MaxQueryBytes=2000000\n") {}
};

TEST_P(WideRepliesPastALimitTest, ARefreshOrABatchPastTheHeldBytesFailsWithTheLimitsMessage) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  for (const bool bypassCache : {false, true}) {
    SCOPED_TRACE(bypassCache ? "travelling" : "through the cache");
    try {
      ReadWide(*session, bypassCache);
      ADD_FAILURE() << "the long notes' rows passed the limit";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(
                    "The query's rows take more than the server's limit of 2000000 bytes held "
                    "at once"),
                std::string::npos)
          << e.what();
    }
    auto current = database::MakeCurrent(*session);
    std::unique_ptr<sql::Tq3SQL> first = session->GetSQLObject();
    first->AddSQLTable("BKG", "BKG", false, std::string(), bypassCache);
    first->AddSQLField("BKG", "BKG_ID");
    first->AddSQLField("BKG", "BKG_NOTES");
    first->SetCondition("BKG.BKG_ID >= " + std::to_string(kFirstId) + " AND BKG.BKG_ID < " +
                        std::to_string(kFirstId + 100));
    first->AddSQLSortField("BKG", "BKG_ID");
    const std::vector<std::string> expected = Lines(demo_test::Sqlite3(
        server_->DatabasePath(), "SELECT BKG_ID, ifnull(BKG_NOTES, '') FROM BKG WHERE BKG_ID >= " +
                                     std::to_string(kFirstId) + " AND BKG_ID < " +
                                     std::to_string(kFirstId + 100) + " ORDER BY BKG_ID"));
    EXPECT_EQ(RunQuery(*session, *first, {"BKG_ID", "BKG_NOTES"}).rows, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, WideRepliesPastALimitTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
