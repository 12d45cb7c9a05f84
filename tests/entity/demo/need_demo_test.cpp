// Needs over the stand-in server's demonstration database, in process and
// over TCP: their NED records, transitions and links loaded, stored and
// deleted with the need, one at a time and as a batched list; the server's
// database is read back with the sqlite3 command-line tool.

#include <gtest/gtest.h>

#include <string>

#include "appclient/data/data_connection.h"
#include "appclient/data/id_reserve.h"
#include "database/changes/data_event.h"
#include "demo/booking_need.h"
#include "demo/entity_demo_fixture.h"
#include "entity/list/entity_list.h"
#include "entity/need/entity_transition.h"
#include "entity/need/link_type.h"
#include "entity/need/need.h"
#include "entity/need/need_link.h"
#include "entity/need/need_registration.h"
#include "entity/need/need_table.h"
#include "entity/registry/entity_registries.h"
#include "support/sqlite_local_now.h"

namespace kov::entity::testing {
namespace {

// A need over the resource table, whose logic refuses jsmith's updates and
// most of his deletes.
class TResourceNeed : public TNeed {
  KOV_ENTITY_CLASS(TResourceNeed)
 public:
  // The id -1 marks a resource that is not stored yet; a successful store replaces it.
  static std::shared_ptr<IKovaniTableEntity> NewInstance() {
    return CreateTableEntity<TResourceNeed>("RES", -1);
  }
};

const TEntityClass& TResourceNeed::StaticClass() {
  // Built on the first call and kept until the program ends, which matters because the fixture
  // registers the address of this object.
  static const TEntityClass cls =
      TEntityClass::Of<TResourceNeed>("TResourceNeed", TNeed::StaticClass());
  return cls;
}

// Maps BKG and RES to need classes for the length of a test, so rows loaded by findTableEntity
// come back as needs with their NED record, transitions and links. The tests change these entities
// in memory, store them singly or as a list, and compare the result with rows read by SQL. A list
// is stored in one of two ways: storeToRepository with a table code is the batched store, without
// one the plain store.
class NeedDemoTest : public RestoringEntityDemoTest {
 protected:
  // The class count is taken before the body registers anything, so it marks the point to which
  // the destructor goes back.
  NeedDemoTest() : savedClasses_(EntityClassCount()) {
    RegisterNeedEntityClasses();
    RegisterEntityClass("BKG", &TBookingNeed::StaticClass());
    RegisterEntityClass("RES", &TResourceNeed::StaticClass());
  }
  ~NeedDemoTest() override {
    // The tables are unmapped first and the classes released last, so that no mapping is left
    // naming a released class.
    for (const std::string& table : NeedEntityTables())
      GetTableMappingRegistry().UnregisterEntityClass(table);
    GetTableMappingRegistry().UnregisterEntityClass("BKG");
    GetTableMappingRegistry().UnregisterEntityClass("RES");
    ReleaseEntityClassesFrom(savedClasses_);
  }

  // Gives null when the loaded entity is not a TBookingNeed.
  static std::shared_ptr<TBookingNeed> Booking(int32_t id) {
    auto need = TNeed::getNeed(TTableEntity::findTableEntity("BKG", id));
    return std::dynamic_pointer_cast<TBookingNeed>(need);
  }
  // The mandatory columns of a booking row: resource 1 on job 2 in the
  // first week of 2027.
  static void SetMandatory(TTableEntity& booking) {
    booking.setAttributeValue("BKG_RES_ID", core::Variant(1), false);
    booking.setAttributeValue("BKG_JOB_ID", core::Variant(2), false);
    // 4 January 2027 is a Monday and 8 January the Friday of the same week.
    booking.setAttributeValue("BKG_START", core::Variant::Date(core::EncodeDate(2027, 1, 4)), false);
    booking.setAttributeValue("BKG_END", core::Variant::Date(core::EncodeDate(2027, 1, 8)), false);
  }
  // A new booking of resource 1 on job 2.
  static std::shared_ptr<TBookingNeed> NewBooking(const std::string& notes) {
    auto need = std::dynamic_pointer_cast<TBookingNeed>(TBookingNeed::NewInstance());
    SetMandatory(*need);
    need->setAttributeValue("BKG_STATUS", core::Variant("P"), false);
    need->setAttributeValue("BKG_NOTES", core::Variant(notes), false);
    return need;
  }
  static std::shared_ptr<IKovaniEntityCollection> Bookings(const std::string& condition) {
    return TEntityList::findTableEntities("BKG", condition, nullptr, core::q3oAsc, false, nullptr);
  }
  // Transitions and links hang on the NED id, not on the booking's own id, so checks on TRN and
  // NLK start from here. The result is an empty string when the row has no NED record.
  std::string NedIdOf(const std::string& table, int32_t id) const {
    return Sqlite3("SELECT NED_ID FROM NED WHERE NED_TBL = '" + table + "' AND NED_TBL_ID = " +
                   std::to_string(id));
  }
  // A running total for the current connection, so tests compare the values from before and after
  // a store.
  static int32_t ReservationCalls() {
    return appclient::CurrentDataConnection()->IDReserves().ReservationCalls();
  }

