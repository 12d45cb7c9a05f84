#include "appserver/security/logon_throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kov::appserver {
namespace {

using std::chrono::seconds;

class LogonThrottleTest : public ::testing::Test {
 protected:
  TLogonThrottle Make(LogonThrottleSettings s) {
    return TLogonThrottle(s, [this] { return now; });
  }
  std::chrono::steady_clock::time_point now{};
};

TEST_F(LogonThrottleTest, ANameIsLockedAfterItsFailuresUntilTheLockOutPasses) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 3;
  s.maxFailuresPerUserTotal = 3;
  s.maxFailuresPerAddress = 0;
  s.lockoutSeconds = 60;
  s.failureWindowSeconds = 600;
  TLogonThrottle t = Make(s);
  // The owner has logged on from two addresses before.
  t.RecordSuccess("jsmith", "10.0.0.2");
  t.RecordSuccess("jsmith", "");
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(t.LockedOut("jsmith", "10.0.0.1")) << i;
    t.RecordFailure("JSmith", "10.0.0.1");
  }
  EXPECT_TRUE(t.LockedOut("JSMITH", "10.0.0.1"));
  EXPECT_FALSE(t.LockedOut("other", "10.0.0.1"));
  // Any address the name never logged on from is refused it.
  EXPECT_TRUE(t.LockedOut("jsmith", "10.0.0.3"));
  // An address it logged on from may still try the locked name, once: its
  // failure locks it out of the name too. In-process clients are one such
  // address.
  for (const char* other : {"10.0.0.2", ""}) {
    EXPECT_FALSE(t.LockedOut("jsmith", other)) << other;
    t.RecordFailure("jsmith", other);
    EXPECT_TRUE(t.LockedOut("jsmith", other)) << other;
  }
  now += seconds(59);
  EXPECT_TRUE(t.LockedOut("jsmith", ""));
  EXPECT_TRUE(t.LockedOut("jsmith", "10.0.0.1"));
  now += seconds(1);
  EXPECT_FALSE(t.LockedOut("jsmith", ""));
  // Counting starts again.
  t.RecordFailure("jsmith", "");
  EXPECT_FALSE(t.LockedOut("jsmith", ""));
}

TEST_F(LogonThrottleTest, FailuresOutsideTheWindowAreForgottenAndSuccessClearsTheName) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 2;
  s.maxFailuresPerUserTotal = 2;
  s.maxFailuresPerAddress = 3;
  s.failureWindowSeconds = 100;
  TLogonThrottle t = Make(s);
  t.RecordFailure("a", "");
  now += seconds(100);
  t.RecordFailure("a", "");
  EXPECT_FALSE(t.LockedOut("a", ""));
  t.RecordSuccess("A", "");
  t.RecordFailure("a", "");
  EXPECT_FALSE(t.LockedOut("a", ""));
  // Per address, across names; a success does not clear the address.
  for (const char* name : {"x", "y", "z"}) t.RecordFailure(name, "10.0.0.9");
  t.RecordSuccess("x", "10.0.0.9");
  EXPECT_TRUE(t.LockedOut("fresh", "10.0.0.9"));
  EXPECT_FALSE(t.LockedOut("fresh", ""));
}

// An owner's logon forgives the failures from its own address only: a
// guesser elsewhere gains no new tries from it.
TEST_F(LogonThrottleTest, ALogonForgivesOnlyTheFailuresFromItsOwnAddress) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 3;
  s.maxFailuresPerUserTotal = 3;
  s.maxFailuresPerAddress = 0;
  TLogonThrottle t = Make(s);
  for (const char* address : {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.2"})
    t.RecordFailure("jsmith", address);
  EXPECT_TRUE(t.LockedOut("jsmith", "10.0.0.1"));
  t.RecordSuccess("jsmith", "10.0.0.2");
  EXPECT_TRUE(t.LockedOut("jsmith", "10.0.0.1"));
  t.RecordSuccess("jsmith", "10.0.0.1");
  EXPECT_FALSE(t.LockedOut("jsmith", "10.0.0.1"));
  EXPECT_FALSE(t.LockedOut("jsmith", "10.0.0.3"));
}

// The owner's failures from before the name's current run were already
// dropped from its count: its logon must not take them off a guesser's.
TEST_F(LogonThrottleTest, AnOwnersOldFailuresForgiveNoGuessersNewOnes) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 3;
  s.maxFailuresPerUserTotal = 3;
  s.maxFailuresPerAddress = 0;
  s.failureWindowSeconds = 2;
  TLogonThrottle t = Make(s);
  for (int i = 0; i < 2; ++i) t.RecordFailure("jsmith", "10.0.0.1");
  now += seconds(3);
  for (int i = 0; i < 2; ++i) t.RecordFailure("jsmith", "10.0.0.2");
  t.RecordSuccess("jsmith", "10.0.0.1");
  int reached = 0;
  for (int i = 0; i < 5; ++i)
    if (t.Check("jsmith", "10.0.0.2", [] { return false; }) !=
        TLogonThrottle::Outcome::LockedOut)
      ++reached;
  EXPECT_EQ(reached, 1) << "two guesses before the owner's logon, one after, then the lock";
}

