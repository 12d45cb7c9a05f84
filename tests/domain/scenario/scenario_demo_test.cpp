// Scenarios through the stand-in server over the demonstration database:
// loading with their group in one batch, making live, rolling back and
// archiving. The sqlite3 program reads the rows written as the oracle.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "core/json/json.h"
#include "domain/booking/booking.h"
#include "domain/group/grn_table.h"
#include "domain/scenario/scenario.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/contract/entity_errors.h"
#include "entity/json/entity_json_serializer.h"
#include "entity/need/entity_transition.h"
#include "entity/need/link_type.h"
#include "entity/need/need_link.h"
#include "structsql/entities/entity_updaters.h"
#include "support/error_of.h"

namespace kov::domain::testing {
namespace {

// The demonstration scenario with two bookings.
constexpr int32_t kSummerScenario = 2;
// The demonstration scenario without bookings.
constexpr int32_t kSpringScenario = 1;

// Takes scenarios through their steps and compares two views of the result: the domain object's
// own state, and the rows as the sqlite3 program reads them. A typical test snapshots Counts(),
// loads a scenario with Load(), takes a step and expects the snapshot changed by an exact delta
// built with Plus(). Statuses() and StoredGroupStatuses() render the history in memory and in the
// database in the same comma-separated form, so both can be held against one literal. Tests write
// rows freely, since the base class undoes a test's writes at its end.
class ScenarioDemoTest : public RestoringDomainDemoTest {
 protected:
  // An unknown id makes findEntity throw before the check is reached. The check itself does not
  // stop the test, so a null scenario would still be returned to the caller.
  std::shared_ptr<TScenario> Load(int32_t id) {
    std::shared_ptr<TScenario> scenario = TScenario::getScenario(TScenario::findEntity(id));
    EXPECT_NE(scenario, nullptr);
    return scenario;
  }

  // The row counts of the tables the steps write.
  std::map<std::string, int> Counts() const {
    // The whole map is compared, so a step that writes to one of the six tables a test does not
    // mention fails it as well.
    std::map<std::string, int> counts;
    for (const char* table : {"BKG", "NED", "TRN", "NLK", "GRE", "GRN"})
      counts[table] = std::stoi(Sqlite3(std::string("SELECT COUNT(*) FROM ") + table));
    return counts;
  }

  // Takes the snapshot by value, so the caller's map stays usable as the baseline for later
  // comparisons. Deltas may be negative: a BKG count of 10 with {"BKG", -2} gives 8. A table that
  // Counts() does not read would be added as a new key and make the comparison fail.
  static std::map<std::string, int> Plus(std::map<std::string, int> counts,
                                         const std::map<std::string, int>& more) {
    for (const auto& [table, n] : more) counts[table] += n;
    return counts;
  }

  // Joins the target status ids in the list's own order without sorting, so the order of the
  // history is checked too: an active scenario made live gives "110,111". An empty list gives an
  // empty string.
  static std::string Statuses(const std::shared_ptr<entity::IKovaniEntityCollection>& list) {
    std::string out;
    for (int32_t i = 0; i < list->getCount(); ++i) {
      if (!out.empty()) out += ",";
      out += std::to_string(
          entity::TEntityTransition::getEntityTransition(list->getItem(i))->ToStateId());
    }
    return out;
  }

  // A new scenario booking of resource 1 on job 2 at booking 1's times.
  static std::shared_ptr<TBooking> AddScenarioBooking(TScenario& scenario) {
    // Booking 1 lends only its start and end. The new booking exists in memory alone until the
    // caller stores it or its scenario, and several tests depend on that.
    auto template_ = TBooking::getBooking(TBooking::findEntity(1));
    std::shared_ptr<TBooking> booking = scenario.addNewScenarioBooking();
    booking->setResId(1);
    booking->setJobId(2);
    booking->setStartDate(template_->BKG_START());
    booking->setEndDate(template_->BKG_END());
    return booking;
  }