 private:
  size_t savedClasses_;
};

// Stores a new booking whose two transitions were added before either the booking or its NED
// record had an id, then loads it again and compares the two.
TEST_P(NeedDemoTest, ANewNeedWithTwoTransitionsWritesItsRowOneNedRowAndOrderedTransitions) {
  database::TQ3Database& session = LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TBookingNeed> need = NewBooking("Two moves");
  need->addTransition(1, "Created");
  need->addTransition(101, "Made live");
  // The caller's date and author give way to the store's.
  auto first = TEntityTransition::getEntityTransition(need->Transitions()->getItem(0));
  // Both values are plainly wrong on purpose: the checks below expect the session's resource as
  // author and a time within the last day.
  first->setTransitionWhen(core::EncodeDate(2001, 1, 1));
  first->setTransitionWho(99);
  need->storeToRepository(true);

  ASSERT_GT(need->getId(), 0);
  ASSERT_GT(need->getNEDId(), 0);
  const std::string id = std::to_string(need->getId());
  const std::string ned = std::to_string(need->getNEDId());
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = " + id), "Two moves");
  EXPECT_EQ(Sqlite3("SELECT NED_ID || ' ' || NED_TBL FROM NED WHERE NED_TBL_ID = " + id +
                    " AND NED_TBL = 'BKG'"),
            ned + " BKG");
  // The rows are joined as order, target id, reason and author, giving "1 1 Created" and "2 101
  // Made live", each followed by the resource id. The inner query sorts first so that the joined
  // text follows TRN_ORDER.
  EXPECT_EQ(Sqlite3("SELECT group_concat(TRN_ORDER || ' ' || TRN_TO_STA_ID || ' ' || TRN_WHY || ' ' "
                    "|| TRN_WHO_RES_ID, '|') FROM (SELECT * FROM TRN WHERE TRN_TBL = 'NED' AND "
                    "TRN_TBL_ID = " + ned + " ORDER BY TRN_ORDER)"),
            "1 1 Created " + std::to_string(session.GetResID()) + "|2 101 Made live " +
                std::to_string(session.GetResID()));
  // TRN_WHEN counts days from 30 December 1899, which is Julian day 2415018.5; subtracting that
  // number brings julianday to the same scale. Going back one day leaves a margin for the running
  // time, yet still shuts out the 2001 date.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TRN WHERE TRN_TBL_ID = " + ned +
                    " AND TRN_WHEN > julianday(" + test_support::SqliteLocalNowArguments() +
                    ", '-1 day') - 2415018.5"),
            "2");
  EXPECT_FALSE(need->isRepositoryDirty());

  // Read back, it is the same need.
  std::shared_ptr<TBookingNeed> again = Booking(need->getId());
  // The new object was filled from the database alone, so agreement with the stored need shows
  // that the store also brought the one in memory up to date.
  EXPECT_EQ(again->getNEDId(), need->getNEDId());
  ASSERT_EQ(again->Transitions()->getCount(), 2);
  EXPECT_EQ(TEntityTransition::getEntityTransition(again->Transitions()->getItem(1))->Order(), 2);
  EXPECT_TRUE(again->NEDRecord()->Equals(need->NEDRecord()));
  EXPECT_TRUE(again->Transitions()->Equals(need->Transitions()));
  // The whole need, row values included: no field the database does not
  // store makes the stored need differ from the loaded one.
  EXPECT_TRUE(again->Equals(need));
  // Equality is asked in both directions, since a comparison could pass one way and fail the
  // other.
  EXPECT_TRUE(need->Equals(again));
}

