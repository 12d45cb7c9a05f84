#pragma once

// The booking data access over the real layers: data gateways logged on as
// jsmith and as Administrator to the stand-in server over a demonstration
// database, in process and over TCP, each holding its user's rights as the
// portal session reads them, with the booking data access and the layers
// below it registered as the portal's start registers them. The suite's
// tests share one server per transport, and each test's writes are undone
// at its end (suite_servers.h). sqlite3 of the server's file is the oracle.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bookingdata/register_booking_data.h"
#include "bookingdata/saving/booking_saving.h"
#include "bookings/team_log/team_log.h"
#include "bookings/working_days/resource_diaries.h"
#include "core/time/date_time.h"
#include "database/session.h"
#include "datapath/datapath_fixture.h"
#include "demo/suite_servers.h"
#include "domain/registration/domain_registration.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "security/script_evaluator.h"
#include "security/session_rights.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"
#include "session_fixture/overridden_rights.h"
#include "support/temp_folder.h"

namespace kov::bookingdata::testing {

using appserver::demo_test::Transport;

inline constexpr const char* kAdminPassword = "admin pass 1";
inline constexpr const char* kUserPassword = "user pass 1";

// One user's gateway, logged on and made current while it lives, with the
// user's rights read from the session (keys overridden where asked) and
// handed to the gateway as the portal session hands them.
class TUserGateway {
 public:
  TUserGateway(const std::string& AGroup, const std::string& AUser, const std::string& APassword,
               std::map<std::string, std::string> AOverrides = {}) {
    gateway_.Connect(AUser, APassword, AGroup, -1);
    current_ = gateway_.MakeCurrent();
    sessionRights_ = std::make_unique<security::TSessionRightsAccess>(
        gateway_.Database()->FunctionalAccess());
    rights_ = std::make_unique<TOverriddenRights>(*sessionRights_, std::move(AOverrides));
    userSec_ = gateway_.GetUserSecurity();
    userSec_->SetFuncAccess(rights_.get());
    gateway_.SetUserSecurity(userSec_.get());
  }
  ~TUserGateway() {
    gateway_.SetUserSecurity(nullptr);
    current_.reset();
  }
  TUserGateway(const TUserGateway&) = delete;
  TUserGateway& operator=(const TUserGateway&) = delete;

  gateway::TGetDbData& operator*() { return gateway_; }
  gateway::TGetDbData* operator->() { return &gateway_; }
  security::TUserSecurity& Rights() { return *userSec_; }
  // Makes this gateway's session the thread's current one again (after
  // another gateway was made current).
  void MakeCurrent() {
    current_.reset();
    current_ = gateway_.MakeCurrent();
  }

 private:
  gateway::TGetDbData gateway_;
  std::unique_ptr<database::CurrentSessionScope> current_;
  std::unique_ptr<security::TSessionRightsAccess> sessionRights_;
  std::unique_ptr<TOverriddenRights> rights_;
  std::unique_ptr<security::TUserSecurity> userSec_;
};

// "2027-03-01 09:00" or "2027-03-01" as a date-time.
inline core::TDateTime At(const std::string& AText) {
  core::TDateTime value = 0;
  if (!core::TryTextToDateTime(AText, value)) throw Exception("Not a date: " + AText);
  return value;
}

// A new diary booking of the resource on job 2, the whole working day of
// Monday 1 March 2027 (09:00 to 17:30, 510 minutes at 100 %), written by
// CreateBooking: its id (0 or below when it was not written).
inline int32_t NewMarch1stBooking(gateway::TGetDbData& AGateway, int32_t AResID) {
  gateway::TBookingData booking(AResID, 2, At("2027-03-01 09:00"), At("2027-03-01 17:30"));
  booking.setID(-1);
  booking.setBookTime(510);
  booking.Loading = 100;
  bool created = false;
  bool canOnly = false;
  return CreateBooking(AGateway, booking, false, created, canOnly, 0);
}

// A date-time as sqlite3 of the server's file shows it: "2027-03-01 09:00".
inline std::string SqlTime(const std::string& AColumn) {
  return "strftime('%Y-%m-%d %H:%M', " + AColumn + " + 2415018.5)";
}

// The portal's settings while it lives: KovaniGlobal.ini of a program
// folder of its own holding the lines given.
class TSettingsScope {
 public:
  explicit TSettingsScope(const std::string& AGlobalIni) : program_("bookingdata_settings") {
    test_support::TempFolder::Write((program_.path() / "KovaniGlobal.ini").string(), AGlobalIni);
    globals_ = std::make_unique<server::TKovServerGlobals>(program_.str(), nullptr, false);
  }
  server::TKovServerGlobals& Globals() { return *globals_; }

