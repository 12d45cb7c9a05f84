// Each server database has a server code of its own, made at its first
// opening and kept in the database: two databases never share one, and a
// database keeps its code across restarts.

#include "appserver/main/server_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "appserver/main/server_database.h"
#include "demo_support.h"
#include "security/script_evaluator.h"
#include "settings_guard.h"

namespace kov::appserver {
namespace {

using demo_test::DemoFile;

std::string OpenedCode(const DemoFile& demo) {
  security::RegisterSecurityLogic();
  ServerDatabaseSettings s;
  s.path = demo.path();
  s.defaultPath = false;
  s.configFolder = demo.folder().str();
  return TServerDatabase::Open(s)->Environment()->serverCode;
}

TEST(ServerCode, EachDatabaseMakesItsOwnOnceAndKeepsIt) {
  sql::testing::ScopedDataLayerSettings settings{sql::TDataLayerSettings{}};
  DemoFile first("server_code_1"), second("server_code_2");
  // A database made without one (as every database before server codes).
  EXPECT_EQ(first.Query("SELECT count(*) FROM sqlite_master WHERE name = 'SERVER_IDENTITY'"), "0");

  const std::string code = OpenedCode(first);
  ASSERT_EQ(code.size(), 23u) << code;
  EXPECT_EQ(code.substr(0, 7), "KOVANI-");
  EXPECT_TRUE(std::all_of(code.begin() + 7, code.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
  })) << code;
  // Stored in the database, as the sqlite3 program reads it.
  EXPECT_EQ(first.Query("SELECT SERVER_CODE FROM SERVER_IDENTITY"), code);
  // A restart answers the same code; another database another.
  EXPECT_EQ(OpenedCode(first), code);
  EXPECT_EQ(EnsureServerCode(first.path()), code);
  EXPECT_EQ(first.Query("SELECT count(*) FROM SERVER_IDENTITY"), "1");
  EXPECT_NE(OpenedCode(second), code);
}

}  // namespace
}  // namespace kov::appserver