TEST_P(NeedDemoTest, ALoadedNeedHoldsItsNedRecordTransitionsAndLinksBothWays) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TBookingNeed> two = Booking(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(std::to_string(two->getNEDId()), NedIdOf("BKG", 2));
  // Filling in the dependents while loading must not mark the need as changed, or the next store
  // would write it for nothing.
  EXPECT_FALSE(two->isRepositoryDirty());
  EXPECT_EQ(std::to_string(two->Transitions()->getCount()),
            Sqlite3("SELECT COUNT(*) FROM TRN WHERE TRN_TBL = 'NED' AND TRN_TBL_ID = " +
                    NedIdOf("BKG", 2)));
  // Booking 2 follows booking 1; booking 3 follows booking 2.
  ASSERT_EQ(two->Links()->getCount(), 1);
  auto link = TNeedLink::getNeedLink(two->Links()->getItem(0));
  ASSERT_NE(link, nullptr);
  // A link belongs to its source: booking 2 is the source of the link to booking 1, so it is found
  // in Links. The link from booking 3 points at booking 2 and is found in TargetLinks.
  EXPECT_EQ(std::to_string(link->TargetNedId()), NedIdOf("BKG", 1));
  EXPECT_EQ(link->Note(), "Second phase after the first");
  std::shared_ptr<TKOLinkType> type = TKOLinkType::getLinkType(link->LinkType());
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->TypeName(), "Follows");
  ASSERT_EQ(two->TargetLinks()->getCount(), 1);
  EXPECT_EQ(std::to_string(TNeedLink::getNeedLink(two->TargetLinks()->getItem(0))->SourceNedId()),
            NedIdOf("BKG", 3));
  // The dependent list holds the transitions, the links and the NED record.
  EXPECT_EQ(two->getDependentEntities()->getItem(2), two->NEDRecord());

  // The same through the classes' own finders and one kind at a time.
  auto record = TNeedTable::getNeedTable(TNeedTable::getNeedTableFromId(two->getNEDId()));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->NeedTable(), "BKG");
  EXPECT_EQ(record->NeedTableId(), 2);
  std::shared_ptr<IKovaniEntityCollection> links = TEntityList::getDependentEntities(two, "Links");
  EXPECT_TRUE(links->Equals(two->Links()));
  // A single record asked for by name also comes back as a collection, here with one item.
  EXPECT_TRUE(TEntityList::getDependentEntities(two, "NED")->getItem(0)->Equals(two->NEDRecord()));
  // A name that is no kind of dependent raises instead of giving an empty collection.
  EXPECT_THROW(TEntityList::getDependentEntities(two, "Owners"), EEntityNotFound);
  EXPECT_THROW(TKOLinkType::findEntity(999), EEntityNotFound);
}

