#pragma once

// The booking reads over the real layers: a portal gateway of jsmith or
// Administrator logged on to the stand-in server over the demonstration
// database, in process and over TCP. The reads change no row, so a suite's
// tests share one server per transport. sqlite3 of the server's file is
// the oracle of the rows, xmllint of the XML.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "datapath/datapath_fixture.h"
#include "demo/demo_server.h"
#include "demo/suite_servers.h"
#include "gateway/get_db_data.h"
#include "gateway_demo_fixture.h"
#include "support/temp_folder.h"

namespace kov::bookingdata::testing {

using appserver::demo_test::Transport;
using gateway::gateway_demo_fixture::XmlLintParses;

inline constexpr const char* kReadsAdminPassword = "admin pass 1";
inline constexpr const char* kReadsUserPassword = "smith pass 2";

// December 2026 and the first two months of 2027, the seed's own dates
// (serial days): 2026-12-01 and 2027-02-28.
constexpr double kDec1 = 46357.0;
constexpr double kFeb28 = 46446.0;

class BookingReadsTest : public ::testing::TestWithParam<Transport> {
 protected:
  using Server = appserver::demo_test::DemoServer;

  BookingReadsTest() : folder_("booking_reads"), client_(folder_) {
    server_ = &Servers().For(GetParam(), [](Transport t, const test_support::TempFolder& folder) {
      appserver::demo_test::DemoServerOptions o;
      o.name = "booking_reads";
      o.passwords = {{2, kReadsAdminPassword}, {3, kReadsUserPassword}};
      o.calculatedFields = true;
      o.loadLibrary = true;
      return std::make_unique<Server>(t, folder, o);
    });
  }
  static void TearDownTestSuite() { Servers().Clear(); }

  void Connect(gateway::TGetDbData& gw, bool admin) {
    gw.Connect(admin ? "Administrator" : "jsmith", admin ? kReadsAdminPassword : kReadsUserPassword,
               server_->Group(), -1);
  }

  // Runs the body as jsmith and then as Administrator, each on a gateway
  // of its own made current.
  template <class Body>
  void AsEachUser(Body body) {
    for (const bool admin : {false, true}) {
      SCOPED_TRACE(admin ? "Administrator" : "jsmith");
      gateway::TGetDbData gw;
      Connect(gw, admin);
      auto current = gw.MakeCurrent();
      body(gw, admin);
    }
  }

  std::string Sqlite3(const std::string& sql) const {
    std::string out = server_->Sqlite3(sql);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The oracle's rows, one text a row ("|" between columns).
  std::vector<std::string> OracleRows(const std::string& sql) const {
    std::vector<std::string> rows;
    std::istringstream in(Sqlite3(sql));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) rows.push_back(line);
    return rows;
  }

  test_support::TempFolder folder_;
  appserver::datapath_test::PortalClientScope client_;
  Server* server_ = nullptr;

 private:
  static appserver::demo_test::SuiteServers<Server>& Servers() {
    static appserver::demo_test::SuiteServers<Server> servers;
    return servers;
  }
};

#define KOV_BOOKING_READS_TRANSPORTS(Suite)                   \
  INSTANTIATE_TEST_SUITE_P(Transports, Suite,                 \
                           ::testing::Values(Transport::InProcess, Transport::Tcp))

}  // namespace kov::bookingdata::testing