  // The statuses of the group record's transitions in order, as stored.
  std::string StoredGroupStatuses(TScenario& scenario) const {
    // The history is filed under the group record's id, not the scenario's. The inner query sorts
    // by TRN_ORDER first because group_concat has no order of its own here. Without matching rows
    // the result is empty, which is what a scenario never stored is expected to give.
    return Sqlite3("SELECT group_concat(TRN_TO_STA_ID, ',') FROM (SELECT TRN_TO_STA_ID FROM TRN "
                   "WHERE TRN_TBL = 'GRN' AND TRN_TBL_ID = " + std::to_string(scenario.getGrnId()) +
                   " ORDER BY TRN_ORDER)");
  }
};

// Checks a plain load against the stored rows: owner, group record, history, needs and the need
// row ids of the bookings.
TEST_P(ScenarioDemoTest, LoadsItsGroupBookingsAndHistoryInOneBatch) {
  std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
  EXPECT_EQ(scenario->SCN_OWNER_RES_ID(), 1);
  EXPECT_EQ(scenario->SCN_OWNER_USR_ID(), 2);
  auto group = TGRNTable::getGRNTable(scenario->GRNRecord());
  EXPECT_EQ(group->GRN_DESCR() + "|" + std::to_string(group->getId()),
            Sqlite3("SELECT GRN_DESCR || '|' || GRN_ID FROM GRN WHERE GRN_TBL = 'SCN' AND "
                    "GRN_TBL_ID = 2"));
  EXPECT_EQ(Statuses(scenario->Transitions()), "110");
  EXPECT_EQ(scenario->getCurrentStatusName(), "Active");
  EXPECT_TRUE(scenario->canModifyEntities());
  // Stops the test on a wrong count, because the loop below takes items 0 and 1 without looking
  // again.
  ASSERT_EQ(scenario->Needs()->getCount(), 2);
  std::string bookings;
  for (int32_t i = 0; i < 2; ++i) {
    auto booking = TBooking::getBooking(scenario->Needs()->getItem(i));
    bookings += std::to_string(booking->getId()) + ":" + std::to_string(booking->getNEDId()) + ";";
  }
  // The oracle lists the bookings of status S by ascending id, so this fixes the order of the
  // needs as well as their content. Later tests rely on that order when they take item 0 for the
  // booking with the lowest id.
  EXPECT_EQ(bookings, Sqlite3("SELECT group_concat(BKG_ID || ':' || NED_ID || ';', '') FROM "
                              "(SELECT BKG_ID, NED_ID FROM BKG JOIN NED ON NED_TBL = 'BKG' AND "
                              "NED_TBL_ID = BKG_ID WHERE BKG_STATUS = 'S' ORDER BY BKG_ID)"));
  EXPECT_FALSE(scenario->isDirty());
  // Loaded again unchanged: nothing differs.
  EXPECT_EQ(scenario->fillEntity(kSummerScenario), 0);

  // Without bookings: empty needs, the full history.
  std::shared_ptr<TScenario> empty = Load(kSpringScenario);
  EXPECT_EQ(empty->Needs()->getCount(), 0);
  EXPECT_EQ(Statuses(empty->Transitions()), "110");
  EXPECT_THROW(TScenario::findEntity(99), entity::EEntityNotFound);
}

// Links where the booking is the source and links where it is the target end up in one list, and
// each must keep the type of its own row.
TEST_P(ScenarioDemoTest, ABookingsLinksBothWaysCarryTheirOwnTypes) {
  // Two links from the first booking and one to it.
  const std::string ned = Sqlite3(
      "SELECT MIN(NED_ID) FROM NED JOIN BKG ON NED_TBL = 'BKG' AND NED_TBL_ID = BKG_ID WHERE "
      "BKG_STATUS = 'S'");
  // Written before the scenario is loaded, so that the load picks the rows up. In rows a and b the
  // booking's need row is the source, in row c the target; a loader following only sources would
  // find two links instead of three.
  Sqlite3Write(
      "INSERT INTO NLK (NLK_SOURCE_NED_ID, NLK_TARGET_NED_ID, NLK_LTY_ID, NLK_NOTE) VALUES (" +
      ned + ", 1, 101, 'a'), (" + ned + ", 2, 100, 'b'), (3, " + ned + ", 101, 'c')");
  std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
  auto booking = TBooking::getBooking(scenario->Needs()->getItem(0));
  ASSERT_EQ(booking->Links()->getCount(), 3);
  std::string links;
  for (int32_t i = 0; i < 3; ++i) {
    auto link = entity::TNeedLink::getNeedLink(booking->Links()->getItem(i));
    auto type = entity::TKOLinkType::getLinkType(link->LinkType());
    ASSERT_NE(type, nullptr);
    links += link->Note() + ":" + std::to_string(type->getId()) + ";";
  }
  EXPECT_EQ(links, "a:101;b:100;c:101;");
}

// Both list calls return scenarios 1 and 2 until a TMR row names scenario 2. After that the
// general loader drops it, while loading it by its id still gives the scenario with both bookings.
TEST_P(ScenarioDemoTest, TheGeneralLoaderLeavesOutTeamScenarios) {
  auto ids = [](const std::shared_ptr<entity::IKovaniEntityCollection>& list) {
    std::string out;
    for (int32_t i = 0; i < list->getCount(); ++i) out += std::to_string(list->getItem(i)->getId()) + ";";
    return out;
  };
  EXPECT_EQ(ids(TScenario::getScenarios("1=1")), "1;2;");
  EXPECT_EQ(ids(TScenario::getMyVisibleScenarios()), "1;2;");
  Sqlite3Write("UPDATE TMR SET TMR_SCN_ID = 2 WHERE TMR_ID = 1");
  EXPECT_EQ(ids(TScenario::getScenarios("1=1")), "1;");
  EXPECT_EQ(Load(kSummerScenario)->Needs()->getCount(), 2);
}

// Follows one scenario through live, roll-back and live again, checking stored rows and the same
// object in memory after the first two steps. The object is not reloaded in between, so each step
// starts from what the one before left in it.
TEST_P(ScenarioDemoTest, MakingLiveAndRollingBackWriteAndRemoveTheLiveRows) {
  const std::map<std::string, int> before = Counts();
  // Bookings with a higher id than this were made by the step, which is how the queries below pick
  // out the live copies. A copy reads as status, ghost, resource, job and notes run together: PC12
  // is status P, ghost C, resource 1, job 2.
  const std::string maxBkg = Sqlite3("SELECT MAX(BKG_ID) FROM BKG");
  std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
  scenario->liveScenario(true);

  // The five transitions are one first transition for each of the two copies, one 101 for each of
  // the two scenario bookings and one 111 for the group. GRE and GRN are not in the delta, so the
  // copies get no group entry.
  EXPECT_EQ(Counts(), Plus(before, {{"BKG", 2}, {"NED", 2}, {"TRN", 5}, {"NLK", 2}}));
  // The live copies: status P, ghost C, the scenario bookings' values.
  EXPECT_EQ(Sqlite3("SELECT group_concat(BKG_STATUS || BKG_GHOST || BKG_RES_ID || BKG_JOB_ID || "
                    "BKG_NOTES, ';') FROM (SELECT * FROM BKG WHERE BKG_ID > " + maxBkg +
                    " ORDER BY BKG_ID)"),
            "PC12Summer plan: design week;PC33Summer plan: build week");
  // Each scenario booking links to its copy by type 100; each copy's need
  // row has its first transition.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NLK JOIN NED s ON s.NED_ID = NLK_SOURCE_NED_ID JOIN BKG "
                    "sb ON sb.BKG_ID = s.NED_TBL_ID JOIN NED t ON t.NED_ID = NLK_TARGET_NED_ID "
                    "JOIN BKG tb ON tb.BKG_ID = t.NED_TBL_ID JOIN TRN ON TRN_TBL = 'NED' AND "
                    "TRN_TBL_ID = t.NED_ID WHERE NLK_LTY_ID = 100 AND sb.BKG_STATUS = 'S' AND "
                    "tb.BKG_STATUS = 'P' AND sb.BKG_START = tb.BKG_START AND TRN_TO_STA_ID = 1 "
                    "AND TRN_ORDER = 1 AND TRN_WHY = 'Live Booking created from scenario' AND "
                    "NLK_NOTE = 'Scenario booking generates live booking' AND NLK_AUTHOR_RES_ID = " +
                    std::to_string(session_->GetResID())),
            "2");
  EXPECT_EQ(StoredGroupStatuses(*scenario), "110,111");
  // In memory without reloading: the new history and links.
  EXPECT_EQ(Statuses(scenario->Transitions()), "110,111");
  EXPECT_EQ(scenario->getCurrentStatusName(), "Lived");
  EXPECT_FALSE(scenario->canModifyEntities());
  for (int32_t i = 0; i < 2; ++i) {
    auto booking = TBooking::getBooking(scenario->Needs()->getItem(i));
    EXPECT_EQ(Statuses(booking->Transitions()), "101");
    // Stops the test if the link is absent, since item 0 is read next. The copy's link must leave
    // from the scenario booking's need row, not arrive at it.
    ASSERT_EQ(booking->Links()->getCount(), 1);
    auto link = entity::TNeedLink::getNeedLink(booking->Links()->getItem(0));
    EXPECT_EQ(link->SourceNedId(), booking->getNEDId());
    ASSERT_NE(link->LinkType(), nullptr);
    EXPECT_EQ(link->LinkType()->getId(), 100);
  }
  // Reads the stored scenario over the object and expects no difference, so what the step put into
  // memory is what it wrote to the database.
  EXPECT_EQ(scenario->fillEntity(kSummerScenario), 0);

