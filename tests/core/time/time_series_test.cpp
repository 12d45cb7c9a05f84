/*
 * Checks the calendar kinds (day, week, month, half month, quarter, year and financial year), the
 * factory that creates them by name, and TTimeSeries, which wraps one kind and exposes numbered
 * periods. A name goes to the factory, which yields a new kind object; that object builds a table
 * of boundary dates from a start date, a unit count and a range length, and periods are read from
 * this table. The factory is global and tests register extra kinds in it, so the fixture frees it
 * before and after each test. Free functions and published properties are further ways into the
 * same calculations.
 */
#include "core/time/time_series.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/time/calendar_dates.h"
#include "core/log/core_log.h"
#include "core/ini/mem_ini.h"
#include "core/text/string_list.h"

namespace kov::core {
namespace {

TDateTime YMD(int y, int m, int d) { return EncodeDate(y, m, d); }

class TimeSeriesTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeTimeSeries(); }
  void TearDown() override { FreeTimeSeries(); }

  // Looks a kind up by singular or plural name. A miss is recorded as a failure but still returns
  // null, so tests that dereference the result rely on the name being registered.
  static std::unique_ptr<TTimeSeriesBase> Kind(const std::string& description) {
    auto kind = TimeSeriesFactory().CreateObjectFromEitherDescription(description);
    EXPECT_TRUE(kind) << description;
    return kind;
  }
};

TEST_F(TimeSeriesTest, BuiltInKindsAndTheirDescriptions) {
  TTimeSeriesFactory& f = TimeSeriesFactory();
  ASSERT_EQ(f.getDescriptionCount(), 6);
  const char* singular[] = {"Day", "Week", "Month", "BiMonth", "Quarter", "Year"};
  // Rough lengths, not calendar facts: a month counts as 30 days, half a month as 15 and a quarter
  // as 91.
  const int32_t days[] = {1, 7, 30, 15, 91, 365};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(f.GetSingularDescription(i), singular[i]);
    EXPECT_EQ(f.GetDescription(i), std::string(singular[i]) + "s");
    auto kind = Kind(singular[i]);
    EXPECT_EQ(kind->UnitDescription(), singular[i]);
    EXPECT_EQ(kind->PluralUnitDescription(), f.GetDescription(i));
    EXPECT_EQ(kind->ApproxNumberOfDays(), days[i]);
  }
  // Either description, any letter case.
  EXPECT_EQ(Kind("weeks")->ClassName(), "TWeekSeries");
  EXPECT_EQ(Kind("WEEK")->ClassName(), "TWeekSeries");
  EXPECT_FALSE(f.CreateObjectFromEitherDescription("Fortnight"));
  EXPECT_FALSE(f.CreateObjectFromDescription("Week"));  // plural lookup only
  // Lookup by class name ignores case too. TTimeSeries wraps a kind but is not one itself, so the
  // factory does not create it.
  EXPECT_EQ(f.CreateObjectFromClassName("tmonthseries")->UnitDescription(), "Month");
  EXPECT_FALSE(f.CreateObjectFromClassName("TTimeSeries"));
}

TEST_F(TimeSeriesTest, LastPluralAndFirstSingularRegistrationWin) {
  TTimeSeriesFactory& f = TimeSeriesFactory();
  // Reuses the names of the built-in week for a quarter, which makes the winner of each lookup
  // visible in the class name.
  f.RegisterFactoryMadeClass(StreamableClassOf<TQuarterSeries>(), "Weeks", "Week");
  auto plural = f.CreateObjectFromDescription("Weeks");
  auto singular = f.CreateObjectFromSingularDescription("week");
  EXPECT_EQ(plural->ClassName(), "TQuarterSeries");
  EXPECT_EQ(singular->ClassName(), "TWeekSeries");
}

