// The connections' settings read from the configuration and from the
// password policy file: their keys and their defaults.

#include "appclient/connection/connection_settings.h"

#include <gtest/gtest.h>

#include "core/ini/mem_ini.h"

namespace kov::appclient {
namespace {

// Empty files show the defaults first; then files with a different value under each key show that
// the keys are really read.
TEST(ConnectionSettings, TheKeysKeptForOtherComponentsAreReadWithTheirDefaults) {
  core::TMemIniFile empty("");
  TConnectionSettings defaults = TConnectionSettings::FromIni(empty);
  // The policies come from a second file and are read into the object that FromIni returned, so
  // both calls are needed for a full set.
  defaults.ReadPasswordPolicies(empty);
  EXPECT_TRUE(defaults.UsePWHTable);
  EXPECT_FALSE(defaults.AuthenticateConnections);
  // -1 is what a missing number leaves.
  EXPECT_EQ(defaults.PWDchangeafter, -1);
  EXPECT_EQ(defaults.PWDlockout, -1);
  EXPECT_EQ(defaults.PWDhistory, -1);
  EXPECT_TRUE(defaults.PWDAllowEmptyPWDlogin);

  core::TMemIniFile config("");
  // Each value written here differs from its default, so a key that was not read would fail the
  // checks below.
  config.WriteString("Global", "UsePWHTable", "0");
  config.WriteString("Global", "AuthenticateConnections", "1");
  core::TMemIniFile policies("");
  policies.WriteString("policies", "changeafter", "30");
  policies.WriteString("policies", "lockout", "5");
  policies.WriteString("policies", "history", "4");
  policies.WriteString("policies", "AllowEmptyPWDLogin", "0");
  TConnectionSettings read = TConnectionSettings::FromIni(config);
  read.ReadPasswordPolicies(policies);
  EXPECT_FALSE(read.UsePWHTable);
  EXPECT_TRUE(read.AuthenticateConnections);
  EXPECT_EQ(read.PWDchangeafter, 30);
  EXPECT_EQ(read.PWDlockout, 5);
  EXPECT_EQ(read.PWDhistory, 4);
  EXPECT_FALSE(read.PWDAllowEmptyPWDlogin);
}

}  // namespace
}  // namespace kov::appclient