// The owner fails twice, a guesser locks the name, the lock-out passes; in
// the new run the owner's logon takes off only its one failure of that run.
TEST_F(LogonThrottleTest, AnOwnersFailuresFromAnEarlierRunAreNotTakenOff) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 5;
  s.maxFailuresPerUserTotal = 5;
  s.maxFailuresPerAddress = 0;
  s.lockoutSeconds = 60;
  s.failureWindowSeconds = 600;
  TLogonThrottle t = Make(s);
  const auto fail = [] { return false; };
  for (int i = 0; i < 2; ++i) t.Check("admin", "10.0.0.1", fail);
  for (int i = 0; i < 3; ++i) t.Check("admin", "10.6.6.6", fail);
  ASSERT_TRUE(t.NameLocked("admin"));
  now += seconds(61);
  for (int i = 0; i < 3; ++i) t.Check("admin", "10.6.6.6", fail);
  t.Check("admin", "10.0.0.1", fail);
  ASSERT_EQ(t.Check("admin", "10.0.0.1", [] { return true; }), TLogonThrottle::Outcome::Accepted);
  int reached = 0;
  for (int i = 0; i < 6; ++i)
    if (t.Check("admin", "10.6.6.6", fail) != TLogonThrottle::Outcome::LockedOut) ++reached;
  EXPECT_EQ(reached, 2) << "three guesses counted, the owner's one slip forgiven";
}

// Another account's logons from many networks do not push out the address
// the owner of a name logged on from: guesses elsewhere still leave the
// owner its password check there.
TEST_F(LogonThrottleTest, OtherAccountsLogonsDoNotPushOutTheOwnersAddress) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 5;
  s.maxFailuresPerUserTotal = 5;
  s.maxFailuresPerAddress = 0;
  TLogonThrottle t = Make(s);
  t.RecordSuccess("admin", "10.0.0.1");
  for (size_t i = 0; i <= TLogonThrottle::kMaxTracked; ++i) {
    now += seconds(1);
    t.RecordSuccess("mallory", "2001:db8:" + std::to_string(i / 1000 + 1) + ":" +
                                   std::to_string(i % 1000 + 1) + "::1");
  }
  EXPECT_LE(t.Tracked(), TLogonThrottle::kKnownPerName + 1);
  for (int i = 0; i < 5; ++i) t.RecordFailure("admin", "10.9.9.9");
  EXPECT_TRUE(t.LockedOut("admin", "10.9.9.9"));
  EXPECT_FALSE(t.LockedOut("admin", "10.0.0.1"));
}

// Failures spread wider than the window never lock: each run is forgotten
// once its first failure is older than the window.
TEST_F(LogonThrottleTest, FailuresFartherApartThanTheWindowNeverLock) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 0;
  s.maxFailuresPerUserTotal = 0;
  s.maxFailuresPerAddress = 20;
  s.failureWindowSeconds = 900;
  TLogonThrottle t = Make(s);
  for (int i = 0; i < 40; ++i) {
    t.RecordFailure("name" + std::to_string(i), "10.0.0.5");
    EXPECT_FALSE(t.LockedOut("fresh", "10.0.0.5")) << i;
    now += seconds(800);
  }
  // Within the window they do.
  for (int i = 0; i < 20; ++i) t.RecordFailure("x", "10.0.0.6");
  EXPECT_TRUE(t.LockedOut("fresh", "10.0.0.6"));
}

TEST_F(LogonThrottleTest, ManyGuessedNamesDoNotGrowItWithoutBound) {
  LogonThrottleSettings s;
  TLogonThrottle t = Make(s);
  for (size_t i = 0; i < TLogonThrottle::kMaxTracked + 50; ++i) {
    now += seconds(1);
    t.RecordFailure("name" + std::to_string(i), "");
  }
  EXPECT_LE(t.Tracked(), TLogonThrottle::kMaxTracked);
  // The latest guesses are the ones still counted.
  EXPECT_FALSE(t.LockedOut("name0", ""));
}