// Kinds registered late (the server's copy of the settings file) while
// request threads look kinds up.
TEST_F(TimeSeriesTest, LookupsDuringRegistration) {
  TTimeSeriesFactory& f = TimeSeriesFactory();
  std::atomic<bool> done{false};
  // Readers only count failed lookups; the total is checked once they have been joined.
  std::atomic<int> misses{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        if (!f.CreateObjectFromEitherDescription("weeks")) ++misses;
        // The count is read first and the entry afterwards, with registrations possibly in
        // between. The index stays valid because the list only grows during this test.
        if (f.GetSingularDescription(f.getDescriptionCount() - 1).empty()) ++misses;
      }
    });
  }
  for (int i = 0; i < 200; ++i)
    f.RegisterFactoryMadeClass(StreamableClassOf<TDaySeries>(), "Extra" + std::to_string(i),
                               "Extra");
  // Has to come before the joins, as the readers loop until they see it.
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(misses, 0);
  // Six built-in kinds plus the 200 registered in the loop, so no registration was lost.
  EXPECT_EQ(f.getDescriptionCount(), 206);
}

TEST_F(TimeSeriesTest, FinancialYearOnlyWhenConfigured) {
  TMemIniFile config("");
  // An empty configuration leaves the financial year unregistered; the second call below, on the
  // same factory, adds it once the setting is on.
  InitTimeSeries(config);
  EXPECT_FALSE(TimeSeriesFactory().CreateObjectFromEitherDescription("Fin. Year"));
  TStringList lines;
  lines.SetText(
      "[TimeSeries]\nUseFinancialYear=1\nFinancialYearBaseMonth=4\nBiMonthAlwaysUseBaseDate=1\n");
  config.SetStrings(lines);
  InitTimeSeries(config);
  EXPECT_EQ(FinancialYearBaseMonth, 4);
  EXPECT_TRUE(BiMonthAlwaysUseBaseDate);
  auto fy = Kind("fin. years");
  // With base month 4, 31 March 2024 still belongs to the year that began on 1 April 2023.
  EXPECT_EQ(fy->GetBaseDate(YMD(2024, 3, 31)), YMD(2023, 4, 1));
  EXPECT_EQ(fy->GetBaseDate(YMD(2024, 4, 1)), YMD(2024, 4, 1));
  // The next date is one year after the given date, not the start of the next financial year; 29
  // February is clamped to 28 February.
  EXPECT_EQ(fy->GetNextDateTime(YMD(2024, 2, 29)), YMD(2025, 2, 28));
  EXPECT_TRUE(Kind("BiMonth")->AlwaysUseBaseDate());
  EXPECT_FALSE(Kind("Month")->AlwaysUseBaseDate());
}

TEST_F(TimeSeriesTest, AbstractBaseRaises) {
  TTimeSeriesBase base;
  EXPECT_THROW(base.GetBaseDate(1), EAbstractError);
  EXPECT_THROW(base.GetNextDateTime(1), EAbstractError);
  try {
    base.ApproxNumberOfDays();
    FAIL();
  } catch (const Exception& e) {
    // The message is the name of the method that a concrete kind has to supply.
    EXPECT_STREQ(e.what(), "ApproxNumberOfDays");
  }
  try {
    base.PluralUnitDescription();
    FAIL();
  } catch (const Exception& e) {
    // The plural description leads to UnitDescription, so the error names that method and not the
    // one called.
    EXPECT_STREQ(e.what(), "UnitDescription");
  }
}

