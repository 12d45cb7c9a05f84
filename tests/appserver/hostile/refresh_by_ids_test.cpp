// A table link's refresh by IDs as a peer sends it, over lists the server
// reads as ranges of consecutive IDs and lists it reads ID by ID: each
// ID's reply is the stored row (its block and change count) when the user
// may read it and an empty block when it is hidden or does not exist,
// whatever the order, repeats, length and shape of the list, and the
// same bytes as the refresh of that ID alone. The sqlite3 program is the
// oracle of which rows each user reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "hostile_fixture.h"
#include "protocol/remote_classes.h"
#include "schema/records/record_block.h"

namespace kov::appserver::hostile {
namespace {

// Bookings from kFirstAdded on: copies of one of jsmith's, in blocks of 50
// of which every fourth is resource 1's (hidden from jsmith), with every
// 97th ID left out.
constexpr int32_t kFirstAdded = 200000;
constexpr int32_t kLastAdded = 209000;

// One ID's answer: its block's bytes and change count, or nothing.
struct Refreshed {
  bool found = false;
  std::vector<uint8_t> block;
  int32_t changeCount = 0;
  bool operator==(const Refreshed&) const = default;
};

class RefreshByIdsTest : public HostileClientTest {
 protected:
  void SetUp() override {
    HostileClientTest::SetUp();
    const std::string others = OtherColumns();
    ASSERT_FALSE(others.empty());
    Sqlite3Write("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(kFirstAdded) +
                 " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kLastAdded) +
                 ") INSERT INTO BKG (BKG_ID, " + others + ") SELECT n.i, " + others +
                 " FROM n, (SELECT * FROM BKG WHERE BKG_RES_ID = 2 LIMIT 1) WHERE n.i % 97 <> 0;"
                 "UPDATE BKG SET BKG_RES_ID = 1, BKG_CHANGE_COUNT = BKG_ID % 13 "
                 "WHERE BKG_ID >= " +
                 std::to_string(kFirstAdded) +
                 " AND (BKG_ID / 50) % 4 = 0;"
                 "UPDATE BKG SET BKG_CHANGE_COUNT = BKG_ID % 11 WHERE BKG_ID >= " +
                 std::to_string(kFirstAdded) + " AND BKG_RES_ID = 2");
  }

  // BKG's columns besides its ID, comma-separated.
  std::string OtherColumns() const {
    const std::string columns = Sqlite3(
        "SELECT group_concat(name, ',') FROM pragma_table_info('BKG') "
        "WHERE name <> 'BKG_ID'");
    return columns.substr(0, columns.find_last_not_of("\r\n") + 1);
  }

  // The change counts of the bookings the user reads, by ID (the oracle).
  std::map<int32_t, int32_t> Readable(const std::string& where,
                                      const std::string& table = "BKG") const {
    std::map<int32_t, int32_t> counts;
    std::istringstream in(Sqlite3("SELECT " + table + "_ID || ' ' || " + table +
                                  "_CHANGE_COUNT FROM " + table + " " + where));
    int32_t id = 0;
    int32_t count = 0;
    while (in >> id >> count) counts[id] = count;
    return counts;
  }

  // The server's answer to one refresh of the IDs, one entry per ID sent.
  static std::vector<Refreshed> Refresh(RawObject& link, const std::vector<int32_t>& ids) {
    std::vector<Refreshed> answers;
    link.Call(
        protocol::cmdRefreshRecords,
        [&](protocol::TCommandStream& s) {
          for (int32_t id : ids) core::writeIntToStream(id, s);
        },
        [&](protocol::TCommandStream& reply) {
          const int32_t version = core::StructureVersionOf(reply);
          const int width = schema::OffsetWidthFor(version);
          for (size_t k = 0; k < ids.size(); ++k) {
            Refreshed answer;
            schema::TRecordBlock block;
            answer.found = schema::DeStreamTableData(reply, block, width);
            if (answer.found) {
              answer.block.assign(block.data(), block.data() + block.size());
              if (version >= protocol::kRefreshChangeCountVersion)
                answer.changeCount = core::ReadIntFromStream(reply);
            }
            answers.push_back(std::move(answer));
          }
          EXPECT_EQ(reply.Position(), reply.Size()) << "bytes after the last row";
        });
    return answers;
  }

