// Statuses and the transitions of bookings, loaded and stored through the
// stand-in server over the demonstration database; the sqlite3 program
// reads the same rows as the oracle.

#include <gtest/gtest.h>

#include <string>

#include "core/sql_order.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "domain/booking/booking.h"
#include "domain/status/entity_status.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/list/entity_list.h"
#include "entity/need/entity_transition.h"
#include "platform/convert_error.h"
#include "support/sqlite_local_now.h"

namespace kov::domain::testing {
namespace {

using entity::TEntityTransition;

// Loads status and booking rows through the entity classes, joins their fields into lines such as
// "1|name|table", and compares them with the same lines built in SQL by the sqlite3 program. The
// storing tests go the other way: they change an entity, call storeToRepository, then read the row
// back with sqlite3. Both sides must agree on column order, row order and separators, because the
// comparison is of plain text. The class adds nothing to its base; it gives these parameterised
// tests a name of their own.
class StatusesDemoTest : public RestoringDomainDemoTest {};

TEST_P(StatusesDemoTest, EveryStatusLoadsAsAStatusWithItsRow) {
  // The condition "1=1" holds for every row. The expected text is sorted by STA_ID, so the list
  // has to arrive in ascending id order as well.
  auto statuses = entity::TEntityList::findTableEntities("STA", "1=1", nullptr, core::q3oAsc,
                                                         false, nullptr);
  std::string loaded;
  for (int32_t i = 0; i < statuses->getCount(); ++i) {
    std::shared_ptr<TEntityStatus> status = TEntityStatus::getEntityStatus(statuses->getItem(i));
    ASSERT_NE(status, nullptr) << "item " << i << " is not a status";
    // The newline goes between rows and not after the last, to match the text Sqlite3 returns for
    // several rows.
    if (!loaded.empty()) loaded += "\n";
    loaded += std::to_string(status->getId()) + "|" + status->STA_DESCR() + "|" + status->STA_TBL();
  }
  EXPECT_EQ(loaded, Sqlite3("SELECT STA_ID || '|' || STA_DESCR || '|' || STA_TBL FROM STA "
                            "ORDER BY STA_ID"));
  // Loaded twice, a status equals itself; another status does not.
  std::shared_ptr<IKovaniTableEntity> confirmed = TEntityStatus::findEntity(2);
  EXPECT_TRUE(confirmed->Equals(TEntityStatus::findEntity(2)));
  EXPECT_FALSE(confirmed->Equals(TEntityStatus::findEntity(1)));
  EXPECT_EQ(confirmed->getText(), TEntityStatus::findEntity(2)->getText());
}

TEST_P(StatusesDemoTest, ABookingsTransitionsLoadInOrderWithTheirStatuses) {
  std::shared_ptr<TBooking> booking = TBooking::getBooking(TBooking::findEntity(2));
  ASSERT_NE(booking, nullptr);
  // Transitions hang on the booking's NED row, so the query below filters by this id together with
  // TRN_TBL = 'NED'.
  const std::string ned = std::to_string(booking->getNEDId());
  std::string loaded;
  for (int32_t i = 0; i < booking->Transitions()->getCount(); ++i) {
    auto transition = TEntityTransition::getEntityTransition(booking->Transitions()->getItem(i));
    ASSERT_NE(transition, nullptr);
    // A transition carries just the id of its target status, so the status is loaded to get its
    // description. This does by hand what the JOIN does in the query.
    auto status = TEntityStatus::getEntityStatus(TEntityStatus::findEntity(transition->ToStateId()));
    if (!loaded.empty()) loaded += "\n";
    loaded += std::to_string(transition->Order()) + "|" + status->STA_DESCR() + "|" +
              transition->TransitionReason() + "|" +
              std::to_string(transition->TransitionAuthorResId());
  }
  // COALESCE is needed because in SQL joining text with NULL gives NULL, which would wipe out the
  // whole line of a transition without a reason.
  EXPECT_EQ(loaded, Sqlite3("SELECT TRN_ORDER || '|' || STA_DESCR || '|' || COALESCE(TRN_WHY, '') "
                            "|| '|' || TRN_WHO_RES_ID FROM TRN JOIN STA ON STA_ID = TRN_TO_STA_ID "
                            "WHERE TRN_TBL = 'NED' AND TRN_TBL_ID = " + ned + " ORDER BY TRN_ORDER"));
  EXPECT_EQ(entity::getMaxTransitionOrder(*booking->Transitions()), 2);
}

TEST_P(StatusesDemoTest, ANewTransitionIsStoredAfterTheLastWithTheStoresTimeAndUser) {
  std::shared_ptr<TBooking> booking = TBooking::getBooking(TBooking::findEntity(3));
  const std::string ned = std::to_string(booking->getNEDId());
  // The new transition lands at the end of the list, which is why it is fetched at getCount() - 1
  // next.
  booking->addTransition(101, "Made live from the plan");
  auto added = TEntityTransition::getEntityTransition(
      booking->Transitions()->getItem(booking->Transitions()->getCount() - 1));
  // The date and author set here are deliberately wrong. The store has to replace them with the
  // current time and the session's resource, so neither 2025-01-01 nor 7 may appear in the row.
  added->setTransitionWhen(core::EncodeDate(2025, 1, 1));
  added->setTransitionWho(7);
  booking->storeToRepository(true);

  // Subtracting 2415018.5 turns a Julian day into days since 1899-12-30, the scale of TRN_WHEN.
  // The comparison gives 1 when the stored time is later than one day ago; the hand-set date in
  // 2025 would give 0.
  EXPECT_EQ(Sqlite3("SELECT TRN_ORDER || '|' || TRN_TO_STA_ID || '|' || TRN_WHY || '|' || "
                    "TRN_WHO_RES_ID || '|' || (TRN_WHEN > julianday(" +
                    test_support::SqliteLocalNowArguments() + ", '-1 day') - 2415018.5) "
                    "FROM TRN WHERE TRN_TBL = 'NED' AND TRN_TBL_ID = " + ned +
                    " AND TRN_ORDER = 3"),
            "3|101|Made live from the plan|" + std::to_string(session_->GetResID()) + "|1");
  // The fields show what was written.
  EXPECT_EQ(added->TransitionAuthorResId(), session_->GetResID());
  // The object in memory is refreshed by the store too: its date has moved on from the 2025 value
  // set above.
  EXPECT_GT(added->TransitionDate(), core::EncodeDate(2026, 1, 1));
}

TEST_P(StatusesDemoTest, ANewStatusIsStoredWithItsNameAndTable) {
  std::shared_ptr<IKovaniTableEntity> status = TEntityStatus::getNewStatus("On Hold", "NED");
  EXPECT_EQ(status->getId(), -1) << "a new status has no id";
  // Not published: the generic read does not see the name given.
  EXPECT_NE(status->getAttributeValue("STA_DESCR").AsString(), "On Hold");
  // getNewStatus does not mark it changed; the setter does.
  auto object = TEntityStatus::getEntityStatus(status);
  // The first call differs from the given name by one letter's case, so there is a real change
  // before the wanted name is set back. The row must hold the last value.
  object->setStatusDescription("On hold");
  object->setStatusDescription("On Hold");
  status->storeToRepository(true);
  ASSERT_GT(status->getId(), 0);
  EXPECT_EQ(Sqlite3("SELECT STA_DESCR || '|' || STA_TBL FROM STA WHERE STA_ID = " +
                    std::to_string(status->getId())),
            "On Hold|NED");
  EXPECT_EQ(status->getText(), TEntityStatus::findEntity(status->getId())->getText());
}

TEST_P(StatusesDemoTest, AStatusAndAPlainEntityOfItsTableAreNotEqual) {
  LogCapture log;
  std::shared_ptr<IKovaniTableEntity> status = TEntityStatus::findEntity(2);
  // Same table and same id as the status, but made as the general entity class. Equality therefore
  // fails on the class and not on the key, and the log says so.
  std::shared_ptr<IKovaniTableEntity> plain = entity::TTableEntity::CreateTableEntity("STA", 2);
  EXPECT_FALSE(status->Equals(plain));
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Warning,
                      "TEntityStatus.Equals: Same table but different classes"));
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Debug, "First Entity: " + status->getText()));
  EXPECT_THROW(status->copyDataFrom(plain, true), EConvertError);
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Error,
                      "Trying to copy data from a non TEntityStatus object"));
}