  // Of the five transitions added by making live, the copies' two go with their rows and three
  // stay. The roll-back adds a 102 for each scenario booking and a 110 for the group, which makes
  // six over the start.
  scenario->rollBackScenario(true);
  // The live rows are gone; the history stays and grows.
  EXPECT_EQ(Counts(), Plus(before, {{"TRN", 6}}));
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID > " + maxBkg), "0");
  EXPECT_EQ(StoredGroupStatuses(*scenario), "110,111,110");
  EXPECT_EQ(Sqlite3("SELECT group_concat(TRN_TO_STA_ID || TRN_WHY, ';') FROM (SELECT * FROM TRN "
                    "JOIN NED ON TRN_TBL = 'NED' AND TRN_TBL_ID = NED_ID JOIN BKG ON BKG_ID = "
                    "NED_TBL_ID WHERE BKG_STATUS = 'S' ORDER BY TRN_TBL_ID, TRN_ORDER)"),
            "101Generated a live booking;102Rolled back a live booking;"
            "101Generated a live booking;102Rolled back a live booking");
  EXPECT_EQ(Statuses(scenario->Transitions()), "110,111,110");
  for (int32_t i = 0; i < 2; ++i) {
    auto booking = TBooking::getBooking(scenario->Needs()->getItem(i));
    EXPECT_EQ(Statuses(booking->Transitions()), "101,102");
    EXPECT_EQ(booking->Links()->getCount(), 0);
  }
  EXPECT_EQ(scenario->fillEntity(kSummerScenario), 0);

  // Active again: it can be made live a second time.
  scenario->liveScenario(true);
  // Six transitions were left after the roll-back and making live adds five more, hence eleven.
  // The other deltas equal those of the first time, so nothing of the first pair of copies was
  // left behind.
  EXPECT_EQ(Counts(), Plus(before, {{"BKG", 2}, {"NED", 2}, {"TRN", 11}, {"NLK", 2}}));
}

// A roll-back finds the copies to delete by links of type 100. Any other link from a scenario
// booking must be left alone together with the booking it points to.
TEST_P(ScenarioDemoTest, RollingBackFollowsOnlyTheScenarioLinkType) {
  std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
  scenario->liveScenario(true);
  // A link of another type from a scenario booking to live booking 1.
  const int32_t source = TBooking::getBooking(scenario->Needs()->getItem(0))->getNEDId();
  Sqlite3Write(
      "INSERT INTO NLK (NLK_SOURCE_NED_ID, NLK_TARGET_NED_ID, NLK_LTY_ID, NLK_NOTE) SELECT " +
      std::to_string(source) +
      ", NED_ID, 101, 'kept' FROM NED WHERE NED_TBL = 'BKG' AND "
      "NED_TBL_ID = 1");
  const std::map<std::string, int> before = Counts();
  scenario->rollBackScenario(true);
  // Both copies go with their need rows and their type 100 links. Transitions grow by one: two 102
  // rows and the group's 110 are added, and the copies' two first transitions are removed.
  EXPECT_EQ(Counts(), Plus(before, {{"BKG", -2}, {"NED", -2}, {"TRN", 1}, {"NLK", -2}}));
  // Live booking 1, the link marked kept and booking 1's two transitions must all survive. Had the
  // roll-back followed the 101 link, they would have been taken for a copy and its rows.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 1") + "|" +
                Sqlite3("SELECT COUNT(*) FROM NLK WHERE NLK_NOTE = 'kept'") + "|" +
                Sqlite3("SELECT COUNT(*) FROM TRN JOIN NED ON TRN_TBL = 'NED' AND TRN_TBL_ID = "
                        "NED_ID WHERE NED_TBL = 'BKG' AND NED_TBL_ID = 1"),
            "1|1|2");
}