// Tries of one name that arrive together, each on its own thread: the
// check and the count are one step, so no more than the limit reach the
// password check, however they interleave.
TEST_F(LogonThrottleTest, TriesAtOnceReachThePasswordCheckNoMoreThanTheLimit) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 3;
  s.maxFailuresPerUserTotal = 3;
  s.maxFailuresPerAddress = 0;
  TLogonThrottle t = Make(s);
  t.RecordSuccess("jsmith", "10.0.0.2");
  constexpr int kTries = 32;
  std::atomic<int> checks{0}, ready{0};
  std::atomic<int> locked{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kTries; ++i)
    threads.emplace_back([&] {
      // Each has passed the logon request's look at the lock-out before
      // any password arrives.
      EXPECT_FALSE(t.LockedOut("jsmith", "10.0.0.1"));
      ++ready;
      while (ready.load() < kTries) std::this_thread::yield();
      const auto outcome = t.Check("jsmith", "10.0.0.1", [&] {
        ++checks;
        return false;
      });
      locked += outcome == TLogonThrottle::Outcome::LockedOut;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(checks.load(), 3);
  EXPECT_EQ(t.Checked(), 3);
  EXPECT_EQ(locked.load(), kTries - 3);
  // The right password of a locked name is refused unchecked as well; from
  // another address the owner logged on from it is checked, and its success
  // forgives only there.
  EXPECT_EQ(t.Check("jsmith", "10.0.0.1", [] { return true; }), TLogonThrottle::Outcome::LockedOut);
  EXPECT_EQ(t.Check("jsmith", "10.0.0.2", [] { return true; }), TLogonThrottle::Outcome::Accepted);
  EXPECT_TRUE(t.LockedOut("jsmith", "10.0.0.1"));
}

// A guesser with ever new addresses: once the name is locked, none of them
// reaches the password check, and the addresses that failed it are kept no
// longer than any other entry, so the table stays within its bound. The
// owner still gets in from an address it logged on from.
TEST_F(LogonThrottleTest, AGuesserWithManyAddressesGetsNoMoreTriesThanTheLimit) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 3;
  s.maxFailuresPerUserTotal = 3;
  s.maxFailuresPerAddress = 0;
  TLogonThrottle t = Make(s);
  t.RecordSuccess("jsmith", "192.168.0.1");
  const size_t guesses = TLogonThrottle::kMaxTracked + 500;
  int checks = 0;
  for (size_t i = 0; i < guesses; ++i) {
    const std::string address =
        "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
        std::to_string(i % 256);
    t.Check("jsmith", address, [&] {
      ++checks;
      return false;
    });
  }
  EXPECT_EQ(checks, 3);
  EXPECT_LE(t.Tracked(), TLogonThrottle::kMaxTracked);
  EXPECT_EQ(t.Check("jsmith", "192.168.0.1", [] { return true; }),
            TLogonThrottle::Outcome::Accepted);
  // The owner's logon forgave nothing of the guesser's.
  EXPECT_EQ(t.Check("jsmith", "10.200.0.1", [] { return true; }),
            TLogonThrottle::Outcome::LockedOut);
}

// A locked name or address stays locked for the whole lock-out, though its
// window is shorter and the tries it refuses come after the window.
TEST_F(LogonThrottleTest, ALockHoldsForItsLockOutThoughTheWindowIsShorter) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 2;
  s.maxFailuresPerUserTotal = 2;
  s.maxFailuresPerAddress = 4;
  s.failureWindowSeconds = 10;
  s.lockoutSeconds = 100;
  TLogonThrottle t = Make(s);
  struct Case {
    const char* name;
    const char* address;
    int failures;
  };
  for (const Case c : {Case{"jsmith", "10.0.0.1", 2}, Case{"", "10.0.0.2", 4}}) {
    SCOPED_TRACE(c.address);
    for (int i = 0; i < c.failures; ++i)
      t.RecordFailure(*c.name != 0 ? c.name : ("n" + std::to_string(i)).c_str(), c.address);
    int checks = 0;
    for (int i = 0; i < 5; ++i) {
      now += seconds(50);
      t.Check(*c.name != 0 ? c.name : "fresh", c.address, [&] {
        ++checks;
        return false;
      });
    }
    EXPECT_EQ(checks, 0);
    now += seconds(100);
  }
}

