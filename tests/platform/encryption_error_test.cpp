/*
 * Checks how system error codes become exception text, and that the wrapper throws on false alone.
 */
#include "platform/encryption_error.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace kov;
using namespace kov::platform;

TEST(SystemErrors, TextLosesItsTrailingStopAndGainsTheCode) {
  EXPECT_EQ(SysErrorMessageDword(ENOENT), "No such file or directory 2");
  // The wrapper reads errno, so it is set just before.
  errno = EACCES;
  try {
    WrapExceptionAroundWincryptFn(false);
    FAIL();
  } catch (const EEncryptionException& e) {
    EXPECT_STREQ(e.what(), "Permission denied 13");
  }
  EXPECT_NO_THROW(WrapExceptionAroundWincryptFn(true));
}