// The need row of the first summer booking, which a third scenario (3, its
// group record 50) holds too, active unless status says otherwise.
constexpr const char* kFirstSummerNeed =
    "(SELECT MIN(NED_ID) FROM NED JOIN BKG ON NED_TBL = 'BKG' AND NED_TBL_ID = BKG_ID WHERE "
    "BKG_STATUS = 'S')";

// Builds the statements as one batch. The GRE row points group 50 at the existing need row, so the
// booking is shared between two scenarios and not duplicated; the TRN row gives the third scenario
// its active status.
std::string ThirdScenarioHoldingTheFirstSummerBooking() {
  return std::string(
             "INSERT INTO SCN (SCN_ID, SCN_OWNER_RES_ID, SCN_OWNER_USR_ID) VALUES (3, 1, 2); "
             "INSERT INTO GRN (GRN_ID, GRN_DESCR, GRN_TBL, GRN_TBL_ID) VALUES (50, 'Overlap', "
             "'SCN', 3); "
             "INSERT INTO GRE (GRE_GRN_ID, GRE_NED_ID, GRE_WHO_RES_ID, GRE_WHEN) SELECT 50, ") +
         kFirstSummerNeed +
         ", 1, 0; "
         "INSERT INTO TRN (TRN_TO_STA_ID, TRN_TBL, TRN_TBL_ID, TRN_WHEN, TRN_WHO_RES_ID, "
         "TRN_WHY, TRN_ORDER) VALUES (110, 'GRN', 50, 0, 1, 'Scenario Created and active', 1);";
}

TEST_P(ScenarioDemoTest, ABookingHeldByTwoScenariosIsLiveThroughOneAtATime) {
  ASSERT_EQ(Sqlite3(ThirdScenarioHoldingTheFirstSummerBooking()), "");
  // Taken after the third scenario's rows went in, so they belong to the baseline and the deltas
  // below show only what the steps did.
  const std::map<std::string, int> original = Counts();
  std::shared_ptr<TScenario> summer = Load(kSummerScenario);
  summer->liveScenario(true);
  const std::map<std::string, int> lived = Counts();
  const std::string firstBooking =
      std::to_string(TBooking::getBooking(summer->Needs()->getItem(0))->getId());

  // The shared booking already has its live copy: the third scenario is not
  // made live, and nothing is written.
  std::shared_ptr<TScenario> third = Load(3);
  try {
    // The third scenario is active itself, so its own status does not stand in the way; the
    // refusal comes from the shared booking. FAIL returns from the test and does not throw, so the
    // handler cannot swallow it.
    third->liveScenario(true);
    FAIL() << "a booking was made live twice";
  } catch (const entity::EOperationNotPermitted& e) {
    EXPECT_EQ(std::string(e.what()),
              "Booking " + firstBooking + " of this scenario is already live through another "
              "scenario");
  }
  EXPECT_EQ(Counts(), lived);
  EXPECT_EQ(StoredGroupStatuses(*third), "110");

  // Were the third scenario lived too, whose live copy the shared booking
  // has could not be told: the roll-back is refused and deletes nothing.
  Sqlite3Write(
      "INSERT INTO TRN (TRN_TO_STA_ID, TRN_TBL, TRN_TBL_ID, TRN_WHEN, TRN_WHO_RES_ID, "
      "TRN_WHY, TRN_ORDER) VALUES (111, 'GRN', 50, 0, 1, 'The scenario has been lived', 2)");
  // A new snapshot is needed because the transition just inserted by hand raises the TRN count by
  // one over the earlier one.
  const std::map<std::string, int> anomalous = Counts();
  try {
    summer->rollBackScenario(true);
    FAIL() << "the roll-back went through";
  } catch (const entity::EOperationNotPermitted& e) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The rest of the message is left open and printed if the test fails.
    EXPECT_EQ(std::string(e.what()).rfind("Scenario 3, which is not active, also holds a "
                                          "booking of this scenario", 0),
              0u)
        << e.what();
  }
  EXPECT_EQ(Counts(), anomalous);

  // With the third scenario active, the roll-back takes the summer
  // scenario's live rows and nothing of the shared booking's other group.
  Sqlite3Write("DELETE FROM TRN WHERE TRN_TBL = 'GRN' AND TRN_TBL_ID = 50 AND TRN_TO_STA_ID = 111");
  summer->rollBackScenario(true);
  // The usual six transitions of a live and roll-back round. The row inserted by hand was deleted
  // before the roll-back and does not count.
  EXPECT_EQ(Counts(), Plus(original, {{"TRN", 6}}));
  EXPECT_EQ(Sqlite3(std::string("SELECT COUNT(*) FROM GRE WHERE GRE_GRN_ID = 50 AND GRE_NED_ID = ") +
                    kFirstSummerNeed),
            "1");
}

