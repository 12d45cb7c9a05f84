// Scenario steps by two sessions (two logons on one stand-in server over
// the demonstration database): one scenario made live or rolled back by
// both at once, on two threads or with the transactions interleaved by
// hand, is stepped once; and a user whose rights hide some of a scenario's
// bookings (jsmith, who reads only the bookings of his own resource) may
// not make it live, roll it back, archive or delete it. A booking entered
// in the scenario by the other session fails a step open meanwhile, and a
// step on an object loaded before the entry; a hidden need row counts as a
// hidden booking, a need row whose booking is gone does not. The sqlite3
// program reads what was stored.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "domain/scenario/scenario.h"
#include "domain/booking/booking.h"
#include "domain_demo_fixture.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"
#include "entity/contract/entity_errors.h"
#include "support/error_of.h"

namespace kov::domain::testing::scenario_sessions {
namespace {

using ::testing::HasSubstr;

// The demonstration scenario with two bookings (resources 1 and 3), group
// record 4.
constexpr int32_t kSummerScenario = 2;

std::shared_ptr<TScenario> Load(int32_t id) {
  return TScenario::getScenario(TScenario::findEntity(id));
}

// The test's session and a second logon of Administrator, on the suite's
// server, each test's writes undone.
class ScenarioSessions : protected DomainDemoServer {
 protected:
  explicit ScenarioSessions(Transport transport, std::vector<std::string> setUp = {})
      : DomainDemoServer(transport, std::move(setUp), ServerUse::Suite),
        other_(appserver::datapath_test::LogOnSession(server_->Group(), "Administrator",
                                                      kAdminPassword)) {}

  void AsOther(const std::function<void()>& f) {
    database::CurrentSessionScope scope(other_.get());
    f();
  }

  // What making live and rolling back write: the live copies' links, the
  // group record's history, the live bookings made from the scenario.
  std::string Written() const {
    return Sqlite3(
        "SELECT COUNT(*) FROM NLK WHERE NLK_LTY_ID = 100; SELECT group_concat(TRN_TO_STA_ID || ':' "
        "|| TRN_ORDER, ',') FROM (SELECT * FROM TRN WHERE TRN_TBL = 'GRN' AND TRN_TBL_ID = 4 ORDER "
        "BY TRN_ID); SELECT COUNT(*) FROM BKG WHERE BKG_STATUS = 'P' AND BKG_NOTES LIKE "
        "'Summer plan%'");
  }

  int32_t NeedOfBooking4() const {
    return std::stoi(Sqlite3("SELECT NED_ID FROM NED WHERE NED_TBL = 'BKG' AND NED_TBL_ID = 4"));
  }

