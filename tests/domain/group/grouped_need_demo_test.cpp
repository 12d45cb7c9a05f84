// Need groups as a whole (TGroupedNeed): loaded, stored, deleted and their
// needs moved between groups through the stand-in server. The demonstration
// database holds two groups of jobs (GRN 2 of job 2 with bookings 1 and 2,
// GRN 3 of job 3 with booking 3); the sqlite3 program reads the same rows
// as the oracle.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "domain/booking/booking.h"
#include "domain/group/grn_table.h"
#include "domain/group/grouped_need.h"
#include "domain/resource/job.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/contract/entity_errors.h"
#include "entity/list/entity_list.h"
#include "platform/convert_error.h"
#include "sql/sql_object.h"
#include "support/sqlite_local_now.h"

namespace kov::domain::testing {
namespace {

// A need group owned by a job row, the kind the demonstration's teams are;
// `locked` makes it refuse changes to its needs.
class TJobTeam : public TGroupedNeed {
  // StaticClass, defined out of line below, has no other declaration in this class.
  KOV_ENTITY_CLASS(TJobTeam)
 public:
  // Group records name their owner by table code and row id. With JOB set here, a team of job 4 is
  // stored with GRN_TBL JOB and GRN_TBL_ID 4.
  TJobTeam() { FEntityTable = "JOB"; }
  // Takes the job's id, not the group record's. The two agree for jobs 2 and 3 only because the
  // demonstration rows are numbered alike; job 4 has no group at first.
  static std::shared_ptr<TJobTeam> Load(int32_t jobId) {
    return CreateTableEntity<TJobTeam>("JOB", jobId);
  }
  // transferNeeds refuses a source or target that answers false here, which the refused-transfer
  // cases bring about through `locked`.
  bool canModifyEntities() override { return !locked; }
  bool locked = false;
};

// The function-local static is built once, on the first call, and asks the parent for its class
// first, so the result does not depend on the initialisation order of globals.
const entity::TEntityClass& TJobTeam::StaticClass() {
  static const entity::TEntityClass cls =
      entity::TEntityClass::Of<TJobTeam>("TJobTeam", TGroupedNeed::StaticClass());
  return cls;
}

// The booking ids of a group's needs, in order.
std::string NeedIds(TGroupedNeed& group) {
  std::string ids;
  for (int32_t i = 0; i < group.Needs()->getCount(); ++i) {
    auto need = std::dynamic_pointer_cast<IKovaniTableEntity>(group.Needs()->getItem(i));
    if (!ids.empty()) ids += ",";
    ids.append(need->getTable()).append(std::to_string(need->getId()));
  }
  return ids;
}

// Adds SQL readers to the demonstration fixture, so that a group's needs can be checked twice: in
// the loaded collection through NeedIds, and in the GRE rows through StoredNeedIds. Both give the
// same form, such as BKG1,BKG2, and can be compared directly.
class GroupedNeedDemoTest : public RestoringDomainDemoTest {
 protected:
  // The bookings of a group record's GRE entries, as the database holds them.
  std::string StoredNeedIds(int32_t grnId) const {
    // The join leads from the entry's need id to the booking's id. Ordering by GRE_ID puts later
    // entries last, so a need moved into a group shows at the end. A group without entries gives
    // an empty string.
    return Sqlite3("SELECT group_concat('BKG' || NED_TBL_ID, ',') FROM (SELECT NED_TBL_ID FROM GRE "
                   "JOIN NED ON NED_ID = GRE_NED_ID WHERE GRE_GRN_ID = " +
                   std::to_string(grnId) + " ORDER BY GRE_ID)");
  }
  // Returns the count as text; callers that calculate with it convert it first. The argument may
  // be a table with a condition or a whole subquery in brackets.
  std::string Count(const std::string& fromWhere) const {
    return Sqlite3("SELECT COUNT(*) FROM " + fromWhere);
  }
};

TEST_P(GroupedNeedDemoTest, AGroupLoadsItsRecordStatusAndNeeds) {
  std::shared_ptr<TJobTeam> team = TJobTeam::Load(2);
  EXPECT_EQ(team->getGrnId(), 2);
  EXPECT_EQ(team->getName(), Sqlite3("SELECT GRN_DESCR FROM GRN WHERE GRN_ID = 2"));
  EXPECT_EQ(NeedIds(*team), StoredNeedIds(2));
  EXPECT_EQ(NeedIds(*team), "BKG1,BKG2");
  EXPECT_EQ(std::to_string(team->getCurrentStatusId()) + "|" + team->getCurrentStatusName(),
            Sqlite3("SELECT STA_ID || '|' || STA_DESCR FROM TRN JOIN STA ON STA_ID = "
                    "TRN_TO_STA_ID WHERE TRN_TBL = 'GRN' AND TRN_TBL_ID = 2"));
  // One transition: no previous status.
  EXPECT_EQ(team->GetPreviousStatus(), nullptr);
  EXPECT_EQ(team->GetPreviousStatusID(), -1);
  // The dependents in their order: record, transitions, needs.
  auto dependents = team->getDependentEntities();
  // Stops the test on a wrong count, before the items are fetched by index.
  ASSERT_EQ(dependents->getCount(), 3);
  EXPECT_EQ(dependents->getItem(0), team->GRNRecord());
  EXPECT_EQ(dependents->getItem(1), team->Transitions());
  EXPECT_EQ(dependents->getItem(2), team->Needs());
  // Loaded twice, the same group.
  EXPECT_TRUE(team->Equals(TJobTeam::Load(2)));
  EXPECT_FALSE(team->Equals(TJobTeam::Load(3)));

  // A second group record for the same job: the first is used, with a
  // warning.
  auto twin = TGRNTable::getGRNTable(TGRNTable::getNewGRNTable());
  // The same owner as GRN 2, so two group records now claim job 2.
  twin->setGrnTbl("JOB");
  twin->setGrnTblId(2);
  twin->storeToRepository(true);
  LogCapture log;
  EXPECT_EQ(TJobTeam::Load(2)->getGrnId(), 2);
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Warning,
                      "The GRN table has multiple entries for this grouped need: JOB with id 2"));
}

