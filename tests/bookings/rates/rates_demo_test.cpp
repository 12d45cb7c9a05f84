// Currencies, charge rates and a booking costed day by day through the real
// layers: Administrator's portal session over the stand-in server and its
// demonstration database (GBP 1.0, EUR 1.17, USD 1.27 from 2024-01-01;
// bands 1 to 3 at 80/45, 120/70 and 160/95 GBP; default currency GBP), in
// process and over TCP, with rows the suite's server starts with: EUR at 1.2 from
// 2027-03-01, band combinations for the matching rules, and band 3 in EUR
// from 2027-01-12. Resource 6 works the "Lunch Breaks" diary (450 minutes
// a day) in band 3; job 5 has no band.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bookings/rates/charge_rate.h"
#include "bookings/rates/currency.h"
#include "bookings/sub_bookings/sub_bookings.h"
#include "demo_dates.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings::rates_demo_test {

using appserver::demo_test::Transport;
using demo_dates::At;
using demo_dates::SqlDay;
using domain::testing::RestoringDomainDemoTest;

// Seeds rate and currency rows, then asks the session's currency, charge-rate and sub-booking
// objects for results worked out by hand in tables of cases. The rows go in through the fixture's
// constructor, so the tests share one set of bands, dates and currencies, and changing a row can
// move expectations in several tests. The first two tests check conversion and band matching
// separately; the last needs both, because one of its days is priced in euros and totalled in
// pounds. The string helper writes one VALUES tuple in the order of the CRT column list, using its
// single currency for both rates.
std::string Rate(int b1, int b2, int b3, const char* start, double r1, double r2,
                 const char* currency) {
  return "(" + std::to_string(b1) + ", " + std::to_string(b2) + ", " + std::to_string(b3) + ", " +
         SqlDay(start) + ", " + std::to_string(r1) + ", " + std::to_string(r2) + ", '" + currency +
         "', '" + currency + "')";
}

std::vector<std::string> SetUpRows() {
  // The values are picked so that a wrong match shows. Bands 11 and 12 appear in both orders with
  // different start dates, and the row without bands carries 99, a rate no case expects.
  return {
      "INSERT INTO CUT (CUT_CUR_CODE, CUT_DATE, CUT_RATE) VALUES ('EUR', " + SqlDay("2027-03-01") +
          ", 1.2)",
      "INSERT INTO CRT (CRT_CRD_ID1, CRT_CRD_ID2, CRT_CRD_ID3, CRT_START, CRT_RATE1, CRT_RATE2, "
      "CRT_CUR_CODE1, CRT_CUR_CODE2) VALUES " +
          Rate(7, 0, 0, "2024-01-01", 10, 5, "GBP") + ", " +
          Rate(7, 5, 0, "2024-01-01", 20, 10, "GBP") + ", " +
          Rate(8, 7, 0, "2024-01-01", 40, 20, "GBP") + ", " +
          Rate(11, 12, 0, "2024-01-01", 30, 15, "GBP") + ", " +
          Rate(12, 11, 0, "2025-01-01", 31, 16, "GBP") + ", " +
          Rate(0, 0, 0, "2024-01-01", 99, 99, "GBP") + ", " +
          Rate(3, 0, 0, "2027-01-12", 200, 100, "EUR"),
      "UPDATE RSD SET RSD_DGP_ID = 3 WHERE RSD_RES_ID = 6",
      // Job 5 without a band: the resource's band alone sets the rates.
      "UPDATE JOB SET JOB_CRD_ID = 0 WHERE JOB_ID = 5",
  };
}

class RatesDemoTest : public RestoringDomainDemoTest {
 protected:
  RatesDemoTest() : RestoringDomainDemoTest(SetUpRows()) {}
};

