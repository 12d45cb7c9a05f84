#pragma once

// DataPathTest for a suite whose tests write to the server's database and
// change none of its settings, nor anything else it keeps in memory
// between clients (a failed logon it counts, a setting it reads): the
// suite's tests share one server per transport, and at each test's end,
// once its sessions are closed, the server's file is put back as it was
// when the server started (suite_servers.h), so every test starts from the
// same rows whatever ran before it. Each test still has its own folder,
// client settings and sessions. A sealed transport's server puts the test
// realm's credentials in force while it lives, so that it is undone in
// order, it serves one test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datapath/datapath_fixture.h"
#include "demo/suite_servers.h"

namespace kov::appserver::datapath_test {

class RestoringServerDataPathTest : public ::testing::TestWithParam<Transport> {
 protected:
  // setUp: the statements run on the database before a server starts, and
  // serverSection further lines of its [Server] section, the suite's own.
  // serverOfItsOwn: a server for the test alone, for a test of such a
  // suite that changes the schema.
  explicit RestoringServerDataPathTest(std::vector<std::string> setUp = {},
                                       std::string serverSection = "",
                                       bool serverOfItsOwn = false)
      : folder_("datapath"), client_(folder_) {
    const Transport transport = GetParam();
    auto start = [&](Transport t, const test_support::TempFolder& folder) {
      return std::make_unique<DataPathServer>(t, folder, setUp, serverSection);
    };
    if (serverOfItsOwn || DataPathServer::Unsealed(transport) != transport) {
      if (DataPathServer::Unsealed(transport) == Transport::InProcess)
        Servers().GiveWayInProcess();
      own_ = start(transport, folder_);
      server_ = own_.get();
      return;
    }
    std::vector<std::string> startsWith = setUp;
    startsWith.push_back("[Server] " + serverSection);
    Servers().StartingWith(startsWith);
    server_ = &Servers().For(transport, start);
  }
  // The members of the suite's own fixture, and the sessions they held,
  // are gone by now.
  ~RestoringServerDataPathTest() override {
    if (own_ == nullptr) Servers().Restore(GetParam());
  }
  static void TearDownTestSuite() { Servers().Clear(); }

  // A "DST" session logged on to the server as the user.
  std::unique_ptr<database::TQ3Database> LogOn(const std::string& user,
                                               const std::string& password) {
    return LogOnSession(server_->Group(), user, password);
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  DataPathServer* server_ = nullptr;

 private:
  static demo_test::SuiteServers<DataPathServer>& Servers() {
    static demo_test::SuiteServers<DataPathServer> servers;
    return servers;
  }
  std::unique_ptr<DataPathServer> own_;
};

// The data path's tests that write rows through the portal's sessions or
// the sqlite3 program, over every transport, and change none of the
// server's settings nor anything else it keeps between clients: they share
// one server per unsealed transport, each test's rows put back at its end.
// A test that fails a logon (the server counts those) or puts in force a
// process-wide setting the server reads too stays in DataPathTest.
class DataPathWriteTest : public RestoringServerDataPathTest {};

}  // namespace kov::appserver::datapath_test
