// The table-view booking writer's neutral defaults, and a derived writer
// replacing one of them through the interface.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bookings/tableview/table_view_booking_updater.h"
#include "gateway/records/booking_data.h"

namespace kov::bookings::tableview_test {

// The flag is passed in once as false and once as true, because only both together show that the
// default leaves it alone instead of setting a fixed value.
TEST(TKovTableViewBookingUpdater, TheDefaultsChangeNothing) {
  auto owner = std::make_unique<TKovTableViewBookingUpdater>();
  IKovTableViewBookingUpdater& updater = *owner;
  bool allCreated = false;
  EXPECT_EQ(updater.UpdateForecastBookings({}, {}, {1}, {2}, allCreated), "");
  EXPECT_FALSE(allCreated);
  allCreated = true;
  updater.UpdateForecastBookings({}, {}, {}, {}, allCreated);
  EXPECT_TRUE(allCreated);
  // The neutral answers are 0 for the created booking and a null pointer for the new one, so
  // callers have to expect both.
  EXPECT_EQ(updater.CreateForecastBooking(1, 2, 0, 0, 60, "", 46000, 46000.5, 0,
                                          TForecastBookingType::Booking, false, false),
            0);
  EXPECT_EQ(updater.GetNewForecastBooking(1, 2, 0, 0, 60, "", false, 46000, 46000.5, 0, false,
                                          false),
            nullptr);
  EXPECT_EQ(updater.GetBookingTable(), "BKG");
}

TEST(TKovTableViewBookingUpdater, ADerivedWriterReplacesAnOperation) {
  struct Team : TKovTableViewBookingUpdater {
    std::string GetBookingTable() override { return "TRO"; }
  };
  Team team;
  // Calling through the interface proves that the override is reached by virtual dispatch.
  IKovTableViewBookingUpdater& updater = team;
  EXPECT_EQ(updater.GetBookingTable(), "TRO");
  gateway::TBookingData b(1, 2, 46000, 46001);
  // The operation that Team does not replace keeps its default, so the time stays 0 although the
  // booking spans a day.
  updater.CalcBkgTimeLoading(b, true);
  EXPECT_EQ(b.getBookTime(), 0);
}

}  // namespace kov::bookings::tableview_test
