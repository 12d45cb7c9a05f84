// The portal's records: named field values, the booking record and the
// recurrence options read from the booking dialog's XML.

#include <gtest/gtest.h>

#include <string>

#include "core/time/date_time.h"
#include "gateway/records/booking_data.h"
#include "platform/convert_error.h"

namespace kov::gateway {
namespace booking_data_test {

// Exercises plain in-memory records, with no gateway connected. Field builds a heap-allocated
// field that the record takes over through AddField. The booking tests change a record through its
// setters and compare the current values with those given at construction. The duplication tests
// pass XML to SetXml and read the parsed values back through getters; each test makes its own
// objects, so none depends on another having run.
std::unique_ptr<TKovField> Field(const std::string& name, core::Variant value) {
  auto field = std::make_unique<TKovField>();
  field->Name = name;
  field->Value = std::move(value);
  return field;
}

// Of two fields with one name, lookup finds the one added first. An unknown name gives nullptr,
// while a field that holds null is found and reads as empty text. Indexes start at 0, so with four
// fields GetField(3) is the last and GetField(4) throws.
TEST(BookingDataTest, FieldsAreFoundByNameInAnyCase) {
  TResourceData res;
  EXPECT_EQ(res.TableName, "RES");
  res.AddField(Field("RES_DESCR", core::Variant(std::string("first"))));
  res.AddField(Field("RES_DESCR", core::Variant(std::string("second"))));
  res.AddField(Field("RES_NULL", core::Variant::Null()));
  res.AddField(Field("RES_NUM", core::Variant(int32_t{12})));
  ASSERT_NE(res.GetFieldByName("res_descr"), nullptr);
  EXPECT_EQ(res.GetFieldByName("res_descr")->StrValue(), "first");
  EXPECT_EQ(res.GetFieldByName("RES_NOPE"), nullptr);
  EXPECT_EQ(res.GetFieldByName("RES_NULL")->StrValue(), "");
  EXPECT_EQ(res.GetField(3).StrValue(), "12");
  EXPECT_EQ(res.Count(), 4);
  EXPECT_ANY_THROW(res.GetField(4));
  EXPECT_EQ(TJobData().TableName, "JOB");
}

// After the setters run, getResID gives 5 but OrigResID still gives the constructor's 2, and
// OrigStart stays at 6 January although the start moved to the 7th.
TEST(BookingDataTest, ANewBookingKeepsItsOriginalValues) {
  const core::TDateTime start = core::EncodeDate(2025, 1, 6), end = start + 1;
  TBookingData booking(2, 3, start, end);
  EXPECT_EQ(booking.TableName, "BKG");
  EXPECT_EQ(booking.getID(), 0);
  EXPECT_TRUE(booking.IsVisible);
  EXPECT_FALSE(booking.IsMobile);
  booking.setResID(5);
  booking.setStartDate(end);
  EXPECT_EQ(booking.OrigResID(), 2);
  EXPECT_EQ(booking.OrigJobID(), 3);
  EXPECT_EQ(booking.OrigStart(), start);
  EXPECT_EQ(booking.OrigEnd(), end);
  EXPECT_EQ(booking.getResID(), 5);
  EXPECT_EQ(booking.DuplicationOptions, nullptr);
  // Each added bar ends with its own CRLF, the last one too.
  booking.AddBookingBar("a");
  booking.AddBookingBar("b");
  EXPECT_EQ(booking.GetBookingBar(), "a\r\nb\r\n");
}

// Only the timesheet kind sets a status; every other kind keeps the one the
// record holds, an empty one too.
TEST(BookingDataTest, TheBookingTypeSetsTheTimesheetStatusOnly) {
  for (const char* before : {"", "P", "R"}) {
    for (TBookingType type : {btNormal, btRequest, btDelRequest, btGhost, btScenario, btTimesheet}) {
      TBookingData booking(1, 2, 0, 0);
      booking.Status = before;
      booking.SetStatusFromBookingType(type);
      EXPECT_EQ(booking.Status, type == btTimesheet ? "T" : before) << type << " after " << before;
    }
  }
  // Checked at compile time, so reordering the enum stops the build instead of shifting the
  // numbers.
  static_assert(btTimesheet == 5 && btScenario == 4, "the grid's ordinals");
}

TEST(BookingDataTest, DuplicationOptionsFromTheDialogXml) {
  struct Case {
    const char* xml;
    // Only lower-case "true" enables; "True" leaves the options off.
    bool enabled;
    TKovBkgDuplicationMode mode;
    // 0 without an interval element, -1 when its consistent-value is no number, as with "z".
    int32_t interval;
    // The month attribute counts from 0: "11" becomes 12. An interval without the attribute gives
    // -1.
    int32_t month;
    // Filled in weekly mode only, so the monthly case ignores its day 1. The unreadable code "x"
    // is skipped, leaving 1 and 3.
    std::vector<int32_t> weekDays;
    // An occurrence count wins over an end date: with 4 occurrences the end date stays 0. Without
    // a count this is -1 and the end date is read day first, so 1/3/2025 is 1 March.
    int32_t occurrences;
    core::TDateTime endDate;
  } const cases[] = {
      {"<x enabled=\"True\"/>", false, bdWeekly, 0, 0, {}, 0, 0},
      {"<x enabled=\"true\"><date-options week-mode=\"true\"><booking-interval>"
       "<interval consistent-value=\"2\"/><days><d code=\"1\"/><d code=\"x\"/><d code=\"3\"/>"
       "</days></booking-interval></date-options></x>",
       true, bdWeekly, 2, -1, {1, 3}, 0, 0},
      {"<x><date-options week-mode=\"false\" month-mode=\"true\"><booking-interval>"
       "<interval month=\"11\" consistent-value=\"z\"/><days><d code=\"1\"/></days>"
       "</booking-interval></date-options></x>",
       false, bdMonthly, -1, 12, {}, 0, 0},
      {"<x><date-options year-mode=\"true\"><date-range-options start-date=\"1/2/2025\" "
       "occurrences=\"4\" end-date=\"1/3/2025\"/></date-options></x>",
       false, bdYearly, 0, 0, {}, 4, 0},
      {"<x><date-options><date-range-options start-date=\"1/2/2025\" end-date=\"1/3/2025\"/>"
       "</date-options></x>",
       false, bdWeekly, 0, 0, {}, -1, core::EncodeDate(2025, 3, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    TKovBookingDuplicationOptions options;
    options.SetXml(c.xml);
    EXPECT_EQ(options.Xml(), c.xml);
    EXPECT_EQ(options.Enabled(), c.enabled);
    EXPECT_EQ(options.DuplicationMode(), c.mode);
    EXPECT_EQ(options.BkgInterval(), c.interval);
    EXPECT_EQ(options.MonthCode(), c.month);
    EXPECT_EQ(options.WeekDays(), c.weekDays);
    EXPECT_EQ(options.EndAfterOccurrences(), c.occurrences);
    EXPECT_EQ(options.EndDate(), c.endDate);
  }
}

TEST(BookingDataTest, DuplicationResourcesAndBadDates) {
  TKovBookingDuplicationOptions options;
  options.SetXml(
      "<x><resources><history><hist><id>4</id></hist><hist><id>q</id></hist></history>"
      "</resources><date-options><booking-start date=\"5/1/2025\"/></date-options></x>");
  // An unreadable id stays in the list as -1, unlike an unreadable week day, which is dropped.
  EXPECT_EQ(options.ResList(), (std::vector<int32_t>{4, -1}));
  EXPECT_EQ(options.StartOfFirstBooking(), core::EncodeDate(2025, 1, 5));
  TKovBookingDuplicationOptions bad;
  EXPECT_THROW(bad.SetXml("<x enabled=\"true\"><date-options><booking-start date=\"31/2/2025\"/>"
                          "</date-options></x>"),
               EConvertError);
  // The enabled flag was stored before the impossible date, 31 February, raised the error, so a
  // failed SetXml leaves the object partly filled.
  EXPECT_TRUE(bad.Enabled());
  TKovBookingDuplicationOptions empty;
  // Empty text is accepted without an error and leaves the options disabled.
  empty.SetXml("");
  EXPECT_FALSE(empty.Enabled());
}

}  // namespace booking_data_test
}  // namespace kov::gateway
