// The soft limit of open files a server raises itself to.
#include <gtest/gtest.h>

#include "platform/open_files_limit.h"

namespace kov::platform {
namespace open_files_limit_test {

TEST(OpenFilesLimit, TheSoftLimitGoesToTheHardOneOrToWhatIsNeeded) {
  const struct {
    uint64_t soft, hard, needed, expected;
  } cases[] = {
      {1024, 524288, 21512, 524288},  // up to the hard limit, even past the need
      {1024, 4096, 21512, 4096},      // the hard limit falls short: as far as it goes
      {4096, 4096, 100, 4096},        // already there
      {1024, kUnlimitedOpenFiles, 21512, 21512},  // no hard limit: what is needed
      {65536, kUnlimitedOpenFiles, 21512, 65536},  // never lowered
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChosenOpenFilesLimit(c.soft, c.hard, c.needed), c.expected)
        << c.soft << " " << c.hard << " " << c.needed;
}

}  // namespace open_files_limit_test
}  // namespace kov::platform