  // Refreshes the IDs through the link and checks each answer against the
  // oracle and, for a sample of them, against that ID's refresh alone (read
  // the other way).
  void ExpectRefreshed(RawObject& link, const std::vector<int32_t>& ids,
                       const std::map<int32_t, int32_t>& readable,
                       std::map<int32_t, Refreshed>& alone) {
    const std::vector<Refreshed> answers = Refresh(link, ids);
    ASSERT_EQ(answers.size(), ids.size());
    for (size_t k = 0; k < ids.size(); ++k) {
      const int32_t id = ids[k];
      const auto visible = readable.find(id);
      ASSERT_EQ(answers[k].found, visible != readable.end()) << "booking " << id;
      if (!answers[k].found) continue;
      EXPECT_EQ(answers[k].changeCount, visible->second) << "booking " << id;
      // Each row's own refresh, for a sample of them and the ends of runs.
      const bool inner = id > std::numeric_limits<int32_t>::min() &&
                         id < std::numeric_limits<int32_t>::max() && readable.contains(id - 1) &&
                         readable.contains(id + 1);
      if (id % 8 != 0 && inner) continue;
      auto known = alone.find(id);
      if (known == alone.end()) known = alone.emplace(id, Refresh(link, {id}).at(0)).first;
      ASSERT_EQ(answers[k], known->second) << "booking " << id;
    }
  }

  // A list of IDs to refresh and what it tries.
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
  };

  // Refreshes each case's IDs through a link of the session's own to the
  // table, checked
  // as ExpectRefreshed does against what the user reads.
  void ExpectCasesRefreshed(const database::TQ3Database& session, const std::vector<Case>& cases,
                            const std::map<int32_t, int32_t>& readable,
                            const std::string& table = "BKG") {
    RawObject link(static_cast<const appclient::Tq3DistDatabase&>(session)
                       .Connection()
                       .ConnectionCommunicator(),
                   "TCSTableLink", [&](protocol::TCommandStream& s) { s.WriteString(table); });
    std::map<int32_t, Refreshed> alone;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ExpectRefreshed(link, c.ids, readable, alone);
    }
  }

  static std::vector<int32_t> Consecutive(int32_t from, size_t count) {
    std::vector<int32_t> ids(count);
    for (size_t k = 0; k < count; ++k) ids[k] = from + static_cast<int32_t>(k);
    return ids;
  }
};

TEST_P(RefreshByIdsTest, ListsOfEveryShapeAnswerTheRowsEachUserReads) {
  std::vector<Case> cases = {
      {"none", {}},
      {"one", {kFirstAdded + 60}},
      {"1,023 in a row", Consecutive(kFirstAdded, 1023)},
      {"1,024 in a row", Consecutive(kFirstAdded + 7, 1024)},
      {"1,025 in a row", Consecutive(kFirstAdded + 3, 1025)},
      {"4,096 in a row", Consecutive(kFirstAdded + 1, 4096)},
      {"beyond the last row", Consecutive(kLastAdded - 40, 200)},
      {"every other", {}},
      {"in a row, descending and repeated", {}},
      {"runs of the demonstration's and of the added", {}},
      {"ascending, runs and strays between hidden and missing rows", {}},
  };
  for (int32_t id = kFirstAdded; id < kFirstAdded + 3000; id += 2) cases[7].ids.push_back(id);
  std::vector<int32_t>& shuffled = cases[8].ids;
  shuffled = Consecutive(kFirstAdded + 500, 1500);
  std::reverse(shuffled.begin(), shuffled.end());
  shuffled.insert(shuffled.end(), shuffled.begin() + 100, shuffled.begin() + 700);
  std::vector<int32_t>& mixed = cases[9].ids;
  mixed = Consecutive(1, 120);
  for (int32_t id : Consecutive(kFirstAdded + 2000, 300)) mixed.push_back(id);
  mixed.push_back(-1);
  mixed.push_back(0);
  // Each answer is met after the one before: hidden blocks, IDs left out
  // and IDs past the last row lie between the found ones.
  std::vector<int32_t>& ascending = cases[10].ids;
  ascending = Consecutive(kFirstAdded + 140, 130);
  for (int32_t id = kFirstAdded + 290; id < kFirstAdded + 900; id += 3) ascending.push_back(id);
  for (int32_t id : Consecutive(kFirstAdded + 960, 400)) ascending.push_back(id);
  for (int32_t id : Consecutive(kLastAdded - 20, 60)) ascending.push_back(id);

  struct User {
    const char* name;
    std::unique_ptr<database::TQ3Database> own;
    std::map<int32_t, int32_t> readable;
  };
  User users[] = {
      {kLowRightsUser, nullptr, Readable("WHERE BKG_RES_ID = 2")},
      {kAdministrator, LogOn(kAdministrator, kAdministratorPassword), Readable("")},
  };
  ASSERT_GT(users[1].readable.size(), users[0].readable.size() + 2000);
  for (User& user : users) {
    SCOPED_TRACE(user.name);
    ExpectCasesRefreshed(user.own ? *user.own : *session_, cases, user.readable);
  }
  users[1].own->Close();
}