// Making live needs each booking to be stored and entered in the scenario's group. The cases break
// this in three ways: no booking row, a booking and need row without a group entry, and no
// scenario row at all.
TEST_P(ScenarioDemoTest, ABookingNotStoredInTheScenarioIsRefusedBeforeAnyWrite) {
  struct Case {
    const char* what;
    bool newScenario;
    bool storeBookingAlone;
  };
  const Case cases[] = {{"a booking never stored", false, false},
                        {"a booking stored without its scenario", false, true},
                        {"a scenario never stored", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<TScenario> scenario = c.newScenario
                                              ? TScenario::getScenario(TScenario::getNewScenario())
                                              : Load(kSummerScenario);
    std::shared_ptr<TBooking> booking = AddScenarioBooking(*scenario);
    // Storing the booking by itself gives it a need row id but no entry in the scenario's group.
    // The assertion makes sure of that id, so this case shows that having one is not enough.
    if (c.storeBookingAlone) {
      booking->storeToRepository(true);
      ASSERT_GT(booking->getNEDId(), 0);
    }
    // Taken anew in each case, since the booking stored alone adds rows that stay in the database
    // for the next case.
    const std::map<std::string, int> before = Counts();
    try {
      scenario->liveScenario(true);
      FAIL() << "made live";
    } catch (const entity::EOperationNotPermitted& e) {
      EXPECT_STREQ(e.what(), "The scenario holds a booking that is not stored in it; store the "
                             "scenario before making it live");
    }
    EXPECT_EQ(Counts(), before);
    EXPECT_EQ(StoredGroupStatuses(*scenario), c.newScenario ? "" : "110");
    // A booking never stored has no real need row id, so a link written for it would show up here
    // with a source below 1.
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NLK WHERE NLK_SOURCE_NED_ID < 1"), "0");
  }
}

TEST_P(ScenarioDemoTest, RollingBackRemovesEveryLinkAndEntryOfTheLiveCopies) {
  const std::map<std::string, int> original = Counts();
  // This object is dropped once the step is done. The links are then written directly to the
  // database and a fresh object is loaded, so that it knows of them before the roll-back.
  Load(kSummerScenario)->liveScenario(true);
  // Links back from each live copy to its scenario booking and onto it
  // from live booking 1.
  Sqlite3Write(
      "INSERT INTO NLK (NLK_SOURCE_NED_ID, NLK_TARGET_NED_ID, NLK_LTY_ID, NLK_NOTE) SELECT "
      "NLK_TARGET_NED_ID, NLK_SOURCE_NED_ID, 101, 'back' FROM NLK WHERE NLK_LTY_ID = 100; "
      "INSERT INTO NLK (NLK_SOURCE_NED_ID, NLK_TARGET_NED_ID, NLK_LTY_ID, NLK_NOTE) SELECT "
      "(SELECT NED_ID FROM NED WHERE NED_TBL = 'BKG' AND NED_TBL_ID = 1), NLK_TARGET_NED_ID, "
      "101, 'onto' FROM NLK WHERE NLK_LTY_ID = 100");
  std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
  // The scenario booking's own type 100 link and the one marked back. The link marked onto runs
  // from booking 1 to the copy and does not touch the scenario booking.
  ASSERT_EQ(TBooking::getBooking(scenario->Needs()->getItem(0))->Links()->getCount(), 2);

  scenario->rollBackScenario(true);
  // NLK is back at its first count although four links were added by hand. Removing only the type
  // 100 links would leave those four.
  EXPECT_EQ(Counts(), Plus(original, {{"TRN", 6}}));
  // Looks for links and group entries whose need row no longer exists, which row counts alone
  // would not tell apart from other leftovers.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NLK WHERE NLK_SOURCE_NED_ID NOT IN (SELECT NED_ID FROM "
                    "NED) OR NLK_TARGET_NED_ID NOT IN (SELECT NED_ID FROM NED)") +
                "|" + Sqlite3("SELECT COUNT(*) FROM GRE WHERE GRE_NED_ID NOT IN (SELECT NED_ID FROM NED)"),
            "0|0");
  // In memory the scenario bookings hold none of those links either.
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_EQ(TBooking::getBooking(scenario->Needs()->getItem(i))->Links()->getCount(), 0);
  EXPECT_EQ(scenario->fillEntity(kSummerScenario), 0);
}

// Once the rows are committed, an exception would tell the caller that the step had failed.
// Trouble in the work that follows must therefore reach only the log, and the step must count as
// done.
TEST_P(ScenarioDemoTest, AFailureAfterTheCommitIsNotReportedAsTheStepsFailure) {
  // The link types cannot be read: only the in-memory step after the
  // commit reads them, and the reload that follows its failure.
  std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
  // Load comes before the table is renamed, since loading a scenario reads the link types too and
  // would fail by itself.
  const std::map<std::string, int> before = Counts();
  ASSERT_EQ(Sqlite3("ALTER TABLE LTY RENAME TO LTY_AWAY"), "");
  LogCapture log;
  EXPECT_NO_THROW(scenario->liveScenario(true));
  // Put back before anything else is checked. The step above is wrapped in a non-fatal expectation
  // that also absorbs exceptions, so a failure there cannot skip this line.
  ASSERT_EQ(Sqlite3("ALTER TABLE LTY_AWAY RENAME TO LTY"), "");
  EXPECT_EQ(Counts(), Plus(before, {{"BKG", 2}, {"NED", 2}, {"TRN", 5}, {"NLK", 2}}));
  EXPECT_EQ(StoredGroupStatuses(*scenario), "110,111");
  // The two error lines, each the lead of its text.
  std::string leads;
  // Adds the first 20 characters of a lead for each error line that starts with it. The expected
  // string therefore fixes the number of such lines and their order: first the failed update of
  // the object, then the failed reload.
  for (const auto& line : log.lines)
    for (const char* lead : {"The scenario's step is committed but its rows could not be taken "
                             "into memory; reloading the scenario: ",
                             "The scenario could not be reloaded after its committed step; "})
      if (line.level == entity::TEntityLogLevel::Error && line.text.rfind(lead, 0) == 0)
        leads += std::string(lead, 20) + ";";
  EXPECT_EQ(leads, "The scenario's step ;The scenario could n;");
  // The object missed the step; what is stored still guards it, and a
  // reload brings it in line.
  EXPECT_THROW(scenario->liveScenario(true), entity::EOperationNotPermitted);
  // Same delta as after the first call, so the refused second attempt added no copies, links or
  // transitions.
  EXPECT_EQ(Counts(), Plus(before, {{"BKG", 2}, {"NED", 2}, {"TRN", 5}, {"NLK", 2}}));
  scenario->refreshFromRepository();
  EXPECT_EQ(Statuses(scenario->Transitions()), "110,111");
  scenario->rollBackScenario(true);
  EXPECT_EQ(Counts(), Plus(before, {{"TRN", 6}}));
}

