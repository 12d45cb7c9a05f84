// The rows of need groups (GRN) and their entries (GRE) as entities,
// stored and found again through the stand-in server; the sqlite3 program
// reads the same rows as the oracle.

#include <gtest/gtest.h>

#include <string>

#include "core/sql_order.h"
#include "domain/booking/booking.h"
#include "domain/group/gre_table.h"
#include "domain/group/grn_table.h"
#include "domain/status/entity_status.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/list/entity_list.h"
#include "entity/need/entity_transition.h"
#include "platform/convert_error.h"
#include "support/sqlite_local_now.h"

namespace kov::domain::testing {
namespace {

// Stores need group records and their entries through the entity classes and checks the columns
// that reach the database with SQL of its own. The tests that write go from a new entity through
// its setters to storeToRepository, and only then read the row, since the row id comes from the
// store. The records are then looked up again as entities and compared with what was stored. The
// last test writes nothing: it gives the cast and copy functions null or a record of the other
// class.
class GroupRowsDemoTest : public RestoringDomainDemoTest {};

TEST_P(GroupRowsDemoTest, TheDemonstrationScenariosGroupLoadsWithItsStatus) {
  auto record = TGRNTable::getGRNTable(TGRNTable::findEntity(1));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GRN_DESCR() + "|" + record->GRN_TBL() + "|" +
                std::to_string(record->GRN_TBL_ID()),
            Sqlite3("SELECT GRN_DESCR || '|' || GRN_TBL || '|' || GRN_TBL_ID FROM GRN "
                    "WHERE GRN_ID = 1"));
  // Transitions hang on a row by table code and id together. The id alone would also match
  // transitions of other tables whose row happens to be 1.
  auto transitions = entity::TEntityList::findTableEntities(
      "TRN", "TRN_TBL='GRN' AND TRN_TBL_ID=1", nullptr, core::q3oAsc, false, nullptr);
  ASSERT_EQ(transitions->getCount(), 1);
  auto transition = entity::TEntityTransition::getEntityTransition(transitions->getItem(0));
  auto status = TEntityStatus::getEntityStatus(TEntityStatus::findEntity(transition->ToStateId()));
  EXPECT_EQ(status->STA_DESCR() + "|" + transition->TransitionReason(),
            Sqlite3("SELECT STA_DESCR || '|' || TRN_WHY FROM TRN JOIN STA ON STA_ID = "
                    "TRN_TO_STA_ID WHERE TRN_TBL = 'GRN' AND TRN_TBL_ID = 1"));
}

TEST_P(GroupRowsDemoTest, AGroupRecordIsStoredWithNullsForItsEmptyIds) {
  auto record = TGRNTable::getGRNTable(TGRNTable::getNewGRNTable());
  record->setGrnDescr("Spring plan");
  record->setGrnTbl("SCN");
  record->setGrnTblId(4);
  record->storeToRepository(true);
  // The record has no row id until the store gives it one. Without a positive id the SELECT below
  // would find nothing.
  ASSERT_GT(record->getId(), 0);
  const std::string id = std::to_string(record->getId());
  // quote() turns NULL into the text NULL. Joined bare with ||, one NULL would make the whole
  // result NULL and hide the other columns.
  EXPECT_EQ(Sqlite3("SELECT GRN_DESCR || '|' || GRN_TBL || '|' || GRN_TBL_ID || '|' || "
                    "quote(GRN_LNK_TBL_ID) FROM GRN WHERE GRN_ID = " + id),
            "Spring plan|SCN|4|NULL");
  auto again = TGRNTable::findEntity(record->getId());
  EXPECT_TRUE(again->Equals(record));
  EXPECT_EQ(again->getText(), record->getText());
}

TEST_P(GroupRowsDemoTest, AnEntryNamesItsAuthorAndIsFoundByGroupAndNeed) {
  // An entry refers to the NED row of a booking, not to the booking's own id.
  const int32_t ned = TBooking::getBooking(TBooking::findEntity(7))->getNEDId();
  auto entry = TGRETable::getGRETable(TGRETable::getNewGRETable());
  // The author is filled in when the entry is made, before any setter or store.
  EXPECT_EQ(entry->GRE_WHO_RES_ID(), session_->GetResID());
  entry->setGrnId(9);
  entry->setNedId(ned);
  entry->storeToRepository(true);
  ASSERT_GT(entry->getId(), 0);
  // The last field is a comparison, so 1 means the entry's time is later than a day before now.
  // Subtracting 2415018.5 brings the Julian day to the scale GRE_WHEN is stored in.
  EXPECT_EQ(Sqlite3("SELECT GRE_GRN_ID || '|' || GRE_NED_ID || '|' || GRE_WHO_RES_ID || '|' || "
                    "(GRE_WHEN > julianday(" + test_support::SqliteLocalNowArguments() +
                    ", '-1 day') - 2415018.5) FROM GRE WHERE GRE_ID = " +
                    std::to_string(entry->getId())),
            "9|" + std::to_string(ned) + "|" + std::to_string(session_->GetResID()) + "|1");

  std::shared_ptr<TGRETable> found = TGRETable::findLinkedRecord(9, ned);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->getId(), entry->getId());
  EXPECT_EQ(TGRETable::findLinkedRecord(9, ned + 1), nullptr);

  // A second entry for the same need: the first is answered, with a line.
  auto twin = TGRETable::getNewGRETable();
  // The copy carries group 9 and the same need, so its store gives the pair a second row.
  twin->copyDataFrom(entry, false);
  twin->storeToRepository(true);
  // Capturing starts after the store, so the line found below comes from the lookup.
  LogCapture log;
  EXPECT_EQ(TGRETable::findLinkedRecord(9, ned)->getId(), entry->getId());
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Debug,
                      "The GRE table has multiple records for the same grouped need with id 9 "
                      "and need id " + std::to_string(ned)));
}

TEST_P(GroupRowsDemoTest, CastsAndCopiesOfAnotherKind) {
  LogCapture log;
  EXPECT_EQ(TGRNTable::getGRNTable(nullptr), nullptr);
  // A wrong class gives null and a log line here, while the copies below raise EConvertError for
  // the same mismatch.
  EXPECT_EQ(TGRNTable::getGRNTable(TGRETable::getNewGRETable()), nullptr);
  EXPECT_EQ(TGRETable::getGRETable(nullptr), nullptr);
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Debug, "Passed a nil pointer for GRN casting"));
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Debug, "Not of TGRNTable type"));
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Warning, "Passed nil entity for casting to TGRETable"));
  EXPECT_THROW(TGRNTable::getNewGRNTable()->copyDataFrom(TGRETable::getNewGRETable(), false),
               EConvertError);
  EXPECT_THROW(TGRETable::getNewGRETable()->copyDataFrom(TGRNTable::getNewGRNTable(), false),
               EConvertError);
}

KOV_DOMAIN_TRANSPORTS(GroupRowsDemoTest);

}  // namespace
}  // namespace kov::domain::testing