TEST_P(GroupedNeedDemoTest, AGroupRecordStoredAndReloadedIsEqual) {
  // Inserted with every value, inserted empty (NULLs written), and updated.
  auto full = TGRNTable::getGRNTable(TGRNTable::getNewGRNTable());
  full->setGrnDescr("Spring plan");
  full->setGrnTbl("SCN");
  full->setGrnTblId(4);
  full->setLnkTbl("RES");
  full->setLnkTblId(3);
  // No setter is called on this one, so its store and reload must cope with unset columns.
  auto empty = TGRNTable::getGRNTable(TGRNTable::getNewGRNTable());
  auto updated = TGRNTable::getGRNTable(TGRNTable::findEntity(2));
  updated->setGrnDescr("Migration team");
  updated->setLnkTblId(1);
  // Equality is asked from both sides, because each record runs its own comparison and might
  // accept what the other rejects.
  for (const auto& record : {full, empty, updated}) {
    record->storeToRepository(true);
    std::shared_ptr<IKovaniTableEntity> reloaded = TGRNTable::findEntity(record->getId());
    EXPECT_TRUE(record->Equals(reloaded)) << record->getText();
    EXPECT_TRUE(reloaded->Equals(record)) << record->getText();
  }
  // Only the link's id was set on this record, so its table code must stay NULL beside a link id
  // of 1.
  EXPECT_EQ(Sqlite3("SELECT GRN_DESCR || '|' || quote(GRN_LNK_TBL) || '|' || GRN_LNK_TBL_ID FROM "
                    "GRN WHERE GRN_ID = 2"),
            "Migration team|NULL|1");
}