TEST_P(ScenarioDemoTest, AFailureWhileMakingLiveLeavesNothingWritten) {
  // The server refuses the scenario's lived transition, the last row of the
  // step's one transaction.
  ASSERT_EQ(Sqlite3("CREATE TRIGGER refuse_lived BEFORE INSERT ON TRN WHEN NEW.TRN_TO_STA_ID = "
                    "111 BEGIN SELECT RAISE(ABORT, 'lived refused'); END"),
            "");
  // Taken with the trigger in place and before the step. By the time the trigger fires, the
  // copies, need rows and links have been written in the open transaction, so equal counts
  // afterwards show that they were undone.
  const std::map<std::string, int> before = Counts();
  std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
  try {
    scenario->liveScenario(true);
    FAIL() << "making live went through";
  } catch (const entity::ERepositoryError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Error reported while living the scenario booking: ", 0),
              0u)
        << e.what();
  }
  EXPECT_EQ(Counts(), before);
  // Loads a new object, so the status comes from the database and not from the object that went
  // through the failed step.
  EXPECT_EQ(Load(kSummerScenario)->getCurrentStatusId(), 110);
}

// Two kinds of refusal are told apart. A scenario without bookings gives ERepositoryError with a
// lead naming scenario or team, while a step that the current status does not allow gives
// EOperationNotPermitted.
TEST_P(ScenarioDemoTest, StepsFromTheWrongStatusAreRefusedBeforeAnyWrite) {
  const std::map<std::string, int> before = Counts();
  std::shared_ptr<TScenario> empty = Load(kSpringScenario);
  try {
    empty->liveScenario(true);
    FAIL() << "an empty scenario was made live";
  } catch (const entity::ERepositoryError& e) {
    EXPECT_STREQ(e.what(),
                 "Error reported while living the scenario booking: Unable to find scenario "
                 "bookings to live");
  }
  // A team request's scenario names the team in the failure.
  Sqlite3Write("UPDATE TMR SET TMR_SCN_ID = 1 WHERE TMR_ID = 1");
  try {
    Load(kSpringScenario)->liveScenario(true);
    FAIL() << "an empty scenario was made live";
  } catch (const entity::ERepositoryError& e) {
    EXPECT_STREQ(e.what(),
                 "Error reported while living the team: Unable to find scenario bookings to live");
  }
  // Still equal after the update of TMR, since that table is not among those counted.
  EXPECT_EQ(Counts(), before);

  // An active scenario can be neither rolled back nor archived; both steps need status 111. Once
  // it is made live, a second attempt is refused with the name of the status in the message.
  std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
  EXPECT_THROW(scenario->rollBackScenario(true), entity::EOperationNotPermitted);
  EXPECT_THROW(scenario->archiveScenario(true), entity::EOperationNotPermitted);
  scenario->liveScenario(true);
  try {
    scenario->liveScenario(true);
    FAIL() << "a lived scenario was made live again";
  } catch (const entity::EOperationNotPermitted& e) {
    EXPECT_STREQ(e.what(), "Trying to live a scenario from status: Lived");
  }
}

TEST_P(ScenarioDemoTest, ArchivingALivedScenarioWritesItsHistory) {
  std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
  scenario->liveScenario(true);
  const std::map<std::string, int> before = Counts();
  scenario->archiveScenario(true);
  // One 103 for each of the two scenario bookings and one 112 for the group. The other tables are
  // unchanged, so archiving keeps the live copies and their links, unlike a roll-back.
  EXPECT_EQ(Counts(), Plus(before, {{"TRN", 3}}));
  EXPECT_EQ(StoredGroupStatuses(*scenario), "110,111,112");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TRN WHERE TRN_TO_STA_ID = 103 AND TRN_WHY = 'Archived "
                    "Scenario Booking' AND TRN_ORDER = 2"),
            "2");
  EXPECT_EQ(scenario->getCurrentStatusId(), 112);
  EXPECT_EQ(Statuses(TBooking::getBooking(scenario->Needs()->getItem(1))->Transitions()), "101,103");
  EXPECT_EQ(scenario->fillEntity(kSummerScenario), 0);
}

// Nothing is stored here: the first transition, the owner and the booking's status S are all set
// in memory when the objects are created.
TEST_P(ScenarioDemoTest, ANewScenarioStartsActiveAndOwnedByTheSession) {
  std::shared_ptr<TScenario> scenario = TScenario::getScenario(TScenario::getNewScenario());
  EXPECT_EQ(Statuses(scenario->Transitions()), "110");
  auto first = entity::TEntityTransition::getEntityTransition(scenario->Transitions()->getItem(0));
  EXPECT_EQ(first->TransitionReason(), "Scenario Created and active");
  EXPECT_EQ(first->Order(), 1);
  EXPECT_TRUE(scenario->canModifyEntities());
  EXPECT_EQ(scenario->SCN_OWNER_RES_ID(), session_->GetResID());
  EXPECT_EQ(scenario->SCN_OWNER_USR_ID(), session_->GetUserID());
  auto booking = scenario->addNewScenarioBooking();
  EXPECT_EQ(booking->getAttributeValue("BKG_STATUS").AsString(), "S");
  EXPECT_EQ(scenario->Needs()->getCount(), 1);
}

