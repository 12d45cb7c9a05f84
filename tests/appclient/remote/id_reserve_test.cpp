/*
 * Checks how a connection reserves blocks of record IDs from the server and hands them out for
 * batch inserts. A scripted server stands in for the real one: it records link creations, calls
 * and frees, and answers method 0 of TCSReserveIDs either with IDs from a counter or with a reply
 * fixed by the test. Tests going through TConnectionIDReserves reserve first, then take IDs and
 * compare them with the counter's values. One test drives a single TTableIDReserve directly,
 * without a server.
 */
#include "appclient/data/id_reserve.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

#include "protocol/protocol_errors.h"
#include "remote/scripted_server.h"

using namespace kov::appclient;
using namespace kov::protocol;
using kov::appclient::test::Bytes;
using kov::appclient::test::ScriptedServer;
using kov::appclient::test::ServerCall;
using kov::appclient::test::ServerReply;

namespace {

// Answers each reservation with consecutive IDs from a per-test counter.
void ScriptConsecutiveIDs(ScriptedServer& server, int32_t& next) {
  // The handler keeps a reference to the caller's counter, so the counter must live as long as the
  // server can be called. Starting at 500, a request for RES 3 and BKG 2 gets 500 to 502 and 503
  // to 504, and leaves the counter at 505.
  server.On("TCSReserveIDs", 0, [&next](const ServerCall& call) {
    // The request is R, then R times (string, int32); decoded by hand.
    const auto& b = call.body;
    auto i32 = [&](size_t at) {
      return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    };
    size_t at = 0;
    const int32_t r = i32(at);
    at += 4;
    Bytes reply;
    reply.I32(r);
    for (int32_t k = 0; k < r; ++k) {
      const int32_t len = i32(at);
      at += 4;
      std::string name;
      // Names travel as two bytes per character. Only the low byte is kept, which is enough for
      // the ASCII table names used here, and the position then moves on by twice the length.
      for (int32_t c = 0; c < len; ++c) name.push_back(static_cast<char>(b[at + 2 * c]));
      at += 2 * static_cast<size_t>(len);
      const int32_t n = i32(at);
      at += 4;
      reply.Str(name).I32(n);
      for (int32_t j = 0; j < n; ++j) reply.I32(next++);
    }
    return ServerReply{reply.b};
  });
}

}  // namespace

TEST(IDReservation, OneCallForSeveralTablesWithTheRequestLaidOutByTable) {
  auto server = std::make_shared<ScriptedServer>();
  int32_t next = 500;
  ScriptConsecutiveIDs(*server, next);
  TConnectionIDReserves reserves(server);
  reserves.ReserveIDsForBatchInsert({{"RES", 3}, {"BKG", 2}});

  ASSERT_EQ(server->creations.size(), 1u);
  EXPECT_EQ(server->creations[0].first, "TCSReserveIDs");
  EXPECT_TRUE(server->creations[0].second.empty());
  const auto calls = server->CallsOf("TCSReserveIDs", 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body, Bytes().I32(2).Str("RES").I32(3).Str("BKG").I32(2).b);

  EXPECT_EQ(reserves.ReservedCount("RES"), 3);
  EXPECT_EQ(reserves.ReservedCount("BKG"), 2);
  // A count of zero is answered false even though three IDs are reserved.
  EXPECT_FALSE(reserves.HasReservedIDsForBatchInsert("RES", 0));
  EXPECT_TRUE(reserves.HasReservedIDsForBatchInsert("RES", 3));
  EXPECT_FALSE(reserves.HasReservedIDsForBatchInsert("RES", 4));
  EXPECT_FALSE(reserves.HasReservedIDsForBatchInsert("USR", 1));
  EXPECT_EQ(reserves.GetNextReservedIDForBatchInsert("res"), 500);  // case ignored
  // A block is taken whole or not at all: asking for 3 with 2 left returns nothing and uses up
  // nothing, so 501 and 502 are still there for the next line.
  EXPECT_EQ(reserves.TakeReservedIDsForBatchInsert("Res", 3), std::vector<int32_t>{});  // 2 left
  EXPECT_EQ(reserves.TakeReservedIDsForBatchInsert("RES", 2), (std::vector<int32_t>{501, 502}));
  EXPECT_EQ(reserves.GetNextReservedIDForBatchInsert("RES"), -1);
  EXPECT_EQ(reserves.GetNextReservedIDForBatchInsert("USR"), -1);
  EXPECT_EQ(reserves.GetNextReservedIDForBatchInsert("BKG"), 503);

  // A second reservation reuses the connection's link.
  reserves.ReserveIDsForBatchInsert({{"bkg", 1}});
  EXPECT_EQ(server->creations.size(), 1u);
  // 504 is left over from the first reservation and 505 comes from the second, so the lowercase
  // "bkg" extended the existing BKG list.
  EXPECT_EQ(reserves.TakeReservedIDsForBatchInsert("BKG", 2), (std::vector<int32_t>{504, 505}));
}

TEST(IDReservation, ANewReservationCompactsTheListAndAppendsBehindTheRest) {
  TTableIDReserve reserve("RES", {10, 11, 12, 13, 14});
  EXPECT_EQ(reserve.NextID(), 10);
  EXPECT_EQ(reserve.NextID(), 11);
  // Taken slots are overwritten with -1 and stay in the list until the next reservation drops
  // them.
  EXPECT_EQ(reserve.ReservedIDs(), (std::vector<int32_t>{-1, -1, 12, 13, 14}));
  reserve.AddIDReserve({20, 21, 22, 23});
  EXPECT_EQ(reserve.ReservedIDs(), (std::vector<int32_t>{12, 13, 14, 20, 21, 22, 23}));
  EXPECT_EQ(reserve.NextIndex(), 0);
  EXPECT_EQ(reserve.Count(), 7);
}