TEST_P(GroupedNeedDemoTest, AnOwningRowWithoutAGroupGetsOneWhenStored) {
  LogCapture log;
  // Job 4 has no group record. Loading makes one in memory only, which is why the group id stays
  // -1 until the store.
  std::shared_ptr<TJobTeam> team = TJobTeam::Load(4);
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Trace,
                      "This grouped need has no record in the GRN table associated. Creating one"));
  EXPECT_EQ(team->getGrnId(), -1);
  EXPECT_EQ(team->getCurrentStatus(), nullptr);
  EXPECT_EQ(team->getCurrentStatusId(), -1);
  EXPECT_EQ(team->getCurrentStatusName(), "");

  team->setName("Training pool");
  team->addNeed(TBooking::findEntity(4));
  // No order numbers are passed. The two transitions must be stored as 1 and 2 in the order they
  // were added, giving 110:1,111:2.
  team->addTransition(110, "Formed");
  team->addTransition(111, "Lived");
  team->storeToRepository(true);
  // Read after the store, when the new group record has its row id; the queries below depend on
  // it.
  const std::string grn = std::to_string(team->getGrnId());
  ASSERT_GT(team->getGrnId(), 0);
  EXPECT_EQ(Sqlite3("SELECT GRN_DESCR || '|' || GRN_TBL || '|' || GRN_TBL_ID FROM GRN WHERE "
                    "GRN_ID = " + grn),
            "Training pool|JOB|4");
  EXPECT_EQ(Sqlite3("SELECT group_concat(TRN_TO_STA_ID || ':' || TRN_ORDER, ',') FROM (SELECT * "
                    "FROM TRN WHERE TRN_TBL = 'GRN' AND TRN_TBL_ID = " + grn +
                    " ORDER BY TRN_ORDER)"),
            "110:1,111:2");
  EXPECT_EQ(StoredNeedIds(team->getGrnId()), "BKG4");
  EXPECT_EQ(Sqlite3("SELECT GRE_WHO_RES_ID FROM GRE WHERE GRE_GRN_ID = " + grn),
            std::to_string(session_->GetResID()));
  // The last transition added gives the current status, and the one before it the previous.
  EXPECT_EQ(team->getCurrentStatusName() + "|" + std::to_string(team->GetPreviousStatusID()),
            "Lived|110");

  // A need added since: exactly one new entry; the others are kept.
  team->addNeed(TBooking::findEntity(5));
  team->storeToRepository(true);
  // The second store has nothing new to write. If entries were inserted again at each store, the
  // list would read BKG4,BKG5,BKG5.
  team->storeToRepository(true);
  EXPECT_EQ(StoredNeedIds(team->getGrnId()), "BKG4,BKG5");
  EXPECT_TRUE(team->Equals(TJobTeam::Load(4)));
}

TEST_P(GroupedNeedDemoTest, ARemovedNeedLosesItsEntryAndIsDeleted) {
  // Taken before anything changes, so the total can later be compared with exactly one entry less.
  const int entriesBefore = std::stoi(Count("GRE"));
  std::shared_ptr<TJobTeam> team = TJobTeam::Load(2);
  // The booking passed is loaded separately, so the group has to recognise its need by what it is,
  // not by being the same object.
  team->removeNeed(TBooking::findEntity(2));
  team->removeNeed(TBooking::findEntity(3));  // not in the group: ignored
  EXPECT_EQ(NeedIds(*team), "BKG1");
  // The removal has touched only the collection so far. This store deletes both the entry and the
  // booking row.
  team->storeToRepository(true);
  EXPECT_EQ(StoredNeedIds(2), "BKG1");
  EXPECT_EQ(Count("BKG WHERE BKG_ID = 2"), "0");
  // Only the removed need's entry went; the other groups' entries stay.
  EXPECT_EQ(std::stoi(Count("GRE")), entriesBefore - 1);
  EXPECT_EQ(StoredNeedIds(3), "BKG3");
}

TEST_P(GroupedNeedDemoTest, PoppedNeedsLoseTheirEntriesAloneAndStayRecordedForTheStore) {
  std::shared_ptr<TJobTeam> team = TJobTeam::Load(2);
  team->removeNeed(TBooking::findEntity(1));
  // Deletes the entry of the removed need at once but leaves the booking row. The removal must
  // stay recorded, or the store below would not know that booking 1 is still to be deleted.
  team->deletePoppedNeedsGREEntities(true);
  EXPECT_EQ(StoredNeedIds(2), "BKG2");
  EXPECT_EQ(Count("BKG WHERE BKG_ID = 1"), "1");
  // The group's store still deletes the removed need.
  team->storeToRepository(true);
  EXPECT_EQ(Count("BKG WHERE BKG_ID = 1"), "0");
  EXPECT_EQ(StoredNeedIds(2), "BKG2");
}

