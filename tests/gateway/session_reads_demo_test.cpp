// The reads that complete a session's gateway after log-on and its record
// services, over the stand-in server and a demonstration database of the
// test's own, in process and over TCP, as jsmith and as Administrator: the
// web user's rights with its groups and roles, a record as JSON (row and
// column rules hold; Python's json reads it) and a job's chargeability.
// sqlite3 is the oracle.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/get_db_data.h"
#include "gateway_demo_fixture.h"
#include "security/user_security.h"

namespace kov::gateway {
namespace session_reads_demo_test {

using namespace gateway_demo_fixture;

class SessionReadsDemoTest : public GatewayDemoFixture {
 protected:
  SessionReadsDemoTest() : GatewayDemoFixture("session_reads") {}

  // What Python's json makes of the answer: "keys of the record" and the
  // value of one of them, or "not json".
  static std::string ReadJson(const std::string& json, const std::string& table,
                              const std::string& key) {
    return Python3("import sys, json\n"
                   "try:\n"
                   "    d = json.loads(sys.stdin.read())\n"
                   "except ValueError:\n"
                   "    print('not json'); sys.exit()\n"
                   "if d == {}:\n"
                   "    print('empty'); sys.exit()\n"
                   "assert isinstance(d, list) and len(d) == 1 and list(d[0]) == ['" + table + "']\n"
                   "r = d[0]['" + table + "']\n"
                   "print('" + key + "' in r, r.get('" + key + "'), len(r) > 3)\n",
                   json);
  }
};

TEST_P(SessionReadsDemoTest, RightsCarryTheUsersGroupsAndRoles) {
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    const std::string user = admin ? "2" : "3";
    TGetDbData gateway;
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    std::unique_ptr<security::TUserSecurity> rights = gateway.GetUserSecurity();
    ASSERT_NE(rights, nullptr);
    EXPECT_EQ(rights->ResID(),
              std::stoi(Sqlite3("SELECT USR_RES_ID FROM USR WHERE USR_ID = " + user)));
    std::istringstream groups(Sqlite3(
        "SELECT RGP_DESCR FROM URG JOIN RGP ON RGP_ID = URG_RGP_ID WHERE URG_USR_ID = " + user));
    std::istringstream roles(Sqlite3(
        "SELECT ROL_DESCR FROM URL JOIN ROL ON ROL_ID = URL_ROL_ID WHERE URL_USR_ID = " + user));
    int32_t count = 0;
    for (std::string line; std::getline(groups, line); ++count)
      EXPECT_TRUE(rights->IsMemberOf(line)) << line;
    for (std::string line; std::getline(roles, line); ++count)
      EXPECT_TRUE(rights->IsMemberOf(line)) << line;
    EXPECT_GE(count, 1);
    // jsmith is in the group Staff and holds USERS; neither is the other's.
    EXPECT_EQ(rights->IsMemberOf("Staff"), !admin);
    EXPECT_EQ(rights->IsMemberOf("users"), !admin);
    EXPECT_EQ(rights->IsMemberOf("ADMINISTRATORS"), admin);
    EXPECT_FALSE(rights->IsMemberOf("OWN BOOKINGS OR 1=1"));
    // No booking edit rule is configured here.
    EXPECT_EQ(rights->BkgEditRuleHours(), 0);
    EXPECT_EQ(gateway.GetLogonWarningMessage(), "");
  }
}

TEST_P(SessionReadsDemoTest, RecordsAsJsonFollowTheRowAndColumnRules) {
  const std::string otherBooking = Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID <> 2");
  const std::string ownBooking = Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2");
  struct Case {
    const char* table;
    int32_t id;
    const char* key;
    std::string jsmith;  // what ReadJson prints for each user
    std::string admin;
  } const cases[] = {
      // Müller's name comes unescaped.
      {"RES", 4, "RES_DESCR", "True Müller, Anna True\n", "True Müller, Anna True\n"},
      // RES_EMAIL is closed to jsmith.
      {"RES", 3, "RES_EMAIL", "False None True\n", "True priya.patel@example.com True\n"},
      {"BKG", std::stoi(otherBooking), "BKG_ID", "empty\n",
       "True " + otherBooking + " True\n"},
      {"BKG", std::stoi(ownBooking), "BKG_ID", "True " + ownBooking + " True\n",
       "True " + ownBooking + " True\n"},
      {"RES", 0, "RES_ID", "empty\n", "empty\n"},
      {"RES", 999, "RES_ID", "empty\n", "empty\n"},
      {"ZZZ", 1, "ZZZ_ID", "empty\n", "empty\n"},
  };
  ASSERT_EQ(Sqlite3("SELECT RES_EMAIL FROM RES WHERE RES_ID = 3"), "priya.patel@example.com");
  for (const bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    TGetDbData gateway;
    EXPECT_EQ(gateway.GetRecordAsJson("RES", 1), "{}");  // not connected
    Connect(gateway, admin);
    auto current = gateway.MakeCurrent();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.id));
      const std::string json = gateway.GetRecordAsJson(c.table, c.id);
      EXPECT_EQ(ReadJson(json, c.table, c.key), admin ? c.admin : c.jsmith) << json;
    }
    // Compact, and with its characters as they are.
    const std::string json = gateway.GetRecordAsJson("RES", 4);
    EXPECT_NE(json.find("\"RES_DESCR\":\"Müller, Anna\""), std::string::npos) << json;
  }
}

TEST_P(SessionReadsDemoTest, JobsAreChargeableUnlessInternal) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  std::istringstream jobs(Sqlite3(
      "SELECT JOB_ID, CLT_CODE <> 'INT' FROM JOB JOIN CLT ON CLT_ID = JOB_CLT_ID ORDER BY JOB_ID"));
  int32_t count = 0;
  for (std::string line; std::getline(jobs, line); ++count) {
    const size_t bar = line.find('|');
    EXPECT_EQ(gateway.IsJobChargable(std::stoi(line.substr(0, bar)), 2, 0, 0),
              line.substr(bar + 1) == "1")
        << line;
  }
  EXPECT_EQ(count, 6);
  EXPECT_FALSE(gateway.IsJobChargable(999, 2, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Transports, SessionReadsDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace session_reads_demo_test
}  // namespace kov::gateway
