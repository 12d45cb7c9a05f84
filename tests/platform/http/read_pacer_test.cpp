// The pace at which one address group's request bodies are read: only while
// another group is about, at the rate over all its connections, each group
// on its own account.
#include <gtest/gtest.h>

#include "platform/http/read_pacer.h"

namespace kov::platform {
namespace read_pacer_test {

using namespace std::chrono_literals;
using Clock = BodyReadPacer::Clock;

TEST(BodyReadPacer, WaitsOnlyWhileAnotherGroupIsAbout) {
  const Clock::time_point t0 = Clock::now();
  const struct {
    const char* what;
    uint64_t rate;
    const char* other;  // another group seen at t0 (null: none)
    Clock::duration later;  // when the reads happen, after t0
    Clock::duration expected;  // the wait after 3 MB at once
  } cases[] = {
      // 3 MB at 1 MB/s, 100 ms of burst allowed.
      {"another group seen just now", 1'000'000, "b", 0s, 2900ms},
      {"another group seen within the window", 1'000'000, "b", 4s, 2900ms},
      {"another group gone quiet", 1'000'000, "b", 6s, 0s},
      {"alone", 1'000'000, nullptr, 0s, 0s},
      {"the same group seen again", 1'000'000, "a", 0s, 0s},
      {"no pacing set", 0, "b", 0s, 0s},
  };
  for (const auto& c : cases) {
    BodyReadPacer pacer(c.rate, 100ms, 5s);
    pacer.Seen("a", t0);
    if (c.other) pacer.Seen(c.other, t0);
    const Clock::time_point now = t0 + c.later;
    Clock::duration waited{};
    for (int i = 0; i < 3; ++i) waited = pacer.Spend("a", 1'000'000, now);
    EXPECT_NEAR(std::chrono::duration<double>(waited).count(),
                std::chrono::duration<double>(c.expected).count(), 0.001)
        << c.what;
  }
}

TEST(BodyReadPacer, PacesEachGroupOnItsOwnAccountAndForgivesIdleTime) {
  const Clock::time_point t0 = Clock::now();
  BodyReadPacer pacer(1'000'000, 0ms, 5s);
  pacer.Seen("a", t0);
  pacer.Seen("b", t0);
  // Two connections of one group share its rate: the second waits for both.
  EXPECT_NEAR(std::chrono::duration<double>(pacer.Spend("a", 500'000, t0)).count(), 0.5, 0.001);
  EXPECT_NEAR(std::chrono::duration<double>(pacer.Spend("a", 500'000, t0)).count(), 1.0, 0.001);
  // The other group's reads are not held back by the first's.
  EXPECT_NEAR(std::chrono::duration<double>(pacer.Spend("b", 250'000, t0)).count(), 0.25, 0.001);
  // A group that kept to its rate reads on at once: time it did not use is
  // not banked beyond the burst.
  EXPECT_EQ(pacer.Spend("a", 0, t0 + 3s), Clock::duration::zero());
  EXPECT_NEAR(std::chrono::duration<double>(pacer.Spend("a", 100'000, t0 + 3s)).count(), 0.1,
              0.001);
}

}  // namespace read_pacer_test
}  // namespace kov::platform