TEST_P(GroupedNeedDemoTest, NeedsAreFoundUpdatedAndCopiedAsClones) {
  std::shared_ptr<TJobTeam> team = TJobTeam::Load(2);
  ASSERT_NE(team->findNeed("BKG", 2), nullptr);
  EXPECT_EQ(team->findNeed("BKG", 3), nullptr);
  // Needs are found by the table code of their own row, here BKG, so the code NED finds none.
  EXPECT_EQ(team->findNeed("NED", 2), nullptr);

  LogCapture log;
  team->addNeed(nullptr);
  // A job is an entity but no need, so it is skipped with a log line and the count stays at two.
  team->addNeed(TJob::findEntity(2));
  EXPECT_EQ(team->Needs()->getCount(), 2);
  auto other = TBooking::getBooking(TBooking::findEntity(3));
  // Booking 3 cannot stand in for booking 2: the call logs a warning and leaves the need as it
  // was.
  team->updateNeed("BKG", 2, other);
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Debug,
                      "Trying to add a nil need to the grouped need, skipping it"));
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Debug,
                      "Trying to add a non need object to the needs collection, skipping it"));
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Warning,
                      "TGroupedNeed.updateNeed: The need passed as parameter is incompatible with "
                      "the existing one"));
  EXPECT_TRUE(team->findNeed("BKG", 2)->Equals(TBooking::findEntity(2)));

  auto copy = std::make_shared<TJobTeam>();
  // This team is made directly instead of through Load, so it is set up as an empty entity before
  // data is copied into it.
  copy->CreateEmptyEntity(nullptr);
  copy->copyDataFrom(team, true);
  EXPECT_TRUE(copy->Equals(team));
  // Taking a need out of the copy must not shorten the original's list, as it would if the two
  // shared one collection.
  copy->Needs()->popEntity(true);
  EXPECT_EQ(NeedIds(*team), "BKG1,BKG2");
  EXPECT_THROW(copy->copyDataFrom(TBooking::findEntity(1), true), EConvertError);

  sql::Tq3SQL select;
  // EXPECT_THROW checks only the type. The inner handler compares the text and rethrows, so the
  // outer check still sees the exception.
  EXPECT_THROW(
      {
        try {
          team->setSqlForDerivedEntity(select, "Links");
        } catch (const entity::EEntityNotFound& e) {
          EXPECT_STREQ(e.what(), "Type of derived entity: Links not recognized for need");
          throw;
        }
      },
      entity::EEntityNotFound);
}

TEST_P(GroupedNeedDemoTest, DeletingAGroupDeletesItsEntriesRecordTransitionsNeedsAndRow) {
  std::shared_ptr<TJobTeam> team = TJobTeam::Load(3);
  team->deleteFromRepository(true);
  EXPECT_EQ(team->getId(), -1);
  // The counts are strings, so + joins them into one digit per table instead of adding. A group
  // record left behind would give 01000.
  EXPECT_EQ(Count("GRE WHERE GRE_GRN_ID = 3") + Count("GRN WHERE GRN_ID = 3") +
                Count("TRN WHERE TRN_TBL = 'GRN' AND TRN_TBL_ID = 3") +
                Count("BKG WHERE BKG_ID = 3") + Count("JOB WHERE JOB_ID = 3"),
            "00000");
  // The other group is untouched.
  EXPECT_EQ(StoredNeedIds(2), "BKG1,BKG2");
}

