#pragma once

// The booking reads over the real layers: portal gateways of jsmith and
// Administrator logged on to the stand-in server over a demonstration
// database, in process and over TCP. The reads write nothing, so a suite's
// tests share one server per transport (suite_servers.h). The server's
// database gets a placeholder resource ("zz ...", whose bookings are the
// available jobs) and links a few live bookings to team request 1 before
// it starts. sqlite3 on the database file is the oracle of every row.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bookingdata/register_booking_data.h"
#include "datapath/datapath_fixture.h"
#include "demo/demo_server.h"
#include "demo/suite_servers.h"
#include "gateway/get_db_data.h"
#include "gateway_demo_fixture.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "database/session.h"
#include "security/script_evaluator.h"
#include "security/session_rights.h"
#include "security/user_security.h"
#include "sql/query.h"
#include "support/temp_folder.h"

namespace kov::bookingdata::reads_test {

using appserver::demo_test::Transport;

inline constexpr const char* kAdminPassword = "admin pass 1";
inline constexpr const char* kUserPassword = "smith pass 2";
// The placeholder resource and its two bookings: 950 live, 951 deleted.
inline constexpr int32_t kPlaceholderRes = 20;

using gateway::gateway_demo_fixture::Row;

// The rows of an open query from its current row on, every column as text
// ("" for null); the query is handed back afterwards.
inline std::vector<Row> TakeRows(std::unique_ptr<sql::Tq3Query> query,
                                 std::vector<std::string>* columns = nullptr) {
  sql::TQueryReturn giveBack(query);
  return gateway::gateway_demo_fixture::ReadRows(*query, columns);
}

// The lines of sqlite3's answer, each split at "|".
inline std::vector<std::vector<std::string>> SplitLines(const std::string& AText) {
  std::vector<std::vector<std::string>> lines;
  size_t at = 0;
  while (at < AText.size()) {
    size_t end = AText.find('\n', at);
    if (end == std::string::npos) end = AText.size();
    const std::string line = AText.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> cells;
    size_t from = 0;
    for (;;) {
      const size_t bar = line.find('|', from);
      cells.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    lines.push_back(std::move(cells));
  }
  return lines;
}

inline std::vector<std::string> DemoReadsSetUp() {
  return {
      "INSERT INTO RES (RES_ID, RES_DESCR, RES_OFFICE, RES_USR_ID, RES_GRD_ID, RES_PFT_ID, "
      "RES_ACTIVE_BIT, RES_BKG_EDIT_HOURS) VALUES (20, 'zz Placeholder Analyst', 'London', 0, 2, "
      "1, 1, 24)",
      "INSERT INTO RSD (RSD_RES_ID, RSD_DGP_ID, RSD_START) VALUES (20, 1, julianday('2024-01-01') "
      "- 2415018.5)",
      "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, "
      "BKG_BTY_ID, BKG_TIME, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, BKG_FIXEDTIME, "
      "BKG_STATUS, BKG_GHOST, BKG_DELETED) VALUES "
      "(950, julianday('2027-01-04 09:00') - 2415018.5, julianday('2027-01-08 17:30') - "
      "2415018.5, 20, 2, 1, 2, 2550, 100, 0, 0, 0, 'P', 'C', NULL), "
      "(951, julianday('2027-01-11 09:00') - 2415018.5, julianday('2027-01-15 17:30') - "
      "2415018.5, 20, 6, 1, 2, 2550, 100, 0, 0, 0, 'P', 'C', 1)",
      // The two users' resources work in different industries, which the
      // open roles match against their jobs'.
      "UPDATE RES SET RES_INDUSTRY = 'Finance' WHERE RES_ID = 1",
      "UPDATE RES SET RES_INDUSTRY = 'Retail' WHERE RES_ID = 2",
      "UPDATE BKG SET BKG_TMR_ID = 1 WHERE BKG_JOB_ID = 3 AND BKG_STATUS = 'P'",
  };
}

// The suite's server for the test's transport, and gateways logged on to it.
class BookingReadsTest : public ::testing::TestWithParam<Transport> {
 protected:
  BookingReadsTest() : folder_("booking_reads"), client_(folder_) {
    static const bool started = [] {
      security::RegisterSecurityLogic();
      RegisterBookingData();
      return true;
    }();
    (void)started;
    server_ = &Servers().For(GetParam(), [](Transport t, const test_support::TempFolder& f) {
      appserver::demo_test::DemoServerOptions o;
      o.name = "booking_reads";
      o.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
      o.setUp = DemoReadsSetUp();
      o.calculatedFields = true;
      o.loadLibrary = true;
      return std::make_unique<appserver::demo_test::DemoServer>(t, f, o);
    });
  }
  static void TearDownTestSuite() { Servers().Clear(); }

  std::string Sqlite3(const std::string& sql) const {
    std::string out = server_->Sqlite3(sql);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  int32_t SqliteInt(const std::string& sql) const { return std::atoi(Sqlite3(sql).c_str()); }
  double SqliteDouble(const std::string& sql) const { return std::atof(Sqlite3(sql).c_str()); }

  // Logs the gateway on and hands it its user's rights, as the portal
  // session does; the rights live as long as the test.
  void Connect(gateway::TGetDbData& gateway, bool admin) {
    gateway.Connect(admin ? "Administrator" : "jsmith", admin ? kAdminPassword : kUserPassword,
                    server_->Group(), -1);
    auto current = gateway.MakeCurrent();
    access_.push_back(std::make_unique<security::TSessionRightsAccess>(
        gateway.Database()->FunctionalAccess()));
    rights_.push_back(gateway.GetUserSecurity());
    rights_.back()->SetFuncAccess(access_.back().get());
    gateway.SetUserSecurity(rights_.back().get());
  }

  // Runs the body as jsmith and then as Administrator, each on a connected
  // gateway of its own made current.
  template <class Body>
  void AsEachUser(Body body) {
    for (const bool admin : {false, true}) {
      SCOPED_TRACE(admin ? "Administrator" : "jsmith");
      gateway::TGetDbData gateway;
      Connect(gateway, admin);
      auto current = gateway.MakeCurrent();
      body(gateway, admin);
    }
  }

  test_support::TempFolder folder_;
  appserver::datapath_test::PortalClientScope client_;
  appserver::demo_test::DemoServer* server_ = nullptr;
  std::vector<std::unique_ptr<security::TSessionRightsAccess>> access_;
  std::vector<std::unique_ptr<security::TUserSecurity>> rights_;

 private:
  static appserver::demo_test::SuiteServers<appserver::demo_test::DemoServer>& Servers() {
    static appserver::demo_test::SuiteServers<appserver::demo_test::DemoServer> servers;
    return servers;
  }
};

#define KOV_BOOKING_READS_TRANSPORTS(Suite)    \
  INSTANTIATE_TEST_SUITE_P(Transports, Suite, \
                           ::testing::Values(Transport::InProcess, Transport::Tcp))

}  // namespace kov::bookingdata::reads_test
