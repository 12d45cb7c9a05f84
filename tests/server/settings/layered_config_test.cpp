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

TEST(LayeredConfig, ServerKeysRefuseValuesOfTheWrongKind) {
  struct Case {
    std::string key, value;
    bool refused;
    // What the key reads as when taken (-1: its default).
    int32_t read;
  };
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
  const TIWSessionsSettings defaults;
  for (const Case& c : cases) {
    core::TMemIniFile ini("");
    ini.WriteString("GLOBAL", c.key, c.value);
    auto read = [&]() -> int32_t {
      const TIWSessionsSettings s = ReadSessionListSettings(ini);
      const int32_t connections = ReadMaxConnections(ini);
      if (c.key == "MaxSessions") return s.MaxSessions;
      if (c.key == "MaxConnections") return connections;
      if (c.key == "MonitorLock") return s.MonitorLock;
      if (c.key == "LockDOSPrevention") return s.LockDOSPrevention;
      return s.FreeSessionwithinLock;
    };
    if (c.refused) {
      try {
        read();
        ADD_FAILURE() << c.key << "=" << c.value << " was taken";
      } catch (const EConfigValueError& e) {
        EXPECT_NE(std::string(e.what()).find("[GLOBAL] " + c.key + "=" + c.value.substr(0, 3)),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(c.key + " takes "), std::string::npos) << e.what();
      }
      continue;
    }
    int32_t expected = c.read;
    if (expected == -1) {
      if (c.key == "MaxSessions") expected = defaults.MaxSessions;
      if (c.key == "FreeSessionwithinLock") expected = defaults.FreeSessionwithinLock;
    }
    EXPECT_EQ(read(), expected) << c.key << "=" << c.value;
  }
}

}  // namespace
}  // namespace kov::server