TEST_P(GroupedNeedDemoTest, NeedsMoveBetweenGroupsInTheDatabaseAndInMemory) {
  std::shared_ptr<TJobTeam> from = TJobTeam::Load(2);
  std::shared_ptr<TJobTeam> to = TJobTeam::Load(3);
  // The ids are those of the bookings, not of NED or GRE rows.
  TGroupedNeed::transferNeeds(true, from, to, {2});
  EXPECT_EQ(StoredNeedIds(2), "BKG1");
  // Booking 2 comes after booking 3 because the list follows GRE_ID and the moved need's entry is
  // the newer one.
  EXPECT_EQ(StoredNeedIds(3), "BKG3,BKG2");
  // The highest GRE_ID is the entry the transfer has just written. It must carry the session's
  // resource and a time within the last day.
  EXPECT_EQ(Sqlite3("SELECT GRE_WHO_RES_ID || '|' || (GRE_WHEN > julianday(" +
                    test_support::SqliteLocalNowArguments() +
                    ", '-1 day') - 2415018.5) FROM GRE WHERE GRE_ID = "
                    "(SELECT MAX(GRE_ID) FROM GRE)"),
            std::to_string(session_->GetResID()) + "|1");
  EXPECT_EQ(NeedIds(*from), "BKG1");
  EXPECT_EQ(NeedIds(*to), "BKG3,BKG2");

  // Storing either group afterwards adds no entry and deletes no need.
  const std::string entries = Count("GRE");
  // A need that was moved away must not count as removed in the source. Otherwise this store would
  // delete booking 2, as it does after removeNeed.
  from->storeToRepository(true);
  to->storeToRepository(true);
  EXPECT_EQ(Count("GRE"), entries);
  EXPECT_EQ(Count("BKG WHERE BKG_ID IN (1, 2, 3)"), "3");

  // Two at once, back again.
  TGroupedNeed::transferNeeds(true, to, from, {3, 2});
  EXPECT_EQ(StoredNeedIds(3), "");
  // The moved needs follow the one already there in the order of the ids passed, 3 before 2.
  EXPECT_EQ(StoredNeedIds(2), "BKG1,BKG3,BKG2");
}

TEST_P(GroupedNeedDemoTest, ATransferKeepsOneEntryPerNeedAndGroup) {
  struct Case {
    const char* name;
    const char* arrange;  // SQL run first, or empty
    int32_t fromJob;
    int32_t toJob;
    std::vector<int32_t> ids;
    const char* storedFrom;  // the entries of job 2's group, then job 3's
    const char* storedTo;
    bool entriesUntouched;  // the same GRE rows, ids included
  };
  // In the first case the added row puts booking 2 in both groups; after the transfer group 2 has
  // lost it and group 3 still holds it once. The second case starts from that result and moves
  // booking 1 from its group to the same group, which must leave every GRE row as it was, ids
  // included.
  const Case cases[] = {
      {"into a group already holding the need",
       "INSERT INTO GRE (GRE_GRN_ID, GRE_NED_ID, GRE_WHO_RES_ID, GRE_WHEN) SELECT 3, NED_ID, 1, 0 "
       "FROM NED WHERE NED_TBL = 'BKG' AND NED_TBL_ID = 2",
       2, 3, {2}, "BKG1", "BKG3,BKG2", false},
      {"within one group", "", 2, 2, {1}, "BKG1", "BKG3,BKG2", true},
  };
  // The cases run in order on one database.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Looks at the first character, so an empty string means there is nothing to run.
    if (*c.arrange) {
      ASSERT_EQ(Sqlite3(c.arrange), "");
    }
    // Taken after the set-up statement, so that only the transfer can make a difference.
    const std::string entries = Sqlite3("SELECT group_concat(GRE_ID || ':' || GRE_GRN_ID || ':' || "
                                        "GRE_NED_ID, ',') FROM GRE");
    std::shared_ptr<TJobTeam> from = TJobTeam::Load(c.fromJob);
    // Within one group, source and target must be the same object. Two separate loads would each
    // hold a collection of their own.
    std::shared_ptr<TJobTeam> to = c.toJob == c.fromJob ? from : TJobTeam::Load(c.toJob);
    TGroupedNeed::transferNeeds(true, from, to, c.ids);
    EXPECT_EQ(StoredNeedIds(2), c.storedFrom);
    EXPECT_EQ(StoredNeedIds(3), c.storedTo);
    // The subquery gives a row for each pair of group and need that occurs more than once, so a
    // count of 0 means no duplicates.
    EXPECT_EQ(Count("(SELECT 1 FROM GRE GROUP BY GRE_GRN_ID, GRE_NED_ID HAVING COUNT(*) > 1)"), "0");
    if (c.entriesUntouched) {
      EXPECT_EQ(Sqlite3("SELECT group_concat(GRE_ID || ':' || GRE_GRN_ID || ':' || GRE_NED_ID, "
                        "',') FROM GRE"),
                entries);
    }
    // The collections follow the rows: each need once.
    EXPECT_EQ(NeedIds(*from), c.fromJob == 2 ? c.storedFrom : c.storedTo);
    if (to != from) {
      EXPECT_EQ(NeedIds(*to), c.storedTo);
    }
  }
}