TEST_F(TimeSeriesTest, BoundaryTableCountsFromTheFirstBoundary) {
  TMonthSeries months;
  months.SetStartDate(YMD(2024, 1, 31));
  months.SetNumberOfUnits(4);
  // Four units need five boundaries, since a period ends the day before the next one starts.
  ASSERT_EQ(months.DateArray().size(), 5u);
  EXPECT_EQ(months.GetStartPeriod(1), YMD(2024, 2, 29));
  // Each boundary is counted from the first date. Stepping from the clamped 29 February would give
  // 29 March instead of 31 March.
  EXPECT_EQ(months.GetStartPeriod(2), YMD(2024, 3, 31));
  EXPECT_EQ(months.GetStartPeriod(3), YMD(2024, 4, 30));
  EXPECT_EQ(months.GetStartPeriod(4), YMD(2024, 5, 31));
  EXPECT_EQ(months.GetEndPeriod(0), YMD(2024, 2, 28));
  EXPECT_EQ(months.GetTrueEndDate(), YMD(2024, 5, 30));
  // Without the base-date switch the time of day of the start is kept.
  months.SetStartDate(YMD(2024, 1, 31) + 0.5);
  EXPECT_EQ(months.GetTrueStartDate(), YMD(2024, 1, 31) + 0.5);
  // Switching to base dates moves the start to the first of the month and drops its time of day.
  months.SetUseBaseDate(true);
  EXPECT_EQ(months.GetTrueStartDate(), YMD(2024, 1, 1));
  // Each range now spans three months, so period 1 starts on 1 April. Changing the setting
  // rebuilds the table without a further call.
  months.SetUnitsPerDateRange(3);
  EXPECT_EQ(months.GetStartPeriod(1), YMD(2024, 4, 1));
  // Five boundaries allow start indexes 0 to 4 but end indexes only 0 to 3, because an end needs
  // the boundary after it.
  EXPECT_THROW(months.GetStartPeriod(5), Exception);
  EXPECT_THROW(months.GetEndPeriod(4), Exception);

  auto copy = months.clone();
  EXPECT_EQ(copy->ClassName(), "TMonthSeries");
  EXPECT_EQ(copy->DateArray(), months.DateArray());
  EXPECT_TRUE(copy->UseBaseDate());
  EXPECT_EQ(copy->UnitsPerDateRange(), 3);
  EXPECT_EQ(copy->NumberofUnits(), 4);

  // Zero units still leave the first boundary in the table; a negative count empties it.
  months.SetNumberOfUnits(0);
  EXPECT_EQ(months.DateArray().size(), 1u);
  months.SetNumberOfUnits(-1);
  EXPECT_TRUE(months.DateArray().empty());
}

TEST_F(TimeSeriesTest, SeriesRunsFromItsStartDate) {
  TTimeSeries series;
  EXPECT_EQ(series.GetTimeSeriesSingularType(), "Day");
  EXPECT_EQ(series.PeriodCount(), 1);
  EXPECT_EQ(series.StartDate(), DateOf(LocalNow()));

  series.SetTimeSeriesType("Months");
  // Periods run from the given day rather than from the first of the month, so the first one is 15
  // March to 14 April.
  series.SetStartDate(YMD(2024, 3, 15));
  series.SetPeriodCount(3);
  EXPECT_EQ(series.GetPeriod(0).RangeEnd, YMD(2024, 4, 14));
  EXPECT_EQ(series.GetPeriod(1).RangeStart, YMD(2024, 4, 15));

  series.SetTimeSeriesSingularType("week");
  EXPECT_EQ(series.GetTimeSeriesType(), "Weeks");
  series.SetStartDate(YMD(2024, 6, 5));
  // Two weeks per period: the first covers 5 to 18 June, and the next starts on the 19th.
  series.SetPeriodLength(2);
  const TDateTime expected[3][2] = {{YMD(2024, 6, 5), YMD(2024, 6, 18)},
                                    {YMD(2024, 6, 19), YMD(2024, 7, 2)},
                                    {YMD(2024, 7, 3), YMD(2024, 7, 16)}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(series.GetStartPeriod(i), expected[i][0]);
    EXPECT_EQ(series.GetEndPeriod(i), expected[i][1]);
  }

  for (bool always : {false, true}) {
    // Has to be set before the series below picks its kind. The switch changes only where the
    // first period starts: on the 10th as given, or on the 1st. It ends on the 15th either way,
    // because half months split at fixed days.
    BiMonthAlwaysUseBaseDate = always;
    TTimeSeries halves;
    halves.SetTimeSeriesSingularType("BiMonth");
    halves.SetStartDate(YMD(2024, 3, 10));
    halves.SetPeriodCount(2);
    EXPECT_EQ(halves.GetStartPeriod(0), always ? YMD(2024, 3, 1) : YMD(2024, 3, 10));
    EXPECT_EQ(halves.GetEndPeriod(0), YMD(2024, 3, 15));
    EXPECT_EQ(halves.GetPeriod(1).RangeEnd, YMD(2024, 3, 31));
  }
}

