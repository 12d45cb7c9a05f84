#pragma once

// The domain entities over the real layers: Administrator's portal session
// of the application-server driver, logged on to the stand-in server over a
// demonstration database of the test's own or of its suite's (put back
// after each test), in process or over TCP, made current on the test's
// thread, with the domain entities registered as start-up registers them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datapath/datapath_fixture.h"
#include "demo/suite_servers.h"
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
//
// By default the test starts a server of its own. With ServerUse::Suite the
// suite's tests share one server per transport, started with the suite's
// set-up statements, and at each test's end, its sessions closed (the
// members of the classes derived from this one are gone by then), the
// server's file is put back as it was when the server started
// (suite_servers.h), so every test starts from the same rows whatever ran
// before it. That is for suites whose tests write only rows and change no
// server setting; their fixture stops the servers in its
// TearDownTestSuite with StopSuiteServers().
class DomainDemoServer {
 protected:
  enum class ServerUse { Own, Suite };

  explicit DomainDemoServer(Transport transport, std::vector<std::string> setUp = {},
                            ServerUse use = ServerUse::Own)
      : folder_("domain"), client_(folder_), transport_(transport) {
    static const bool started = [] {
      security::RegisterSecurityLogic();
      RegisterDomainEntities();
      return true;
    }();
    (void)started;
    if (use == ServerUse::Own) {
      own_ = Start(transport, folder_, std::move(setUp));
      server_ = own_.get();
    } else {
      SharedState& shared = Shared();
      if (shared.setUp != setUp) {
        shared.servers.Clear();
        shared.setUp = setUp;
      }
      server_ = &shared.servers.For(transport, [&](Transport t, const test_support::TempFolder& f) {
        return Start(t, f, std::move(setUp));
      });
    }
    LogOn("Administrator", kAdminPassword);
  }
  ~DomainDemoServer() {
    current_.reset();
    session_.reset();
    if (own_ == nullptr) Shared().servers.Restore(transport_);
  }

  static void StopSuiteServers() {
    Shared().servers.Clear();
    Shared().setUp.clear();
  }

  // Logs the user on in place of the current session, made current on the
  // test's thread.
  void LogOn(const std::string& user, const std::string& password) {
    LogOnCurrent(server_->Group(), user, password, session_, current_);
  }

  std::string Sqlite3(const std::string& sql) const { return server_->Sqlite3(sql); }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) const { server_->Sqlite3Write(sql); }

  using Server = appserver::demo_test::DemoServer;

  test_support::TempFolder folder_;
  appserver::datapath_test::PortalClientScope client_;
  Server* server_ = nullptr;
  std::unique_ptr<database::TQ3Database> session_;
  std::unique_ptr<database::CurrentSessionScope> current_;

 private:
  static std::unique_ptr<Server> Start(Transport transport, const test_support::TempFolder& folder,
                                       std::vector<std::string> setUp) {
    appserver::demo_test::DemoServerOptions options;
    options.name = "domain";
    options.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
    options.setUp = std::move(setUp);
    options.loadLibrary = true;
    options.calculatedFields = true;
    return std::make_unique<Server>(transport, folder, options);
  }
  struct SharedState {
    std::vector<std::string> setUp;  // the statements the servers started with
    appserver::demo_test::SuiteServers<Server> servers;
  };
  static SharedState& Shared() {
    static SharedState shared;
    return shared;
  }

  Transport transport_;
  std::unique_ptr<Server> own_;  // stopped after the sessions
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
