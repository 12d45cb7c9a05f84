// A password kept for an alias in "Servers.Ini" is a logon value, not a
// server: finding a server for the alias must not try it as a connect
// string, and so must neither send it to a name resolver nor write it to the
// log or the error shown.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "connection/connection_fixture.h"
#include "core/log/core_log.h"

namespace kov::test_support {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(ScriptedLogon, AnAliasPasswordIsNeverTriedAsAServer) {
  TempFolder folder("servers-ini-secret");
  const std::string logFile = (folder.path() / "core.log").string();
  core::TMemIniFile logSettings("");
  logSettings.WriteString("Log", "LogPath", logFile);
  logSettings.WriteInteger("Log", "WriteLog", 2);
  core::StartLogStream(logSettings);

  core::TMemIniFile aliases("");
  // The logon dialog's keys of the alias, as the alias file documents them.
  aliases.WriteString("SERVER_ALIAS", "G", "KOV");
  aliases.WriteString("G_1", "USER", "jsmith");
  aliases.WriteString("G_1", "PASSWORD", "hunter2-secret");
  std::string failure;
  try {
    appclient::TDistributedConnection::CreateForGroup(aliases, "G", "", false, "jsmith", "", "", false, -1);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  core::FinishLogStream();
  core::TMemIniFile off("");
  core::StartLogStream(off);

  EXPECT_EQ(failure.find("hunter2-secret"), std::string::npos) << failure;
  const std::string log = FileText(logFile);
  EXPECT_EQ(log.find("hunter2-secret"), std::string::npos) << log;
}

}  // namespace
}  // namespace kov::test_support