 private:
  test_support::TempFolder program_;
  std::unique_ptr<server::TKovServerGlobals> globals_;
};

// What the suite's database holds beyond the demonstration rows: jsmith
// has a timesheet booking (960); Administrator's resource has a "D" ghost
// (961); request 950, raised by Administrator, has a line on jsmith's
// resource (962), a row jsmith may read but whose request is not his;
// booking 4 refers to booking 3; team request 1 has bookings
// 970 (a "D" ghost), 971 (a "G" ghost) and 972; and booking 973 is a
// non-diary booking of resource 3 from 14:00 to 16:00 on Wednesday 3
// March 2027.
inline const std::vector<std::string>& BookingDataSetUp() {
  static const std::vector<std::string> statements{
      "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_TIME, "
      "BKG_LOADING, BKG_STATUS, BKG_GHOST, BKG_BRQ_ID) VALUES "
      "(960, 46400.375, 46400.708333, 2, 1, 480, 100, 'T', 'C', NULL), "
      "(961, 46401.375, 46401.708333, 1, 1, 480, 100, 'P', 'D', 0), "
      "(962, 46402.375, 46402.708333, 2, 1, 480, 100, 'R', NULL, 950)",
      "INSERT INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_LOGON, BRQ_SUBMIT, BRQ_RES_ID, "
      "BRQ_ORIGINATOR_RES_ID) VALUES (950, 'S', 2, 'Administrator', 46399, 2, 1)",
      "UPDATE BKG SET BKG_BKG_ID = 3 WHERE BKG_ID = 4",
      "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_TIME, "
      "BKG_LOADING, BKG_STATUS, BKG_GHOST, BKG_TMR_ID, BKG_NON_DIARY) VALUES "
      "(970, 46458.375, 46458.708333, 4, 1, 480, 100, 'P', 'D', 1, 0), "
      "(971, 46459.375, 46459.708333, 5, 1, 480, 100, 'P', 'G', 1, 0), "
      "(972, 46460.375, 46460.708333, 4, 1, 480, 100, 'P', 'C', 1, 0), "
      "(973, 46449.583333333336, 46449.666666666664, 3, 1, 120, 100, 'P', 'C', 0, 1)"};
  return statements;
}

// For the suites of booking writes: row rules on BKG_STATUS that let
// jsmith read live bookings ("P") but not write them and store request
// lines ("R") of his own resource, as a user who may only request changes
// (he then reads others' live bookings and no timesheet booking).
inline const std::vector<std::string>& RequestOnlyUserSetUp() {
  static const std::vector<std::string> statements{
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) VALUES "
      "(3, 'BKG', '', 'BKG_STATUS', 'R', 15), (3, 'BKG', '', 'BKG_STATUS', 'P', 1)"};
  return statements;
}

class BookingDataTest : public ::testing::TestWithParam<Transport> {
 protected:
  using Server = appserver::demo_test::DemoServer;

  // AExtraSetUp: statements of the suite's own after the common ones; the
  // suite's servers start with them (a suite's servers end with it).
  explicit BookingDataTest(const std::vector<std::string>& AExtraSetUp = {})
      : folder_("bookingdata"), client_(folder_) {
    static const bool started = [] {
      security::RegisterSecurityLogic();
      domain::RegisterDomainEntities();
      bookings::RegisterTeamLog();
      bookings::RegisterResourceDiaries();
      RegisterBookingData();
      return true;
    }();
    (void)started;
    server_ = &Servers().For(GetParam(), [&](Transport t, const test_support::TempFolder& folder) {
      appserver::demo_test::DemoServerOptions options;
      options.name = "bookingdata";
      options.passwords = {{2, kAdminPassword}, {3, kUserPassword}};
      options.loadLibrary = true;
      options.calculatedFields = true;
      options.setUp = BookingDataSetUp();
      options.setUp.insert(options.setUp.end(), AExtraSetUp.begin(), AExtraSetUp.end());
      return std::make_unique<Server>(t, folder, options);
    });
  }
  ~BookingDataTest() override { Servers().Restore(GetParam()); }
  static void TearDownTestSuite() { Servers().Clear(); }

  std::unique_ptr<TUserGateway> Admin(std::map<std::string, std::string> AOverrides = {}) {
    return std::make_unique<TUserGateway>(server_->Group(), "Administrator", kAdminPassword,
                                          std::move(AOverrides));
  }
  std::unique_ptr<TUserGateway> Smith(std::map<std::string, std::string> AOverrides = {}) {
    return std::make_unique<TUserGateway>(server_->Group(), "jsmith", kUserPassword,
                                          std::move(AOverrides));
  }

  // sqlite3's answer without its last line feed.
  std::string Sqlite3(const std::string& sql) const {
    std::string out = server_->Sqlite3(sql);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) const { server_->Sqlite3Write(sql); }

  test_support::TempFolder folder_;
  appserver::datapath_test::PortalClientScope client_;
  Server* server_ = nullptr;

 private:
  static appserver::demo_test::SuiteServers<Server>& Servers() {
    static appserver::demo_test::SuiteServers<Server> servers;
    return servers;
  }
};

#define KOV_BOOKINGDATA_TRANSPORTS(Suite)        \
  INSTANTIATE_TEST_SUITE_P(Transports, Suite,   \
                           ::testing::Values(::kov::appserver::demo_test::Transport::InProcess, \
                                             ::kov::appserver::demo_test::Transport::Tcp))

}  // namespace kov::bookingdata::testing