// Dependents fetched for a whole list have to be matched to their need by id. Matched by position,
// they would land on the wrong bookings as soon as the list is sorted differently.
TEST_P(NeedDemoTest, AListOfNeedsInAnotherOrderThanItsIdsGetsEachNeedsOwnDependents) {
  LogOn("Administrator", kAdminPassword);
  core::TStringList orderby;
  orderby.Add("BKG_START");
  // An OR in the caller's condition keeps to the dependents of each need.
  for (const char* condition :
       {"BKG_ID IN (1, 2, 3, 67)", "BKG_ID=1 OR BKG_ID=2 OR BKG_ID=3 OR BKG_ID=67"}) {
    SCOPED_TRACE(condition);
    // Both conditions select the same four bookings. Joined to a further condition without
    // brackets, the second would let its OR widen the query for the dependents.
    std::shared_ptr<IKovaniEntityCollection> list = TEntityList::findTableEntities(
        "BKG", condition, &orderby, core::q3oDesc, false, nullptr);
    ASSERT_EQ(list->getCount(), 4);
    // Sorted by descending start, booking 67 comes first, which proves that the list does not
    // follow its ids.
    EXPECT_EQ(list->getItem(0)->getId(), 67);
    for (int32_t i = 0; i < list->getCount(); ++i) {
      std::shared_ptr<TNeed> need = TNeed::getNeed(list->getItem(i));
      ASSERT_NE(need, nullptr);
      const std::string ned = NedIdOf("BKG", need->getId());
      // Each count is compared with a query for this need's own NED id, so dependents given to a
      // neighbour show up here.
      EXPECT_EQ(std::to_string(need->getNEDId()), ned) << need->getId();
      EXPECT_EQ(std::to_string(need->Transitions()->getCount()),
                Sqlite3("SELECT COUNT(*) FROM TRN WHERE TRN_TBL = 'NED' AND TRN_TBL_ID = " + ned));
      EXPECT_EQ(std::to_string(need->Links()->getCount()),
                Sqlite3("SELECT COUNT(*) FROM NLK WHERE NLK_SOURCE_NED_ID = " + ned));
      EXPECT_EQ(std::to_string(need->TargetLinks()->getCount()),
                Sqlite3("SELECT COUNT(*) FROM NLK WHERE NLK_TARGET_NED_ID = " + ned));
    }
    EXPECT_FALSE(TEntityList::getEntityList(list)->isRepositoryDirty());
  }
}

// A missing NED row is made good in two steps: loading creates the record in memory only, and the
// next store writes it.
TEST_P(NeedDemoTest, ANeedRowWithoutANedRowLoadsANewRecordThatTheNextStoreWrites) {
  LogOn("Administrator", kAdminPassword);
  // A booking row written as a plain row has no NED row.
  std::shared_ptr<TTableEntity> row = TTableEntity::CreateTableEntity("BKG", -1);
  SetMandatory(*row);
  row->setAttributeValue("BKG_NOTES", core::Variant("No need record"), false);
  row->storeToRepository(true);
  const int32_t id = row->getId();
  ASSERT_GT(id, 0);
  ASSERT_EQ(NedIdOf("BKG", id), "");

  // The capture must be in place before the load, because the message is logged while the need is
  // being built.
  LogCapture log;
  std::shared_ptr<TBookingNeed> need = Booking(id);
  EXPECT_EQ(log.Count(TEntityLogLevel::Trace,
                      "This need has no record in the NED table associated. Creating one"),
            1);
  // An id below 1 means that the record has not been written yet.
  EXPECT_LT(need->getNEDId(), 1);
  // Nothing was edited since the load, so the new record alone must be enough to make the store
  // write.
  need->storeToRepository(true);
  ASSERT_GT(need->getNEDId(), 0);
  EXPECT_EQ(NedIdOf("BKG", id), std::to_string(need->getNEDId()));
  EXPECT_FALSE(need->isRepositoryDirty());
}

