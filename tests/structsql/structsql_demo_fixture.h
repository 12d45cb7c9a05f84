#pragma once

// The engine over the real layers: a portal session of the application-server
// driver logged on to the stand-in server over a demonstration database of
// the test's own, in process or over TCP, made current on the test's thread.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/json/json.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "demo/demo_server.h"
#include "structsql/executor/json_executor.h"
#include "structsql/update/structured_updaters.h"
#include "support/temp_folder.h"

namespace kov::structsql::testing {

using appserver::demo_test::Transport;

inline constexpr const char* kAdminPassword = "admin pass 1";
inline constexpr const char* kUserPassword = "smith pass 2";

class StructSqlDemoTest : public ::testing::TestWithParam<Transport> {
 protected:
  // With notifications the server also listens for notification sockets.
  explicit StructSqlDemoTest(bool notifications = false) : folder_("structsql"), client_(folder_) {
    appserver::demo_test::DemoServerOptions o;
    o.name = "structsql";
    o.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
    o.calculatedFields = true;
    o.loadLibrary = true;
    o.notifications = notifications;
    server_ = std::make_unique<appserver::demo_test::DemoServer>(GetParam(), folder_, o);
  }
  ~StructSqlDemoTest() override {
    current_.reset();
    session_.reset();
    server_.reset();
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
  std::unique_ptr<appserver::demo_test::DemoServer> server_;
  std::unique_ptr<database::TQ3Database> session_;
  std::unique_ptr<database::CurrentSessionScope> current_;
};

}  // namespace kov::structsql::testing