TEST_P(RatesDemoTest, AmountsConvertAtTheRatesOfTheDay) {
  const TQ3Currency& currency = SessionCurrency(*session_);
  struct Case {
    const char* what;
    const char* from;
    double amount;
    const char* date;
    const char* to;
    double expected;
  };
  // Conversion goes through the pound: 127 USD / 1.27 = 100 GBP, and 100 * 1.17 = 117 EUR. A rate
  // counts from its start date itself, so 2027-03-01 already gives 120. A missing rate gives 0
  // rather than an error, but equal codes return the amount without needing a rate.
  const Case cases[] = {
      {"pounds into euros", "GBP", 100, "2027-01-15", "EUR", 117},
      {"euros into pounds", "EUR", 117, "2027-01-15", "GBP", 100},
      {"dollars into euros", "USD", 127, "2027-01-15", "EUR", 117},
      {"on the day the euro's new rate starts", "GBP", 100, "2027-03-01", "EUR", 120},
      {"a code in other letters", "gbp", 100, "2027-01-15", "EUR", 117},
      {"before the first rate", "GBP", 100, "2023-12-31", "EUR", 0},
      {"from a currency without rates", "XYZ", 100, "2027-01-15", "GBP", 0},
      {"into a currency without rates", "GBP", 100, "2027-01-15", "XYZ", 0},
      {"the same code, even without rates", "XYZ", 100, "2027-01-15", "XYZ", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(currency.translate(c.from, c.amount, At(c.date), c.to), c.expected, 1e-9);
  }
  EXPECT_EQ(currency.defaultCurrency(), "GBP");
  // EUR has two dated rates but is listed once, and asking about XYZ above has not added it.
  EXPECT_EQ(currency.currencies(), (std::vector<std::string>{"EUR", "GBP", "USD"}));
  // Without the default row a new session's default is USD.
  Sqlite3Write("DELETE FROM CDE WHERE CDE_CAT = 'CUR' AND CDE_CODE = 'DEFAULT'");
  // The default is checked through a new logon and a new SessionCurrency call, not through the
  // reference taken at the top.
  LogOn("Administrator", domain::testing::kAdminPassword);
  EXPECT_EQ(SessionCurrency(*session_).defaultCurrency(), "USD");
}

TEST_P(RatesDemoTest, TheBestMatchingBandsGiveTheRates) {
  const TChargeRate& rates = SessionChargeRate(*session_);
  struct Case {
    const char* what;
    // These are band ids, as in CRT_CRD_ID1 to CRT_CRD_ID3, not ids of resources or jobs; 0 means
    // no band.
    int32_t resource, job, assignment;
    const char* date;
    const char* currency;
    double rate1, rate2;
  };
  // Bands 7, 5 and 8 could match the 7-5 row at 20/10, but the 8-7 row at 40/20 wins. Bands 12 and
  // 11 on 2024-06-01 get 30/15 from the row written 11-12, as the 12-11 row starts only in 2025.
  const Case cases[] = {
      {"resource and job bands exactly", 7, 5, 0, "2027-01-15", "GBP", 20, 10},
      {"an unknown job band: the first partial match", 7, 9, 0, "2027-01-15", "GBP", 10, 5},
      {"the resource band alone", 7, 0, 0, "2027-01-15", "GBP", 10, 5},
      {"the assignment's band wins over the job's", 7, 5, 8, "2027-01-15", "GBP", 40, 20},
      {"bands named in either order share their rates", 12, 11, 0, "2024-06-01", "GBP", 30, 15},
      {"the later rate of the shared bands", 11, 12, 0, "2025-01-01", "GBP", 31, 16},
      {"before the first rate: the default currency, no rate", 11, 12, 0, "2023-12-31", "GBP", 0,
       0},
      {"no matching bands", 99, 98, 0, "2027-01-15", "GBP", 0, 0},
      {"the demonstration band 3", 3, 0, 0, "2027-01-11", "GBP", 160, 95},
      {"band 3 from its euro rate", 3, 0, 0, "2027-01-12", "EUR", 200, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TDayRate day = rates.getDayRate(c.resource, c.job, c.assignment, At(c.date));
    EXPECT_EQ(day.currency1, c.currency);
    EXPECT_EQ(day.currency2, c.currency);
    EXPECT_EQ(day.rate1, c.rate1);
    EXPECT_EQ(day.rate2, c.rate2);
  }
  // Rows naming no band are not loaded; one element per band combination.
  for (const TChargeElement& element : rates.chargeRates())
    EXPECT_NE(element.ids(), (std::array<int32_t, 3>{0, 0, 0}));
  // Comparing the pointers proves that both orders reach one element, not two with equal contents.
  const TChargeElement* shared = rates.findElement(11, 12, 0);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared, rates.findElement(12, 11, 0));
  EXPECT_EQ(shared->ids(), (std::array<int32_t, 3>{12, 11, 0}));
}

TEST_P(RatesDemoTest, ABookingIsCostedAtEachDaysRateInItsCurrencies) {
  struct Case {
    const char* what;
    const char* customRate;  // BKG_CUSTOM_RATE
    double ownRate1;
    const char* ownCurrency1;
    const char* currency1;  // BKG_CUR_CODE1 afterwards
    double rate1;           // BKG_RATE1 afterwards
    double cost1, cost2;
  };
  // Monday at 160/95 GBP; Tuesday at 200/100 EUR, in pounds at 1.17.
  const double tuesday1 = 200 / 1.17, tuesday2 = 100 / 1.17;
  // Each day has 450 minutes, or 7.5 hours. Revenue is 7.5 * 160 = 1200 plus 7.5 * 170.94 =
  // 1282.05, together about 2482.05 GBP.
  const double cost1 = 450 * 160 / 60.0 + 450 * tuesday1 / 60;
  const double cost2 = 450 * 95 / 60.0 + 450 * tuesday2 / 60;
  // Without a custom rate, the stored rate becomes the average over 15 hours, about 165.47 GBP.
  // With one, 15 hours at 100 give 1500 USD, unconverted, and the second cost stays as it was.
  const Case cases[] = {
      {"the charge rates", "N", 0, "", "GBP", cost1 / 15, cost1, cost2},
      {"its own revenue rate in dollars", "Y", 100, "USD", "USD", 100, 900 * 100 / 60.0, cost2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    entity::TRowQuery query(*session_, "BKG", "BKG_ID = 9");
    schema::TQ3DataSet& row = query.Open();
    row.Edit();
    row.FieldByName("BKG_RES_ID").SetAsInteger(6);
    row.FieldByName("BKG_JOB_ID").SetAsInteger(5);
    row.FieldByName("BKG_JAS_ID").SetAsInteger(0);
    // The clock times do not shorten the days: with BKG_NON_DIARY at 0, both count as full diary
    // days, hence the 900 minutes expected below.
    row.FieldByName("BKG_START").SetAsDateTime(At("2027-01-11 10:00"));
    row.FieldByName("BKG_END").SetAsDateTime(At("2027-01-12 16:00"));
    row.FieldByName("BKG_NON_DIARY").SetAsInteger(0);
    row.FieldByName("BKG_NON_WORK").SetAsInteger(0);
    row.FieldByName("BKG_FIXEDTIME").SetAsInteger(0);
    row.FieldByName("BKG_LOADING").SetAsFloat(100);
    row.FieldByName("BKG_CUSTOM_RATE").SetAsString(c.customRate);
    row.FieldByName("BKG_RATE1").SetAsFloat(c.ownRate1);
    row.FieldByName("BKG_CUR_CODE1").SetAsString(c.ownCurrency1);
    // The creator works from the row's edited values, which have not been posted.
    const ArrayOfSbkInfo subs = SessionSubBookingCreator(*session_).constructSubBookings(row);
    // One sub-booking is expected for each day, since the two days have different rates.
    ASSERT_EQ(subs.size(), 2u);
    updateBookingfrom(row, subs);
    EXPECT_EQ(row.FieldByName("BKG_CUR_CODE1").AsString(), c.currency1);
    EXPECT_EQ(row.FieldByName("BKG_CUR_CODE2").AsString(), "GBP");
    EXPECT_NEAR(row.FieldByName("BKG_COST1").AsFloat(), c.cost1, 1e-6);
    EXPECT_NEAR(row.FieldByName("BKG_COST2").AsFloat(), c.cost2, 1e-6);
    EXPECT_NEAR(row.FieldByName("BKG_RATE1").AsFloat(), c.rate1, 1e-6);
    EXPECT_NEAR(row.FieldByName("BKG_RATE2").AsFloat(), c.cost2 / 15, 1e-6);
    EXPECT_EQ(row.FieldByName("BKG_TIME").AsInteger(), 900);
    // Dropping the edits leaves booking 9 as stored, so the next case does not start from this
    // one's results.
    row.Cancel();
    query.Close();
  }
}

// The TEST_P bodies run only through an instantiation such as this, which must name their fixture
// class.
KOV_DOMAIN_TRANSPORTS(RatesDemoTest);

}  // namespace kov::bookings::rates_demo_test