TEST_P(NeedDemoTest, LinksAreAddedAndRemovedThroughTheNeedsStore) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TBookingNeed> four = Booking(4);
  std::shared_ptr<TBookingNeed> five = Booking(5);
  // A missing target and an unknown link type raise the same exception, and neither may leave a
  // half-made link behind; the need still counts as unchanged afterwards.
  EXPECT_THROW(four->addLink(nullptr, 101, "none", 0), EEntityNotFound);
  EXPECT_THROW(four->addLink(five, 999, "no such type", 0), EEntityNotFound);
  EXPECT_FALSE(four->isRepositoryDirty());
  four->addLink(five, 101, "Five after four", 0);
  four->storeToRepository(true);
  const std::string from = std::to_string(four->getNEDId());
  // The stored row names both ends by NED id and not by booking id.
  EXPECT_EQ(Sqlite3("SELECT NLK_TARGET_NED_ID || ' ' || NLK_LTY_ID || ' ' || NLK_NOTE FROM NLK "
                    "WHERE NLK_SOURCE_NED_ID = " + from),
            std::to_string(five->getNEDId()) + " 101 Five after four");

  // No link of that type to that need: nothing changes.
  four->removeLink(five->getNEDId(), 100);
  // Target and type must both match for a link to be removed. The link to booking 5 has type 101,
  // so asking for type 100 finds nothing and leaves the need unchanged.
  EXPECT_FALSE(four->isRepositoryDirty());
  four->removeLink(five->getNEDId(), 101);
  // The link leaves the list at once, but its row stays in the database until the store below.
  EXPECT_EQ(four->Links()->getCount(), 0);
  four->storeToRepository(true);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NLK WHERE NLK_SOURCE_NED_ID = " + from), "0");

  // A link type of LTY with id 0 leaves a link without a type, not dirty.
  auto link = TNeedLink::getNeedLink(TNeedLink::getNewNeedLink());
  // Both flags are cleared first, so that the last check shows the effect of setLinkTypeEntity
  // alone.
  link->setDirty(false);
  link->setRepositoryDirty(false);
  link->setLinkTypeEntity(TKOLinkType::getNewLinkType());
  EXPECT_EQ(link->LinkType(), nullptr);
  EXPECT_EQ(link->LinkTypeId(), 0);
  EXPECT_FALSE(link->isRepositoryDirty());
}

// Gives a new need one dependent of each kind it owns, then deletes it and looks for what is left
// under its NED id.
TEST_P(NeedDemoTest, DeletingANeedDeletesItsNedRowTransitionsAndLinks) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TBookingNeed> need = NewBooking("Short lived");
  need->addTransition(1, "Created");
  need->addLink(Booking(1), 101, "After one", 0);
  need->storeToRepository(true);
  // The NED id is kept as text before the deletion, because the checks need it once the rows are
  // gone.
  const std::string ned = std::to_string(need->getNEDId());
  need->deleteFromRepository(true);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NED WHERE NED_ID = " + ned), "0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TRN WHERE TRN_TBL_ID = " + ned), "0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NLK WHERE NLK_SOURCE_NED_ID = " + ned), "0");
  // Booking 1's own link rows stay.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NLK"), "2");
}

// One batched store has to handle a changed row, a need with only a new transition, a removed need
// and a wholly new one. Ids are needed for a booking, a NED row and three transitions, and a
// single reservation call must cover them all.
TEST_P(NeedDemoTest, ABatchedStoreWritesDeletesAndReservesEveryNewIdInOneCall) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<IKovaniEntityCollection> list = Bookings("BKG_ID IN (10, 11, 12)");
  ASSERT_EQ(list->getCount(), 3);
  // Read before the store, since afterwards there is no NED row from which to look it up.
  const std::string ned12 = NedIdOf("BKG", 12);
  list->setEntityAttribute(0, "BKG_NOTES", core::Variant("Batched change"), false);
  // Booking 11 changes only in its dependents, so the store must look beyond the booking row to
  // find this work.
  TNeed::getNeed(list->getItem(1))->addTransition(102, "Rolled back");
  // With true the item is also noted for deletion at the next store; further down, popEntity with
  // false just takes an item out of the list.
  list->popEntity(2, true);
  // The removed row held again as an item is deleted, not stored.
  std::shared_ptr<TBookingNeed> twelveAgain = Booking(12);
  twelveAgain->setAttributeValue("BKG_NOTES", core::Variant("Stored over a deletion"), false);
  list->addEntity(twelveAgain);
  std::shared_ptr<TBookingNeed> fresh = NewBooking("Batched new");
  fresh->addTransition(1, "Created");
  fresh->addTransition(101, "Made live");
  list->addEntity(fresh);

  const int32_t callsBefore = ReservationCalls();
  list->storeToRepository("BKG", true);
  // Measured as a difference, because the counter goes on from whatever the connection reserved
  // earlier.
  EXPECT_EQ(ReservationCalls() - callsBefore, 1);

  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 10"), "Batched change");
  EXPECT_EQ(Sqlite3("SELECT TRN_WHY FROM TRN WHERE TRN_TBL_ID = " + NedIdOf("BKG", 11) +
                    " AND TRN_TO_STA_ID = 102"),
            "Rolled back");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 12"), "0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NED WHERE NED_ID = " + ned12), "0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TRN WHERE TRN_TBL_ID = " + ned12), "0");
  ASSERT_GT(fresh->getId(), 0);
  const std::string freshNed = NedIdOf("BKG", fresh->getId());
  EXPECT_EQ(std::to_string(fresh->getNEDId()), freshNed);
  // The new transitions are numbered from 1 within their own need, whatever other needs are in the
  // batch.
  EXPECT_EQ(Sqlite3("SELECT group_concat(TRN_ORDER) FROM (SELECT TRN_ORDER FROM TRN WHERE "
                    "TRN_TBL = 'NED' AND TRN_TBL_ID = " + freshNed + " ORDER BY TRN_ORDER)"),
            "1,2");
  // A successful store empties the list of pending deletions, so the next store does not try to
  // delete booking 12 again.
  EXPECT_TRUE(TEntityList::getEntityList(list)->Deleted().empty());
  EXPECT_FALSE(TEntityList::getEntityList(list)->isRepositoryDirty());

  // Nothing new: no reservation call at all.
  list->popEntity(list->indexOf(twelveAgain, nullptr), false);
  // The second object for booking 12 has just left the list, so the only work is an update of
  // booking 10, which has its id already.
  list->setEntityAttribute(0, "BKG_NOTES", core::Variant("Changed again"), false);
  const int32_t callsThen = ReservationCalls();
  list->storeToRepository("BKG", true);
  EXPECT_EQ(ReservationCalls(), callsThen);
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 10"), "Changed again");
}