TEST_F(TimeSeriesTest, TypeSettersFallBackOrDrop) {
  TTimeSeries series;
  // An unknown plural name selects Years, whereas an unknown singular name removes the kind.
  // Without a kind, descriptions are empty and dates are 0 instead of raising an error.
  series.SetTimeSeriesType("Fortnights");
  EXPECT_EQ(series.GetTimeSeriesType(), "Years");
  series.SetTimeSeriesSingularType("Fortnight");
  EXPECT_EQ(series.Base(), nullptr);
  EXPECT_EQ(series.GetTimeSeriesType(), "");
  EXPECT_EQ(series.GetPluralUnitDescription(), "");
  EXPECT_EQ(series.GetStartPeriod(0), 0);
  EXPECT_EQ(series.GetBaseDate(YMD(2024, 1, 1)), 0);

  // A copy of a series without a kind has none: the empty plural type
  // selects Year, the empty singular type drops it again.
  TTimeSeries copy;
  copy.CopyPublishedProps(series);
  EXPECT_EQ(copy.Base(), nullptr);

  TTimeSeries source;
  source.SetTimeSeriesType("quarters");
  source.SetDateMode(tsdmBaseNow);
  source.SetStartDate(YMD(2020, 2, 29));
  source.SetPeriodsFromRun(-4);
  source.SetPeriodLength(2);
  source.SetPeriodCount(5);
  copy.CopyPublishedProps(source);
  EXPECT_EQ(copy.GetTimeSeriesSingularType(), "Quarter");
  EXPECT_EQ(copy.DateMode(), tsdmBaseNow);
  EXPECT_EQ(copy.PeriodsFromRun(), -4);
  EXPECT_EQ(copy.GetPeriod(4).RangeStart, source.GetPeriod(4).RangeStart);
  EXPECT_EQ(copy.GetPeriod(4).RangeStart, YMD(2022, 2, 28));  // 24 months on, clamped
}

TEST_F(TimeSeriesTest, GetPeriodClearsTheRangeAndLogsErrors) {
  std::vector<std::string> logged;
  // The callback holds a reference to the local vector, so it must be detached before the test
  // ends.
  SetOnWriteNotify([&](const std::string& text) { logged.push_back(text); });
  TTimeSeries series;
  series.SetStartDate(YMD(2024, 1, 1));
  series.SetPeriodCount(2);
  EXPECT_EQ(series.GetPeriod(1).RangeEnd, YMD(2024, 1, 2));
  // With two periods the boundaries have indexes 0 to 2. Period 2 therefore has a start but no
  // end, and GetPeriod must clear the whole range rather than return half of it.
  TTimeRange range = series.GetPeriod(2);  // the start exists, the end does not
  SetOnWriteNotify(nullptr);
  EXPECT_EQ(range.RangeStart, 0);
  EXPECT_EQ(range.RangeEnd, 0);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("List index out of bounds (2)"), std::string::npos);
}

