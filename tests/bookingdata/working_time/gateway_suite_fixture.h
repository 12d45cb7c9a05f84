#pragma once

// The booking data access over the real layers: a data gateway (the
// portal's TGetDbData) logged on as Administrator or jsmith to the stand-in
// server over the demonstration database, in process or over TCP. The
// suite's tests share one server per transport; each test's writes are
// undone at its end by putting the server's file back (suite_servers.h).
// Rows a suite needs beyond the demonstration ones are given as the setUp
// statements of its servers. The sqlite3 program reads the file as the
// oracle.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bookings/diary/diary_cache.h"
#include "bookings/team_log/team_log.h"
#include "bookings/working_days/resource_diaries.h"
#include "datapath/datapath_fixture.h"
#include "demo/suite_servers.h"
#include "domain/registration/domain_registration.h"
#include "gateway/get_db_data.h"
#include "security/script_evaluator.h"
#include "security/session_rights.h"
#include "security/user_security.h"
#include "session_fixture/overridden_rights.h"
#include "support/temp_folder.h"

namespace kov::bookingdata::gateway_suite {

using appserver::demo_test::Transport;

inline constexpr const char* kSuiteAdminPassword = "admin pass 1";
inline constexpr const char* kSuiteUserPassword = "smith pass 2";

// The day number of a date ("2027-01-11" or "2027-01-11 15:00") in the
// sqlite3 program's SQL.
inline std::string SqlDay(const std::string& date) {
  return "julianday('" + date + "') - 2415018.5";
}

// Tag: the suite's own setUp statements come from Rows() of the tag.
template <class Tag>
class GatewaySuiteTest : public ::testing::TestWithParam<Transport> {
 protected:
  using Server = appserver::demo_test::DemoServer;

  GatewaySuiteTest() : folder_("bookingdata"), client_(folder_) {
    static const bool started = [] {
      security::RegisterSecurityLogic();
      domain::RegisterDomainEntities();
      bookings::RegisterDiaryCache();
      bookings::RegisterResourceDiaries();
      bookings::RegisterTeamLog();
      return true;
    }();
    (void)started;
    server_ = &Servers().For(GetParam(), StartServer);
  }
  ~GatewaySuiteTest() override { Servers().Restore(GetParam()); }
  static void TearDownTestSuite() { Servers().Clear(); }

  // A gateway of its own, logged on and made current while it lives.
  class Session {
   public:
    // AOverrides: functional-access keys answered otherwise than the
    // user's roles answer them (overridden_rights.h).
    Session(const Server& server, bool admin, std::map<std::string, std::string> AOverrides = {}) {
      gateway.Connect(admin ? "Administrator" : "jsmith", admin ? kSuiteAdminPassword : kSuiteUserPassword,
                      server.Group(), -1);
      current_ = gateway.MakeCurrent();
      // The user's rights as the user session reads them after log-on,
      // handed to the gateway as the portal session hands them.
      userSec = gateway.GetUserSecurity();
      rights_ = std::make_unique<security::TSessionRightsAccess>(
          gateway.Database()->FunctionalAccess());
      overridden_ = std::make_unique<testing::TOverriddenRights>(*rights_, std::move(AOverrides));
      userSec->SetFuncAccess(overridden_.get());
      gateway.SetUserSecurity(userSec.get());
    }
    ~Session() {
      gateway.SetUserSecurity(nullptr);
      userSec.reset();
      overridden_.reset();
      rights_.reset();
      current_.reset();
      gateway.CloseConnection();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    gateway::TGetDbData gateway;
    std::unique_ptr<security::TUserSecurity> userSec;

   private:
    std::unique_ptr<database::CurrentSessionScope> current_;
    std::unique_ptr<security::TSessionRightsAccess> rights_;
    std::unique_ptr<testing::TOverriddenRights> overridden_;
  };

  std::unique_ptr<Session> Admin() const { return std::make_unique<Session>(*server_, true); }
  std::unique_ptr<Session> Smith(std::map<std::string, std::string> AOverrides = {}) const {
    return std::make_unique<Session>(*server_, false, std::move(AOverrides));
  }

  // Puts the server's file back as it was when the server started; every
  // session of the test must be closed. With a server per test
  // (KOV_SERVER_PER_TEST=1) putting back stops the server, so the test
  // goes on with a new one.
  void RestoreServer() {
    Servers().Restore(GetParam());
    server_ = &Servers().For(GetParam(), StartServer);
  }

  std::string Sqlite3(const std::string& sql) const {
    std::string out = server_->Sqlite3(sql);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  test_support::TempFolder folder_;
  appserver::datapath_test::PortalClientScope client_;
  Server* server_ = nullptr;

 private:
  static std::unique_ptr<Server> StartServer(Transport t, const test_support::TempFolder& folder) {
    appserver::demo_test::DemoServerOptions options;
    options.name = "bookingdata";
    options.passwords = {{2, kSuiteAdminPassword}, {3, kSuiteUserPassword}};
    options.setUp = Tag::Rows();
    options.loadLibrary = true;
    options.calculatedFields = true;
    return std::make_unique<Server>(t, folder, options);
  }
  static appserver::demo_test::SuiteServers<Server>& Servers() {
    static appserver::demo_test::SuiteServers<Server> servers;
    return servers;
  }
};

#define KOV_BOOKINGDATA_TRANSPORTS(Suite)            \
  INSTANTIATE_TEST_SUITE_P(Transports, Suite,        \
                           ::testing::Values(::kov::appserver::demo_test::Transport::InProcess, \
                                             ::kov::appserver::demo_test::Transport::Tcp))

}  // namespace kov::bookingdata::gateway_suite