// The booking rows themselves do not change here; the batched store must find the removed link and
// the removed transition inside the needs.
TEST_P(NeedDemoTest, ABatchedStoreDeletesTheLinksAndTransitionsRemovedFromItsNeeds) {
  LogOn("Administrator", kAdminPassword);
  // Takes the lowest booking above 3 that has a transition, which keeps it apart from bookings 1
  // to 3 and their links. MIN gives NULL when nothing matches, hence the check for an empty
  // string.
  const std::string withTransition =
      Sqlite3("SELECT MIN(NED_TBL_ID) FROM NED JOIN TRN ON TRN_TBL = 'NED' AND TRN_TBL_ID = "
              "NED_ID WHERE NED_TBL = 'BKG' AND NED_TBL_ID > 3");
  ASSERT_NE(withTransition, "");
  std::shared_ptr<IKovaniEntityCollection> list = Bookings("BKG_ID IN (2, " + withTransition + ")");
  ASSERT_EQ(list->getCount(), 2);
  std::shared_ptr<TNeed> two = TNeed::getNeed(list->getItem(0));
  std::shared_ptr<TNeed> other = TNeed::getNeed(list->getItem(1));
  const std::string twoNed = std::to_string(two->getNEDId());
  two->removeLink(std::stoi(NedIdOf("BKG", 1)), 101);
  ASSERT_EQ(two->Links()->getCount(), 0);
  ASSERT_GT(other->Transitions()->getCount(), 0);
  // The id must be read before the transition is popped, as the first item is then no longer this
  // one.
  const int32_t transition = other->Transitions()->getItem(0)->getId();
  // Passing true makes the store delete the row; the transition is removed directly from the
  // need's own list, while the link went through removeLink.
  other->Transitions()->popEntity(0, true);

  list->storeToRepository("BKG", true);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NLK WHERE NLK_SOURCE_NED_ID = " + twoNed), "0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TRN WHERE TRN_ID = " + std::to_string(transition)), "0");
  // Booking 3's link to booking 2 stays.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NLK WHERE NLK_TARGET_NED_ID = " + twoNed), "1");
  EXPECT_FALSE(TEntityList::getEntityList(list)->isRepositoryDirty());
}

