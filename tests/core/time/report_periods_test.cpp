/*
 * Checks the table of named report periods and its resolution into start and end dates. The table
 * is seen two ways: UReportsMapping holds the built-in periods, and the view from
 * GetWallchartReportMapping puts two fixed entries in front of them. Both rest on global state
 * that the fixture builds before a test and frees after it, so entries added by one test do not
 * reach the next. Later tests add entries through the view, then resolve descriptions against a
 * fixed "now", comparing the dates with rows from a data file and with a caller-supplied kind
 * lookup.
 */
#include "core/time/report_periods.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/time/calendar_dates.h"

namespace kov::core {
namespace {

class ReportPeriodsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitReportsMapping(); }
  void TearDown() override { FreeReportsMapping(); }
};

TEST_F(ReportPeriodsTest, CombinedViewListsFixedThenBuiltIn) {
  TAbsMapping& view = GetWallchartReportMapping();
  EXPECT_EQ(&view, &GetWallchartReportMapping());
  // Two fixed entries plus 25 built-in ones make 27, so a built-in period's index in the view is
  // its own index plus 2.
  ASSERT_EQ(view.GetCount(), 27);
  EXPECT_EQ(UReportsMapping().GetCount(), 25);
  EXPECT_EQ(view.MappingAtIndex(0).Description, "No Date Range");
  EXPECT_EQ(view.MappingAtIndex(1).Description, "Manual Date Range");
  EXPECT_EQ(view.MappingAtIndex(2).Description, "Yesterday");
  EXPECT_EQ(view.MappingAtIndex(26).Description, "Month range relative to start of current year");
  // Built-in index 21 is view index 23 because the two fixed entries come first.
  RKovaniReportMapping week = view.MappingAtIndex(2 + 21);
  EXPECT_EQ(week.IDString, "DayRangeRelativeToStartOfCurrentWeek");
  EXPECT_EQ(week.series1, "WEEK");
  EXPECT_EQ(week.series2, "DAY");
  EXPECT_EQ(week.offset2, 1);
  EXPECT_TRUE(week.offsetable && week.lengthable);
  EXPECT_EQ(week.Format, "d mmm yyyy");
  EXPECT_EQ(view.MappingAtIndex(1).Format, "d mmm yyyy");
  EXPECT_EQ(view.MappingAtIndex(0).offset2, 0);
}

TEST_F(ReportPeriodsTest, ValueByExactFieldName) {
  TAbsMapping& view = GetWallchartReportMapping();
  int32_t lastMonth = view.IndexOfMapping("LastMonth");
  ASSERT_EQ(lastMonth, 10);
  EXPECT_EQ(view.Value("offset1", lastMonth).VarType(), varInteger);
  EXPECT_EQ(view.Value("offset1", lastMonth).AsInteger(), -1);
  // Field names are matched by exact letter case, so "Offset1" gives Null although "offset1"
  // exists.
  EXPECT_TRUE(view.Value("Offset1", lastMonth).IsNull());
  EXPECT_EQ(view.Value("Format", lastMonth).AsString(), "mmm yyyy");
  EXPECT_EQ(view.Value("offsetable", lastMonth).VarType(), varBoolean);
  EXPECT_EQ(view.Value("Format", 0).AsString(), "");
  EXPECT_TRUE(view.Value("Format", 0).IsString());
  EXPECT_EQ(view.Value("IDString", 1).AsString(), "Manual");
  // An index past the end gives Null from Value but an exception from MappingAtIndex; callers
  // cannot treat the two alike.
  EXPECT_TRUE(view.Value("Format", 99).IsNull());
  EXPECT_THROW(view.MappingAtIndex(27), Exception);
}

TEST_F(ReportPeriodsTest, LookupsCompareIdentifiers) {
  TAbsMapping& view = GetWallchartReportMapping();
  EXPECT_EQ(view.IndexOfMapping("NoDateRange"), 0);
  EXPECT_EQ(view.IndexOfMapping("Manual"), 1);
  // The fixed entries match only in exact case, while built-in identifiers ignore case, as
  // "yesterday" shows on the next line.
  EXPECT_EQ(view.IndexOfMapping("manual"), -1);
  EXPECT_EQ(view.IndexOfMapping("yesterday"), 2);
  EXPECT_EQ(UReportsMapping().IndexOfMapping("YESTERDAY"), 0);
  RKovaniReportMapping found;
  // The marker value proves that a failed lookup leaves the output record alone.
  found.IDString = "untouched";
  EXPECT_FALSE(view.GetMappingWithDescr("Last Month", found));  // a description, not an id
  EXPECT_EQ(found.IDString, "untouched");
  EXPECT_TRUE(view.GetMappingWithDescr("lastmonth", found));
  EXPECT_EQ(found.Description, "Last Month");
  EXPECT_TRUE(view.GetMappingWithDescr("Manual", found));
  EXPECT_EQ(found.Description, "Manual Date Range");
  EXPECT_FALSE(view.GetMappingWithDescr("manual", found));
}