// The lists follow the tables named in the reply, not those in the request.
TEST(IDReservation, ATableTheReplyNamesUnaskedStillGetsItsList) {
  auto server = std::make_shared<ScriptedServer>();
  server->On("TCSReserveIDs", 0, [](const ServerCall&) {
    return ServerReply{Bytes().I32(2).Str("RES").I32(1).I32(7).Str("EXTRA").I32(2).I32(8).I32(9).b};
  });
  TConnectionIDReserves reserves(server);
  reserves.ReserveIDsForBatchInsert({{"RES", 1}});
  EXPECT_EQ(reserves.ReservedCount("EXTRA"), 2);
  EXPECT_EQ(reserves.GetNextReservedIDForBatchInsert("extra"), 8);
}

TEST(IDReservation, NothingToReserveSendsNothing) {
  auto server = std::make_shared<ScriptedServer>();
  TConnectionIDReserves reserves(server);
  reserves.ReserveIDsForBatchInsert({});
  EXPECT_TRUE(server->calls.empty());
}

TEST(IDReservation, AFailedOrMalformedReplyLeavesTheListsAsTheyWere) {
  struct Case {
    const char* name;
    ServerReply reply;
    bool serverException;
  };
  const std::vector<Case> cases = {
      {"server exception", ServerReply{{}, "EDatabaseError", "no IDC row"}, true},
      // The second table announces more IDs than the reply holds.
      {"count past the end",
       ServerReply{Bytes().I32(2).Str("RES").I32(1).I32(90).Str("BKG").I32(1000).b}, false},
      {"negative count", ServerReply{Bytes().I32(1).Str("RES").I32(-1).b}, false},
  };
  for (const Case& c : cases) {
    auto server = std::make_shared<ScriptedServer>();
    int32_t next = 1;
    ScriptConsecutiveIDs(*server, next);
    TConnectionIDReserves reserves(server);
    reserves.ReserveIDsForBatchInsert({{"RES", 2}});
    // Takes over from the consecutive script, so the first reservation succeeds with IDs 1 and 2
    // and only the second one meets the bad reply.
    server->On("TCSReserveIDs", 0, [&c](const ServerCall&) { return c.reply; });
    if (c.serverException) {
      EXPECT_THROW(reserves.ReserveIDsForBatchInsert({{"RES", 1}}), EServerException) << c.name;
    } else {
      EXPECT_THROW(reserves.ReserveIDsForBatchInsert({{"RES", 1}}), EMessageFormatError) << c.name;
    }
    // In the "count past the end" case RES arrives complete with ID 90 before BKG fails, yet RES
    // must stay at 2 rather than 3: a partly readable reply adds nothing.
    EXPECT_EQ(reserves.ReservedCount("RES"), 2) << c.name;
    EXPECT_EQ(reserves.ReservedCount("BKG"), 0) << c.name;
    EXPECT_EQ(reserves.GetNextReservedIDForBatchInsert("RES"), 1) << c.name;
  }
}

// Each connection keeps its own reserves and link: freeing one connection's
// leaves the other's usable (a single shared link would dangle).
TEST(IDReservation, ReservesAndLinkBelongToTheirConnection) {
  auto first = std::make_shared<ScriptedServer>();
  auto second = std::make_shared<ScriptedServer>();
  // Separate ranges show which server an ID came from.
  int32_t a = 100, b = 200;
  ScriptConsecutiveIDs(*first, a);
  ScriptConsecutiveIDs(*second, b);
  auto one = std::make_unique<TConnectionIDReserves>(first);
  TConnectionIDReserves two(second);
  one->ReserveIDsForBatchInsert({{"RES", 1}});
  two.ReserveIDsForBatchInsert({{"RES", 1}});
  one.reset();
  // Destroying the reserves frees their link on the server exactly once.
  EXPECT_EQ(first->frees, 1);
  two.ReserveIDsForBatchInsert({{"RES", 1}});
  EXPECT_EQ(second->CallsOf("TCSReserveIDs", 0).size(), 2u);
  EXPECT_EQ(two.TakeReservedIDsForBatchInsert("RES", 2), (std::vector<int32_t>{200, 201}));
}

TEST(IDReservation, ConcurrentTakersNeverShareAnID) {
  auto server = std::make_shared<ScriptedServer>();
  int32_t next = 1;
  ScriptConsecutiveIDs(*server, next);
  TConnectionIDReserves reserves(server);
  reserves.ReserveIDsForBatchInsert({{"RES", 400}});
  // Sized before the threads start, because each thread holds a reference to its own element and
  // growing the vector would invalidate it.
  std::vector<std::vector<int32_t>> taken(4);
  std::vector<std::thread> threads;
  for (auto& mine : taken) {
    threads.emplace_back([&reserves, &mine] {
      for (int i = 0; i < 100; ++i) mine.push_back(reserves.GetNextReservedIDForBatchInsert("RES"));
    });
  }
  for (auto& t : threads) t.join();
  std::set<int32_t> all;
  for (const auto& mine : taken) all.insert(mine.begin(), mine.end());
  // Four threads take 100 IDs each, exactly the 400 reserved. The set merges duplicates, so a
  // shared ID would make it smaller than 400, and a -1 from an exhausted list would show up as its
  // lowest value.
  EXPECT_EQ(all.size(), 400u);
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), 400);
}
