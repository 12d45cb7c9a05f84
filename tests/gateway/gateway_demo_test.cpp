// The gateway and the browser-session log-on over the stand-in server and a
// demonstration database of the test's own, in process and over TCP.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appclient/communicator.h"
#include "appclient/connection/connect_failure.h"
#include "appclient/connection/connection_errors.h"
#include "appclient/connection/delegates_list.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/driver/dist_database.h"
#include "database/session.h"
#include "domain/module/working_days.h"
#include "datapath/datapath_fixture.h"
#include "demo/demo_server.h"
#include "gateway/colours/color_schemes.h"
#include "gateway/get_db_data.h"
#include "platform/http/http_message.h"
#include "schema/fields/field_info.h"
#include "schema/records/cache/record_hash.h"
#include "schema/records/internal_table.h"
#include "server/controller/server_controller.h"
#include "server/settings/server_globals.h"
#include "server/web/web_server.h"
#include "server/start/stop_control.h"
#include "server/web/temp_files.h"
#include "domain/skills/skill_value_hooks.h"
#include "platform/socket.h"
#include "tcp_relay.h"
#include "server/logon/session_logon.h"
#include "security/user_security.h"
#include "server/logon/user_session.h"
#include "server/i18n/i18n_controller.h"
#include "server/i18n/i18n_model.h"
#include "server/print/html_blob_form.h"
#include "server/print/print_page_responder.h"
#include "server/web/web_request.h"
#include "support/temp_folder.h"

namespace kov::gateway {
namespace {

using appserver::demo_test::Transport;

constexpr const char* kAdminPassword = "admin pass 1";
constexpr const char* kUserPassword = "smith pass 2";
constexpr const char* kDefaultPassword = "default pass 3";

// Every log-on of the test makes a TGetDbData; the factory before is put back.
class GatewayFactoryScope {
 public:
  GatewayFactoryScope() : previous_(server::SetUserGatewayFactory({})) {
    RegisterUserSessionGateway();
  }
  ~GatewayFactoryScope() { server::SetUserGatewayFactory(std::move(previous_)); }

 private:
  server::TUserGatewayFactory previous_;
};

class GatewayDemoTest : public ::testing::TestWithParam<Transport> {
 protected:
  GatewayDemoTest() : folder_("gateway"), client_(folder_) {
    appserver::demo_test::DemoServerOptions o;
    o.name = "gateway";
    o.passwords = {{1, kDefaultPassword}, {2, kAdminPassword}, {3, kUserPassword}};
    o.calculatedFields = true;
    o.loadLibrary = true;
    server_ = std::make_unique<appserver::demo_test::DemoServer>(GetParam(), folder_, o);
  }

  std::string Sqlite3(const std::string& sql) const {
    std::string out = server_->Sqlite3(sql);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) const { server_->Sqlite3Write(sql); }

  // A "/$/start" request with HTTP authentication and the query.
  static platform::HttpRequestData StartRequest(const std::string& user,
                                                const std::string& password,
                                                const std::string& query = {}) {
    platform::HttpRequestData data;
    data.method = "GET";
    data.path = "/$/start";
    data.query = query;
    data.target = data.path + (query.empty() ? "" : "?" + query);
    data.remoteAddress = "127.0.0.1";
    data.headers = {{"Authorization", "Basic " + Base64(user + ":" + password)}};
    return data;
  }