// Storing a scenario must also write the group entry of a booking added to it, whether the group
// record exists already or is created by the same store.
TEST_P(ScenarioDemoTest, ANewBookingGetsItsGroupEntryWhenTheScenarioIsStored) {
  const std::string resId = std::to_string(session_->GetResID());
  struct Case {
    const char* what;
    // A function and not a ready object, so that the scenario is loaded or created inside the
    // loop, under its own trace.
    std::function<std::shared_ptr<TScenario>()> make;
  };
  const Case cases[] = {
      {"the stored summer scenario", [&] { return Load(kSummerScenario); }},
      {"a scenario never stored",
       [] { return TScenario::getScenario(TScenario::getNewScenario()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<TScenario> scenario = c.make();
    const int32_t needsBefore = scenario->Needs()->getCount();
    // Counts the entries of all groups, so that an entry written a second time or into another
    // group would show in the sum.
    const int entriesBefore = std::stoi(Sqlite3("SELECT COUNT(*) FROM GRE"));
    std::shared_ptr<TBooking> booking = AddScenarioBooking(*scenario);
    scenario->storeToRepository(true);
    ASSERT_GT(scenario->getId(), 0);
    ASSERT_GT(booking->getNEDId(), 0);
    const std::string scn = std::to_string(scenario->getId());
    const std::string grn = std::to_string(scenario->getGrnId());

    // The group record names the scenario; one new entry ties the new
    // booking's need row to it, written by the session's resource.
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM GRN WHERE GRN_TBL = 'SCN' AND GRN_TBL_ID = " + scn +
                      " AND GRN_ID = " + grn),
              "1");
    EXPECT_EQ(std::stoi(Sqlite3("SELECT COUNT(*) FROM GRE")), entriesBefore + 1);
    EXPECT_EQ(Sqlite3("SELECT GRE_WHO_RES_ID || '|' || BKG_STATUS FROM GRE JOIN NED ON NED_ID = "
                      "GRE_NED_ID JOIN BKG ON BKG_ID = NED_TBL_ID AND NED_TBL = 'BKG' WHERE "
                      "GRE_GRN_ID = " + grn + " AND BKG_ID = " + std::to_string(booking->getId())),
              resId + "|S");
    // The group's history is filed against its record.
    EXPECT_EQ(StoredGroupStatuses(*scenario), "110");

    // Stored again: no second entry; loaded again: the booking is among
    // the needs.
    scenario->storeToRepository(true);
    EXPECT_EQ(std::stoi(Sqlite3("SELECT COUNT(*) FROM GRE")), entriesBefore + 1);
    std::shared_ptr<TScenario> reloaded = Load(scenario->getId());
    ASSERT_EQ(reloaded->Needs()->getCount(), needsBefore + 1);
    // Looks the booking up by table name and booking id among the reloaded needs, so the new entry
    // leads back to the right booking and not just to one more item.
    EXPECT_NE(reloaded->findNeed("BKG", booking->getId()), nullptr);
    EXPECT_EQ(reloaded->getCurrentStatusId(), 110);
  }
}

// The refusal comes when the scenario is stored. Adding or removing a need on the object in memory
// still goes through, as the change made in each case shows.
TEST_P(ScenarioDemoTest, ALivedScenariosNeedsAreNeitherAddedNorRemovedByItsStore) {
  // Made live once for both cases. Neither case gets to write anything, so the second one finds
  // the scenario still lived.
  Load(kSummerScenario)->liveScenario(true);
  struct Case {
    const char* what;
    std::function<void(TScenario&)> change;
  };
  const Case cases[] = {
      {"a new booking added", [](TScenario& s) { AddScenarioBooking(s); }},
      {"a booking removed", [](TScenario& s) { s.removeNeed(s.Needs()->getItem(0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
    ASSERT_FALSE(scenario->canModifyEntities());
    const std::map<std::string, int> before = Counts();
    c.change(*scenario);
    try {
      scenario->storeToRepository(true);
      FAIL() << "stored";
    } catch (const entity::EOperationNotPermitted& e) {
      EXPECT_STREQ(e.what(), "The needs of this SCN cannot be added or removed in its current state");
    }
    EXPECT_EQ(Counts(), before);
  }
}

// A roll-back deletes the live copies, so it must refuse when something else depends on one. The
// cases enter both copies in group 2, or make them the source of a type 100 link, as if they had
// been made live themselves.
TEST_P(ScenarioDemoTest, ALiveCopyOtherwiseHeldRefusesTheRollBack) {
  struct Case {
    const char* what;
    const char* arrange;  // run after making live, undone by undo
    const char* undo;
    const char* message;
  };
  const Case cases[] = {
      {"a live copy entered in a job's group",
       "INSERT INTO GRE (GRE_GRN_ID, GRE_NED_ID, GRE_WHO_RES_ID, GRE_WHEN) SELECT 2, "
       "NLK_TARGET_NED_ID, 1, 0 FROM NLK WHERE NLK_LTY_ID = 100",
       "DELETE FROM GRE WHERE GRE_GRN_ID = 2 AND GRE_NED_ID IN (SELECT NLK_TARGET_NED_ID FROM NLK "
       "WHERE NLK_LTY_ID = 100)",
       "A live booking made from this scenario is held by another group, so the scenario is not "
       "rolled back"},
      {"a live copy made live in turn",
       "INSERT INTO NLK (NLK_SOURCE_NED_ID, NLK_TARGET_NED_ID, NLK_LTY_ID, NLK_NOTE) SELECT "
       "NLK_TARGET_NED_ID, (SELECT NED_ID FROM NED WHERE NED_TBL = 'BKG' AND NED_TBL_ID = 1), "
       "100, 'again' FROM NLK WHERE NLK_LTY_ID = 100",
       "DELETE FROM NLK WHERE NLK_NOTE = 'again'",
       "A live booking made from this scenario has been made live itself, so the scenario is not "
       "rolled back"},
  };
  const std::map<std::string, int> original = Counts();
  Load(kSummerScenario)->liveScenario(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Sqlite3(c.arrange), "");
    // Taken after the arrangement, so the rows it inserted are part of what the refused roll-back
    // must leave as it was.
    const std::map<std::string, int> before = Counts();
    std::shared_ptr<TScenario> scenario = Load(kSummerScenario);
    try {
      scenario->rollBackScenario(true);
      FAIL() << "rolled back";
    } catch (const entity::EOperationNotPermitted& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(Counts(), before);
    // Each obstacle has to be gone before the next case, or that case would meet two at once and
    // could report the wrong message.
    ASSERT_EQ(Sqlite3(c.undo), "");
  }
  // With both obstacles removed the same scenario rolls back normally, which shows that they were
  // the only reason for the refusals.
  Load(kSummerScenario)->rollBackScenario(true);
  EXPECT_EQ(Counts(), Plus(original, {{"TRN", 6}}));
}

TEST_P(ScenarioDemoTest, AScenarioStoredInTheCallersTransactionIsMadeLiveInIt) {
  std::shared_ptr<TScenario> scenario = TScenario::getScenario(TScenario::getNewScenario());
  AddScenarioBooking(*scenario);
  const std::map<std::string, int> before = Counts();
  // The caller opens the transaction and passes false to both steps, so they work inside it and
  // leave the commit to the caller. Making live has to find the scenario's rows although they are
  // not committed yet.
  session_->StartTransaction(true);
  try {
    scenario->storeToRepository(false);
    scenario->liveScenario(false);
  } catch (...) {
    // Ends the open transaction before the exception goes on, so it is not left open on the
    // session.
    session_->Rollback();
    throw;
  }
  session_->Commit();
  EXPECT_EQ(StoredGroupStatuses(*scenario), "110,111");
  // The booking and its live copy with their need rows; the group's first
  // transition, the copy's, the booking's and the group's history.
  EXPECT_EQ(Counts(), Plus(before, {{"BKG", 2}, {"NED", 2}, {"TRN", 4}, {"NLK", 1}, {"GRE", 1},
                                    {"GRN", 1}}));
}

// Two objects hold the same scenario and one moves on without the other. The status held by the
// stale object would allow its step, so only a comparison with the stored status can stop it, and
// the message names both.
TEST_P(ScenarioDemoTest, AStaleScenarioObjectTakesNoStepTheStoredStatusForbids) {
  struct Case {
    const char* what;
    bool loadedLived;
    std::function<void(TScenario&)> first;  // through the other object
    std::function<void(TScenario&)> second;  // through the stale one
    const char* message;
  };
  // The cases run in turn on one scenario, so their order matters. The first two end rolled back,
  // with stored status 110, which lets the next one make it live again; the last ends archived at
  // 112 and leaves no such way on.
  const Case cases[] = {
      {"rolled back twice", true,
       [](TScenario& s) { s.rollBackScenario(true); },
       [](TScenario& s) { s.rollBackScenario(true); },
       "The scenario's stored status (110) is not the one it holds (111); reload the scenario"},
      {"archived after the roll-back", true,
       [](TScenario& s) { s.rollBackScenario(true); },
       [](TScenario& s) { s.archiveScenario(true); },
       "The scenario's stored status (110) is not the one it holds (111); reload the scenario"},
      {"made live again after archiving", false,
       [](TScenario& s) { s.archiveScenario(true); },
       [](TScenario& s) { s.liveScenario(true); },
       "The scenario's stored status (112) is not the one it holds (110); reload the scenario"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both objects loaded lived, or active with the other made live after.
    std::shared_ptr<TScenario> current = Load(kSummerScenario);
    // Decides which status the stale object holds. Loaded after the step it holds 111 and the
    // roll-back stores 110; loaded before it holds 110, and the other object moves the stored
    // status through 111 to 112.
    if (c.loadedLived) current->liveScenario(true);
    std::shared_ptr<TScenario> stale = Load(kSummerScenario);
    if (!c.loadedLived) current->liveScenario(true);
    c.first(*current);
    const std::map<std::string, int> before = Counts();
    try {
      c.second(*stale);
      FAIL() << "the stale object took the step";
    } catch (const entity::EOperationNotPermitted& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(Counts(), before);
  }
}

// A change request reaches the scenario's bookings through its list
// "Needs", registered under the entity name "SCENARIO" while the request's
// JSON names the entity by its table "SCN", as the entity JSON writes it:
// in the plain and the wrapped form.
TEST_P(ScenarioDemoTest, AChangeRequestReachesTheScenariosListByItsEntityName) {
  LogOn("Administrator", kAdminPassword);
  const std::string booking = Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_STATUS = 'S'");
  const std::string notes = "SELECT BKG_NOTES FROM BKG WHERE BKG_ID = " + booking;
  for (const char* form : {R"({"SCN": {"Needs": [<line>]}})",
                           R"({"entity": {"SCN": {"Needs": [<line>]}}})"}) {
    // The character at index 2 follows the opening brace and quote: S in the plain form, e in the
    // wrapped one. Each form writes its own note, so the second pass cannot succeed on the text
    // left by the first.
    const std::string note = std::string("through the list, ") + (form[2] == 'e' ? "wrapped" : "plain");
    std::string text = form;
    // Replaces the six characters of the placeholder with a list line that names the booking by
    // its id and carries the new notes, nested under the table name BKG.
    text.replace(text.find("<line>"), 6,
                 R"({"entity_id": )" + booking + R"(, "entity": {"BKG": {"BKG_NOTES": ")" + note +
                     R"("}}})");
    SCOPED_TRACE(text);
    core::Json body = core::Json::parse(text);
    // The updater is given the entity name SCENARIO while the body says SCN, so the update works
    // only if the two names are matched to each other.
    structsql::TStructuredSQLEntityUpdater updater(
        "SCENARIO", kSummerScenario, std::make_shared<entity::TEntityJsonSerializer>(), false);
    // The body is handed over by address, so it has to outlive the call to Execute below.
    updater.SetUpdateData(&body);
    EXPECT_EQ(test_support::ErrorOf([&] { updater.Execute(); }), test_support::kNoError);
    EXPECT_EQ(Sqlite3(notes), note);
  }
}

// Googletest runs TEST_P tests only for the parameter values a suite is instantiated with, here
// values of Transport. Another suite built on this fixture needs its own instantiation.
KOV_DOMAIN_TRANSPORTS(ScenarioDemoTest);

}  // namespace
}  // namespace kov::domain::testing