// Runs that reach the least and the greatest ID a peer can send, and one
// across zero, over rows stored there (every third hidden from jsmith, the
// form of their dates and job changing from row to row): each ID answers as
// any other does, for both users, and rows of IDs below 1 are never read.
TEST_P(RefreshByIdsTest, RunsAtTheEndsOfTheIdRangeAnswerAsAnyOther) {
  constexpr int32_t kLeast = std::numeric_limits<int32_t>::min();
  constexpr int32_t kGreatest = std::numeric_limits<int32_t>::max();
  const std::string copies =
      " SELECT n.i, " + OtherColumns() +
      " FROM n, (SELECT * FROM BKG WHERE BKG_RES_ID = 2 LIMIT 1) WHERE n.i <> 0;";
  Sqlite3Write(
      "INSERT INTO BKG (BKG_ID, " + OtherColumns() + ") WITH RECURSIVE n(i) AS (SELECT " +
      std::to_string(kLeast) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kLeast + 40) + ")" + copies + "INSERT INTO BKG (BKG_ID, " + OtherColumns() +
      ") WITH RECURSIVE n(i) AS (SELECT -40 UNION ALL SELECT i + 1 FROM n WHERE i < -1)" + copies +
      "INSERT INTO BKG (BKG_ID, " + OtherColumns() + ") WITH RECURSIVE n(i) AS (SELECT " +
      std::to_string(kGreatest - 40) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kGreatest) + ")" + copies +
      "UPDATE BKG SET BKG_RES_ID = 1 WHERE (BKG_ID < 0 OR BKG_ID > " + std::to_string(kLastAdded) +
      ") AND BKG_ID % 3 = 0;"
      // Rows whose cells change form from one to the next: times of
      // day, whole days, no date, a date past the calendar, no job.
      "UPDATE BKG SET BKG_START = BKG_START + (abs(BKG_ID) % 1000) / 1000.0,"
      " BKG_END = CASE WHEN BKG_ID % 5 = 0 THEN NULL WHEN BKG_ID % 7 = 0 THEN 3000000"
      " ELSE round(BKG_END) END,"
      " BKG_JOB_ID = CASE WHEN BKG_ID % 4 = 0 THEN NULL ELSE BKG_JOB_ID END"
      " WHERE BKG_ID < 0 OR BKG_ID > " +
      std::to_string(kLastAdded) + ";");
  std::vector<Case> cases = {
      {"up to the greatest", Consecutive(kGreatest - 63, 64)},
      {"from the least", Consecutive(kLeast, 64)},
      {"across zero", Consecutive(-40, 81)},
      {"both ends and zero, descending and repeated", {}},
  };
  std::vector<int32_t>& all = cases[3].ids;
  for (const Case& c : cases) all.insert(all.end(), c.ids.begin(), c.ids.end());
  std::sort(all.rbegin(), all.rend());
  all.insert(all.end(), all.begin(), all.begin() + 50);
  // No read of a table's rows by their IDs answers an ID below 1.
  const std::map<int32_t, int32_t> own = Readable("WHERE BKG_RES_ID = 2 AND BKG_ID > 0");
  const std::map<int32_t, int32_t> every = Readable("WHERE BKG_ID > 0");
  ASSERT_TRUE(every.contains(kGreatest) && own.contains(kGreatest - 2));
  ASSERT_EQ(Sqlite3("SELECT count(*) FROM BKG WHERE BKG_ID < 0"), "81");
  const std::unique_ptr<database::TQ3Database> administrator =
      LogOn(kAdministrator, kAdministratorPassword);
  for (const database::TQ3Database* session : {session_.get(), administrator.get()}) {
    SCOPED_TRACE(session == administrator.get() ? kAdministrator : kLowRightsUser);
    ExpectCasesRefreshed(*session, cases, session == administrator.get() ? every : own);
  }
  administrator->Close();
}

