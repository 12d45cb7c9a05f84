// The bounds on clients that outlive a connection and on connections
// themselves count a peer by its address group: an IPv6 host holds a whole
// /64, so its addresses in it are one peer, while IPv4 addresses stay apart.
// A client that never logs on is forgotten at the logon limit, not kept for
// the idle limit.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "appserver/transport/client_sessions.h"
#include "appserver/transport/connection_refusals.h"

namespace kov::appserver {
namespace {

using Sessions = ClientSessions<16>;
using namespace std::chrono_literals;

Sessions::Key KeyOf(uint8_t n) {
  Sessions::Key key{};
  key[0] = n;
  return key;
}

struct GroupCase {
  const char* first;
  const char* second;
  bool sameGroup;
};

constexpr GroupCase kGroupCases[] = {
    {"2001:db8:1:2::1", "2001:db8:1:2:ffff::9", true},
    {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
    {"::ffff:192.0.2.7", "192.0.2.7", true},
    {"127.0.0.1", "127.0.0.2", false},
};

TEST(ClientSessions, AddressesOfOneGroupShareTheirLimitOthersHaveTheirOwn) {
  for (const GroupCase& c : kGroupCases) {
    Sessions sessions(30min, {8, 1});
    const protocol::WireSettings wire;
    sessions.Add(KeyOf(1), wire, c.first);
    if (c.sameGroup) {
      EXPECT_THROW(sessions.Add(KeyOf(2), wire, c.second), ERecoverableSessionLimit) << c.second;
      // Forgetting the first makes room for the group again.
      sessions.Drop(KeyOf(1));
    }
    EXPECT_NO_THROW(sessions.Add(KeyOf(2), wire, c.second)) << c.second;
  }
}

TEST(ClientSessions, ARefusalNamesTheGroup) {
  Sessions sessions(30min, {8, 1});
  const protocol::WireSettings wire;
  sessions.Add(KeyOf(1), wire, "2001:db8:1:2::1");
  try {
    sessions.Add(KeyOf(2), wire, "2001:db8:1:2::2");
    FAIL() << "admitted";
  } catch (const ERecoverableSessionLimit& e) {
    EXPECT_STREQ(e.what(),
                 "The server remembers its limit of 1 recoverable clients from "
                 "2001:db8:1:2::/64; try again later");
  }
}

// Clients that never logged on take no room past the logon limit, however
// long the idle limit; a logged-on one stays.
TEST(ClientSessions, ClientsThatNeverLogOnAreForgottenAtTheLogonLimit) {
  std::atomic<int64_t> counter{0};
  Sessions sessions(30min, {2, 2}, &counter, 50ms);
  const protocol::WireSettings wire;
  sessions.Add(KeyOf(1), wire, "127.0.0.1");
  {
    auto known = sessions.Add(KeyOf(2), wire, "127.0.0.1");
    platform::MutexLock guard(known->running);
    known->context.user.authenticated = true;
  }
  EXPECT_THROW(sessions.Add(KeyOf(3), wire, "127.0.0.1"), ERecoverableSessionLimit);
  std::this_thread::sleep_for(80ms);
  EXPECT_NO_THROW(sessions.Add(KeyOf(3), wire, "127.0.0.1"));
  EXPECT_EQ(sessions.Find(KeyOf(1)), nullptr);
  EXPECT_NE(sessions.Find(KeyOf(2)), nullptr);
  EXPECT_EQ(counter.load(), 2);
}

// Clients held apart until they log on: a newcomer takes the place of the
// oldest of its address that is not running, never that of a logged-on
// client or another address's; a client that logs on counts against the
// limits, and is forgotten when there is no room for it.
TEST(ClientSessions, ClientsNotLoggedOnAreHeldApartAndGiveWayToNewcomersOfTheirAddress) {
  std::atomic<int64_t> counter{0};
  Sessions sessions(30min, {8, 2, "tunnel sessions", true}, &counter);
  const protocol::WireSettings wire;
  const auto known = [&](uint8_t n) { return sessions.Find(KeyOf(n)) != nullptr; };
  sessions.Add(KeyOf(1), wire, "127.0.0.1");
  sessions.Add(KeyOf(2), wire, "127.0.0.1");
  sessions.Add(KeyOf(9), wire, "127.0.0.2");
  sessions.Add(KeyOf(3), wire, "127.0.0.1");  // the address's oldest gives way
  EXPECT_FALSE(known(1));
  EXPECT_TRUE(known(2) && known(3) && known(9));
  EXPECT_EQ(sessions.Admit(KeyOf(2)), "");
  EXPECT_EQ(sessions.Admit(KeyOf(3)), "");
  EXPECT_EQ(sessions.Admit(KeyOf(3)), "") << "taken in already";
  // Those logged on keep their places however many come after them.
  for (uint8_t n = 10; n < 20; ++n) sessions.Add(KeyOf(n), wire, "127.0.0.1");
  EXPECT_TRUE(known(2) && known(3) && known(9));
  EXPECT_TRUE(known(18) && known(19));
  // The address has no room for a third client logged on.
  EXPECT_EQ(sessions.Admit(KeyOf(19)),
            "The server remembers its limit of 2 tunnel sessions from 127.0.0.1; try again later");
  EXPECT_FALSE(known(19));
  // A client running a message is not pushed out.
  sessions.Add(KeyOf(20), wire, "127.0.0.1");
  {
    const auto busy18 = sessions.Find(KeyOf(18));
    const auto busy20 = sessions.Find(KeyOf(20));
    platform::MutexLock hold18(busy18->running);
    platform::MutexLock hold20(busy20->running);
    EXPECT_THROW(sessions.Add(KeyOf(21), wire, "127.0.0.1"), ERecoverableSessionLimit);
  }
  EXPECT_TRUE(known(18) && known(20));
  EXPECT_EQ(counter.load(), 5);
}

// A client pushed out by newcomers while its logon ran (between the logon
// and its admission) is not taken in: its admission says so, where an
// empty answer would tell its client the logon went through on a session
// the server no longer knows.
TEST(ClientSessions, AClientPushedOutBeforeItsAdmissionIsNotReportedTakenIn) {
  Sessions sessions(30min, {8, 2, "tunnel sessions", true});
  const protocol::WireSettings wire;
  sessions.Add(KeyOf(1), wire, "127.0.0.1");
  sessions.Add(KeyOf(2), wire, "127.0.0.1");
  sessions.Add(KeyOf(3), wire, "127.0.0.1");  // pushes out 1
  ASSERT_EQ(sessions.Find(KeyOf(1)), nullptr);
  EXPECT_EQ(sessions.Admit(KeyOf(1)),
            "The server no longer remembers this client (a newcomer took its place before its "
            "logon was counted); log on again");
  EXPECT_EQ(sessions.Find(KeyOf(1)), nullptr);
}

TEST(AdmissionRefusal, ConnectionsAreCountedByAddressGroup) {
  for (const GroupCase& c : kGroupCases) {
    const std::vector<std::string> peers{c.first, "198.51.100.1"};
    const std::string refusal = AdmissionRefusal(peers, c.second, 8, 1);
    if (c.sameGroup)
      EXPECT_NE(refusal.find("The server is serving its limit of 1 connections from "),
                std::string::npos)
          << c.second;
    else
      EXPECT_EQ(refusal, "") << c.second;
  }
  EXPECT_EQ(AdmissionRefusal({"127.0.0.1", "127.0.0.2"}, "127.0.0.3", 2, 64),
            "The server is serving its limit of 2 connections; try again later");
}

}  // namespace
}  // namespace kov::appserver
