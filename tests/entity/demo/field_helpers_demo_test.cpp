// The dataset field helpers on a real row: the resource table's single-row
// dataset of the demonstration database, edited and cancelled.

#include <gtest/gtest.h>

#include "database/session.h"
#include "demo/entity_demo_fixture.h"
#include "entity/dataset/field_helpers.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"

namespace kov::entity::testing {
namespace {

// Checks, for each transport, that the dataset field helpers write and read one real row
// correctly. Row() logs on, finds the resource table's record cache through the schema and moves
// its dataset to id 2. The two writing tests open that row with Edit and end with Cancel, so their
// values are not posted. The reading test leaves the row in browse and compares the helpers'
// results with what SQL returns for the same row. RES_NOPE, a field the dataset lacks, drives the
// missing-field paths.
class FieldHelpersTest : public RestoringEntityDemoTest {
 protected:
  // Resource 2's row, browsing.
  schema::TMoveToDataSetPtr Row() {
    database::TQ3Database& session = LogOn("Administrator", kAdminPassword);
    schema::TTableInfo* info = session.GetSchemaTableInfo("RES");
    schema::TInternalTable* table = session.InternalTableAt(info->getStructureIndex());
    // Without this check a missing cache would be dereferenced two lines down; the exception fails
    // the test with a message instead.
    if (table == nullptr) throw Exception("no record cache for RES");
    schema::TMoveToDataSetPtr ds = table->GetMoveToDataSet();
    ds->MoveTo(2);
    return ds;
  }
};

TEST_P(FieldHelpersTest, WriteIdsAndDatesAsNullWhenTheyAreNone) {
  schema::TMoveToDataSetPtr ds = Row();
  ds->Edit();
  struct Case {
    int32_t id;
    bool null;
  };
  // Zero and negative ids both mean no id: 0 and -3 give null, 1 is stored as 1. The valid id runs
  // last, so it also has to replace a null.
  for (const Case& c : {Case{0, true}, Case{-3, true}, Case{1, false}}) {
    setDSNullOrId(*ds, "RES_GRD_ID", c.id);
    EXPECT_EQ(ds->FieldByName("RES_GRD_ID").IsNull(), c.null) << c.id;
    if (!c.null) {
      EXPECT_EQ(ds->FieldByName("RES_GRD_ID").AsInteger(), c.id);
    }
  }
  setDSNullOrDate(*ds, "RES_UPDATED_ON", 0);
  EXPECT_TRUE(ds->FieldByName("RES_UPDATED_ON").IsNull());
  // 46000.25 is a day number plus a quarter day, so the time part has to survive as well as the
  // date.
  setDSNullOrDate(*ds, "RES_UPDATED_ON", 46000.25);
  EXPECT_DOUBLE_EQ(ds->FieldByName("RES_UPDATED_ON").AsDateTime(), 46000.25);
  LogCapture log;
  setDSNullOrId(*ds, "RES_NOPE", 4);
  EXPECT_EQ(log.Count(TEntityLogLevel::Debug, "Trying to set value for non existent field: RES_NOPE"),
            1);
  ds->Cancel();
}

TEST_P(FieldHelpersTest, WriteBooleansAsIntegersAndSkipMissingFields) {
  schema::TMoveToDataSetPtr ds = Row();
  ds->Edit();
  setIfExistsField(*ds, "RES_ACTIVE_BIT", core::Variant(false));
  // Reading AsInteger alone could hide a field that still holds a boolean, so the type of the
  // stored variant is checked too.
  EXPECT_EQ(ds->FieldByName("RES_ACTIVE_BIT").AsVariant().BaseType(), core::varInteger);
  EXPECT_EQ(ds->FieldByName("RES_ACTIVE_BIT").AsInteger(), 0);
  setIfExistsField(*ds, "RES_ACTIVE_BIT", true);
  EXPECT_EQ(ds->FieldByName("RES_ACTIVE_BIT").AsInteger(), 1);
  setIfExistsField(*ds, "RES_OFFICE", "Leeds");
  EXPECT_EQ(ds->FieldByName("RES_OFFICE").AsString(), "Leeds");
  // A null variant clears the field; it is not taken as nothing to write.
  setIfExistsField(*ds, "RES_OFFICE", core::Variant::Null());
  EXPECT_TRUE(ds->FieldByName("RES_OFFICE").IsNull());
  setIfExistsField(*ds, "RES_NOPE", int32_t{3});
  setIfExistsField(*ds, "RES_NOPE", core::Variant(2.5));
  ds->Cancel();
}

TEST_P(FieldHelpersTest, ReadValuesCountingOnlyWhatChanged) {
  schema::TMoveToDataSetPtr ds = Row();
  int32_t changes = 0;
  std::string descr;
  int32_t grade = 0;
  core::Variant office;
  bool active = false;
  // The first pass moves all four variables away from their starting values. The second finds them
  // equal, so the counter ends at 4 and not at 8.
  for (int pass = 0; pass < 2; ++pass) {
    populateFieldFromDataset(*ds, "RES_DESCR", descr, changes);
    populateFieldFromDataset(*ds, "RES_GRD_ID", grade, changes);
    populateFieldFromDataset(*ds, "RES_OFFICE", office, changes);
    populateFieldFromDataset(*ds, "RES_ACTIVE_BIT", active, changes);
  }
  EXPECT_EQ(descr, Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 2"));
  EXPECT_EQ(std::to_string(grade), Sqlite3("SELECT RES_GRD_ID FROM RES WHERE RES_ID = 2"));
  EXPECT_EQ(core::VarToStr(office), Sqlite3("SELECT RES_OFFICE FROM RES WHERE RES_ID = 2"));
  // Each value changed once, on the first pass only (the flag is 1 in the seed).
  EXPECT_EQ(changes, 4);

  // A missing field: the typed forms leave value and counter alone, the
  // variant form sets null and counts when the value was not null.
  int32_t untouched = 5;
  populateFieldFromDataset(*ds, "RES_NOPE", untouched, changes);
  EXPECT_EQ(untouched, 5);
  EXPECT_EQ(changes, 4);
  populateFieldFromDataset(*ds, "RES_NOPE", office, changes);
  EXPECT_TRUE(office.IsNull());
  EXPECT_EQ(changes, 5);
  // The variant is null already, so this second read of the missing field counts nothing.
  populateFieldFromDataset(*ds, "RES_NOPE", office, changes);
  EXPECT_EQ(changes, 5);
}

INSTANTIATE_TEST_SUITE_P(Transports, FieldHelpersTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
