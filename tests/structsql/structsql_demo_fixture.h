#pragma once

// The engine over the real layers: a portal session of the application-server
// driver logged on to the stand-in server over a demonstration database of
// the test's own, in process or over TCP, made current on the test's thread.
// RestoringStructSqlDemoTest shares one server per transport between a
// suite's tests instead, each test's writes undone at its end.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/json/json.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "demo/demo_server.h"
#include "demo/suite_servers.h"
#include "structsql/executor/json_executor.h"
#include "structsql/update/structured_updaters.h"
#include "support/temp_folder.h"

namespace kov::structsql::testing {

using appserver::demo_test::Transport;

inline constexpr const char* kAdminPassword = "admin pass 1";
inline constexpr const char* kUserPassword = "smith pass 2";

class StructSqlDemoTest : public ::testing::TestWithParam<Transport> {
 protected:
  using Server = appserver::demo_test::DemoServer;

  // With notifications the server also listens for notification sockets.
  explicit StructSqlDemoTest(bool notifications = false) : folder_("structsql"), client_(folder_) {
    own_ = std::make_unique<Server>(GetParam(), folder_, Options(notifications));
    server_ = own_.get();
  }
  ~StructSqlDemoTest() override {
    current_.reset();
    session_.reset();
    if (own_ != nullptr)
      own_.reset();
    else
      SharedServers().Restore(GetParam());
  }

  // Logs the user on and makes the session current on this thread.
  database::TQ3Database& LogOn(const std::string& user = "Administrator",
                               const std::string& password = kAdminPassword) {
    current_.reset();
    session_ = appserver::datapath_test::LogOnSession(server_->Group(), user, password);
    current_ = std::make_unique<database::CurrentSessionScope>(session_.get());
    return *session_;
  }

  std::string Sqlite3(const std::string& sql) const { return server_->Sqlite3(sql); }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) const { server_->Sqlite3Write(sql); }
  // The server's database file, which the sqlite3 program may read.
  const std::string& DatabasePath() const { return server_->DatabasePath(); }

  // A change request {"select", "values"} through a fresh JSON executor on
  // the session; the answer's values.
  static core::Json RunChange(database::TQ3Database* db, TStructuredSQLUpdaterBase& updater,
                              const core::Json& select, const core::Json& values,
                              TDataFormat format = dfDataSet) {
    core::Json query = core::Json::object();
    query["select"] = select;
    query["values"] = values;
    TStructuredSQLJSONExecutor executor;
    executor.SetDB(db);
    executor.SetData(query.dump());
    executor.SetDataFormat(format);
    executor.SetOutputMetadata(false);
    executor.ExecuteUpdate(updater);
    return core::Json::parse(executor.GetOutput());
  }

  test_support::TempFolder folder_;
  appserver::datapath_test::PortalClientScope client_;
  Server* server_ = nullptr;
  std::unique_ptr<database::TQ3Database> session_;
  std::unique_ptr<database::CurrentSessionScope> current_;

 private:
  friend class RestoringStructSqlDemoTest;
  struct SuiteServer {};

  // The suite's server for the test's transport (suite_servers.h).
  explicit StructSqlDemoTest(SuiteServer) : folder_("structsql"), client_(folder_) {
    server_ = &SharedServers().For(GetParam(), [](Transport t, const test_support::TempFolder& f) {
      return std::make_unique<Server>(t, f, Options(false));
    });
  }
  static appserver::demo_test::DemoServerOptions Options(bool notifications) {
    appserver::demo_test::DemoServerOptions o;
    o.name = "structsql";
    o.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
    o.calculatedFields = true;
    o.loadLibrary = true;
    o.notifications = notifications;
    return o;
  }
  static appserver::demo_test::SuiteServers<Server>& SharedServers() {
    static appserver::demo_test::SuiteServers<Server> servers;
    return servers;
  }

  std::unique_ptr<Server> own_;
};

// StructSqlDemoTest for a suite whose tests write only rows (through the
// engine or the sqlite3 program) and change no setting of the server nor
// anything else it keeps between clients: the suite's tests share one
// server per transport, and at each test's end, its sessions closed (the
// suite's own members are gone by then), the server's file is put back as
// it was when the server started, so every test starts from the same rows
// whatever ran before it. Each test still has its own folder, client
// settings and session.
class RestoringStructSqlDemoTest : public StructSqlDemoTest {
 protected:
  RestoringStructSqlDemoTest() : StructSqlDemoTest(SuiteServer{}) {}
  static void TearDownTestSuite() { SharedServers().Clear(); }
};

}  // namespace kov::structsql::testing