  static std::string Base64(const std::string& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
      const uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
      for (int s = 18; s >= 0; s -= 6) out += k[(n >> s) & 63];
    }
    if (i + 1 == in.size()) {
      const uint32_t n = uint8_t(in[i]) << 16;
      out += std::string{k[(n >> 18) & 63], k[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
      const uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
      out += std::string{k[(n >> 18) & 63], k[(n >> 12) & 63], k[(n >> 6) & 63], '='};
    }
    return out;
  }

  server::TIWUserSession& LogOn(server::TIWApplication& session,
                                const platform::HttpRequestData& data) {
    server::TKovWebRequest request(data);
    server::TLogonSettings settings;
    settings.serverIP = server_->Group();
    return server::CreateNewSession(session, request, session.AppID(), settings);
  }

  test_support::TempFolder folder_;
  appserver::datapath_test::PortalClientScope client_;
  GatewayFactoryScope factory_;
  std::unique_ptr<appserver::demo_test::DemoServer> server_;
};

TEST_P(GatewayDemoTest, ConnectReadsIdentitySchemaAndRecords) {
  TGetDbData gateway;
  EXPECT_EQ(gateway.MakeCurrent(), nullptr);
  gateway.Connect("jsmith", kUserPassword, server_->Group(), -1);
  auto current = gateway.MakeCurrent();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(std::to_string(gateway.GetResID()), Sqlite3("SELECT USR_RES_ID FROM USR WHERE USR_ID = 3"));
  EXPECT_EQ(gateway.GetOriginatorID(), gateway.GetResID());
  EXPECT_EQ(gateway.GetResName(gateway.GetResID()),
            Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 2"));
  EXPECT_EQ(gateway.GetRecordText("JOB", 1, "JOB_DESCR"),
            Sqlite3("SELECT JOB_DESCR FROM JOB WHERE JOB_ID = 1"));
  // jsmith may not read RES_EMAIL (field rule of its role group): nothing.
  EXPECT_EQ(gateway.GetRecordText("RES", 1, "RES_EMAIL"), "");
  EXPECT_FALSE(TGetDbData::IsFieldVisible(gateway.GetFieldInfo("RES", "RES_EMAIL")));
  EXPECT_TRUE(TGetDbData::IsFieldVisible(gateway.GetFieldInfo("RES", "RES_DESCR")));
  // Names reach the SQL only as the schema spells them.
  EXPECT_EQ(gateway.GetRecordText("RES", 2, "RES_DESCR FROM RES --"), "");
  EXPECT_EQ(gateway.GetRecordText("RES", 999999, "RES_DESCR"), "");
  EXPECT_NE(gateway.GetResFields(), nullptr);
  EXPECT_EQ(gateway.GetTableInfo("ZZZ"), nullptr);
  EXPECT_EQ(gateway.GetFieldOrFunctionFieldInfo("RES", "NO_SUCH_FIELD", false), nullptr);
  EXPECT_FALSE(TGetDbData::IsFieldVisible(nullptr));
  current.reset();
  gateway.CloseConnection();
  EXPECT_FALSE(gateway.Connected());
  EXPECT_EQ(gateway.GetResFields(), nullptr);
  gateway.CloseConnection();
}

TEST_P(GatewayDemoTest, WrongPasswordIsRefusedByTheServer) {
  TGetDbData gateway;
  try {
    gateway.Connect("jsmith", "not the password", server_->Group(), -1);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("login failed"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(gateway.Connected());
}

TEST_P(GatewayDemoTest, BrowserSessionLogsOnWithHttpAuthentication) {
  server::TIWApplication session("S1", 30);
  server::TIWUserSession& user = LogOn(session, StartRequest("Administrator", kAdminPassword));
  EXPECT_EQ(session.Data(), &user);
  EXPECT_EQ(user.SessID, "S1");
  EXPECT_EQ(std::to_string(user.FResID), Sqlite3("SELECT USR_RES_ID FROM USR WHERE USR_ID = 2"));
  EXPECT_EQ(user.FResName, Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 1"));
  EXPECT_TRUE(user.FLastErrorMsg.empty());
  EXPECT_TRUE(user.FPassword.empty()) << "the password is not kept after the log-on";
  ASSERT_NE(user.UserSecurity(), nullptr);
  EXPECT_TRUE(user.UserSecurity()->FuncDelegation());
  server::TUserGatewayUse use = user.GetDbData();
  ASSERT_TRUE(use);
  EXPECT_NE(use.current, nullptr);
}

// The session's rights carry the user's security groups and roles as the
// database holds them (jsmith: group Staff, roles USERS, OWN BOOKINGS, ...).
TEST_P(GatewayDemoTest, TheSessionsRightsCarryTheUsersGroupsAndRoles) {
  const struct {
    const char* user;
    const char* password;
    const char* usrID;
  } users[] = {{"jsmith", kUserPassword, "3"}, {"Administrator", kAdminPassword, "2"}};
  for (const auto& u : users) {
    SCOPED_TRACE(u.user);
    server::TIWApplication session(std::string("R") + u.usrID, 30);
    server::TIWUserSession& user = LogOn(session, StartRequest(u.user, u.password));
    ASSERT_NE(user.UserSecurity(), nullptr);
    const std::string names = Sqlite3(
        std::string("SELECT RGP_DESCR FROM URG JOIN RGP ON RGP_ID = URG_RGP_ID WHERE URG_USR_ID = ") +
        u.usrID + " UNION ALL SELECT ROL_DESCR FROM URL JOIN ROL ON ROL_ID = URL_ROL_ID "
        "WHERE URL_USR_ID = " + u.usrID);
    ASSERT_FALSE(names.empty());
    std::istringstream lines(names);
    for (std::string name; std::getline(lines, name);)
      EXPECT_TRUE(user.UserSecurity()->IsMemberOf(name)) << name;
    const bool smith = std::string(u.usrID) == "3";
    EXPECT_EQ(user.UserSecurity()->IsMemberOf("Staff"), smith);
    EXPECT_EQ(user.UserSecurity()->IsMemberOf("ADMINISTRATORS"), !smith);
  }
}

constexpr const char* kNotDelegate = "You are not allowed to log on as a delegate for this user";

TEST_P(GatewayDemoTest, FailedLogOnsLeaveResourceMinusOneAndTheMessage) {
  struct Case {
    std::string user, password, query, message;
  };
  const Case cases[] = {
      {"Administrator", "wrong", "", "login failed"},
      {"nobody", "x", "", "login failed"},
      // jsmith may not act for the Administrator's resource.
      {"jsmith", kUserPassword, "DelegationID=1", ""},
      // The Administrator may delegate, but only for the resources the
      // server lists for him (Smith's, 2): others are refused, not quietly
      // dropped into a log-on as himself.
      {"Administrator", kAdminPassword, "DelegationID=1", kNotDelegate},
      {"Administrator", kAdminPassword, "DelegationID=3", kNotDelegate},
      {"Administrator", kAdminPassword, "DelegationID=99999", kNotDelegate},
  };
  for (const Case& c : cases) {
    server::TIWApplication session("S2", 30);
    server::TIWUserSession& user = LogOn(session, StartRequest(c.user, c.password, c.query));
    EXPECT_EQ(user.FResID, -1) << c.user;
    EXPECT_FALSE(user.FLastErrorMsg.empty()) << c.user;
    EXPECT_NE(user.FLastErrorMsg.find(c.message), std::string::npos) << user.FLastErrorMsg;
    // No half-logged-on session: nothing usable is left connected.
    server::TUserGatewayUse use = user.GetDbData();
    EXPECT_TRUE(!use || use.current == nullptr) << c.user;
  }
}

// Browsers behind the portal: the portal names each browser's address to
// the server, proved with its service password, so a browser that fails
// often locks out its own address only. Before, every browser counted as
// the portal's one address, so twenty made-up names, or five wrong
// passwords of one name, locked every browser (and the portal's own
// connections) out.
class PortalBrowsersTest : public GatewayDemoTest {
 protected:
  // The resource the browser at the address logged on as (-1: refused).
  int32_t LogOnFrom(const std::string& address, const std::string& user,
                    const std::string& password, const server::TLogonSettings& settings) {
    platform::HttpRequestData data = StartRequest(user, password);
    data.remoteAddress = address;
    server::TIWApplication session("P" + std::to_string(++next_), 30);
    server::TKovWebRequest request(data);
    const server::TIWUserSession& logged =
        server::CreateNewSession(session, request, session.AppID(), settings);
    lastError_ = logged.FLastErrorMsg;
    return logged.FResID;
  }

  server::TLogonSettings Portal(const std::string& servicePassword = kAdminPassword) const {
    server::TLogonSettings settings;
    settings.serverIP = server_->Group();
    settings.servicePassword = [servicePassword] { return servicePassword; };
    return settings;
  }

  std::string ResourceOf(const std::string& logon) {
    return Sqlite3("SELECT USR_RES_ID FROM USR WHERE USR_LOGON = '" + logon + "'");
  }

  int next_ = 0;
  std::string lastError_;
};

TEST_P(PortalBrowsersTest, OneBrowsersFailuresLockOutOnlyThatBrowser) {
  const server::TLogonSettings portal = Portal();
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(LogOnFrom("10.1.0.1", "madeup" + std::to_string(i), "x", portal), -1) << i;
  EXPECT_NE(lastError_.find("Too many failed logons"), std::string::npos) << lastError_;
  EXPECT_EQ(std::to_string(LogOnFrom("10.1.0.2", "jsmith", kUserPassword, portal)),
            ResourceOf("jsmith"));
  // The portal's own service connection still signs in.
  TGetDbData service;
  service.Connect("Administrator", kAdminPassword, server_->Group(), -1);
  EXPECT_TRUE(service.Connected());
  // Five wrong passwords of jsmith from one browser: jsmith still gets in
  // from the browser it uses.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(LogOnFrom("10.1.0.3", "jsmith", "guess", portal), -1);
  EXPECT_EQ(LogOnFrom("10.1.0.3", "jsmith", kUserPassword, portal), -1);
  EXPECT_EQ(std::to_string(LogOnFrom("10.1.0.2", "jsmith", kUserPassword, portal)),
            ResourceOf("jsmith"));
}

// A portal whose service password is wrong proves nothing: its browsers'
// log-ons are refused, and nothing it claims is believed.
TEST_P(PortalBrowsersTest, AWrongServicePasswordIsRefused) {
  EXPECT_EQ(LogOnFrom("10.1.0.4", "jsmith", kUserPassword, Portal("not the service password")),
            -1);
  EXPECT_NE(lastError_.find("The portal's service credential was refused"), std::string::npos)
      << lastError_;
}

// The single-sign-on header from the configured proxy, with its log-on on,
// logs the named user on without a password when the server lets the
// portal act for users; otherwise nothing gets in on the header alone.
TEST_P(PortalBrowsersTest, TheSingleSignOnHeaderLogsOnOnlyWithEverySafeguard) {
  const auto ssoRequest = [](const std::string& address) {
    platform::HttpRequestData data;
    data.method = "GET";
    data.path = "/$/start";
    data.target = data.path;
    data.remoteAddress = address;
    data.headers = {{"sm_user", "jsmith"}};
    return data;
  };
  const auto logOn = [&](const platform::HttpRequestData& data,
                         const server::TLogonSettings& settings) {
    server::TIWApplication session("SSO" + std::to_string(++next_), 30);
    server::TKovWebRequest request(data);
    const server::TIWUserSession& user =
        server::CreateNewSession(session, request, session.AppID(), settings);
    lastError_ = user.FLastErrorMsg;
    return std::make_pair(user.FResID, user.FUsername);
  };
  server::TLogonSettings sso = Portal();
  sso.authMethod = server::amSiteminder;
  sso.siteminderLogon = true;
  sso.siteminderProxies = platform::TrustedProxies::Parse("10.0.0.9");
  // This server does not let a portal act for users.
  EXPECT_EQ(logOn(ssoRequest("10.0.0.9"), sso).first, -1);
  EXPECT_NE(lastError_.find("does not let a portal log users on for them"), std::string::npos)
      << lastError_;

  server_.reset();
  appserver::demo_test::DemoServerOptions o;
  o.name = "gateway-sso";
  o.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
  o.loadLibrary = true;
  o.serverSection = "[Logon]\nPortalMayActForUsers=1\n";
  server_ = std::make_unique<appserver::demo_test::DemoServer>(GetParam(), folder_, o);
  sso.serverIP = server_->Group();
  const auto [resource, name] = logOn(ssoRequest("10.0.0.9"), sso);
  EXPECT_EQ(std::to_string(resource), ResourceOf("jsmith")) << lastError_;
  EXPECT_EQ(name, "jsmith");
  // From another address, or with the header log-on off, the header is
  // ignored: no HTTP authentication, so "Default", which has no password.
  EXPECT_EQ(logOn(ssoRequest("10.0.0.8"), sso).second, "Default");
  server::TLogonSettings off = sso;
  off.siteminderLogon = false;
  EXPECT_EQ(logOn(ssoRequest("10.0.0.9"), off), std::make_pair(-1, std::string("Default")));
  // Without the service password the portal cannot vouch for anyone.
  server::TLogonSettings noCredential = sso;
  noCredential.servicePassword = {};
  EXPECT_EQ(logOn(ssoRequest("10.0.0.9"), noCredential).first, -1);
  EXPECT_NE(lastError_.find("needs the portal's service password"), std::string::npos)
      << lastError_;
}

// "Default" logs on (it has a password) but has no resource: the log-on is
// refused with a message that says so, and nothing stays connected.
TEST_P(GatewayDemoTest, UserWithoutResourceIsRefusedWithAMessage) {
  ASSERT_EQ(Sqlite3("SELECT IFNULL(USR_RES_ID, 'null') FROM USR WHERE USR_LOGON = 'Default'"),
            "null");
  auto session = std::make_shared<server::TIWApplication>("S5", 30);
  // The request refers to its data, which must outlive it.
  const platform::HttpRequestData data = StartRequest("Default", kDefaultPassword);
  server::TKovWebRequest request(data);
  server::TKovWebReply reply;
  server::TLogonSettings settings;
  settings.serverIP = server_->Group();
  server::StartSession(request, reply, session, settings, 7000);
  EXPECT_EQ(reply.Code(), 401);
  EXPECT_NE(reply.Body().find("The user Default has no resource and cannot use the portal"),
            std::string::npos)
      << reply.Body();
  EXPECT_TRUE(reply.Cookies().empty());
  EXPECT_TRUE(session->Terminated());
}

// Administrator may act for Smith (DELEGATES) and holds "delegateUserAccess";
// Smith does not. The session then works with the rights of the user acted
// for, but the right to delegate is the logging-on user's own.
TEST_P(GatewayDemoTest, DelegationNeedsTheLoggingOnUsersRight) {
  server::TIWApplication session("S3", 30);
  server::TIWUserSession& user =
      LogOn(session, StartRequest("Administrator", kAdminPassword, "DelegationID=2"));
  EXPECT_TRUE(user.FLastErrorMsg.empty()) << user.FLastErrorMsg;
  EXPECT_EQ(user.FDelegationId, 2);
  EXPECT_EQ(std::to_string(user.FResID), Sqlite3("SELECT USR_RES_ID FROM USR WHERE USR_ID = 3"));
  EXPECT_EQ(std::to_string(user.FOriginatorID),
            Sqlite3("SELECT USR_RES_ID FROM USR WHERE USR_ID = 2"));
  ASSERT_NE(user.UserSecurity(), nullptr);
  EXPECT_FALSE(user.UserSecurity()->FuncDelegation()) << "the rights are Smith's";
  server::TUserGatewayUse use = user.GetDbData();
  ASSERT_TRUE(use);
  EXPECT_NE(use.current, nullptr);
}

// The user session hands out the delegates its connection read: the
// demonstration's one row for Administrator, none for Smith, nothing before
// a log-on; a row added meanwhile shows in the next session's list.
TEST_P(GatewayDemoTest, TheUserSessionGivesTheDelegatesListOfItsConnection) {
  server::TIWUserSession notLoggedOn;
  EXPECT_EQ(notLoggedOn.GetDelegatesList(), nullptr);
  server::TIWApplication admin("S5", 30);
  const appclient::TDelegatesList* list =
      LogOn(admin, StartRequest("Administrator", kAdminPassword)).GetDelegatesList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(std::to_string(list->DelegateID(0)) + "|" + list->DelegateName(0),
            Sqlite3("SELECT DELEGATEFORID || '|' || DELEGATEFORDESC FROM DELEGATES "
                    "WHERE ORIGINATORID = 1"));
  server::TIWApplication smith("S6", 30);
  list = LogOn(smith, StartRequest("jsmith", kUserPassword)).GetDelegatesList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 0);
  Sqlite3Write(
      "INSERT INTO DELEGATES (ORIGINATORID, DELEGATEFORID, DELEGATEFORDESC) "
      "VALUES (2, 1, 'Administrator')");
  server::TIWApplication smithAgain("S7", 30);
  list = LogOn(smithAgain, StartRequest("jsmith", kUserPassword)).GetDelegatesList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->DelegateID(0), 1);
}

// The server would let Smith act for Administrator, whose rights hold
// "delegateUserAccess"; Smith's own do not, so the portal refuses and closes
// the connection at once.
TEST_P(GatewayDemoTest, RefusedDelegationLeavesNoUsableConnection) {
  Sqlite3Write(
      "INSERT INTO DELEGATES (ORIGINATORID, DELEGATEFORID, DELEGATEFORDESC) "
      "VALUES (2, 1, 'Administrator')");
  server::TIWApplication session("S4", 30);
  server::TIWUserSession& user =
      LogOn(session, StartRequest("jsmith", kUserPassword, "DelegationID=1"));
  EXPECT_EQ(user.FResID, -1);
  EXPECT_EQ(user.FDelegationId, 1);
  EXPECT_EQ(user.FLastErrorMsg, "You are not allowed to log on as a delegate for this user");
  EXPECT_TRUE(user.IsConnectedToDb());
  EXPECT_EQ(user.GetDbData().current, nullptr) << "the refused connection is closed";
  EXPECT_EQ(user.Gateway()->Database(), nullptr);
}

// The IDs the connection's record cache of the table holds.
std::set<int32_t> CachedIds(TGetDbData& gateway, const std::string& table) {
  std::set<int32_t> ids;
  auto* database = static_cast<appclient::Tq3DistDatabase*>(gateway.Database());
  for (const auto& row : database->TableByName(table)->Cache()->Rows()) ids.insert(row->ID);
  return ids;
}

TEST_P(GatewayDemoTest, IsSelectableConditionsUseTheSchemasNames) {
  TGetDbData gateway;
  gateway.Connect("Administrator", kAdminPassword, server_->Group(), -1);
  auto current = gateway.MakeCurrent();
  const struct {
    std::string table, field, condition;
  } cases[] = {
      // A "...Bool" field is the condition itself.
      {"RES", "IsSelectable", "_FN(IsSelectableBool, RES, RES)"},
      {"RES", "IsViewable", "_FN(IsViewable, RES, RES) = 'Y'"},
      {"RES", "NoSuchField", ""},
      {"RES", "", ""},
      {"ZZZ", "IsSelectable", ""},
      {"RES", "IsViewable) OR (1=1", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gateway.GetIsSelectableCond(c.table, c.field), c.condition) << c.table << c.field;
}

// The warm-up reads the rows that pass any named calculated field into the
// record cache (every row when none gives a condition); the sqlite3 tool
// says which rows those are.
TEST_P(GatewayDemoTest, SelectAllFromFillsTheRecordCacheWithTheSelectableRows) {
  Sqlite3Write("UPDATE RES SET RES_ACTIVE_BIT = 0 WHERE RES_ID IN (5, 7)");
  const std::string active = Sqlite3("SELECT GROUP_CONCAT(RES_ID, ' ') FROM RES WHERE RES_ACTIVE_BIT = 1");
  TGetDbData gateway;
  gateway.Connect("Administrator", kAdminPassword, server_->Group(), -1);
  auto current = gateway.MakeCurrent();
  gateway.SelectAllFrom("RES", {"NoSuchField", "IsSelectable"});
  std::set<int32_t> cached = CachedIds(gateway, "RES");
  std::string got;
  for (int32_t id : cached) got += (got.empty() ? "" : " ") + std::to_string(id);
  EXPECT_EQ(got, active);
  // No field gives a condition: every row.
  gateway.SelectAllFrom("RES", {"NoSuchField"});
  EXPECT_EQ(std::to_string(CachedIds(gateway, "RES").size()), Sqlite3("SELECT COUNT(*) FROM RES"));
  for (const std::string table : {"ZZZ", "RES; DELETE FROM RES", ""})
    EXPECT_THROW(gateway.SelectAllFrom(table, {}), Exception) << table;
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES"), "8");
}

// The gateway's message buffers go back on MinimiseMemory, and the
// connection still works afterwards.
TEST_P(GatewayDemoTest, MinimiseMemoryGivesBackTheMessageBuffers) {
  TGetDbData gateway;
  gateway.MinimiseMemory();
  gateway.Connect("Administrator", kAdminPassword, server_->Group(), -1);
  auto current = gateway.MakeCurrent();
  appclient::TCommunicator& communicator = *static_cast<appclient::Tq3DistDatabase*>(
      gateway.Database())->Connection().ConnectionCommunicator();
  const std::string name = Sqlite3("SELECT JOB_DESCR FROM JOB WHERE JOB_ID = 1");
  EXPECT_EQ(gateway.GetRecordText("JOB", 1, "JOB_DESCR"), name);
  EXPECT_GT(communicator.ResultStream.Size(), 0) << "the last reply is kept";
  gateway.MinimiseMemory();
  EXPECT_EQ(communicator.ResultStream.Size(), 0);
  EXPECT_EQ(communicator.ClientCommandStream.Size(), 0);
  EXPECT_EQ(gateway.GetRecordText("JOB", 1, "JOB_DESCR"), name);
}

// The marketplace count is read at log-on from the first entry; the
// sqlite3 tool counts the applications.
TEST_P(GatewayDemoTest, CallCalcFieldReadsTheMarketplaceCount) {
  TGetDbData gateway;
  EXPECT_EQ(gateway.CallCalcField(), -1);
  gateway.Connect("Administrator", kAdminPassword, server_->Group(), -1);
  EXPECT_EQ(gateway.CallCalcField(), -1) << "no marketplace entry";
  Sqlite3Write("INSERT INTO MPL (MPL_ID, MPL_DESCR) VALUES (1, 'Analyst')");
  Sqlite3Write(
      "INSERT INTO MPA (MPA_ID, MPA_MPL_ID, MPA_RES_ID) VALUES (1, 1, 2), (2, 1, 3), (3, 9, 4)");
  EXPECT_EQ(std::to_string(gateway.CallCalcField()),
            Sqlite3("SELECT COUNT(*) FROM MPA WHERE MPA_MPL_ID = 1"));
}

// Connect takes the session's colour schemes, which read a scheme from CSC
// and CLR on first use, and makes an empty calculated-field cache; both go
// with the connection.
TEST_P(GatewayDemoTest, ConnectTakesTheColourSchemesAndMakesTheCalculatedFieldCache) {
  TGetDbData gateway;
  EXPECT_EQ(gateway.ColorSchemes(), nullptr);
  EXPECT_EQ(gateway.CalcFieldCache(), nullptr);
  gateway.Connect("jsmith", kUserPassword, server_->Group(), -1);
  ASSERT_NE(gateway.ColorSchemes(), nullptr);
  ASSERT_NE(gateway.CalcFieldCache(), nullptr);
  EXPECT_EQ(gateway.CalcFieldCache()->Count(), 0u);
  auto current = gateway.MakeCurrent();
  TColorSchemes& schemes = *gateway.ColorSchemes();
  const std::string scheme = Sqlite3("SELECT CSC_DESCR FROM CSC WHERE CSC_ID = 1");
  int32_t cycle = 0;
  EXPECT_EQ(std::to_string(schemes.GetSchemeColor(scheme, "1", cycle)),
            Sqlite3("SELECT CLR_COLOUR FROM CLR WHERE CLR_CSC_ID = 1 AND CLR_FLD_VAL = '1'"));
  EXPECT_EQ(schemes.GetSchemeDescription(scheme, "2"),
            Sqlite3("SELECT CLR_DESCR FROM CLR WHERE CLR_CSC_ID = 1 AND CLR_FLD_VAL = '2'"));
  EXPECT_EQ(schemes.GetSchemeColor(scheme, "no such type", cycle), kWhiteColour);
  EXPECT_EQ(schemes.GetSchemeTable(scheme), "BKG");
  EXPECT_EQ(schemes.GetSchemeFieldName(scheme), "BKG_BTY_ID");
  // Loaded once: a change in the database is not seen by this session.
  Sqlite3Write("UPDATE CLR SET CLR_COLOUR = 1 WHERE CLR_CSC_ID = 1");
  EXPECT_NE(schemes.GetSchemeColor(scheme, "1", cycle), 1);
  // A name is a value, not SQL: a scheme without a CSC row is white with no
  // table or field.
  for (const char* name : {"no such scheme", "x' OR 'a'='a"}) {
    EXPECT_EQ(schemes.GetSchemeColor(name, "1", cycle), kWhiteColour) << name;
    EXPECT_EQ(schemes.GetSchemeTable(name), "") << name;
  }
  current.reset();
  gateway.CloseConnection();
  EXPECT_EQ(gateway.ColorSchemes(), nullptr);
}

// The working-days reader comes from the booking logic's factory, over the
// gateway's own session and "RES", and goes with the connection.
TEST_P(GatewayDemoTest, TheDiariesReaderIsMadeOverTheGatewaysSession) {
  struct NoDays : domain::TResourceDiarys {
    domain::TQ3Day getDay(int32_t, core::TDateTime) override { return {}; }
  };
  database::TQ3Database* madeOver = nullptr;
  std::string table;
  domain::TResourceDiarysFactory previous = domain::SetResourceDiarysFactory(
      [&](database::TQ3Database& session, const std::string& resourceTable) {
        madeOver = &session;
        table = resourceTable;
        return std::make_unique<NoDays>();
      });
  {
    TGetDbData gateway;
    gateway.Connect("Administrator", kAdminPassword, server_->Group(), -1);
    EXPECT_NE(gateway.ResDiarys(), nullptr);
    EXPECT_EQ(madeOver, gateway.Database());
    EXPECT_EQ(table, "RES");
    gateway.CloseConnection();
    EXPECT_EQ(gateway.ResDiarys(), nullptr);
  }
  domain::SetResourceDiarysFactory(std::move(previous));
  TGetDbData without;
  without.Connect("Administrator", kAdminPassword, server_->Group(), -1);
  EXPECT_EQ(without.ResDiarys(), nullptr) << "no booking logic installed";
}

// The start-up users log on when the controller starts and warm the record
// cache with the configured tables; a user who cannot log on, or whose table
// cannot be read, is left out and start-up goes on.
class StartupUsersTest : public GatewayDemoTest {
 protected:
  StartupUsersTest() : program_("portal") {
    const char* given = std::getenv("KOVANI_SERVICE_PASSWORD");
    if (given != nullptr) savedServicePassword_ = given;
    ::setenv("KOVANI_SERVICE_PASSWORD", kAdminPassword, 1);
    std::filesystem::create_directories(program_.path() / "Config");
    WriteSettings(0);
  }

  // The portal's own settings file, naming the test's server.
  void WriteSettings(int32_t reportThreads) {
    test_support::TempFolder::Write((program_.path() / "Config" / "Kovani.ini").string(),
                                    "[Global]\nServer=" + server_->Group() +
                                        "\n[ReportSchedule]\nWorkerThreads=" +
                                        std::to_string(reportThreads) + "\nDelOldreports=0\n");
  }

  // A server of its own with these lines added to its settings file.
  void RestartServer(const std::string& lines) {
    server_.reset();
    appserver::demo_test::DemoServerOptions o;
    o.name = "startup" + std::to_string(++restarts_);
    o.passwords = {{1, kDefaultPassword}, {2, kAdminPassword}, {3, kUserPassword}};
    o.loadLibrary = true;
    o.serverSection = lines;
    server_ = std::make_unique<appserver::demo_test::DemoServer>(GetParam(), folder_, o);
    WriteSettings(0);
  }

  // Whether the user logs on with its password now.
  bool LogsOn(const std::string& user, const std::string& password) {
    TGetDbData gateway;
    try {
      gateway.Connect(user, password, server_->Group(), -1);
    } catch (const std::exception&) {
      return false;
    }
    const bool connected = gateway.Connected();
    gateway.CloseConnection();
    return connected;
  }
  ~StartupUsersTest() override {
    if (savedServicePassword_)
      ::setenv("KOVANI_SERVICE_PASSWORD", savedServicePassword_->c_str(), 1);
    else
      ::unsetenv("KOVANI_SERVICE_PASSWORD");
  }

  // Starts a controller that reaches the server of connectString, over the
  // [StartupSettings] lines, its start-up's retries ended by stop, and hands
  // it over with the time its Start took.
  template <class Check>
  void StartOn(const std::string& connectString, const std::string& startup,
               server::TStopControl& stop, Check check) {
    test_support::TempFolder::Write((program_.path() / "Config" / "Kovani.ini").string(),
                                    "[Global]\nServer=" + connectString + "\n");
    RunController(startup, &stop, check);
  }

  // Starts a controller over the [StartupSettings] lines and hands it over.
  template <class Check>
  void Start(const std::string& startup, Check check) {
    RunController(startup, nullptr,
                  [&](server::TIWServerController& controller, auto) { check(controller); });
  }

  template <class Check>
  void RunController(const std::string& startup, server::TStopControl* stop, Check check) {
    test_support::TempFolder::Write((program_.path() / "KovaniGlobal.ini").string(),
                                    "[StartupSettings]\n" + startup);
    server::TKovServerGlobals globals(program_.str(), nullptr, false);
    ASSERT_TRUE(globals.FSuccessFullStartup) << globals.StartupError();
    server::TKovWebServer web(server::WebServerConfigFromSettings(globals));
    server::TIWServerController controller(globals, web);
    if (stop != nullptr) controller.SetStopControl(*stop);
    const auto began = std::chrono::steady_clock::now();
    controller.Start();
    check(controller, std::chrono::steady_clock::now() - began);
  }

  test_support::TempFolder program_;
  std::optional<std::string> savedServicePassword_;
  int restarts_ = 0;
};

TEST_P(StartupUsersTest, ConnectAndWarmTheRecordCache) {
  Sqlite3Write("UPDATE RES SET RES_ACTIVE_BIT = 0 WHERE RES_ID = 6");
  Start("LogonUser1=Administrator\nLogonUser2=nobody\nCacheTable1=JOB\nCacheTable2=RES\n"
        "CalcField1=IsSelectable\n",
        [&](server::TIWServerController& controller) {
          ASSERT_EQ(controller.StartupGatewayCount(), 1u) << "nobody cannot log on";
          auto& gateway = dynamic_cast<TGetDbData&>(*controller.StartupGateways()[0]);
          auto current = gateway.MakeCurrent();
          EXPECT_EQ(CachedIds(gateway, "RES").count(6), 0u);
          EXPECT_EQ(std::to_string(CachedIds(gateway, "RES").size()),
                    Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ACTIVE_BIT = 1"));
          EXPECT_EQ(std::to_string(CachedIds(gateway, "JOB").size()),
                    Sqlite3("SELECT COUNT(*) FROM JOB"));
        });
  // A table the schema does not hold costs only its own warm-up: the user
  // keeps its connection and the tables after it are read.
  Start("LogonUser1=Administrator\nLogonUser2=Administrator\nCacheTable1=NOPE\nCacheTable2=JOB\n",
        [&](server::TIWServerController& controller) {
          ASSERT_EQ(controller.StartupGatewayCount(), 2u);
          auto& gateway = dynamic_cast<TGetDbData&>(*controller.StartupGateways()[1]);
          auto current = gateway.MakeCurrent();
          EXPECT_EQ(std::to_string(CachedIds(gateway, "JOB").size()),
                    Sqlite3("SELECT COUNT(*) FROM JOB"));
        });
}

// A service password the server refuses is found by one log-on at start:
// the portal then claims nothing for browsers (which would all be refused
// and count against the service user) and browsers log on as before.
TEST_P(StartupUsersTest, ARefusedServiceCredentialIsNotClaimedWith) {
  ::setenv("KOVANI_SERVICE_PASSWORD", "not the service password", 1);
  Start("LogonUser1=Administrator\n", [&](server::TIWServerController& controller) {
    EXPECT_EQ(controller.StartupGatewayCount(), 0u);
    const server::TLogonSettings& settings = controller.LogonSettings();
    EXPECT_FALSE(settings.servicePassword && !settings.servicePassword().empty());
    platform::HttpRequestData data = StartRequest("jsmith", kUserPassword);
    data.remoteAddress = "10.2.0.1";
    server::TIWApplication session("R1", 30);
    server::TKovWebRequest request(data);
    const server::TIWUserSession& logged =
        server::CreateNewSession(session, request, session.AppID(), settings);
    EXPECT_GE(logged.FResID, 0) << logged.FLastErrorMsg;
  });
  // One proof failed: the service user is not locked out.
  TGetDbData service;
  service.Connect("Administrator", kAdminPassword, server_->Group(), -1);
  EXPECT_TRUE(service.Connected());
}

// Without a service credential the portal makes no log-on of its own: not
// the start-up users', the translations', the report threads' nor the
// session pool's. Before, they signed in as the administrator with an empty
// password, whose failures locked the administrator out.
TEST_P(StartupUsersTest, WithoutAServiceCredentialThePortalLogsOnForNothing) {
  RestartServer("\n[Logon]\nMaxFailuresPerUser=1\n");
  ::unsetenv("KOVANI_SERVICE_PASSWORD");
  WriteSettings(2);
  Start("LogonUser1=Administrator\nLogonUser2=jsmith\nCacheTable1=RES\n"
        "[Internationalization]\nEnabled=1\n",
        [&](server::TIWServerController& controller) {
          EXPECT_EQ(controller.StartupGatewayCount(), 0u);
          EXPECT_TRUE(controller.RepSchedules().empty());
          EXPECT_EQ(controller.SessionPool(), nullptr);
        });
  // One failure would have locked either name out.
  EXPECT_TRUE(LogsOn("Administrator", kAdminPassword));
  EXPECT_TRUE(LogsOn("jsmith", kUserPassword));
}

// A start-up user other than the service user is logged on by the portal
// acting for it with the service credential, never with an empty password:
// only a server that lets portals act for users takes it.
TEST_P(StartupUsersTest, OtherStartupUsersAreLoggedOnOnlyByTheServiceCredential) {
  const std::string users = "LogonUser1=jsmith\nLogonUser2=Administrator\n";
  struct Case {
    const char* server;
    size_t gateways;
  };
  for (const Case& c : {Case{"", 1}, Case{"\n[Logon]\nPortalMayActForUsers=1\n", 2}}) {
    SCOPED_TRACE(c.server);
    RestartServer(c.server);
    Start(users, [&](server::TIWServerController& controller) {
      ASSERT_EQ(controller.StartupGatewayCount(), c.gateways);
      std::vector<std::string> resources;
      for (const auto& gateway : controller.StartupGateways())
        resources.push_back(std::to_string(gateway->GetResID()));
      const std::string admin =
          Sqlite3("SELECT USR_RES_ID FROM USR WHERE USR_LOGON = 'Administrator'");
      const std::string smith = Sqlite3("SELECT USR_RES_ID FROM USR WHERE USR_LOGON = 'jsmith'");
      const std::vector<std::string> expected =
          c.gateways == 2 ? std::vector<std::string>{smith, admin} : std::vector<std::string>{admin};
      EXPECT_EQ(resources, expected);
    });
  }
}

// A server whose service user is not the portal's DefaultAdmin refuses
// every proof of acting for a user and counts each refusal against its
// service user: the portal stops at the first, so even two allowed failures
// leave that user able to log on, while the DefaultAdmin itself, which logs
// on with its own password, still gets its gateway.
TEST_P(StartupUsersTest, AServiceUserMismatchStopsAtTheFirstRefusal) {
  RestartServer("\n[Logon]\nPortalMayActForUsers=1\nPortalServiceUser=jsmith\n"
                "MaxFailuresPerUser=2\n");
  Start("LogonUser1=Default\nLogonUser2=jsmith\nLogonUser3=Default\n"
        "LogonUser4=Administrator\n",
        [&](server::TIWServerController& controller) {
          ASSERT_EQ(controller.StartupGatewayCount(), 1u);
          EXPECT_EQ(std::to_string(controller.StartupGateways()[0]->GetResID()),
                    Sqlite3("SELECT USR_RES_ID FROM USR WHERE USR_LOGON = 'Administrator'"));
        });
  EXPECT_TRUE(LogsOn("jsmith", kUserPassword));
}

// A start-up user the server does not know is left out alone: the
// portal's proof was good, so nothing counted against the service user and
// the users after it are still logged on.
TEST_P(StartupUsersTest, AnUnknownStartupUserDoesNotStopTheOthers) {
  RestartServer("\n[Logon]\nPortalMayActForUsers=1\n");
  Start("LogonUser1=nobody\nLogonUser2=jsmith\n", [&](server::TIWServerController& controller) {
    ASSERT_EQ(controller.StartupGatewayCount(), 1u);
    EXPECT_EQ(std::to_string(controller.StartupGateways()[0]->GetResID()),
              Sqlite3("SELECT USR_RES_ID FROM USR WHERE USR_LOGON = 'jsmith'"));
  });
}

// A server whose service user is not the portal's DefaultAdmin refuses the
// proof on browsers' log-ons too: they must not all fail nor spend that
// user's failures. The start should find the mismatch with one proved
// log-on and the portal then claim nothing, as for a refused password.
TEST_P(StartupUsersTest, AServiceUserMismatchDoesNotLockItOutThroughBrowsers) {
  RestartServer("\n[Logon]\nPortalServiceUser=jsmith\nMaxFailuresPerUser=2\n");
  Start("", [&](server::TIWServerController& controller) {
    const server::TLogonSettings& settings = controller.LogonSettings();
    for (int attempt = 0; attempt < 3; ++attempt) {
      SCOPED_TRACE(attempt);
      platform::HttpRequestData data = StartRequest("Administrator", kAdminPassword);
      data.remoteAddress = "10.2.0." + std::to_string(attempt + 1);
      server::TIWApplication session("R" + std::to_string(attempt), 30);
      server::TKovWebRequest request(data);
      const server::TIWUserSession& logged =
          server::CreateNewSession(session, request, session.AppID(), settings);
      EXPECT_GE(logged.FResID, 0) << logged.FLastErrorMsg;
    }
  });
  EXPECT_TRUE(LogsOn("jsmith", kUserPassword));
}

// The skill values' files are made by the controller's creator in the
// browser session's folder, under a URL that serves them; outside a
// session (a report thread, a start-up user) no file is made, and the value
// is given inline. Before, such a file went to the cache root under a URL
// nothing served, and stayed there.
TEST_P(StartupUsersTest, ASkillFileOutsideABrowserSessionIsGivenInline) {
  Start("", [&](server::TIWServerController&) {
    const domain::TSkillTempFileCreator& create = domain::SkillTempFileCreator();
    ASSERT_TRUE(create);
    EXPECT_EQ(create("cv.png", "picture"), "");
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(server::ProcessCacheFolder(), ec) || ec)
        << server::ProcessCacheFolder();
    server::TIWApplication session("S9", 30, folder_ / "user/S9");
    server::TCurrentWebSessionScope current(&session);
    const std::string url = create("cv.png", "picture");
    EXPECT_EQ(url.rfind("$/Cache/user/S9/KVP", 0), 0u) << url;
    EXPECT_EQ(test_support::TempFolder::Read(folder_ / ("user/S9/" + url.substr(url.rfind('/') + 1))),
              "picture");
  });
}

// A loopback port nothing listens on.
uint16_t ClosedPort() {
  platform::Listener listener("127.0.0.1", 0);
  return listener.Port();
}

// The kind of failure a log-on through the gateway raised; kOther with a
// test failure when it raised none or no connection failure.
appclient::ConnectFailureKind FailureOfLogOn(const std::string& group, const std::string& user,
                                             const std::string& password) {
  try {
    TGetDbData gateway;
    gateway.Connect(user, password, group, -1);
    ADD_FAILURE() << user << " logged on through " << group;
  } catch (const appclient::EConnectionFailed& e) {
    return appclient::ClassifyConnectFailure(e);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a connection failure: " << e.what();
  }
  return appclient::ConnectFailureKind::kOther;
}

// Each way a log-on fails raises its own kind, so that the portal can tell
// a refused credential from a server it could not reach: before, every one
// of them was the same error.
TEST_P(StartupUsersTest, ConnectFailuresSayTheirKind) {
  if (GetParam() != Transport::Tcp) GTEST_SKIP() << "only a server over TCP can be out of reach";
  RestartServer("\n[Logon]\nMaxFailuresPerUser=2\n");
  const std::string port = std::to_string(server_->Port());
  using K = appclient::ConnectFailureKind;
  struct Case {
    const char* name;
    std::string group;
    const char* password;
    K kind;
  };
  const Case cases[] = {
      {"wrong password", server_->Group(), "wrong", K::kRefused},
      {"nothing listens", "CTCP_127.0.0.1:" + std::to_string(ClosedPort()), kUserPassword,
       K::kUnreachable},
      {"TLS asked of a plain server", "CTLS_127.0.0.1:S" + port, kUserPassword, K::kTls},
      // The second failure locks jsmith out: from then on even the right
      // password is refused for a while, which is no wrong password.
      {"second wrong password", server_->Group(), "wrong again", K::kRefused},
      {"locked out", server_->Group(), kUserPassword, K::kLockedOut},
      // A communicator this program does not have is a setting to mend,
      // not a server that may come up.
      {"no such communicator", "NOSUCH_127.0.0.1:" + port, kUserPassword, K::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOfLogOn(c.group, "jsmith", c.password), c.kind);
  }
}

// An application server that cannot be reached at start is no refusal of
// the service credential: the check is tried again, waiting longer each
// time, and once the server answers the portal's own log-ons are made.
// Before, the first failure to connect was taken for a refused credential
// and the session pool, the start-up users and the rest went without it
// until the portal was restarted.
TEST_P(StartupUsersTest, AnUnreachableServerIsTriedAgainUntilItAnswers) {
  if (GetParam() != Transport::Tcp) GTEST_SKIP() << "only a server over TCP can be out of reach";
  // The relay's server is not there at first: each connection to it ends
  // at once, as a server that is down.
  TcpRelay relay(ClosedPort());
  server::TStopControl stop;
  std::thread serverComesUp([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    relay.SetUpstream(server_->Port());
  });
  StartOn("CTCP_127.0.0.1:" + std::to_string(relay.Port()), "LogonUser1=Administrator\n", stop,
          [&](server::TIWServerController& controller, auto took) {
            EXPECT_GE(took, std::chrono::milliseconds(1500));
            EXPECT_NE(controller.SessionPool(), nullptr);
            EXPECT_EQ(controller.StartupGatewayCount(), 1u);
          });
  serverComesUp.join();
  EXPECT_TRUE(LogsOn("Administrator", kAdminPassword));
}

// Asked to stop while the server is out of reach, the start-up gives up
// its retries at once, and the credential is still not taken as refused.
TEST_P(StartupUsersTest, AStopEndsTheRetriesWithoutRefusingTheCredential) {
  if (GetParam() != Transport::Tcp) GTEST_SKIP() << "only a server over TCP can be out of reach";
  server::TStopControl stop;
  stop.RequestStop("test");
  StartOn("CTCP_127.0.0.1:" + std::to_string(ClosedPort()), "", stop,
          [&](server::TIWServerController& controller, auto took) {
            EXPECT_LT(took, std::chrono::seconds(10));
            EXPECT_NE(controller.SessionPool(), nullptr);
            const server::TLogonSettings& settings = controller.LogonSettings();
            EXPECT_TRUE(settings.servicePassword && !settings.servicePassword().empty());
          });
}

// A connect string naming a communicator this program does not have is no
// server out of reach: the start-up says so once and goes on, rather than
// wait for a server that can never answer until it is stopped.
TEST_P(StartupUsersTest, AnUnknownCommunicatorIsNotWaitedFor) {
  if (GetParam() != Transport::Tcp) GTEST_SKIP() << "a connect string of the server's own";
  server::TStopControl stop;
  // Ends the retries, should there be any, so that the test ends.
  std::thread stopLater([&] {
    if (!stop.WaitFor(std::chrono::seconds(20))) stop.RequestStop("test");
  });
  StartOn("NOSUCH_127.0.0.1:" + std::to_string(server_->Port()), "", stop,
          [&](server::TIWServerController&, auto took) {
            EXPECT_LT(took, std::chrono::seconds(10));
          });
  stop.RequestStop("done");
  stopLater.join();
}

// "/ViewAsHTML/" through the print responder: the attribute value is read
// with the user's own connection and rights, written to the session's cache
// folder, and the page sends the browser there.
class BlobPageTest : public GatewayDemoTest {
 protected:
  // The reply to "/ViewAsHTML/?query" for the session.
  server::TKovWebReply View(const server::TIWApplicationPtr& session, const std::string& query) {
    platform::HttpRequestData data;
    data.method = "GET";
    data.path = "/ViewAsHTML/";
    data.query = query;
    data.target = data.path + "?" + query;
    server::TKovWebRequest request(data);
    server::TKovWebReply reply;
    server::TKVPPrintPageResponder responder(&server::NewHTMLBlobForm, ".xls");
    EXPECT_TRUE(responder.DoRequest(request, reply, session));
    return reply;
  }

  server::TIWApplicationPtr Session(const std::string& user, const std::string& password) {
    const std::string id = "B" + std::to_string(++next_);
    auto session =
        std::make_shared<server::TIWApplication>(id, 30, (folder_.path() / id).string());
    LogOn(*session, StartRequest(user, password));
    return session;
  }

  // The cache file the page sends the browser to, read back.
  static std::string RedirectedFile(const server::TIWApplication& session,
                                    const std::string& page) {
    const std::string marker = "document.location.href = \"/$/Cache/user/" + session.AppID() + "/";
    const size_t at = page.find(marker);
    if (at == std::string::npos) return "no redirect in: " + page;
    const size_t end = page.find('"', at + marker.size());
    const std::string name = page.substr(at + marker.size(), end - at - marker.size());
    if (name.rfind("BLOB", 0) != 0 || name.size() < 6 || name.substr(name.size() - 5) != ".html")
      return "bad name " + name;
    return test_support::TempFolder::Read(session.CacheFolder() + "/" + name);
  }

  int next_ = 0;
};

TEST_P(BlobPageTest, WritesTheValueToTheSessionsFolderWithTheUsersRights) {
  server::TIWApplicationPtr admin = Session("Administrator", kAdminPassword);
  // The administrator's own document, through its stored rendering.
  server::TKovWebReply reply = View(admin, "TBLID=1&SETID=1&AttrID=11&FieldID=3&Markup=aid");
  EXPECT_EQ(reply.ContentType(), "text/html; charset=utf-8");
  const std::string file = RedirectedFile(*admin, reply.Body());
  EXPECT_NE(file.find("<h1>First aid at work</h1>"), std::string::npos) << file;
  // Smith's text certificate, escaped: the administrator may see everyone's.
  reply = View(admin, "TBLID=2&SETID=1&AttrID=10&FieldID=3");
  EXPECT_NE(RedirectedFile(*admin, reply.Body()).find("Level 2 &lt;passed&gt; &amp; filed"),
            std::string::npos);

  // Smith may see his own documents only.
  server::TIWApplicationPtr smith = Session("jsmith", kUserPassword);
  reply = View(smith, "TBLID=2&SETID=1&AttrID=10&FieldID=3");
  EXPECT_NE(RedirectedFile(*smith, reply.Body()).find("Site safety certificate"), std::string::npos);
  reply = View(smith, "TBLID=1&SETID=1&AttrID=11&FieldID=3");
  EXPECT_NE(reply.Body().find(server::kBlobViewError), std::string::npos);
  EXPECT_NE(reply.Body().find("alert(\"Invalid URL parameters\")"), std::string::npos);
  EXPECT_EQ(reply.Body().find("First aid"), std::string::npos);
}

TEST_P(BlobPageTest, HostileOrMissingIdsGiveTheErrorPageAndNoFile) {
  server::TIWApplicationPtr admin = Session("Administrator", kAdminPassword);
  for (const std::string query :
       {"SETID=1&AttrID=11&FieldID=3", "TBLID=1x&SETID=1&AttrID=11&FieldID=3",
        "TBLID=1%20OR%201=1&SETID=1&AttrID=11&FieldID=3", "TBLID=&SETID=1&AttrID=11&FieldID=3",
        "TBLID=99999999999&SETID=1&AttrID=11&FieldID=3"}) {
    const server::TKovWebReply reply = View(admin, query);
    EXPECT_NE(reply.Body().find(server::kBlobViewError), std::string::npos) << query;
    EXPECT_EQ(reply.Body().find("document.location"), std::string::npos) << query;
  }
  std::error_code ec;
  EXPECT_TRUE(!std::filesystem::exists(admin->CacheFolder(), ec) ||
              std::filesystem::is_empty(admin->CacheFolder(), ec));
  // Ids of the right form that name no stored value: the error page and no
  // file either.
  for (const std::string query : {"TBLID=1&SETID=1&AttrID=999&FieldID=3",
                                  "TBLID=1&SETID=1&AttrID=11&FieldID=77"}) {
    const server::TKovWebReply reply = View(admin, query);
    EXPECT_NE(reply.Body().find(server::kBlobViewError), std::string::npos) << query;
  }
  EXPECT_TRUE(!std::filesystem::exists(admin->CacheFolder(), ec) ||
              std::filesystem::is_empty(admin->CacheFolder(), ec));
  // A session that is not logged on gets the plain refusal.
  auto stranger = std::make_shared<server::TIWApplication>("B-none", 30);
  EXPECT_EQ(View(stranger, "TBLID=1&SETID=1&AttrID=11&FieldID=3").Body(), "Invalid user session");
  EXPECT_EQ(View(nullptr, "TBLID=1&SETID=1&AttrID=11&FieldID=3").Body(), "Invalid user session");
}

TEST_P(BlobPageTest, RepeatedViewsLeaveOnlyTheLatestFiles) {
  server::TIWApplicationPtr admin = Session("Administrator", kAdminPassword);
  std::string last;
  for (size_t i = 0; i < 3 * server::kBlobFilesKept; ++i)
    last = View(admin, "TBLID=1&SETID=1&AttrID=11&FieldID=3").Body();
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(admin->CacheFolder())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, server::kBlobFilesKept);
  // The page just answered still finds its file.
  EXPECT_NE(RedirectedFile(*admin, last).find("<h1>First aid at work</h1>"), std::string::npos);
}

// Translations through the administrator's connection: SIL files of the
// folder replace the table's rows, which the sqlite3 command line reads
// back; the store, the dictionary and templates are filled from the table.
class TranslationTest : public GatewayDemoTest {
 protected:
  TranslationTest() : i18n_("i18n") {
    test_support::TempFolder::Write(
        i18n_ / "templates.sil",
        "[Language names - for internal use only!]\r\nLanguage_1=ENGLISH\r\nLanguage_2=FRENCH\r\n"
        "[OPTIONS]\r\nDELIMITER=*\r\n"
        "[Main]\r\nButton.Save=Save*Enregistrer*\r\nButton.Quote=It's ');alert(1);//*D'accord*\r\n"
        "Title.Home=Home*Accueil*trailing text\r\n");
    test_support::TempFolder::Write(i18n_ / "page.tmpl",
                                    "<b>##key##Save##</b> <i>##key##Missing##</i> ##key#x##");
    gateway_.Connect("Administrator", kAdminPassword, server_->Group(), -1);
    current_ = gateway_.MakeCurrent();
  }

  test_support::TempFolder i18n_;
  TGetDbData gateway_;
  std::unique_ptr<database::CurrentSessionScope> current_;
};

TEST_P(TranslationTest, SilFilesReplaceTheRowsAndFillTheStore) {
  // A row of an earlier load goes.
  Sqlite3Write("INSERT INTO LTD (LTD_ID, LTD_FILE, LTD_KEY) VALUES (900, 'old.sil', 'Old')");
  server::TI18nController controller(i18n_.str());
  server::TI18nModel model(*gateway_.Database());
  EXPECT_EQ(server::StartTranslations(controller, model), 1);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM LTD WHERE LTD_FILE = 'old.sil'"), "0");
  EXPECT_EQ(Sqlite3("SELECT LTD_SECTION, LTD_CATEGORY, LTD_KEY, LTD_LANG, LTD_VALUE FROM LTD "
                    "WHERE LTD_KEY IN ('Save', 'Quote') ORDER BY LTD_KEY, LTD_LANG"),
            "Main|Button|Quote|ENGLISH|It's ');alert(1);//\n"
            "Main|Button|Quote|FRENCH|D'accord\n"
            "Main|Button|Save|ENGLISH|Save\n"
            "Main|Button|Save|FRENCH|Enregistrer");
  // The unterminated value was cleaned away.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM LTD WHERE LTD_VALUE LIKE '%trailing%'"), "0");

  server::TI18nModel session(*gateway_.Database());
  ASSERT_EQ(session.Languages().size(), 2u);
  const server::TI18nLocale french{"french", "", ""};
  EXPECT_EQ(controller.GetTextOrDefault(session, "Fields", "Save", french), "Enregistrer");
  EXPECT_EQ(controller.GetTextOrDefault(session, "Fields", "CFieldsLink", french), "Fields");
  // A language the model does not know keeps the last one chosen.
  EXPECT_EQ(controller.GetText(session, "Save", {"KLINGON", "", ""}), "Enregistrer");
  EXPECT_EQ(controller.GetText(session, "Save", {"English", "", ""}), "Save");

  // The rows rebuild into the SIL text they came from.
  EXPECT_EQ(session.GetDataFromDBAsString("templates.sil", "", "Button", "", ""),
            "\r\n[Language names - for internal use only!]\r\nLanguage_1=ENGLISH\r\n"
            "Language_2=FRENCH\r\n[OPTIONS]\r\nDELIMITER=*\r\n[Main]"
            "\r\nButton.Quote=It's ');alert(1);//*D'accord*\r\nButton.Save=Save*Enregistrer*");
  // The dictionary holds the session language's values only, escaped.
  const std::string dictionary = controller.RenderJSDictionary(session, "english", "", false);
  EXPECT_EQ(dictionary.rfind("\r\ndictionarySetLanguage('ENGLISH');", 0), 0u) << dictionary;
  EXPECT_NE(dictionary.find("dictionaryAdd( 'ENGLISH','Quote','It\\'s \\');alert(1);//','Button');"),
            std::string::npos) << dictionary;
  EXPECT_EQ(dictionary.find("FRENCH"), std::string::npos);
  // Templates get their placeholders replaced; a name outside the folder is
  // refused.
  EXPECT_EQ(controller.TranslateTemlate(session, "page.tmpl", "templates.sil", french),
            "<b>Enregistrer</b> <i></i> ##key#x##\r\n");
  EXPECT_THROW(controller.LoadFile("../i18n/page.tmpl"), std::exception);
  EXPECT_THROW(controller.LoadFile("/etc/passwd"), std::exception);
}

// A SIL file that cannot be stored rolls the load back: the rows of the
// earlier load stay and still fill the store, and the failure is reported.
TEST_P(TranslationTest, AFailedLoadKeepsAndLoadsTheEarlierRows) {
  {
    server::TI18nController earlier(i18n_.str());
    server::TI18nModel model(*gateway_.Database());
    ASSERT_EQ(server::StartTranslations(earlier, model), 1);
  }
  const std::string rows = Sqlite3("SELECT COUNT(*) FROM LTD");
  test_support::TempFolder::Write(i18n_ / "zbad.sil",
                                  "[Language names - for internal use only!]\r\nLanguage_1=ENGLISH\r\n"
                                  "[OPTIONS]\r\nDELIMITER=*\r\n[Main]\r\nButton.Bad=Bad*\r\n");
  Sqlite3Write(
      "CREATE TRIGGER refuse_bad BEFORE INSERT ON LTD WHEN NEW.LTD_FILE = 'zbad.sil' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  server::TI18nController controller(i18n_.str());
  server::TI18nModel model(*gateway_.Database());
  EXPECT_THROW(server::StartTranslations(controller, model), std::exception);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM LTD"), rows);
  server::TI18nModel session(*gateway_.Database());
  EXPECT_EQ(controller.GetText(session, "Save", {"FRENCH", "", ""}), "Enregistrer");
}

// A logged-on session translates in the settings' language through the
// process's controller; with translation off, or before log-on, it answers
// the default.
TEST_P(TranslationTest, TheUserSessionTranslatesInTheSettingsLanguage) {
  test_support::TempFolder program("i18nportal");
  test_support::TempFolder::Write((program.path() / "KovaniGlobal.ini").string(),
                                  "[Internationalization]\nEnabled=1\nLanguage=FRENCH\n");
  server::TKovServerGlobals globals(program.str(), nullptr, false);
  ASSERT_EQ(server::ServerGlobals(), &globals);
  ASSERT_TRUE(globals.FI18nEnabled);
  globals.FI18nController = std::make_unique<server::TI18nController>(i18n_.str());
  {
    server::TI18nModel model(*gateway_.Database());
    ASSERT_EQ(server::StartTranslations(*globals.FI18nController, model), 1);
  }
  server::TIWApplication session("T1", 30);
  server::TIWUserSession& user = LogOn(session, StartRequest("jsmith", kUserPassword));
  ASSERT_TRUE(user.FLastErrorMsg.empty()) << user.FLastErrorMsg;
  EXPECT_EQ(user.I18nGetTextOrDefault("Save it", "Save"), "Enregistrer");
  EXPECT_EQ(user.I18nGetTextOrDefault("Fields", "CFieldsLink"), "Fields");
  server::TIWUserSession notLoggedOn;
  EXPECT_EQ(notLoggedOn.I18nGetTextOrDefault("Save it", "Save"), "Save it");
  globals.FI18nEnabled = false;
  EXPECT_EQ(user.I18nGetTextOrDefault("Save it", "Save"), "Save it");
}

TEST_P(TranslationTest, FilterValuesAreBoundNotSpliced) {
  server::TI18nController controller(i18n_.str());
  server::TI18nModel model(*gateway_.Database());
  server::StartTranslations(controller, model);
  EXPECT_TRUE(model.GetData("templates.sil' OR '1'='1", "", "", "", "").empty());
  EXPECT_EQ(model.GetData("templates.sil", "", "", "Save", "FRENCH").size(), 1u);
  // An empty table renders the language line and four line breaks.
  model.DeleteTableData();
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM LTD"), "0");
  server::TI18nModel empty(*gateway_.Database());
  EXPECT_EQ(controller.RenderJSDictionary(empty, "ENGLISH", "", false),
            "\r\ndictionarySetLanguage('ENGLISH');\r\n\r\n\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Transports, GatewayDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));
INSTANTIATE_TEST_SUITE_P(Transports, TranslationTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));
INSTANTIATE_TEST_SUITE_P(Transports, StartupUsersTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));
INSTANTIATE_TEST_SUITE_P(Transports, PortalBrowsersTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));
INSTANTIATE_TEST_SUITE_P(Transports, BlobPageTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::gateway

namespace kov::gateway {
namespace {

// A scheme's name found in a different letter case must not hide the scheme
// for the rest of the session: whichever spelling is asked for first, the
// scheme's own name still gives its table and colours.
TEST_P(GatewayDemoTest, ASchemeAskedForInAnotherCaseFirstIsStillFound) {
  TGetDbData gateway;
  gateway.Connect("jsmith", kUserPassword, server_->Group(), -1);
  auto current = gateway.MakeCurrent();
  TColorSchemes& schemes = *gateway.ColorSchemes();
  const std::string scheme = Sqlite3("SELECT CSC_DESCR FROM CSC WHERE CSC_ID = 1");
  std::string lower = scheme;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_NE(lower, scheme);
  schemes.GetSchemeTable(lower);
  EXPECT_EQ(schemes.GetSchemeTable(scheme), Sqlite3("SELECT CSC_TBL FROM CSC WHERE CSC_ID = 1"));
  int32_t cycle = 0;
  EXPECT_EQ(std::to_string(schemes.GetSchemeColor(scheme, "1", cycle)),
            Sqlite3("SELECT CLR_COLOUR FROM CLR WHERE CLR_CSC_ID = 1 AND CLR_FLD_VAL = '1'"));
}

// The calculated-field cache holds the closed session's values: closing the
// connection drops it, and the next log-on starts with an empty one.
TEST_P(GatewayDemoTest, ClosingTheConnectionDropsTheCalculatedFieldCache) {
  TGetDbData gateway;
  gateway.Connect("jsmith", kUserPassword, server_->Group(), -1);
  ASSERT_NE(gateway.CalcFieldCache(), nullptr);
  gateway.CloseConnection();
  EXPECT_EQ(gateway.CalcFieldCache(), nullptr);
}

}  // namespace
}  // namespace kov::gateway