// A store that fails after some rows were written is rolled back; a retry
// writes all of them again: the changed row, and the new need with its NED
// row, transition and link from that NED row. A removed booking is taken away
// behind the list's back for the failed store and put back for the retry.
TEST_P(NeedDemoTest, ARetryAfterARollbackWritesEverythingTheFailedStoreHad) {
  LogOn("Administrator", kAdminPassword);
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "batched" : "plain");
    // Each pass has its own pair of bookings, 20 and 21 for the plain store and 22 and 23 for the
    // batched one, so the second pass starts from untouched rows.
    const std::string kept = batched ? "23" : "21";
    const std::string changed = batched ? "22" : "20";
    std::shared_ptr<IKovaniEntityCollection> list =
        Bookings("BKG_ID IN (" + changed + ", " + kept + ")");
    ASSERT_EQ(list->getCount(), 2);
    const std::string notes = batched ? "Paris" : "London";
    list->setEntityAttribute(0, "BKG_NOTES", core::Variant(notes), false);
    std::shared_ptr<TBookingNeed> fresh = NewBooking("Retried " + notes);
    fresh->addTransition(1, "Created");
    fresh->addLink(Booking(1), 101, "After one", 0);
    list->addEntity(fresh);
    list->popEntity(1, true);  // deleted after the others are written
    // The row is moved to a side table, so the pending deletion finds nothing and fails, and the
    // same row can be put back for the retry.
    Sqlite3Write("CREATE TABLE KEPT AS SELECT * FROM BKG WHERE BKG_ID = " + kept +
                 "; DELETE FROM BKG WHERE BKG_ID = " + kept);
    // The failing store and the retry run the same call, which depends on the pass.
    auto store = [&] {
      if (batched)
        list->storeToRepository("BKG", true);
      else
        list->storeToRepository(true);
    };
    EXPECT_THROW(store(), EEntityNotFound);
    // The new need must return to its unsaved id. If it kept the one from the failed store, the
    // retry could take it for an existing row.
    EXPECT_EQ(fresh->getId(), -1);
    EXPECT_NE(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = " + changed), notes);
    // The changed booking must still count as dirty, because the retry would otherwise skip a row
    // that the rollback has undone.
    EXPECT_TRUE(TNeed::getNeed(list->getItem(0))->isRepositoryDirty());

    Sqlite3Write("INSERT INTO BKG SELECT * FROM KEPT; DROP TABLE KEPT");
    store();
    EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = " + changed), notes);
    ASSERT_GT(fresh->getId(), 0);
    const std::string ned = NedIdOf("BKG", fresh->getId());
    ASSERT_NE(ned, "");
    EXPECT_EQ(std::to_string(fresh->getNEDId()), ned);
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM TRN WHERE TRN_TBL = 'NED' AND TRN_TBL_ID = " + ned), "1");
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NLK WHERE NLK_SOURCE_NED_ID = " + ned), "1");
    // A retry that kept a NED id from the rolled-back store would leave a link whose end does not
    // exist, so both ends of all links are checked.
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NLK WHERE NLK_SOURCE_NED_ID NOT IN (SELECT NED_ID FROM "
                      "NED) OR NLK_TARGET_NED_ID NOT IN (SELECT NED_ID FROM NED)"),
              "0");
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = " + kept), "0");
    EXPECT_FALSE(TEntityList::getEntityList(list)->isRepositoryDirty());
  }
}

TEST_P(NeedDemoTest, AListsOwnCommitCarriesItsItemsDataEventsOnce) {
  LogOn("Administrator", kAdminPassword);
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "batched" : "plain");
    std::shared_ptr<IKovaniEntityCollection> list = Bookings(batched ? "BKG_ID = 31" : "BKG_ID = 30");
    ASSERT_EQ(list->getCount(), 1);
    TEntity* item = list->getItem(0)->getImplementingObject();
    // The event is recorded on the item, but it is the list that commits; the list's store has to
    // collect it from there. The item takes over ownership of the event.
    item->recordDataEvent(std::make_unique<database::TKODataEvent>("BKG", "Changed", "notes"));
    list->setEntityAttribute(0, "BKG_NOTES", core::Variant("With an event"), false);
    if (batched)
      list->storeToRepository("BKG", true);
    else
      list->storeToRepository(true);
    // The container outlives the commit and only its content goes, so an event cannot be sent a
    // second time by a later store.
    ASSERT_NE(item->DataEvents(), nullptr);
    EXPECT_EQ(item->DataEvents()->count(), 0);
  }
}

