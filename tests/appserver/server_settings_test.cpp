#include <gtest/gtest.h>

#include <string>

#include "appserver/main/server_settings.h"
#include "core/ini/mem_ini.h"

namespace kov::appserver {
namespace {

// The socket time-out keeps the server's own default and the same lower
// bound as the client's: 0 or a negative value would mean no wait or a
// failing socket option.
TEST(ServerSettings, SocketTimeoutDefaultsToAMinuteAndIsAtLeastOneMillisecond) {
  struct Case {
    const char* value;
    int32_t expected;
  };
  for (const Case& c : {Case{nullptr, 60000}, Case{"2500", 2500}, Case{"0", 1}, Case{"-7", 1}}) {
    core::TMemIniFile ini("");
    if (c.value) ini.WriteString("COMMUNICATION", "SocketTimeout", c.value);
    EXPECT_EQ(ServerSettings::FromIni(ini).wire.socketTimeoutMs, c.expected)
        << (c.value ? c.value : "(absent)");
  }
}

}  // namespace
}  // namespace kov::appserver
