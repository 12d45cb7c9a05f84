// The maximum-loading checks over the stand-in server and a demonstration
// database of the test's own, in process and over TCP, as jsmith (who sees
// only his own bookings) and as Administrator. The booking layers' writer
// and calculator are stand-ins that note what the row held when they were
// called; sqlite3 is the oracle that nothing was posted.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gateway/get_db_data.h"
#include "gateway/max_loading_hooks.h"
#include "gateway/records/booking_data.h"
#include "gateway_demo_fixture.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::gateway {
namespace max_loading_demo_test {

using namespace gateway_demo_fixture;

// What the row held when the writer was given a booking.
struct Seen {
  int32_t bookingID;
  std::string rowID;
  std::string loading;
  std::string notes;
};

std::string Text(schema::TQ3DataSet& ARow, const char* AField) {
  schema::TField& f = ARow.FieldByName(AField);
  return f.IsNull() ? std::string() : f.AsString();
}

// The writer puts the booking's loading and its minutes into the row, and
// a request's mark into BKG_NOTES; a negative loading is invalid. The
// calculator answers twice the row's loading, plus the default loading,
// and "Y" when the row carries the booking's id.
class StandInBookingLayers {
 public:
  StandInBookingLayers() {
    TMaxLoadingHooks hooks;
    hooks.SetBookingData = [this](TGetDbData&, schema::TQ3DataSet& ARow, const TBookingData& b,
                                  int32_t AFullDayInd, bool AIsBrq, bool ASetAdditional,
                                  bool AValidate) {
      EXPECT_TRUE(AValidate);
      EXPECT_FALSE(ASetAdditional);
      EXPECT_EQ(AIsBrq, b.IsBrq);
      fullDays.push_back(AFullDayInd);
      seen.push_back({b.getID(), Text(ARow, "BKG_ID"), Text(ARow, "BKG_LOADING"),
                      Text(ARow, "BKG_NOTES")});
      if (b.Loading < 0) throw Exception("Invalid loading");
      ARow.FieldByName("BKG_LOADING").SetAsFloat(b.Loading);
      ARow.FieldByName("BKG_TIME").SetAsInteger(
          static_cast<int32_t>(std::lround((b.getEndDate() - b.getStartDate()) * 24 * 60)));
      if (AIsBrq) ARow.FieldByName("BKG_NOTES").SetAsString("request " + std::to_string(b.getID()));
    };
    hooks.CreateMaxLoadingCalc = [](database::TQ3Database&, const TBookingData& b,
                                    schema::TQ3DataSet& ARow, double ADefault) {
      struct Calc : IKovMaxLoadingCalc {
        double max;
        std::string fits;
        double GetMaxLoading() override { return max; }
        std::string GetIsAutoFittable() override { return fits; }
      };
      auto calc = std::make_unique<Calc>();
      calc->max = 2 * ARow.FieldByName("BKG_LOADING").AsFloat() + ADefault;
      calc->fits = ARow.FieldByName("BKG_ID").AsInteger() == b.getID() ? "Y" : "N";
      return calc;
    };
    previous_ = SetMaxLoadingHooks(std::move(hooks));
  }
  ~StandInBookingLayers() { SetMaxLoadingHooks(std::move(previous_)); }
  StandInBookingLayers(const StandInBookingLayers&) = delete;
  StandInBookingLayers& operator=(const StandInBookingLayers&) = delete;

  std::vector<Seen> seen;
  std::vector<int32_t> fullDays;

 private:
  TMaxLoadingHooks previous_;
};

// A booking of the resource for a number of hours from 1 March 2025 09:00.
std::unique_ptr<TBookingData> Booking(int32_t AID, int32_t AResID, double AHours,
                                      double ALoading, bool AIsBrq) {
  const core::TDateTime start = 45717 + 9.0 / 24;
  auto b = std::make_unique<TBookingData>(AResID, 1, start, start + AHours / 24);
  b->setID(AID);
  b->Loading = ALoading;
  b->IsBrq = AIsBrq;
  return b;
}

std::vector<TBookingData*> Pointers(const std::vector<std::unique_ptr<TBookingData>>& ABookings) {
  std::vector<TBookingData*> out;
  for (const auto& b : ABookings) out.push_back(b.get());
  return out;
}

// The bookings of a list, each made by Booking.
template <class... Made>
std::vector<std::unique_ptr<TBookingData>> List(Made... AMade) {
  std::vector<std::unique_ptr<TBookingData>> out;
  (out.push_back(std::move(AMade)), ...);
  return out;
}

class MaxLoadingDemoTest : public GatewayDemoFixture {
 protected:
  MaxLoadingDemoTest() : GatewayDemoFixture("max_loading") {}