TEST_P(GroupedNeedDemoTest, ARefusedTransferChangesNothing) {
  struct Case {
    const char* name;
    // A case gets the two teams and, apart from them, the references passed to the transfer. It
    // can lock a team or put another entity, or null, in its place.
    std::function<void(std::shared_ptr<TJobTeam>&, std::shared_ptr<TJobTeam>&,
                       IKovaniEntityRef&, IKovaniEntityRef&)>
        arrange;
    std::vector<int32_t> ids;
    const char* message;  // empty: nothing raised
  };
  // The id the source lacks is booking 3, which belongs to the target group. With {2, 2} both ids
  // name the same need, so one deletion stands against two needs and the transfer is refused.
  const Case cases[] = {
      {"no ids", {}, {}, ""},
      {"an id the source lacks", {}, {3}, "The count of finded needs is different than the count of ANeedIDs"},
      {"an id twice", {}, {2, 2}, "Delete Count = 1 but needs for deletion count = 2"},
      {"a locked source", [](auto& from, auto&, auto&, auto&) { from->locked = true; }, {2},
       "FROM needs can not be modified"},
      {"a locked target", [](auto&, auto& to, auto&, auto&) { to->locked = true; }, {2},
       "TO needs can not be modified"},
      {"a source that is no group",
       [](auto&, auto&, auto& source, auto&) { source = TBooking::findEntity(1); }, {2},
       "FROM Grouped Need entity is not castable to TGroupedNeed"},
      {"a target without a stored group record",
       [](auto&, auto&, auto&, auto& target) { target = TJobTeam::Load(4); }, {2},
       "TO group has no stored group record; store it before moving needs to it"},
      {"a target that is no group",
       [](auto&, auto&, auto&, auto& target) { target = nullptr; }, {2},
       "TO Grouped Need entity is not castable to TGroupedNeed"},
  };
  const std::string before = Sqlite3("SELECT group_concat(GRE_ID || ':' || GRE_GRN_ID || ':' || "
                                     "GRE_NED_ID, ',') FROM GRE");
  for (const Case& c : cases) {
    // Both teams are loaded anew for each case, so a lock set by one does not reach the next.
    std::shared_ptr<TJobTeam> from = TJobTeam::Load(2);
    std::shared_ptr<TJobTeam> to = TJobTeam::Load(3);
    IKovaniEntityRef source = from;
    IKovaniEntityRef target = to;
    // Cases without a change hold an empty std::function, and calling that would throw.
    if (c.arrange) c.arrange(from, to, source, target);
    // Stays empty when nothing is raised, which is what the case without ids expects.
    std::string raised;
    try {
      TGroupedNeed::transferNeeds(true, source, target, c.ids);
    } catch (const Exception& e) {
      raised = e.Message();
    }
    EXPECT_EQ(raised, c.message) << c.name;
    // Compares the whole GRE table, not just the two groups, with the state before the first case.
    // A row changed by one case would therefore show in the later ones too.
    EXPECT_EQ(Sqlite3("SELECT group_concat(GRE_ID || ':' || GRE_GRN_ID || ':' || GRE_NED_ID, ',') "
                      "FROM GRE"),
              before)
        << c.name;
  }
}

// Runs the tests above once in process and once over TCP.
KOV_DOMAIN_TRANSPORTS(GroupedNeedDemoTest);

}  // namespace
}  // namespace kov::domain::testing
