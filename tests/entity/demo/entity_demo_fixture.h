#pragma once

// Entities over the real layers: a portal session of the application-server
// driver logged on to the stand-in server over a demonstration database of
// the test's own, in process or over TCP, made current on the test's thread.
// jsmith's role USERS carries entity logic in EVL: RES.Update refused,
// TTableEntity.Append accept-all, a RES.Delete that reads the row, and a
// RES.Archive whose run fails. EntityDemoFixture starts a server per test;
// RestoringEntityDemoTest shares one server per transport between a
// suite's tests instead, each test's writes undone at its end.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "datapath/datapath_fixture.h"
#include "database/thread_state.h"
#include "demo/suite_servers.h"
#include "entity_test_support.h"

namespace kov::entity::testing {

using appserver::demo_test::Transport;

inline constexpr const char* kAdminPassword = "admin pass 1";
inline constexpr const char* kUserPassword = "smith pass 2";
inline constexpr const char* kDeleteRefusal = "Only Smith";

class EntityDemoServer : public appserver::demo_test::DemoServer {
 public:
  EntityDemoServer(Transport transport, const test_support::TempFolder& folder)
      : DemoServer(transport, folder, Options()) {}

 private:
  static appserver::demo_test::DemoServerOptions Options() {
    appserver::demo_test::DemoServerOptions o;
    o.name = "entity";
    o.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
    o.calculatedFields = true;
    o.loadLibrary = true;
    o.setUp = {
        "INSERT INTO EVL (EVL_ID, EVL_ROL_ID, EVL_ENTITY, EVL_VERB, EVL_LOGIC) VALUES "
        "(1, 2, 'RES', 'Update', 'FALSE'), "
        "(2, 2, 'TTableEntity', 'Append', '2'), "
        "(3, 2, 'RES', 'Delete', 'CASE WHEN RES_DESCR = ''Smith, John'' THEN TRUE ELSE FALSE "
        "_CASEMSG(''" + std::string(kDeleteRefusal) + "'') END'), "
        "(4, 2, 'RES', 'Archive', '_SQRT(_SET())')"};
    return o;
  }
};

class EntityDemoFixture : public ::testing::TestWithParam<Transport> {
 protected:
  EntityDemoFixture() : folder_("entity"), client_(folder_) {
    EnsureSecurityLogic();
    own_ = std::make_unique<EntityDemoServer>(GetParam(), folder_);
    server_ = own_.get();
  }
  ~EntityDemoFixture() override {
    current_.reset();
    session_.reset();
    if (own_ != nullptr)
      own_.reset();
    else
      SharedServers().Restore(GetParam());
  }

  // Logs the user on and makes the session current on this thread.
  database::TQ3Database& LogOn(const std::string& user, const std::string& password) {
    current_.reset();
    session_ = appserver::datapath_test::LogOnSession(server_->Group(), user, password);
    current_ = std::make_unique<database::CurrentSessionScope>(session_.get());
    return *session_;
  }

  std::string Sqlite3(const std::string& sql) const { return server_->Sqlite3(sql); }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) const { server_->Sqlite3Write(sql); }

  test_support::TempFolder folder_;
  appserver::datapath_test::PortalClientScope client_;
  EntityDemoServer* server_ = nullptr;
  std::unique_ptr<database::TQ3Database> session_;
  std::unique_ptr<database::CurrentSessionScope> current_;

 private:
  friend class RestoringEntityDemoTest;
  struct SuiteServer {};

  // The suite's server for the test's transport (suite_servers.h).
  explicit EntityDemoFixture(SuiteServer) : folder_("entity"), client_(folder_) {
    EnsureSecurityLogic();
    server_ = &SharedServers().For(GetParam(), [](Transport t, const test_support::TempFolder& f) {
      return std::make_unique<EntityDemoServer>(t, f);
    });
  }
  static appserver::demo_test::SuiteServers<EntityDemoServer>& SharedServers() {
    static appserver::demo_test::SuiteServers<EntityDemoServer> servers;
    return servers;
  }

  std::unique_ptr<EntityDemoServer> own_;
};

// EntityDemoFixture for a suite whose tests write only rows (through the
// entities or the sqlite3 program) and change no setting of the server nor
// anything else it keeps between clients: the suite's tests share one
// server per transport, and at each test's end, its sessions closed (the
// suite's own members are gone by then), the server's file is put back as
// it was when the server started, so every test starts from the same rows
// whatever ran before it. Each test still has its own folder, client
// settings and session.
class RestoringEntityDemoTest : public EntityDemoFixture {
 protected:
  RestoringEntityDemoTest() : EntityDemoFixture(SuiteServer{}) {}
  static void TearDownTestSuite() { SharedServers().Clear(); }
};

}  // namespace kov::entity::testing
