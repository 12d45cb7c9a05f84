// The server frame's keys of the layered configuration refuse a value of
// the wrong kind rather than run on their default.

#include "server/settings/layered_config.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ini/mem_ini.h"
#include "server/sessions/iw_sessions.h"
#include "server/web/web_server.h"

namespace kov::server {
namespace {

// Each case writes one key into an in-memory ini and reads it back through the session and
// listener readers. A good value has to come out as the expected number, and a bad one has to
// throw EConfigValueError with a message that names the key and its value.
TEST(LayeredConfig, ServerKeysRefuseValuesOfTheWrongKind) {
  struct Case {
    std::string key, value;
    // When this is set the case never looks at the number below, so those rows simply carry 0.
    bool refused;
    // What the key reads as when taken (-1: its default).
    int32_t read;
  };
  // "$10" and "0x10" both mean 16, and blanks around a number are ignored, so " 0x20 " is 32.
  // Empty text means not set. 99999999999 does not fit in 32 bits. The three lock switches accept
  // 0 or 1 and nothing else, which is why 10 is refused.
  const Case cases[] = {
      {"MaxSessions", "12", false, 12},
      {"MaxSessions", "$10", false, 16},
      {"MaxSessions", " 0x20 ", false, 32},
      {"MaxSessions", "0", false, 0},
      {"MaxSessions", "", false, -1},
      {"MaxSessions", "-5", true, 0},
      {"MaxSessions", "abc", true, 0},
      {"MaxSessions", "12 sessions", true, 0},
      {"MaxSessions", "99999999999", true, 0},
      {"MaxConnections", "500", false, 500},
      {"MaxConnections", "1e3", true, 0},
      {"MaxConnections", "-1", true, 0},
      {"MaxConnectionsPerAddress", "8", false, 8},
      {"MaxConnectionsPerAddress", "", false, -1},
      {"MaxConnectionsPerAddress", "-1", true, 0},
      {"MaxRequestMBInFlight", "0x10", false, 16},
      {"MaxRequestMBInFlight", "", false, -1},
      {"MaxRequestMBInFlight", "256MB", true, 0},
      {"MaxFormFields", "0", false, 0},
      {"MaxFormFields", "", false, -1},
      {"MaxFormFields", "many", true, 0},
      {"MaxSessionsPerUser", "3", false, 3},
      {"MaxSessionsPerUser", "", false, -1},
      {"MaxSessionsPerUser", "-3", true, 0},
      {"MonitorLock", "0", false, 0},
      {"MonitorLock", "1", false, 1},
      {"MonitorLock", "yes", true, 0},
      {"MonitorLock", "2", true, 0},
      {"MonitorLock", "-1", true, 0},
      {"LockDOSPrevention", "0x1", false, 1},
      {"LockDOSPrevention", "2", true, 0},
      {"FreeSessionwithinLock", "10", true, 0},
      {"LockDOSPrevention", "true", true, 0},
      {"FreeSessionwithinLock", "on", true, 0},
      {"FreeSessionwithinLock", "", false, -1},
  };
  // Expected defaults come from freshly built structs, so changing a default needs no edit here.
  const TIWSessionsSettings defaults;
  const TListenerLimits listenerDefaults;
  for (const Case& c : cases) {
    core::TMemIniFile ini("");
    ini.WriteString("GLOBAL", c.key, c.value);
    // The reading is wrapped in a lambda so that a refusal is thrown inside the try block below.
    // Both readers run on every call, whichever key is being tested.
    auto read = [&]() -> int32_t {
      const TIWSessionsSettings s = ReadSessionListSettings(ini);
      const TListenerLimits limits = ReadListenerLimits(ini);
      if (c.key == "MaxSessions") return s.MaxSessions;
      if (c.key == "MaxSessionsPerUser") return s.MaxSessionsPerUser;
      if (c.key == "MaxConnections") return limits.maxConnections;
      if (c.key == "MaxConnectionsPerAddress") return limits.maxConnectionsPerAddress;
      // The key is in megabytes and the limit in bytes: 0x10 becomes 16777216 bytes, and shifting
      // right by 20 gives 16 again.
      if (c.key == "MaxRequestMBInFlight") return static_cast<int32_t>(limits.maxBodyBytesInFlight >> 20);
      if (c.key == "MaxFormFields") return limits.maxFormFields;
      if (c.key == "MonitorLock") return s.MonitorLock;
      if (c.key == "LockDOSPrevention") return s.LockDOSPrevention;
      // The last key has no test of its own. A key added to the table needs a line above, or its
      // case would be compared with this field.
      return s.FreeSessionwithinLock;
    };
    if (c.refused) {
      try {
        read();
        // Reached when nothing was thrown. The failure is recorded without leaving the loop, so
        // the remaining cases still run.
        ADD_FAILURE() << c.key << "=" << c.value << " was taken";
      } catch (const EConfigValueError& e) {
        // Just the first three characters of the value are looked for, so "12 sessions" is matched
        // by "12 ". Shorter values are compared whole.
        EXPECT_NE(std::string(e.what()).find("[GLOBAL] " + c.key + "=" + c.value.substr(0, 3)),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(c.key + " takes "), std::string::npos) << e.what();
      }
      continue;
    }
    int32_t expected = c.read;
    // -1 can serve as the marker because no accepted value reads as -1. MaxConnections,
    // MonitorLock and LockDOSPrevention have no branch below, so an empty-text case for one of
    // them needs a branch first.
    if (expected == -1) {
      if (c.key == "MaxSessions") expected = defaults.MaxSessions;
      if (c.key == "MaxSessionsPerUser") expected = defaults.MaxSessionsPerUser;
      if (c.key == "MaxConnectionsPerAddress") expected = listenerDefaults.maxConnectionsPerAddress;
      if (c.key == "MaxRequestMBInFlight")
        expected = static_cast<int32_t>(listenerDefaults.maxBodyBytesInFlight >> 20);
      if (c.key == "MaxFormFields") expected = listenerDefaults.maxFormFields;
      if (c.key == "FreeSessionwithinLock") expected = defaults.FreeSessionwithinLock;
    }
    EXPECT_EQ(read(), expected) << c.key << "=" << c.value;
  }
}

}  // namespace
}  // namespace kov::server