TEST_F(LogonThrottleTest, AnIPv6AddressCountsAsItsSlash64) {
  struct Case {
    const char* address;
    const char* group;
  };
  const Case cases[] = {
      {"10.0.0.1", "10.0.0.1"},
      {"", ""},
      {"::ffff:10.0.0.1", "10.0.0.1"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2::ffff", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::1", "::/64"},
      {"not an address", "not an address"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TLogonThrottle::AddressGroup(c.address), c.group) << c.address;

  // Failures from one /64 lock every address in it out, of the address
  // limit and of a locked name, and no address outside it.
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 2;
  s.maxFailuresPerUserTotal = 2;
  s.maxFailuresPerAddress = 4;
  TLogonThrottle t = Make(s);
  // The owner logged on from another /64 before.
  t.RecordSuccess("jsmith", "2001:db8:1:3::1");
  for (const char* address : {"2001:db8:1:2::a", "2001:db8:1:2::b"})
    t.RecordFailure("jsmith", address);
  EXPECT_TRUE(t.LockedOut("jsmith", "2001:db8:1:2:ffff:ffff:ffff:ffff"));
  EXPECT_FALSE(t.LockedOut("jsmith", "2001:db8:1:3::a"));
  for (const char* name : {"x", "y"}) t.RecordFailure(name, "2001:db8:1:2::c");
  EXPECT_TRUE(t.LockedOut("fresh", "2001:db8:1:2::d"));
  EXPECT_FALSE(t.LockedOut("fresh", "2001:db8:1:3::d"));
}

// A flood of failures of fresh names from fresh addresses, past the bound
// of kept entries, never frees a locked name or address: the prune forgets
// only entries that lock nothing out, the stalest first.
TEST_F(LogonThrottleTest, APruneNeverForgetsALockedNameOrAddress) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 2;
  s.maxFailuresPerUserTotal = 2;
  s.maxFailuresPerAddress = 3;
  s.failureWindowSeconds = 100000;
  s.lockoutSeconds = 100000;
  TLogonThrottle t = Make(s);
  t.RecordFailure("jsmith", "10.0.0.1");
  t.RecordFailure("jsmith", "10.0.0.1");
  for (const char* name : {"a", "b", "c"}) t.RecordFailure(name, "10.9.9.9");
  // Older than either lock, one failure each: the first to go.
  now += seconds(1);
  t.RecordFailure("early", "10.0.0.2");
  for (size_t i = 0; i < TLogonThrottle::kMaxTracked + 50; ++i) {
    now += seconds(1);
    t.RecordFailure("name" + std::to_string(i), "10.1." + std::to_string(i / 250) + "." +
                                                    std::to_string(i % 250));
  }
  EXPECT_LE(t.Tracked(), TLogonThrottle::kMaxTracked);
  EXPECT_TRUE(t.LockedOut("jsmith", "10.0.0.1"));
  EXPECT_TRUE(t.LockedOut("anyone", "10.9.9.9"));
  // The one-failure entries that were pruned count no more: "early" from
  // its address fails once more without being locked.
  t.RecordFailure("early", "10.0.0.2");
  EXPECT_FALSE(t.LockedOut("early", "10.0.0.2"));
}

// Guesses at a name from one address lock the name at that address only:
// its owner still logs on from an address it never used in this run. Many
// guessing addresses together are stopped at the name's ceiling.
TEST_F(LogonThrottleTest, GuessesFromOneAddressDoNotShutTheOwnerOutElsewhere) {
  LogonThrottleSettings s;
  s.maxFailuresPerUser = 5;
  s.maxFailuresPerUserTotal = 12;
  s.maxFailuresPerAddress = 0;
  TLogonThrottle t = Make(s);
  const auto fail = [] { return false; };
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(t.Check("jsmith", "10.0.0.9", fail), TLogonThrottle::Outcome::Refused) << i;
  EXPECT_EQ(t.Check("jsmith", "10.0.0.9", [] { return true; }),
            TLogonThrottle::Outcome::LockedOut);
  EXPECT_TRUE(t.NameLocked("jsmith"));
  // The owner, from a new address and in process.
  EXPECT_EQ(t.Check("JSMITH", "192.168.1.20", [] { return true; }),
            TLogonThrottle::Outcome::Accepted);
  EXPECT_EQ(t.Check("jsmith", "", [] { return true; }), TLogonThrottle::Outcome::Accepted);

  // A distributed guesser: each address under its own limit, all of them
  // together past the ceiling (the lock-out at 10.0.0.9 counts too).
  int checks = 0;
  const auto counted = [&] {
    ++checks;
    return false;
  };
  for (int i = 0; i < 40; ++i) t.Check("jsmith", "10.1.0." + std::to_string(i), counted);
  EXPECT_EQ(checks, 12 - 6);
  EXPECT_EQ(t.Check("jsmith", "172.16.0.1", [] { return true; }),
            TLogonThrottle::Outcome::LockedOut);
  // Addresses its owner logged on from still reach the check.
  EXPECT_EQ(t.Check("jsmith", "192.168.1.20", [] { return true; }),
            TLogonThrottle::Outcome::Accepted);
}

}  // namespace
}  // namespace kov::appserver