TEST_P(StatusesDemoTest, AStatusReadWithChosenFieldsTakesTheColumnsItHas) {
  // A row read without STA_TBL leaves the status's table as it was, as
  // every entity's load does with a column the row lacks.
  core::TStringList fields;
  // Just two columns are asked for, so the loaded row has no STA_TBL.
  fields.Add("STA_ID");
  fields.Add("STA_DESCR");
  auto statuses = entity::TEntityList::findTableEntities(
      "STA", &fields, "STA_ID=_PRM(110,i)", nullptr, core::q3oAsc, false, nullptr, 0, 0, nullptr);
  ASSERT_EQ(statuses->getCount(), 1);
  std::shared_ptr<TEntityStatus> status = TEntityStatus::getEntityStatus(statuses->getItem(0));
  ASSERT_NE(status, nullptr);
  // The "|" added after the query's result stands for an empty STA_TBL, giving "110|description|"
  // on both sides.
  EXPECT_EQ(std::to_string(status->getId()) + "|" + status->STA_DESCR() + "|" + status->STA_TBL(),
            Sqlite3("SELECT STA_ID || '|' || STA_DESCR FROM STA WHERE STA_ID = 110") + "|");
}

KOV_DOMAIN_TRANSPORTS(StatusesDemoTest);

}  // namespace
}  // namespace kov::domain::testing