// Rows of integers and dates alone, whose blocks are stamped over the first
// one's (a whole day and every integer), with cells that change form from
// row to row (times of day, whole days, no date, a date past the calendar,
// no integer): each is the block the row's own refresh answers, whether
// read as a range or a list.
TEST_P(RefreshByIdsTest, StampedRowsOfChangingFormsAreTheirOwnRefreshes) {
  Sqlite3Write(
      "WITH RECURSIVE n(i) AS (SELECT 300000 UNION ALL SELECT i + 1 FROM n WHERE i < 301199)"
      " INSERT INTO SBK (SBK_ID, SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END,"
      " SBK_CHANGE_COUNT) SELECT i, 67,"
      " CASE WHEN i % 5 = 1 THEN NULL WHEN i % 7 = 0 THEN 3000000"
      " WHEN i % 2 = 0 THEN 46000 + i % 300 ELSE 46000 + (i % 1000) / 997.0 END,"
      " CASE WHEN i % 4 = 1 THEN NULL ELSE i % 480 END, i % 600, i % 900, i % 13 FROM n;");
  const std::map<int32_t, int32_t> every = Readable("WHERE SBK_ID > 0", "SBK");
  ASSERT_TRUE(every.contains(301199));
  std::vector<Case> cases = {
      {"in a row", Consecutive(300000, 1200)},
      {"every third", {}},
  };
  for (int32_t id = 300000; id < 301200; id += 3) cases[1].ids.push_back(id);
  const std::unique_ptr<database::TQ3Database> administrator =
      LogOn(kAdministrator, kAdministratorPassword);
  ExpectCasesRefreshed(*administrator, cases, every, "SBK");
  administrator->Close();
}

// Rows another session changes, hides or deletes between two refreshes of
// the same session (its statements kept) come back as they are now.
TEST_P(RefreshByIdsTest, RowsChangedBetweenRefreshesComeBackAsTheyAreNow) {
  RawObject link(Communicator(), "TCSTableLink",
                 [](protocol::TCommandStream& s) { s.WriteString("BKG"); });
  const std::vector<int32_t> ids = Consecutive(kFirstAdded, 2500);
  std::map<int32_t, Refreshed> alone;
  ExpectRefreshed(link, ids, Readable("WHERE BKG_RES_ID = 2"), alone);
  Sqlite3Write(
      "UPDATE BKG SET BKG_CHANGE_COUNT = BKG_CHANGE_COUNT + 100 WHERE BKG_ID % 5 = 0;"
      "UPDATE BKG SET BKG_RES_ID = 1 WHERE BKG_ID BETWEEN " +
      std::to_string(kFirstAdded + 60) + " AND " + std::to_string(kFirstAdded + 90) +
      ";"
      "DELETE FROM BKG WHERE BKG_ID BETWEEN " +
      std::to_string(kFirstAdded + 1000) + " AND " + std::to_string(kFirstAdded + 1010));
  alone.clear();
  ExpectRefreshed(link, ids, Readable("WHERE BKG_RES_ID = 2"), alone);
}

// The low-rights user's rows read through the index of their resource and
// start (the file's statistics make it the planner's choice), so that a
// read of ascending IDs yields its rows in order of their starts, which fall
// as the IDs rise: each ID still answers its own row, whether the IDs are
// read as ranges or as lists.
class RefreshOfRowsOutOfIdOrderTest : public RefreshByIdsTest {
 protected:
  std::vector<std::string> SetUpStatements() const override {
    std::vector<std::string> statements = RefreshByIdsTest::SetUpStatements();
    statements.push_back(
        "ANALYZE; UPDATE sqlite_stat1 SET stat = '1000000 1 1' WHERE idx = 'BKG_RES_START'");
    return statements;
  }
};

TEST_P(RefreshOfRowsOutOfIdOrderTest, AscendingIdsAnswerTheirOwnRows) {
  Sqlite3Write("UPDATE BKG SET BKG_START = 50000 - (BKG_ID - " + std::to_string(kFirstAdded) +
               ") / 100.0 WHERE BKG_ID >= " + std::to_string(kFirstAdded));
  ASSERT_NE(Sqlite3("EXPLAIN QUERY PLAN SELECT BKG_ID FROM BKG WHERE BKG_ID BETWEEN 1 AND 9 "
                    "AND BKG_RES_ID = 2")
                .find("BKG_RES_START"),
            std::string::npos);
  std::vector<Case> cases = {
      {"in a row", Consecutive(kFirstAdded + 5, 1500)},
      {"every other", {}},
      {"runs and strays", {}},
  };
  for (int32_t id = kFirstAdded; id < kFirstAdded + 3000; id += 2) cases[1].ids.push_back(id);
  cases[2].ids = Consecutive(kFirstAdded + 140, 130);
  for (int32_t id = kFirstAdded + 290; id < kFirstAdded + 900; id += 3) cases[2].ids.push_back(id);
  for (int32_t id : Consecutive(kLastAdded - 20, 60)) cases[2].ids.push_back(id);
  const std::unique_ptr<database::TQ3Database> session = LogOn(kLowRightsUser, kLowRightsPassword);
  ExpectCasesRefreshed(*session, cases, Readable("WHERE BKG_RES_ID = 2"));
  session->Close();
}

KOV_HOSTILE_TRANSPORTS(RefreshOfRowsOutOfIdOrderTest);

KOV_HOSTILE_TRANSPORTS(RefreshByIdsTest);

}  // namespace
}  // namespace kov::appserver::hostile
