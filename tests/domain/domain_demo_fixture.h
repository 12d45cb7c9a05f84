#pragma once

// The domain entities over the real layers: Administrator's portal session
// of the application-server driver, logged on to the stand-in server over a
// demonstration database of the test's own, in process or over TCP, made
// current on the test's thread, with the domain entities registered as
// start-up registers them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datapath/datapath_fixture.h"
#include "database/thread_state.h"
#include "domain/registration/domain_registration.h"
#include "entity/entity_log.h"
#include "security/script_evaluator.h"

namespace kov::domain::testing {

using appserver::demo_test::Transport;

inline constexpr const char* kAdminPassword = "admin pass 1";
inline constexpr const char* kUserPassword = "user pass 1";

// Logs the user on to the server's group in place of the current session
// (its scope ended first, so that no scope outlives its session) and makes
// the new session current on the test's thread.
inline void LogOnCurrent(const std::string& group, const std::string& user, const std::string& password,
                         std::unique_ptr<database::TQ3Database>& session,
                         std::unique_ptr<database::CurrentSessionScope>& current) {
  current.reset();
  session = appserver::datapath_test::LogOnSession(group, user, password);
  current = std::make_unique<database::CurrentSessionScope>(session.get());
}

// The server, the logged-on session and its scope, for a transport. setUp
// statements change the demonstration database before the server starts;
// Administrator is logged on; jsmith may log on too.
class DomainDemoServer {
 protected:
  explicit DomainDemoServer(Transport transport, std::vector<std::string> setUp = {})
      : folder_("domain"), client_(folder_) {
    static const bool started = [] {
      security::RegisterSecurityLogic();
      RegisterDomainEntities();
      return true;
    }();
    (void)started;
    appserver::demo_test::DemoServerOptions options;
    options.name = "domain";
    options.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
    options.setUp = std::move(setUp);
    options.loadLibrary = true;
    options.calculatedFields = true;
    server_ = std::make_unique<appserver::demo_test::DemoServer>(transport, folder_, options);
    LogOn("Administrator", kAdminPassword);
  }
  ~DomainDemoServer() {
    current_.reset();
    session_.reset();
    server_.reset();
  }

  // Logs the user on in place of the current session, made current on the
  // test's thread.
  void LogOn(const std::string& user, const std::string& password) {
    LogOnCurrent(server_->Group(), user, password, session_, current_);
  }

  std::string Sqlite3(const std::string& sql) const { return server_->Sqlite3(sql); }

  test_support::TempFolder folder_;
  appserver::datapath_test::PortalClientScope client_;
  std::unique_ptr<appserver::demo_test::DemoServer> server_;
  std::unique_ptr<database::TQ3Database> session_;
  std::unique_ptr<database::CurrentSessionScope> current_;
};

class DomainDemoTest : public ::testing::TestWithParam<Transport>, protected DomainDemoServer {
 protected:
  DomainDemoTest() : DomainDemoServer(GetParam()) {}
};

// Collects the entity framework's log lines while it lives.
class LogCapture {
 public:
  LogCapture()
      : previous_(entity::SetEntityLogSink(
            [this](entity::TEntityLogLevel level, const std::string& text) {
              lines.push_back({level, text});
            })) {}
  ~LogCapture() { entity::SetEntityLogSink(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool Has(entity::TEntityLogLevel level, const std::string& text) const {
    for (const auto& line : lines)
      if (line.level == level && line.text == text) return true;
    return false;
  }

  struct Line {
    entity::TEntityLogLevel level;
    std::string text;
  };
  std::vector<Line> lines;

 private:
  entity::TEntityLogSink previous_;
};

#define KOV_DOMAIN_TRANSPORTS(Suite)                  \
  INSTANTIATE_TEST_SUITE_P(Transports, Suite,        \
                           ::testing::Values(Transport::InProcess, Transport::Tcp))

}  // namespace kov::domain::testing