// A row that has vanished must stop the whole batch, whether the need was to be updated or
// deleted.
TEST_P(NeedDemoTest, ABatchedStoreOfANeedWhoseRowHasGoneRaisesAndWritesNothing) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<IKovaniEntityCollection> list = Bookings("BKG_ID IN (20, 21)");
  ASSERT_EQ(list->getCount(), 2);
  list->setEntityAttribute(-1, "BKG_NOTES", core::Variant("Never written"), false);
  // The new need could be written without trouble on its own, so its absence afterwards shows that
  // the batch succeeds or fails as one.
  list->addEntity(NewBooking("Never added"));
  // Row 21 goes behind the list's back.
  TTableEntity::CreateTableEntity("BKG", 21)->deleteFromRepository(true);
  EXPECT_THROW(list->storeToRepository("BKG", true), EEntityNotFound);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_NOTES IN ('Never written', 'Never added')"),
            "0");

  // A removed need whose row has gone is not taken as deleted either.
  std::shared_ptr<IKovaniEntityCollection> other = Bookings("BKG_ID IN (22, 23)");
  other->popEntity(1, true);
  // Booking 22 still exists and could be updated; its text must be missing afterwards because the
  // deletion of booking 23 fails in the same store.
  other->setEntityAttribute(0, "BKG_NOTES", core::Variant("Never written"), false);
  TTableEntity::CreateTableEntity("BKG", 23)->deleteFromRepository(true);
  EXPECT_THROW(other->storeToRepository("BKG", true), EEntityNotFound);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_NOTES = 'Never written'"), "0");
  // After the failure the deletion is still pending, unlike after a successful store, which
  // empties this list.
  EXPECT_EQ(TEntityList::getEntityList(other)->Deleted().size(), 1U);
}

TEST_P(NeedDemoTest, ABatchedStoreRefusedBySecurityWritesNothing) {
  LogOn("jsmith", kUserPassword);
  // One string takes in the ids, names and offices of all resources and the number of NED and TRN
  // rows, so a single comparison at the end covers both passes.
  const std::string before =
      Sqlite3("SELECT (SELECT group_concat(RES_ID || RES_DESCR || RES_OFFICE) FROM RES) || "
              "(SELECT COUNT(*) FROM NED) || (SELECT COUNT(*) FROM TRN)");
  // Appends pass for jsmith; updates of RES and deletes of rows not named
  // "Smith, John" are refused.
  for (const bool removeOther : {false, true}) {
    std::shared_ptr<IKovaniEntityCollection> list =
        TEntityList::findTableEntities("RES", "RES_ID IN (2, 3)", nullptr, core::q3oAsc, false,
                                       nullptr);
    ASSERT_EQ(list->getCount(), 2);
    auto fresh = std::dynamic_pointer_cast<TResourceNeed>(TResourceNeed::NewInstance());
    fresh->setAttributeValue("RES_DESCR", core::Variant("Refused, Need"), false);
    fresh->addTransition(1, "Created");
    // The permitted new need goes in front, so the refused item comes after it; resources 2 and 3
    // move to positions 1 and 2, which makes index 2 resource 3.
    list->insertEntity(fresh, 0);
    if (removeOther)
      list->popEntity(2, true);
    else
      list->setEntityAttribute(2, "RES_OFFICE", core::Variant("Nowhere"), false);
    const int32_t callsBefore = ReservationCalls();
    EXPECT_THROW(list->storeToRepository("RES", true), EEntitySecurityViolation) << removeOther;
    // An unchanged count shows that the refusal comes before ids are reserved, so the new need
    // also keeps its -1.
    EXPECT_EQ(ReservationCalls(), callsBefore);
    EXPECT_EQ(fresh->getId(), -1);
  }
  EXPECT_EQ(Sqlite3("SELECT (SELECT group_concat(RES_ID || RES_DESCR || RES_OFFICE) FROM RES) || "
                    "(SELECT COUNT(*) FROM NED) || (SELECT COUNT(*) FROM TRN)"),
            before);
}

// Runs each test twice, once in process and once over TCP, with the same expectations.
INSTANTIATE_TEST_SUITE_P(Transports, NeedDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