  // The stored row's columns the writer touches.
  std::string Stored(int32_t AID) {
    return Sqlite3("SELECT IFNULL(BKG_LOADING, ''), IFNULL(BKG_TIME, ''), IFNULL(BKG_NOTES, '') "
                   "FROM BKG WHERE BKG_ID = " + std::to_string(AID));
  }
  // Two of jsmith's bookings, the first without notes.
  std::vector<int32_t> SmithBookings() {
    const std::string ids = Sqlite3(
        "SELECT BKG_ID FROM BKG WHERE BKG_RES_ID = 2 ORDER BY BKG_NOTES IS NOT NULL, BKG_ID "
        "LIMIT 2");
    const size_t nl = ids.find('\n');
    return {std::stoi(ids.substr(0, nl)), std::stoi(ids.substr(nl + 1))};
  }
};

TEST_P(MaxLoadingDemoTest, EachBookingIsCheckedOnTheFirstOnesRowAsReadAndNothingIsPosted) {
  const std::vector<int32_t> ids = SmithBookings();
  const std::string first = Stored(ids[0]);
  const std::string second = Stored(ids[1]);
  const std::string storedLoading =
      Sqlite3("SELECT IFNULL(BKG_LOADING, '') FROM BKG WHERE BKG_ID = " + std::to_string(ids[0]));
  AsEachUser([&](TGetDbData& gateway, bool) {
    StandInBookingLayers layers;
    // The first is a request, which marks the row; the others must not see
    // its mark or its loading.
    const auto bookings = List(Booking(ids[0], 2, 8, 50, true), Booking(ids[1], 2, 4, 25, false),
                               Booking(777777, 2, 2, 10, false));
    std::vector<std::string> fits;
    const std::vector<double> max =
        gateway.GetBookingsTimeAndLoading(Pointers(bookings), {1, 0, 2}, fits);
    EXPECT_EQ(max, (std::vector<double>{100, 50, 20}));
    EXPECT_EQ(fits, (std::vector<std::string>{"Y", "Y", "Y"}));
    EXPECT_EQ(layers.fullDays, (std::vector<int32_t>{1, 0, 2}));
    ASSERT_EQ(layers.seen.size(), 3u);
    for (size_t i = 0; i < layers.seen.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(layers.seen[i].rowID, std::to_string(bookings[i]->getID()));
      // Each starts from the first booking's row as read.
      EXPECT_EQ(layers.seen[i].notes, "");
      EXPECT_EQ(std::stod("0" + layers.seen[i].loading), std::stod("0" + storedLoading));
    }
    EXPECT_EQ(bookings[0]->Loading, 50);
    EXPECT_EQ(bookings[0]->getBookTime(), 480);
    EXPECT_EQ(bookings[1]->getBookTime(), 240);
    EXPECT_EQ(bookings[2]->getBookTime(), 120);
    // One booking alone: the same answer on its own row.
    std::string fit;
    EXPECT_EQ(gateway.GetMaxLoadingForRes(*Booking(ids[1], 2, 4, 30, false), 0, fit), 60);
    EXPECT_EQ(fit, "Y");
  });
  EXPECT_EQ(Stored(ids[0]), first);
  EXPECT_EQ(Stored(ids[1]), second);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 777777"), "0");
}

TEST_P(MaxLoadingDemoTest, ABookingTheUserCannotSeeOrInvalidDataRaisesAndTheRowIsHandedBack) {
  const std::vector<int32_t> ids = SmithBookings();
  const int32_t others = std::stoi(
      Sqlite3("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID <> 2"));
  const std::string stored = Stored(ids[0]);
  AsEachUser([&](TGetDbData& gateway, bool admin) {
    StandInBookingLayers layers;
    std::string fit = "unchanged";
    // Another resource's booking is not jsmith's to see; no booking at all
    // is no one's.
    if (admin) {
      EXPECT_NO_THROW(gateway.GetMaxLoadingForRes(*Booking(others, 3, 1, 10, false), 0, fit));
    } else {
      EXPECT_THROW(gateway.GetMaxLoadingForRes(*Booking(others, 3, 1, 10, false), 0, fit),
                   Exception);
    }
    try {
      gateway.GetMaxLoadingForRes(*Booking(999999, 2, 1, 10, false), 0, fit);
      ADD_FAILURE() << "no booking 999999";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Dataset contains no data to edit");
    }
    // An invalid second booking: the first keeps what it was given.
    const auto bookings = List(Booking(ids[0], 2, 8, 40, false), Booking(ids[1], 2, 4, -1, false));
    std::vector<std::string> fits;
    EXPECT_THROW(gateway.GetBookingsTimeAndLoading(Pointers(bookings), {0, 0}, fits), Exception);
    EXPECT_EQ(bookings[0]->getBookTime(), 480);
    EXPECT_EQ(bookings[1]->getBookTime(), 0);
    // A full-day indicator missing for a booking is refused before any read.
    layers.seen.clear();
    EXPECT_THROW(gateway.GetBookingsTimeAndLoading(Pointers(bookings), {0}, fits), Exception);
    EXPECT_TRUE(layers.seen.empty());
    // The gateway goes on answering afterwards.
    EXPECT_EQ(gateway.GetMaxLoadingForRes(*Booking(ids[0], 2, 8, 5, false), 0, fit), 10);
  });
  EXPECT_EQ(Stored(ids[0]), stored);
}

TEST(MaxLoadingChecks, NoBookingsReadNothingAndMissingLayersAreNamed) {
  TGetDbData unconnected;
  std::vector<TBookingData*> none;
  std::vector<std::string> fits = {"left over"};
  EXPECT_TRUE(unconnected.GetBookingsTimeAndLoading(none, {}, fits).empty());
  EXPECT_TRUE(fits.empty());
  const TMaxLoadingHooks previous = SetMaxLoadingHooks({});
  std::string fit;
  EXPECT_THROW(unconnected.GetMaxLoadingForRes(*Booking(1, 2, 1, 10, false), 0, fit),
               EMaxLoadingCalcMissing);
  SetMaxLoadingHooks(previous);
}

INSTANTIATE_TEST_SUITE_P(Transports, MaxLoadingDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace max_loading_demo_test
}  // namespace kov::gateway