TEST_F(TimeSeriesTest, FreeFunctions) {
  const TDateTime noon = YMD(2024, 5, 10) + 0.5;
  // The base date of 10 May is 1 May, and one month back from that is 1 April; the time of day is
  // dropped.
  EXPECT_EQ(BaseDate(noon, "Month", -1), YMD(2024, 4, 1));
  EXPECT_EQ(BaseDate(noon, "QUARTERS", 0), YMD(2024, 4, 1));
  EXPECT_EQ(BaseDate(noon, "Fortnight", 1), 0);
  // An empty type adds plain days and keeps the time of day. A named kind works on whole dates: 10
  // May plus 3 weeks is 31 May at midnight.
  EXPECT_EQ(DateAdd(noon, 3, ""), noon + 3);
  EXPECT_EQ(DateAdd(noon, 3, "weeks"), YMD(2024, 5, 31));
  EXPECT_EQ(DateAdd(noon, -1, "Year"), YMD(2023, 5, 10));
  EXPECT_EQ(DateAdd(noon, 1, "Fortnight"), 0);

  TDateTime start = 0, end = 0;
  // With base dates on, the range starts from the given "now": May's base moved back one month is
  // 1 April, and a length of one month ends it on 30 April.
  TTimeSeries::GetDatesFromRange(start, end, "Month", -1, 1, true, noon);
  EXPECT_EQ(start, YMD(2024, 4, 1));
  EXPECT_EQ(end, YMD(2024, 4, 30));
  start = YMD(2024, 1, 31);
  // With base dates off, the incoming start is the origin, so the argument is both input and
  // output. 31 January plus one month is clamped to 29 February; two months later is 29 April, and
  // the range ends the day before.
  TTimeSeries::GetDatesFromRange(start, end, "Month", 1, 2, false, noon);
  EXPECT_EQ(start, YMD(2024, 2, 29));
  EXPECT_EQ(end, YMD(2024, 4, 28));
  // 2 June 2024 is a Sunday, and its week base is the Monday that follows, not the one before.
  EXPECT_EQ(TWeekSeries::GetBaseDateStatic(YMD(2024, 6, 2)), YMD(2024, 6, 3));
  EXPECT_EQ(TMonthSeries::GetBaseDateStatic(noon), YMD(2024, 5, 1));
}

TEST_F(TimeSeriesTest, PublishedProperties) {
  auto names = [](const TPropertyTable& table) {
    std::string s;
    // An asterisk marks a read-only property, so the expected strings check order and writability
    // together.
    for (const TPropertyInfo* p : table.Properties()) s += p->Name + (p->ReadOnly() ? "* " : " ");
    return s;
  };
  // The streamable object's own properties come first.
  EXPECT_EQ(names(TTimeSeries::ClassProperties()),
            "SavedID Saved StructureVersion* DateMode TimeSeriesType TimeSeriesSingularType "
            "StartDate PeriodsFromRun "
            "PeriodLength PeriodCount ");
  EXPECT_EQ(names(TTimeSeriesBase::ClassProperties()),
            "SavedID Saved StructureVersion* UnitsPerDateRange UseBaseDate NumberofUnits StartDate "
            "TrueStartDate* TrueEndDate* ");
  // Properties drive the series as the INI and XML forms will.
  TTimeSeries series;
  const TPropertyTable& table = series.PublishedProperties();
  // Property names are found regardless of case, and setting one goes through the same kind lookup
  // as SetTimeSeriesType.
  table.Find("timeseriestype")->Set(series, Variant(std::string("Quarters")));
  table.Find("StartDate")->Set(series, Variant::Date(YMD(2024, 2, 10)));
  table.Find("DateMode")->Set(series, Variant(2));
  EXPECT_EQ(series.GetTimeSeriesSingularType(), "Quarter");
  EXPECT_EQ(series.DateMode(), tsdmNow);
  EXPECT_EQ(table.Find("TimeSeriesSingularType")->Get(series).AsString(), "Quarter");
  // A quarter counted from 10 February reaches 10 May, so the period ends on 9 May.
  EXPECT_EQ(series.GetEndPeriod(0), YMD(2024, 5, 9));
}

}  // namespace
}  // namespace kov::core
