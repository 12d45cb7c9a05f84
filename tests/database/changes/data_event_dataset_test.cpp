// Data events as rows of a dataset over the data-event table.

#include <gtest/gtest.h>

#include "database/changes/data_event.h"
#include "schema/dataset/dataset_test_support.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

using schema::test::FakeDataSet;
using test_support::ErrorOf;

// Flattens an event into one string so that a single comparison covers all eight fields. The
// resource ID comes before the user ID, and std::to_string prints the time with six decimals, so
// 46000.25 reads 46000.250000.
std::string EventFields(const TKODataEvent& e) {
  return e.What() + "|" + e.EventType() + "|" + e.EventBody() + "|" + std::to_string(e.When()) +
         "|" + std::to_string(e.WhoResId()) + "|" + std::to_string(e.WhoUsrId()) + "|" +
         e.WhoLogon() + "|" + std::to_string(e.Queued());
}

// The event table's columns, leaving out the one named.
void AddEventColumns(FakeDataSet& ds, const std::string& without = std::string()) {
  const std::pair<const char*, core::TFieldType> columns[] = {
      {"EVT_WHAT", core::ftString},       {"EVT_TYPE", core::ftString},
      {"EVT_BODY", core::ftString},       {"EVT_WHEN", core::ftDateTime},
      {"EVT_WHO_USR_ID", core::ftInteger}, {"EVT_WHO_RES_ID", core::ftInteger},
      {"EVT_QUEUED", core::ftInteger},    {"EVT_WHO_LOGON", core::ftString},
  };
  for (const auto& [name, type] : columns) {
    // Skipping the column here makes a later lookup of that name fail.
    if (name == without) continue;
    ds.AddColumn(name, type, type == core::ftString ? 200 : type == core::ftDateTime ? 8 : 4);
  }
}

// Gives each test an open dataset with one row. The columns must exist before the row is filled,
// and EVT_WHEN is deliberately given no value.
class EventRows : public ::testing::Test {
 protected:
  EventRows() {
    AddEventColumns(ds);
    auto row = ds.AddRow();
    ds.PutText(*row, "EVT_WHAT", "Booking made");
    ds.PutText(*row, "EVT_TYPE", "booking_made");
    ds.PutText(*row, "EVT_BODY", "{\"id\":7}");
    ds.PutInt(*row, "EVT_WHO_USR_ID", 11);
    ds.PutInt(*row, "EVT_WHO_RES_ID", 22);
    ds.PutInt(*row, "EVT_QUEUED", 1);
    ds.PutText(*row, "EVT_WHO_LOGON", "jo");
    ds.Open();
  }
  FakeDataSet ds;
};

TEST_F(EventRows, AnEventIsReadFromTheCurrentRow) {
  // The unset EVT_WHEN reads as 0. User 11 and resource 22 appear as 22|11, which would expose a
  // swap of the two columns.
  EXPECT_EQ(EventFields(*TKODataEvent::CreateFromDS(ds)),
            "Booking made|booking_made|{\"id\":7}|0.000000|22|11|jo|1");
}

TEST_F(EventRows, AnEventWrittenToARowReadsBackTheSame) {
  TKODataEvent event("Booking request resubmitted", "booking_request_status_changed",
                     "{\"status\":\"open\"}");
  event.signDataEvent(46000.25, 12, 34, "jsmith");
  // The write needs the row in edit state, and Post stores it before the same row is read back
  // into a fresh event.
  ds.Edit();
  event.WriteToDataset(ds);
  ds.Post();
  TKODataEvent read;
  read.ReadFromDataset(ds);
  EXPECT_EQ(EventFields(read), EventFields(event));
  // The fixture's row starts with EVT_QUEUED at 1, so a write that skipped zero values would leave
  // the old flag standing.
  EXPECT_EQ(read.Queued(), 0) << "an unqueued event overwrites the queued flag";
}

TEST(EventRowsMissingAField, TheDatasetsOwnErrorIsRaised) {
  for (const char* missing : {"EVT_WHAT", "EVT_QUEUED", "EVT_WHO_LOGON"}) {
    SCOPED_TRACE(missing);
    FakeDataSet ds;
    AddEventColumns(ds, missing);
    ds.AddRow();
    ds.Open();
    const std::string expected = std::string("Field '") + missing + "' not found";
    EXPECT_EQ(ErrorOf([&] { TKODataEvent::CreateFromDS(ds); }), expected);
    // Writing is tried on a row in edit state, and Cancel then drops the edit, since the exception
    // interrupts the write before it is complete.
    ds.Edit();
    EXPECT_EQ(ErrorOf([&] { TKODataEvent().WriteToDataset(ds); }), expected);
    ds.Cancel();
  }
}

}  // namespace
}  // namespace kov::database