TEST_F(ReportPeriodsTest, SettingsEntriesReplaceOrAppend) {
  TAbsMapping& view = GetWallchartReportMapping();
  RKovaniReportMapping entry;  // the settings file's defaults
  entry.IDString = "thisweek";
  entry.Description = "Current week";
  // The identifier matches the built-in "ThisWeek" without regard to case, so the entry takes over
  // its slot and the count stays at 27.
  view.AddMap(entry);
  EXPECT_EQ(view.GetCount(), 27);
  EXPECT_EQ(view.MappingAtIndex(7).Description, "Current week");
  EXPECT_EQ(view.MappingAtIndex(7).series1, "DAY");
  // "manual" differs in case from the fixed "Manual", so nothing is replaced: the entry is
  // appended at index 27 and both remain reachable.
  entry.IDString = "manual";
  entry.Description = "Own manual";
  view.AddMap(entry);
  EXPECT_EQ(view.GetCount(), 28);
  EXPECT_EQ(view.IndexOfMapping("manual"), 27);
  EXPECT_EQ(view.IndexOfMapping("Manual"), 1);
}

// Rows from gen_report_periods.py: today, time, description, user offset,
// multiplier, start, end.
TDateTime IsoDate(const std::string& text) {
  return EncodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                    std::stoi(text.substr(8, 2)));
}

TEST_F(ReportPeriodsTest, ResolutionMatchesIndependentCalendar) {
  std::ifstream in(KOV_TEST_DATA_DIR "/report_periods_cases.txt");
  ASSERT_TRUE(in) << "missing report_periods_cases.txt";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string part; std::getline(s, part, '\t');) f.push_back(part);
    ASSERT_EQ(f.size(), 7u) << line;
    // The time becomes a fraction of a day: 18:30 is 18 * 60 + 30 = 1110 minutes, and 1110 /
    // 1440.0 is about 0.77. The divisor must stay floating point, or the fraction would be cut to
    // zero.
    TDateTime now =
        IsoDate(f[0]) + (std::stoi(f[1].substr(0, 2)) * 60 + std::stoi(f[1].substr(3))) / 1440.0;
    std::optional<int32_t> offset, multiplier;
    if (f[3] != "-") offset = std::stoi(f[3]);
    if (f[4] != "-") multiplier = std::stoi(f[4]);
    // Starting from -1 makes an output that was never written fail the comparisons below.
    TDateTime start = -1, end = -1;
    ASSERT_TRUE(
        ResolveReportPeriod(GetWallchartReportMapping(), f[2], now, offset, multiplier, start, end))
        << line;
    EXPECT_EQ(start, IsoDate(f[5])) << line;
    EXPECT_EQ(end, IsoDate(f[6])) << line;
    ++rows;
  }
  // Without a lower bound on the rows, an empty data file would pass.
  EXPECT_GT(rows, 400);
}

TEST_F(ReportPeriodsTest, ResolutionFailures) {
  TDateTime start = 1, end = 2;
  TAbsMapping& view = GetWallchartReportMapping();
  // Resolution goes by description and minds letter case, so "last month" does not find "Last
  // Month".
  EXPECT_FALSE(ResolveReportPeriod(view, "last month", 45000, {}, {}, start, end));
  RKovaniReportMapping odd;
  odd.IDString = "Odd";
  odd.Description = "Odd";
  odd.series1 = "Fortnight";
  view.AddMap(odd);
  EXPECT_FALSE(ResolveReportPeriod(view, "Odd", 45000, {}, {}, start, end));
  // "No Date Range" resolves to an empty range ending the day before it starts.
  ASSERT_TRUE(ResolveReportPeriod(view, "No Date Range", 45000.5, {}, {}, start, end));
  EXPECT_EQ(start, 45000);
  EXPECT_EQ(end, 44999);
  // A plugged-in kind lookup serves kinds the calendar does not know.
  TReportPeriodKindLookup kinds = [](std::string_view name, TReportPeriodKind& kind) {
    // Other names are passed on to the registered kinds, so the custom lookup extends them rather
    // than replacing them; the entry may still name ordinary kinds in its other fields.
    if (name != "Fortnight") return RegisteredReportPeriodKind(name, kind);
    kind.BaseDate = [](TDateTime d) { return DateOf(d); };
    kind.DateAfterNoPeriods = [](TDateTime d, int32_t n) { return d + 14.0 * n; };
    return true;
  };
  // The same entry failed above with the default lookup. The time of day is dropped by BaseDate,
  // and the range covers one day although the kind itself steps by 14.
  ASSERT_TRUE(ResolveReportPeriod(view, "Odd", 45000.5, {}, {}, start, end, kinds));
  EXPECT_EQ(start, 45000);
  EXPECT_EQ(end, 45000);
}

}  // namespace
}  // namespace kov::core
