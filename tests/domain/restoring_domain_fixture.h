#pragma once

// DomainDemoTest for a suite whose tests write only rows of the database
// and change no setting of the server: the suite's tests share one server
// per transport, and at each test's end, its session logged off, the
// server's file is put back as it was when the server started
// (suite_servers.h), so every test starts from the same rows whatever ran
// before it. Each test still has its own folder, client settings and
// session, Administrator's to begin with.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "demo/suite_servers.h"
#include "domain_demo_fixture.h"

namespace kov::domain::testing {

class RestoringDomainDemoTest : public ::testing::TestWithParam<Transport> {
 protected:
  using Server = appserver::demo_test::DemoServer;

  RestoringDomainDemoTest() : folder_("domain"), client_(folder_) {
    static const bool started = [] {
      security::RegisterSecurityLogic();
      RegisterDomainEntities();
      return true;
    }();
    (void)started;
    server_ = &Servers().For(GetParam(), [](Transport t, const test_support::TempFolder& folder) {
      appserver::demo_test::DemoServerOptions options;
      options.name = "domain";
      options.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
      options.loadLibrary = true;
      options.calculatedFields = true;
      return std::make_unique<Server>(t, folder, options);
    });
    LogOn("Administrator", kAdminPassword);
  }
  ~RestoringDomainDemoTest() override {
    current_.reset();
    session_.reset();
    Servers().Restore(GetParam());
  }
  static void TearDownTestSuite() { Servers().Clear(); }

  // Logs the user on in place of the current session, made current on the
  // test's thread.
  void LogOn(const std::string& user, const std::string& password) {
    LogOnCurrent(server_->Group(), user, password, session_, current_);
  }

  std::string Sqlite3(const std::string& sql) const { return server_->Sqlite3(sql); }

  test_support::TempFolder folder_;
  appserver::datapath_test::PortalClientScope client_;
  Server* server_ = nullptr;
  std::unique_ptr<database::TQ3Database> session_;
  std::unique_ptr<database::CurrentSessionScope> current_;

 private:
  static appserver::demo_test::SuiteServers<Server>& Servers() {
    static appserver::demo_test::SuiteServers<Server> servers;
    return servers;
  }
};

}  // namespace kov::domain::testing
