// The portal's own limit of failed log-ons per browser address, on a clock
// the test moves.
#include "server/logon/browser_logon_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kov::server {
namespace {

class BrowserLogonLimitTest : public ::testing::Test {
 protected:
  TBrowserLogonLimit Make(int32_t maxFailures) {
    return TBrowserLogonLimit({maxFailures, 900, 300}, [this] { return now; });
  }
  void Pass(int seconds) { now += std::chrono::seconds(seconds); }

  std::chrono::steady_clock::time_point now{};
};

// Each step: seconds passed first, failures from the address, then whether
// the address is locked.
TEST_F(BrowserLogonLimitTest, AnAddressIsLockedAfterItsFailuresUntilTheLockOutPasses) {
  struct Step {
    int seconds;
    const char* address;
    int failures;
    bool locked;
  };
  const Step steps[] = {
      {0, "10.0.0.1", 2, false},
      {0, "10.0.0.1", 1, true},
      // Others are not held up.
      {0, "10.0.0.2", 0, false},
      {299, "10.0.0.1", 0, true},
      {1, "10.0.0.1", 0, false},
      // Counting starts again.
      {0, "10.0.0.1", 2, false},
      // Failures older than the window no longer count.
      {901, "10.0.0.1", 2, false},
      {0, "10.0.0.1", 1, true},
      // One host of an IPv6 /64 is the whole network; a mapped IPv4
      // address is the IPv4 address.
      {0, "2001:db8:1:2::5", 3, true},
      {0, "2001:db8:1:2:ffff::9", 0, true},
      {0, "2001:db8:1:3::5", 0, false},
      {0, "::ffff:10.0.0.3", 3, true},
      {0, "10.0.0.3", 0, true},
  };
  TBrowserLogonLimit limit = Make(3);
  for (const Step& step : steps) {
    Pass(step.seconds);
    for (int i = 0; i < step.failures; ++i) limit.RecordFailure(step.address);
    EXPECT_EQ(limit.LockedOut(step.address), step.locked) << step.address << " +" << step.seconds;
  }
}

TEST_F(BrowserLogonLimitTest, NoLimitLocksNothing) {
  TBrowserLogonLimit limit = Make(0);
  for (int i = 0; i < 100; ++i) limit.RecordFailure("10.0.0.1");
  EXPECT_FALSE(limit.LockedOut("10.0.0.1"));
  EXPECT_EQ(limit.Tracked(), 0u);
}

// Failures from ever new addresses keep the table bounded, and a locked
// address is not forgotten to make room.
TEST_F(BrowserLogonLimitTest, ManyAddressesDoNotGrowItAndLockedOnesStay) {
  TBrowserLogonLimit limit = Make(2);
  limit.RecordFailure("10.9.9.9");
  limit.RecordFailure("10.9.9.9");
  for (size_t i = 0; i < TBrowserLogonLimit::kMaxTracked + 100; ++i)
    limit.RecordFailure("11." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) +
                        "." + std::to_string(i % 256));
  EXPECT_LE(limit.Tracked(), TBrowserLogonLimit::kMaxTracked);
  EXPECT_TRUE(limit.LockedOut("10.9.9.9"));
}

}  // namespace
// Attempts from one address in flight at once count against its limit
// before any of them ends: no more of them reach the server than the limit,
// and one that succeeds gives its place back.
TEST_F(BrowserLogonLimitTest, AttemptsInFlightCountBeforeTheyEnd) {
  TBrowserLogonLimit limit = Make(3);
  std::vector<std::unique_ptr<TBrowserLogonAttempt>> inFlight;
  int refused = 0;
  for (int i = 0; i < 10; ++i) {
    auto attempt = std::make_unique<TBrowserLogonAttempt>(&limit, "10.0.0.1");
    if (attempt->Refused())
      ++refused;
    else
      inFlight.push_back(std::move(attempt));
  }
  EXPECT_EQ(inFlight.size(), 3u);
  EXPECT_EQ(refused, 7);
  // Another address is not held up.
  EXPECT_FALSE(TBrowserLogonAttempt(&limit, "10.0.0.2").Refused());
  inFlight.back()->Succeeded();
  inFlight.pop_back();
  EXPECT_FALSE(limit.LockedOut("10.0.0.1"));
  EXPECT_FALSE(TBrowserLogonAttempt(&limit, "10.0.0.1").Refused());
  // That attempt failed on ending; with the two still in flight failing
  // too, the address is locked.
  inFlight.clear();
  EXPECT_TRUE(limit.LockedOut("10.0.0.1"));
}

// A refused attempt says when to try again: the rest of the lock-out,
// rounded up, or a second while the attempts in flight are still running.
TEST_F(BrowserLogonLimitTest, ARefusalSaysWhenToTryAgain) {
  TBrowserLogonLimit limit = Make(2);
  {
    TBrowserLogonAttempt first(&limit, "10.0.0.1");
    TBrowserLogonAttempt second(&limit, "10.0.0.1");
    TBrowserLogonAttempt third(&limit, "10.0.0.1");
    ASSERT_TRUE(third.Refused());
    EXPECT_TRUE(third.Busy()) << "refused over attempts under way, not failures";
    EXPECT_EQ(third.RetryAfterSeconds(), 1);
    EXPECT_EQ(first.RetryAfterSeconds(), 0);
  }
  // Both failed: locked for 300 s from now.
  struct Step {
    int milliseconds;
    int32_t retryAfter;
  };
  for (const Step& step : {Step{0, 300}, Step{500, 300}, Step{1000, 299}, Step{298200, 2}, Step{299001, 1},
                           Step{299999, 1}}) {
    const auto saved = now;
    now += std::chrono::milliseconds(step.milliseconds);
    TBrowserLogonAttempt attempt(&limit, "10.0.0.1");
    EXPECT_TRUE(attempt.Refused()) << step.milliseconds;
    EXPECT_FALSE(attempt.Busy()) << step.milliseconds;
    EXPECT_EQ(attempt.RetryAfterSeconds(), step.retryAfter) << step.milliseconds;
    now = saved;
  }
  now += std::chrono::seconds(300);
  EXPECT_FALSE(TBrowserLogonAttempt(&limit, "10.0.0.1").Refused());
}

}  // namespace kov::server
