#include "appserver/security/logon_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
  s.maxFailuresPerAddress = 0;
  s.lockoutSeconds = 60;
  s.failureWindowSeconds = 600;
  TLogonThrottle t = Make(s);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(t.LockedOut("jsmith", "10.0.0.1")) << i;
    t.RecordFailure("JSmith", "10.0.0.1");
  }
  EXPECT_TRUE(t.LockedOut("JSMITH", "10.0.0.1"));
  EXPECT_FALSE(t.LockedOut("other", "10.0.0.1"));
  // Another address may still try the locked name, once: its failure locks
  // it out of the name too. In-process clients are one such address.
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

}  // namespace
}  // namespace kov::appserver