  std::unique_ptr<database::TQ3Database> other_;
};

class ScenarioTwoSessionsTest : public ::testing::TestWithParam<Transport>,
                                protected ScenarioSessions {
 protected:
  static void TearDownTestSuite() { StopSuiteServers(); }
  ScenarioTwoSessionsTest() : ScenarioSessions(GetParam()) {}
};

// Both sessions load the active scenario and make it live at once: one
// does, the other is refused; one set of live copies, one "lived"
// transition. Then both roll it back at once, with the same outcome.
TEST_P(ScenarioTwoSessionsTest, TwoSessionsSteppingOneScenarioAtOnceStepItOnce) {
  struct Step {
    const char* name;
    std::function<void(TScenario&)> step;
    const char* written;
  };
  const Step steps[] = {
      {"make live", [](TScenario& s) { s.liveScenario(true); }, "2\n110:1,111:2\n2"},
      {"roll back", [](TScenario& s) { s.rollBackScenario(true); }, "0\n110:1,111:2,110:3\n0"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::latch loaded(2);
    std::atomic<int> stepped = 0;
    auto run = [&](database::TQ3Database* session) {
      database::CurrentSessionScope scope(session);
      std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
      loaded.arrive_and_wait();
      try {
        step.step(*scenario);
        ++stepped;
      } catch (const std::exception&) {
        // Refused by what it finds stored, or at its commit: which one
        // depends on the timing.
      }
    };
    std::thread first(run, session_.get());
    std::thread second(run, other_.get());
    first.join();
    second.join();
    EXPECT_EQ(stepped, 1);
    EXPECT_EQ(Written(), step.written);
  }
}

// The same with the transactions interleaved by hand: the first session's
// step is written in its open transaction, the second's is committed, and
// the first session's commit is refused and leaves nothing.
TEST_P(ScenarioTwoSessionsTest, InterleavedStepsOnOneScenarioDoNotBothCommit) {
  struct Step {
    const char* name;
    std::function<void(TScenario&)> before;  // by the other session, before both load
    std::function<void(TScenario&)> mine;    // in the test session's open transaction
    std::function<void(TScenario&)> theirs;  // committed meanwhile
    const char* written;
  };
  const Step steps[] = {
      {"make live", nullptr, [](TScenario& s) { s.liveScenario(false); },
       [](TScenario& s) { s.liveScenario(true); }, "2\n110:1,111:2\n2"},
      {"roll back", nullptr, [](TScenario& s) { s.rollBackScenario(false); },
       [](TScenario& s) { s.rollBackScenario(true); }, "0\n110:1,111:2,110:3\n0"},
      {"archive against roll back", [](TScenario& s) { s.liveScenario(true); },
       [](TScenario& s) { s.archiveScenario(false); },
       [](TScenario& s) { s.rollBackScenario(true); }, "0\n110:1,111:2,110:3,111:4,110:5\n0"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.before) AsOther([&] { step.before(*Load(kSummerScenario)); });
    std::shared_ptr<TScenario> mine = Load(kSummerScenario);
    std::shared_ptr<TScenario> theirs;
    AsOther([&] { theirs = Load(kSummerScenario); });
    session_->StartTransaction(true);
    step.mine(*mine);
    AsOther([&] { step.theirs(*theirs); });
    EXPECT_THAT(test_support::ErrorOf<std::exception>([&] { session_->Commit(); }),
                HasSubstr("was changed by another user"));
    if (session_->GetInTransaction()) session_->Rollback();
    EXPECT_EQ(Written(), step.written);
  }
}

// A booking entered in the scenario by another session, through the
// scenario object or as a plain row write of its group entry: the entry
// writes no row of the scenario itself; the server moves the group
// record's change count with it, which the step holds.
struct TEntryCase {
  const char* name;
  std::function<void(int32_t need)> enter;  // need: the need row of booking 4
};

void EnterThroughTheScenario(int32_t) {
  std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
  auto template_ = TBooking::getBooking(TBooking::findEntity(1));
  std::shared_ptr<TBooking> booking = scenario->addNewScenarioBooking();
  booking->setResId(1);
  booking->setJobId(2);
  booking->setStartDate(template_->BKG_START());
  booking->setEndDate(template_->BKG_END());
  scenario->storeToRepository(true);
}

void EnterByARowWrite(int32_t need) {
  database::TQ3Database& session = *database::CurrentSession();
  session.StartTransaction(true);
  entity::TRowQuery row(session, "GRE", "1=0");
  schema::TQ3DataSet& ds = row.Open();
  ds.Append();
  ds.FieldByName("GRE_ID").SetAsInteger(-1);
  ds.FieldByName("GRE_GRN_ID").SetAsInteger(4);
  ds.FieldByName("GRE_NED_ID").SetAsInteger(need);
  ds.Post();
  row.Close();
  session.Commit();
}

const TEntryCase kEntryCases[] = {
    {"through the scenario", EnterThroughTheScenario},
    {"by a row write", EnterByARowWrite},
};

TEST_P(ScenarioTwoSessionsTest, ABookingEnteredWhileAStepIsOpenFailsTheStep) {
  for (const TEntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.name);
    const std::string written = Written();
    std::shared_ptr<TScenario> mine = Load(kSummerScenario);
    session_->StartTransaction(true);
    mine->liveScenario(false);
    AsOther([&] { c.enter(NeedOfBooking4()); });
    EXPECT_THAT(test_support::ErrorOf<std::exception>([&] { session_->Commit(); }),
                HasSubstr("was changed by another user"));
    if (session_->GetInTransaction()) session_->Rollback();
    EXPECT_EQ(Written(), written);
  }
}

// A booking entered after the object was loaded and before its step: the
// step would make live only the bookings the object holds; it is refused.
TEST_P(ScenarioTwoSessionsTest, ABookingEnteredSinceTheScenarioWasLoadedIsNotLeftBehind) {
  for (const TEntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.name);
    const std::string written = Written();
    std::shared_ptr<TScenario> mine = Load(kSummerScenario);
    AsOther([&] { c.enter(NeedOfBooking4()); });
    EXPECT_EQ(test_support::ErrorOf<entity::EOperationNotPermitted>(
                  [&] { mine->liveScenario(true); }),
              "A booking was added to the scenario since it was loaded; reload the scenario");
    EXPECT_EQ(Written(), written);
  }
}

// jsmith reads only the bookings of his own resource (2); one of the
// scenario's two bookings is moved to it, so he sees the scenario with one
// booking of two.
class ScenarioPartlySeenTest : public ::testing::TestWithParam<Transport>,
                               protected ScenarioSessions {
 protected:
  static void TearDownTestSuite() { StopSuiteServers(); }
  ScenarioPartlySeenTest()
      : ScenarioSessions(GetParam(), {"UPDATE BKG SET BKG_RES_ID = 2 WHERE BKG_NOTES = 'Summer "
                                      "plan: design week'"}) {}

  std::shared_ptr<TScenario> LoadAsJsmith() {
    LogOn("jsmith", kUserPassword);
    std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
    EXPECT_EQ(scenario->Needs()->getCount(), 1);
    return scenario;
  }

  std::string Group() const {
    return Sqlite3("SELECT COUNT(*) FROM GRE WHERE GRE_GRN_ID = 4; SELECT COUNT(*) FROM BKG WHERE "
                   "BKG_STATUS = 'S'; SELECT COUNT(*) FROM SCN WHERE SCN_ID = 2");
  }
};

TEST_P(ScenarioPartlySeenTest, AUserWhoSeesPartOfAScenarioCannotStepOrDeleteIt) {
  struct Deed {
    const char* name;
    bool lived;  // made live by Administrator first
    std::function<void(TScenario&)> deed;
    const char* refusal;
  };
  const Deed deeds[] = {
      {"make live", false, [](TScenario& s) { s.liveScenario(true); },
       "The scenario cannot be made live"},
      {"delete", false, [](TScenario& s) { s.deleteFromRepository(true); },
       "The scenario cannot be deleted"},
      {"roll back", true, [](TScenario& s) { s.rollBackScenario(true); },
       "The scenario cannot be rolled back"},
      {"archive", true, [](TScenario& s) { s.archiveScenario(true); },
       "The scenario cannot be archived"},
  };
  for (const Deed& d : deeds) {
    SCOPED_TRACE(d.name);
    LogOn("Administrator", kAdminPassword);
    if (d.lived && Load(kSummerScenario)->getCurrentStatusId() == 110)
      Load(kSummerScenario)->liveScenario(true);
    const std::string written = Written();
    const std::string group = Group();
    std::shared_ptr<TScenario> scenario = LoadAsJsmith();
    EXPECT_EQ(test_support::ErrorOf<entity::EOperationNotPermitted>([&] { d.deed(*scenario); }),
              std::string(d.refusal) +
                  ": the user's rights hide 1 booking it would touch; only a user who sees "
                  "every booking of it may do this");
    EXPECT_EQ(Written(), written);
    EXPECT_EQ(Group(), group);
  }
}

// Once jsmith sees every booking of the scenario, he may make it live.
TEST_P(ScenarioPartlySeenTest, AUserWhoSeesTheWholeScenarioMakesItLive) {
  Sqlite3Write("UPDATE BKG SET BKG_RES_ID = 2 WHERE BKG_NOTES LIKE 'Summer plan%'");
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
  ASSERT_EQ(scenario->Needs()->getCount(), 2);
  scenario->liveScenario(true);
  EXPECT_EQ(Written(), "2\n110:1,111:2\n2");
}


// jsmith sees both bookings of the scenario but not the need row of one
// of them (a row rule on NED lets him read the need row of the other
// only): the hidden need row is a booking the step would leave behind.
class ScenarioHiddenNeedTest : public ::testing::TestWithParam<Transport>,
                               protected ScenarioSessions {
 protected:
  static void TearDownTestSuite() { StopSuiteServers(); }
  ScenarioHiddenNeedTest()
      : ScenarioSessions(
            GetParam(),
            {"UPDATE BKG SET BKG_RES_ID = 2 WHERE BKG_NOTES LIKE 'Summer plan%'",
             "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
             "SELECT 3, 'NED', '', 'NED_TBL_ID', CAST(BKG_ID AS TEXT), 15 FROM BKG WHERE "
             "BKG_NOTES LIKE 'Summer plan%' AND BKG_NOTES <> 'Summer plan: design week'"}) {}
};

TEST_P(ScenarioHiddenNeedTest, AHiddenNeedRowCountsAsAHiddenBooking) {
  const std::string written = Written();
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
  ASSERT_EQ(scenario->Needs()->getCount(), 1);
  EXPECT_EQ(test_support::ErrorOf<entity::EOperationNotPermitted>(
                [&] { scenario->liveScenario(true); }),
            "The scenario cannot be made live: the user's rights hide 1 booking it would touch; "
            "only a user who sees every booking of it may do this");
  EXPECT_EQ(Written(), written);
  // Administrator sees every row and makes it live.
  LogOn("Administrator", kAdminPassword);
  Load(kSummerScenario)->liveScenario(true);
  EXPECT_EQ(Written(), "2\n110:1,111:2\n2");
}

// A need row of the scenario whose booking was deleted by a plain row
// write is no hidden booking: jsmith (who may delete bookings, his own,
// and so may ask the server whether a row he does not see is stored) and
// Administrator both make the scenario live, the gone booking left out.
class ScenarioGoneBookingTest : public ::testing::TestWithParam<Transport>,
                                protected ScenarioSessions {
 protected:
  static void TearDownTestSuite() { StopSuiteServers(); }
  ScenarioGoneBookingTest()
      : ScenarioSessions(GetParam(),
                         {"UPDATE BKG SET BKG_RES_ID = 2 WHERE BKG_NOTES LIKE 'Summer plan%'",
                          "DELETE FROM BKG WHERE BKG_NOTES = 'Summer plan: design week'"}) {}
};

TEST_P(ScenarioGoneBookingTest, ANeedRowWhoseBookingIsGoneIsNoHiddenBooking) {
  for (const char* user : {"jsmith", "Administrator"}) {
    SCOPED_TRACE(user);
    if (Load(kSummerScenario)->getCurrentStatusId() != 110) {
      LogOn("Administrator", kAdminPassword);
      Load(kSummerScenario)->rollBackScenario(true);
    }
    LogOn(user, std::string(user) == "jsmith" ? kUserPassword : kAdminPassword);
    std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
    ASSERT_EQ(scenario->Needs()->getCount(), 1);
    scenario->liveScenario(true);
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NLK WHERE NLK_LTY_ID = 100; SELECT COUNT(*) FROM BKG "
                      "WHERE BKG_STATUS = 'P' AND BKG_NOTES LIKE 'Summer plan%'"),
              "1\n1");
  }
}

KOV_DOMAIN_TRANSPORTS(ScenarioHiddenNeedTest);
KOV_DOMAIN_TRANSPORTS(ScenarioGoneBookingTest);

KOV_DOMAIN_TRANSPORTS(ScenarioTwoSessionsTest);
KOV_DOMAIN_TRANSPORTS(ScenarioPartlySeenTest);

}  // namespace
}  // namespace kov::domain::testing::scenario_sessions
