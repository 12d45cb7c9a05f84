/*
 * Sends reservation requests as command streams to a TCSReserveIDs servant and checks its replies
 * against the counters kept in the IDC table. A request goes out through Reserve, the reply is
 * decoded by Read or compared as raw bytes, and the database is then queried separately to see
 * what was really taken. The tests cover normal answers, the byte layout, refusals that must leave
 * the counters alone, and two clients reserving at the same time.
 */
#include "appserver/servants/reserve_ids_servant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/stream/value_encoding.h"
#include "data_servant_fixture.h"
#include "schema/tables/table_info.h"
#include "support/hex.h"

namespace kov::appserver::testing {
namespace {

using Request = std::vector<std::pair<std::string, int32_t>>;
using Answer = std::vector<std::pair<std::string, std::vector<int32_t>>>;

class ReserveIDs : public DataServantTest {
 protected:
  void SetUp() override {
    DataServantTest::SetUp();
    // Only ACT starts with a counter row, so ACT continues from 100 while RES shows what happens
    // to a table that has no counter yet.
    Sqlite3Write(
        "CREATE TABLE ACT (ACT_ID INTEGER PRIMARY KEY, ACT_CHANGE_COUNT INTEGER);"
        "CREATE TABLE RES (RES_ID INTEGER PRIMARY KEY);"
        "CREATE TABLE IDC (IDC_TABLE VARCHAR(30), IDC_IDCOUNT INTEGER);"
        "INSERT INTO IDC VALUES ('ACT', 100);");
  }

  // Creates a new servant for each call and writes the number of entries, then a name and a count
  // for each one. Nothing is checked here, so tests can also send requests that must be refused.
  std::unique_ptr<TCommandStream> Reserve(TestClient& client, const Request& request) {
    const int32_t handle = Create(client.context, "TCSReserveIDs");
    return Call(client.context, handle, 0, [&](TCommandStream& s) {
      core::writeIntToStream(static_cast<int32_t>(request.size()), s);
      for (const auto& [table, count] : request) {
        s.WriteString(table);
        core::writeIntToStream(count, s);
      }
    });
  }

  static Answer Read(TCommandStream& reply) {
    // An ASSERT cannot be used in a function that returns a value, so a failed reply is reported
    // with its message and decoding still goes on.
    EXPECT_EQ(reply.CommandType(), protocol::ctReturnedResult) << Failure(reply);
    Answer answer;
    const int32_t tables = core::ReadIntFromStream(reply);
    for (int32_t t = 0; t < tables; ++t) {
      std::string name = reply.ReadString();
      std::vector<int32_t> ids(static_cast<size_t>(core::ReadIntFromStream(reply)));
      for (int32_t& id : ids) id = core::ReadIntFromStream(reply);
      answer.emplace_back(std::move(name), std::move(ids));
    }
    // Bytes left over would mean the reply holds more than its counts announce.
    EXPECT_EQ(reply.Position(), reply.Size());
    return answer;
  }
};

TEST_F(ReserveIDs, TablesAreAnsweredInRequestOrderFromTheirCounters) {
  auto client = Logon();
  auto reply = Reserve(*client, {{"act", 3}, {"RES", 2}, {"ACT", 0}});
  // The name sent as "act" comes back as "ACT", and asking for 0 IDs still gets an entry, with an
  // empty list.
  EXPECT_EQ(Read(*reply), (Answer{{"ACT", {101, 102, 103}}, {"RES", {1, 2}}, {"ACT", {}}}));
  // The counters in the file moved by what was handed out; RES got one.
  EXPECT_EQ(Cli("SELECT IDC_TABLE || '=' || IDC_IDCOUNT FROM IDC ORDER BY IDC_TABLE"),
            "ACT=103\nRES=2\n");
}

TEST_F(ReserveIDs, TheReplyInBytes) {
  auto client = Logon();
  auto reply = Reserve(*client, {{"ACT", 2}});
  ASSERT_EQ(Failure(*reply), "");
  const std::vector<uint8_t> body(reply->Body(), reply->Body() + reply->Size());
  // One table, a name of 3 two-byte characters, then 2 IDs: 0x65 is 101 and 0x66 is 102, with the
  // low byte first.
  EXPECT_EQ(body, test_support::Hex("01000000 | 03000000 4100 4300 5400 | 02000000 |"
                                    " 65000000 66000000"));
}

TEST_F(ReserveIDs, RefusalsTakeNoIDs) {
  auto client = Logon();
  client->structure->GetTableInfo("RES")->SetTableSecurity(core::TSecurity{core::scRead});
  struct Case {
    Request request;
    std::string failure;
  };
  // ACT comes first in the mixed requests, so IDs taken before the second table is refused would
  // show in the final counter check.
  const std::vector<Case> cases = {
      {{{"ACT", 1}, {"NOPE", 1}}, "EServerTableNotFound: Table NOPE not found"},
      {{{"ACT", 1}, {"RES", 1}},
       "ETableSecurityViolation: Attempted to insert into table where inserts not allowed"},
      {{{"ACT", -1}},
       "EIdReservationRefused: Cannot reserve -1 IDs for table ACT: one reservation holds 0 to "
       "10000 IDs"},
      {{{"ACT", 10001}},
       "EIdReservationRefused: Cannot reserve 10001 IDs for table ACT: one reservation holds 0 "
       "to 10000 IDs"},
  };
  for (const Case& c : cases) {
    auto reply = Reserve(*client, c.request);
    EXPECT_EQ(Failure(*reply), c.failure);
  }
  // A count the message cannot hold is refused before anything is read.
  const int32_t handle = Create(client->context, "TCSReserveIDs");
  auto reply = Call(client->context, handle, 0,
                    [](TCommandStream& s) { core::writeIntToStream(1000000, s); });
  EXPECT_EQ(Failure(*reply), "EServantInput: A count of 1000000 reservations does not fit the message");
  EXPECT_EQ(Cli("SELECT IDC_TABLE || '=' || IDC_IDCOUNT FROM IDC"), "ACT=100\n");
}

TEST_F(ReserveIDs, TwoClientsAtOnceNeverGetTheSameID) {
  auto first = Logon(1);
  auto second = Logon(2);
  constexpr int kRounds = 40;
  std::vector<int32_t> got[2];
  auto work = [&](TestClient& client, std::vector<int32_t>& ids) {
    for (int round = 0; round < kRounds; ++round) {
      auto reply = Reserve(client, {{"ACT", 3}, {"RES", 1}});
      for (const auto& [table, list] : Read(*reply))
        if (table == "ACT") ids.insert(ids.end(), list.begin(), list.end());
    }
  };
  // Each thread has its own client and its own vector, so the test needs no lock; the vectors are
  // read only after both joins.
  std::thread a(work, std::ref(*first), std::ref(got[0]));
  std::thread b(work, std::ref(*second), std::ref(got[1]));
  a.join();
  b.join();
  std::vector<int32_t> all = got[0];
  all.insert(all.end(), got[1].begin(), got[1].end());
  ASSERT_EQ(all.size(), 2u * kRounds * 3);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an ID was handed out twice";
  EXPECT_EQ(all.front(), 101);
  // 2 clients x 40 rounds x 3 IDs make 240, so 240 distinct IDs running from 101 to 340 leave no
  // gaps either.
  EXPECT_EQ(all.back(), 100 + 2 * kRounds * 3);
  EXPECT_EQ(Cli("SELECT IDC_IDCOUNT FROM IDC WHERE IDC_TABLE = 'ACT'"),
            std::to_string(100 + 2 * kRounds * 3) + "\n");
}

}  // namespace
}  // namespace kov::appserver::testing
