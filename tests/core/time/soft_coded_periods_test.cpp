/*
 * Checks period kinds that are defined in settings files: how the file is located, how its
 * sections become date-list, delta-list and alternate-week kinds, and how those kinds compute
 * dates. Start-up registers the kinds of the located file in the global time series factory and
 * merges its report periods into the global report mapping, so both must be reset around a test.
 * The fixture does that and redirects the program folder to a temporary one, where tests write
 * Kovani.ini and the settings file before calling StartUp. Remaining tests skip the files and feed
 * logic objects or in-memory INI text directly. The last test compares kinds and whole series with
 * precomputed rows.
 */
#include "core/time/soft_coded_periods.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config_test_support.h"
#include "containers/quicksort.h"
#include "core/time/calendar_dates.h"
#include "core/ini/mem_ini.h"
#include "core/time/report_periods.h"
#include "core/text/string_list.h"
#include "platform/convert_error.h"

namespace kov::core {
namespace {

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Reads eight digits as yyyymmdd, so "20240301" is 1 March 2024. Unlike IsoDate in the report
// period tests, it expects no separators.
TDateTime Ymd(const std::string& text) {
  return D(std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)),
           std::stoi(text.substr(6, 2)));
}

// Fills the INI object from text, replacing what it held, so one object can serve several cases in
// a test.
void SetIni(TMemIniFile& ini, const std::string& text) {
  TStringList lines;
  lines.SetText(text);
  ini.SetStrings(lines);
}

const std::string kSample = KOV_TEST_DATA_DIR "/scdates_sample.Ini";

class SoftCodedPeriodsTest : public ::testing::Test {
 protected:
  // The report mapping has to exist before StartUp, because loading the settings can replace or
  // append report periods. The program folder is set here so that file lookups stay inside the
  // temporary folder.
  void SetUp() override {
    FreeTimeSeries();
    InitReportsMapping();
    TGlobalFilePath::SetProgramFolder(folder_.str());
  }
  void TearDown() override {
    TGlobalFilePath::SetProgramFolder("");
    FreeTimeSeries();
    FreeReportsMapping();
  }

  // Must be called before StartUp to have an effect on the kinds, since the settings file is
  // located and read during start-up. A second call replaces the earlier Kovani.ini.
  void WriteKovaniIni(const std::string& text) {
    std::filesystem::create_directories(folder_ / "Config");
    TempFolder::Write(folder_ / "Config/Kovani.ini", text);
  }
  // Start-up with the financial year on (base month 7).
  void StartUp() {
    TMemIniFile config("");
    SetIni(config, "[TimeSeries]\nUseFinancialYear=1\n");
    InitTimeSeries(config);
  }

  TempFolder folder_{"scdates"};
};

TEST_F(SoftCodedPeriodsTest, SettingsFileFoundThroughKovaniIni) {
  const std::string name = "scdates.Ini";
  // No Kovani.ini: the executable's (here the injected) folder.
  EXPECT_EQ(TGlobalFilePath::KovaniIni(), folder_.str() + "Config/Kovani.ini");
  // The path is returned although no such file exists; a missing file is not an error at this
  // stage.
  EXPECT_EQ(TGlobalFilePath::GetGlobalFileName(name), folder_.str() + name);

  // Only the folder of GlobalConfFile counts; "\" separators are accepted.
  std::filesystem::create_directories(folder_ / "shared");
  // The backup folder exists from the start but has no settings file yet, so the second part of
  // the test can tell an existing folder from an existing file.
  std::filesystem::create_directories(folder_ / "backup");
  TempFolder::Write(folder_ / "shared/scdates.Ini", "");
  WriteKovaniIni("[Global]\nGlobalConfFile=" + folder_.str() + "shared\\other.cfg\n" +
                 "GlobalConfFileBackup=" + folder_.str() + "backup/x\n");
  EXPECT_EQ(TGlobalFilePath::GetGlobalFileName(name), folder_.str() + "shared/" + name);

  // Missing there: the backup's folder, else the executable's folder.
  std::filesystem::remove(folder_ / "shared/scdates.Ini");
  // The backup folder is there but does not hold the file, so the result falls through to the
  // program folder until the file is written below.
  EXPECT_EQ(TGlobalFilePath::GetGlobalFileName(name), folder_.str() + name);
  TempFolder::Write(folder_ / "backup/scdates.Ini", "");
  EXPECT_EQ(TGlobalFilePath::GetGlobalFileName(name), folder_.str() + "backup/" + name);

  // A value without a folder names a file in the executable's folder.
  WriteKovaniIni("[Global]\nGlobalConfFile=whatever.ini\n");
  TempFolder::Write(folder_ / name, "");
  EXPECT_EQ(TGlobalFilePath::GetGlobalFileName(name), folder_.str() + name);

  // One folder without and one with a trailing separator: a separator is added only where it is
  // lacking.
  TStringList dirs;
  dirs.Add("/a");
  dirs.Add("/b/");
  EXPECT_EQ(Joined(TGlobalFilePath::FilePathByDirsAndName(dirs, name)),
            "/a/scdates.Ini|/b/scdates.Ini");
}

TEST_F(SoftCodedPeriodsTest, MissingSettingsFileReadsAsEmpty) {
  StartUp();
  // Six built-in kinds plus the financial year that StartUp switches on; the absent settings file
  // adds none.
  EXPECT_EQ(TimeSeriesFactory().getDescriptionCount(), 7);
  EXPECT_EQ(UReportsMapping().GetCount(), 25);
  // Type names from the settings file are matched without regard to case, and an unknown one gives
  // a null class rather than an exception.
  EXPECT_EQ(GetSCSeriesClass("deltalist"), StreamableClassOf<TDeltasTimeSeries>());
  EXPECT_EQ(GetSCSeriesClass("Fortnight"), nullptr);
}

TEST_F(SoftCodedPeriodsTest, SettingsFileRegistersKindsAndReportPeriods) {
  std::filesystem::create_directories(folder_ / "shared");
  // Found under another letter case, as on the platform the files come from.
  std::filesystem::copy_file(kSample, folder_ / "shared/SCDATES.INI");
  WriteKovaniIni("[Global]\nGlobalConfFile=" + folder_.str() + "shared/Kovani.cfg\n");
  StartUp();

  TTimeSeriesFactory& f = TimeSeriesFactory();
  ASSERT_EQ(f.getDescriptionCount(), 10);  // six built in, Fin. Year, three of the file
  EXPECT_EQ(f.GetDescription(7), "Terms");
  EXPECT_EQ(f.GetSingularDescription(7), "Terms");
  EXPECT_EQ(f.GetSingularDescription(8), "Sprint");
  EXPECT_EQ(f.GetDescription(9), "Shift Weeks");

  auto terms = f.CreateObjectFromEitherDescription("terms");
  ASSERT_TRUE(terms);
  EXPECT_EQ(terms->ClassName(), "TDateListTimeSeries");
  EXPECT_EQ(terms->UnitDescription(), "DLDate");
  EXPECT_EQ(terms->PluralUnitDescription(), "DLDates");
  EXPECT_EQ(terms->ApproxNumberOfDays(), 0);
  EXPECT_TRUE(terms->AlwaysUseBaseDate());
  EXPECT_EQ(terms->GetBaseDate(D(2024, 9, 16) + 0.25), D(2024, 9, 16));  // trimmed value
  auto sprints = f.CreateObjectFromEitherDescription("SPRINT");
  EXPECT_EQ(sprints->ClassName(), "TDeltasTimeSeries");
  auto weeks = f.CreateObjectFromEitherDescription("Shift Week");
  EXPECT_EQ(weeks->UnitDescription(), "Alternate Week");
  EXPECT_FALSE(weeks->AlwaysUseBaseDate());
  EXPECT_EQ(static_cast<TAlternateWeekTimeSeries&>(*weeks).BaseDay(), 4);
  // The clone must carry the base day along. 2 June 2024 is a Sunday, and the alternate week that
  // holds it began on Wednesday 29 May.
  EXPECT_EQ(weeks->clone()->GetBaseDate(D(2024, 6, 2)), D(2024, 5, 29));
  EXPECT_FALSE(f.CreateObjectFromEitherDescription("Fortnights"));  // unknown type skipped

  // A class-name lookup attaches no logic, so the list is empty.
  auto bare = f.CreateObjectFromClassName("TDateListTimeSeries");
  EXPECT_THROW(bare->GetBaseDate(D(2024, 1, 1)), containers::EAssertionFailed);

  // A series of a list kind names its kind by the list kind's descriptions.
  TTimeSeries series;
  series.SetTimeSeriesType("Terms");
  EXPECT_EQ(series.GetTimeSeriesType(), "DLDates");
  EXPECT_EQ(series.GetTimeSeriesSingularType(), "DLDate");

  // Report periods: thisweek replaces "This Week" in place, the new one
  // follows the built-in periods and resolves through the registry.
  TAbsMapping& view = GetWallchartReportMapping();
  // The 27 standard entries plus one new period; the replaced "This Week" does not raise the
  // count.
  EXPECT_EQ(view.GetCount(), 28);
  EXPECT_EQ(view.MappingAtIndex(7).IDString, "thisweek");
  EXPECT_EQ(view.MappingAtIndex(7).Description, "Current week");
  EXPECT_EQ(view.MappingAtIndex(7).series1, "DAY");
  RKovaniReportMapping fortnight = view.MappingAtIndex(27);
  EXPECT_EQ(fortnight.Description, "Last Fortnight");
  EXPECT_EQ(fortnight.offset1, -2);
  EXPECT_EQ(fortnight.Format, "d mmm");
  TDateTime start = 0, end = 0;
  // The end date is inclusive: 20 May to 2 June is 14 days.
  ASSERT_TRUE(ResolveReportPeriod(view, "Last Fortnight", D(2024, 6, 2), {}, {}, start, end));
  EXPECT_EQ(start, D(2024, 5, 20));
  EXPECT_EQ(end, D(2024, 6, 2));
}

TEST_F(SoftCodedPeriodsTest, ServerCopyAppendsKinds) {
  StartUp();
  TMemIniFile client(""), server("");
  // Both sections use the same descriptions, differing only in case, with different kinds behind
  // them, so the lookups below reveal which registration wins.
  SetIni(client,
         "[Series]\nA=DATELIST\n[A]\nDescription=Terms\nSingularDescription=Term\n"
         "Date1=20240101\nDate2=20240301\n");
  SetIni(server,
         "[Series]\nB=AlternateWeek\n[B]\nDescription=terms\nSingularDescription=Term\n"
         "BaseDay=2\n[KovaniReportsMapping]\nLastWeek=Previous week\n");
  PopulateTimeSeriesOptionsfromIni(client);
  PopulateTimeSeriesOptionsfromIni(server);
  TTimeSeriesFactory& f = TimeSeriesFactory();
  // The latest registration wins for the plural description and the earliest for the singular, so
  // after both files are loaded the two names of one entry lead to different kinds.
  EXPECT_EQ(f.CreateObjectFromDescription("Terms")->ClassName(), "TAlternateWeekTimeSeries");
  EXPECT_EQ(f.CreateObjectFromSingularDescription("Term")->ClassName(), "TDateListTimeSeries");
  EXPECT_EQ(UReportsMapping().MappingAtIndex(4).Description, "Previous week");
}

TEST_F(SoftCodedPeriodsTest, ListLookups) {
  TDateListLogic logic;
  *logic.BaseArray = {D(2024, 1, 1), D(2024, 4, 1), D(2024, 7, 1)};
  TDateListTimeSeries list;
  list.SetLogic(logic);
  EXPECT_EQ(list.GetBaseDate(D(2024, 5, 15)), D(2024, 4, 1));
  // A date before the list takes the first entry as its base, and one after the list has the last
  // entry as its next date; lookups stay within the list instead of failing.
  EXPECT_EQ(list.GetBaseDate(D(2023, 12, 15)), D(2024, 1, 1));
  EXPECT_EQ(list.GetNextDateTime(D(2024, 12, 15)), D(2024, 7, 1));
  EXPECT_EQ(list.GetPreviousDateTime(D(2024, 4, 1)), D(2024, 1, 1));
  // The previous date is strictly earlier than the given one: 1 April goes back to 1 January, but
  // 2 April goes back only to 1 April.
  EXPECT_EQ(list.GetPreviousDateTime(D(2024, 4, 2)), D(2024, 4, 1));
  EXPECT_EQ(list.GetNextDateTime(D(2023, 6, 1)), D(2024, 4, 1));  // the first is not counted
  // The list is shared with the logic, and with clones.
  logic.BaseArray->push_back(D(2024, 10, 1));
  // The date was pushed into the logic's array after SetLogic, yet the clone finds it. Changing
  // the array of a logic object in use therefore affects the series built on it.
  EXPECT_EQ(list.clone()->GetNextDateTime(D(2024, 7, 1)), D(2024, 10, 1));
  list.SetNumberOfUnits(2);
  EXPECT_EQ(list.GetTrueStartDate(), D(2024, 1, 1));  // always from the period start
  // Two units need the boundaries 1 January, 1 April and 1 July; period 1 ends the day before the
  // last of these.
  EXPECT_EQ(list.GetEndPeriod(1), D(2024, 6, 30));

  TDateListLogic single;
  *single.BaseArray = {D(2024, 3, 1)};
  list.SetLogic(single);
  // With one entry there is nothing to step to, so the three lookups return that entry for dates
  // on either side of it.
  for (TDateTime d : {D(2020, 1, 1), D(2030, 1, 1)}) {
    EXPECT_EQ(list.GetBaseDate(d), D(2024, 3, 1));
    EXPECT_EQ(list.GetNextDateTime(d), D(2024, 3, 1));
    EXPECT_EQ(list.GetPreviousDateTime(d), D(2024, 3, 1));
  }
}

TEST_F(SoftCodedPeriodsTest, LogicClassesAreChecked) {
  TDateListLogic dates;
  TDeltasLogic deltas;
  TAWLogic weekday;
  TDateListTimeSeries list;
  TDeltasTimeSeries deltaList;
  TAlternateWeekTimeSeries weeks;
  EXPECT_NO_THROW(list.SetLogic(deltas));  // derived logic is accepted
  // The reverse is refused: a delta list needs its own logic class, and a plain date list logic is
  // only the base of that.
  EXPECT_THROW(deltaList.SetLogic(dates), containers::EAssertionFailed);
  EXPECT_THROW(weeks.SetLogic(dates), containers::EAssertionFailed);
  EXPECT_THROW(list.SetLogic(weekday), containers::EAssertionFailed);
  EXPECT_EQ(deltaList.LogicClass()->ClassName, "TDeltasLogic");

  // Overrides only DoSetLogic and leaves LogicClass to the base, whose error names the method that
  // was not supplied. SetLogic asks for the class before storing the logic, so the empty override
  // does not hide the error.
  struct Bare : TSoftCodedTimeSeriesBase {
    void DoSetLogic(const TSCLogic&) override {}
  } bare;
  try {
    bare.SetLogic(dates);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TSoftCodedTimeSeriesBase.LogicClass");
  }
}

TEST_F(SoftCodedPeriodsTest, LogicSectionsAndTheirErrors) {
  TMemIniFile ini("");
  // Section D mixes a date with deltas, a date without them, an empty date and a date after the
  // gap; W is empty; the others each hold one malformed value.
  SetIni(ini,
         "[D]\nDate1=20240101\nDeltas1=7,7\nDate2=20240301\nDate3=\nDate4=20250101\n"
         "[W]\n[BadLength]\nDate1=2024011\n[BadDate]\nDate1=20240230\n"
         "[BadDigits]\nDate1=2024x101\n[BadDelta]\nDate1=20240101\nDeltas=7,x\n");
  auto deltas = TDeltasLogic::CreatefromIniSection(ini, "D");
  const auto& list = *static_cast<TDeltasLogic&>(*deltas).BaseArray;
  // Deltas add up from their own date: 1 January plus 7 is 8 January, plus 7 is 15 January. Date2
  // has no deltas and stands alone. The empty Date3 ends the list, so Date4 is not read.
  EXPECT_EQ(list,
            (std::vector<TDateTime>{D(2024, 1, 1), D(2024, 1, 8), D(2024, 1, 15), D(2024, 3, 1)}));
  // An alternate week section without a BaseDay gets day 1.
  EXPECT_EQ(static_cast<TAWLogic&>(*TAWLogic::CreatefromIniSection(ini, "W")).BaseDay, 1);
  // A date of the wrong length fails an assertion, while eight characters that do not form a date
  // raise a conversion error. Callers that catch only one type will miss the other.
  EXPECT_THROW(TDateListLogic::CreatefromIniSection(ini, "BadLength"),
               containers::EAssertionFailed);
  EXPECT_THROW(TDateListLogic::CreatefromIniSection(ini, "BadDate"), EConvertError);
  EXPECT_THROW(TDateListLogic::CreatefromIniSection(ini, "BadDigits"), EConvertError);
  EXPECT_THROW(TDeltasLogic::CreatefromIniSection(ini, "BadDelta"), EConvertError);

  // Errors of the file propagate out of its loading.
  StartUp();
  SetIni(ini, "[Series]\nX=DATELIST\n[X]\nDate1=2024\n");
  EXPECT_THROW(PopulateTimeSeriesOptionsfromIni(ini), containers::EAssertionFailed);
}

// Rows of gen_time_series.py (see its header for the columns).
TEST_F(SoftCodedPeriodsTest, KindsMatchIndependentCalendar) {
  std::filesystem::create_directories(folder_ / "shared");
  std::filesystem::copy_file(kSample, folder_ / "shared/scdates.Ini");
  WriteKovaniIni("[Global]\nGlobalConfFile=" + folder_.str() + "shared/\n");
  StartUp();
  std::ifstream in(KOV_TEST_DATA_DIR "/time_series_cases.txt");
  ASSERT_TRUE(in) << "missing time_series_cases.txt";
  // Step counts behind columns 7 to 11 of a K row, in this order; together with the seven columns
  // before them they make the 12 fields checked below.
  const int32_t steps[] = {-13, -2, 2, 5, 25};
  int kindRows = 0, seriesRows = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string part; std::getline(s, part, '\t');) f.push_back(part);
    // A dash keeps the month set by an earlier row. The value is global, so it is set before the
    // kind is created and queried.
    if (f[2] != "-") FinancialYearBaseMonth = std::stoi(f[2]);
    if (f[0] == "K") {
      ASSERT_EQ(f.size(), 12u) << line;
      auto kind = TimeSeriesFactory().CreateObjectFromEitherDescription(f[1]);
      ASSERT_TRUE(kind) << line;
      const TDateTime d = Ymd(f[3]) + 0.75;  // the time of day plays no part
      ASSERT_EQ(kind->GetBaseDate(d), Ymd(f[4])) << line;
      ASSERT_EQ(kind->GetNextDateTime(d), Ymd(f[5])) << line;
      ASSERT_EQ(kind->GetPreviousDateTime(d), Ymd(f[6])) << line;
      for (int i = 0; i < 5; ++i)
        ASSERT_EQ(kind->GetDateAfterNoPeriods(d, steps[i]), Ymd(f[7 + i])) << line << " " << i;
      ++kindRows;
    } else {
      ASSERT_EQ(f[0], "S");
      // Set before the series picks its kind, because this switch decides whether half-month
      // periods snap to their base date.
      BiMonthAlwaysUseBaseDate = f[3] == "1";
      TTimeSeries series;
      // The singular name is tried first because an unknown one leaves the series without a kind,
      // which Base() reveals. The plural setter falls back to Years instead, so trying it first
      // would silently turn "Week" into a yearly series.
      series.SetTimeSeriesSingularType(f[1]);
      if (!series.Base()) series.SetTimeSeriesType(f[1]);
      ASSERT_TRUE(series.Base()) << line;
      series.SetStartDate(Ymd(f[4]));
      series.SetPeriodLength(std::stoi(f[5]));
      const int32_t count = std::stoi(f[6]);
      series.SetPeriodCount(count);
      // Seven leading columns are followed by a start and end pair for each period, so a row with
      // 3 periods has 13 fields.
      ASSERT_EQ(f.size(), 7u + 2 * count) << line;
      for (int32_t i = 0; i < count; ++i) {
        TTimeRange range = series.GetPeriod(i);
        ASSERT_EQ(range.RangeStart, Ymd(f[7 + 2 * i])) << line << " " << i;
        ASSERT_EQ(range.RangeEnd, Ymd(f[8 + 2 * i])) << line << " " << i;
      }
      ++seriesRows;
    }
  }
  // Lower bounds on both row types keep a truncated data file from passing.
  EXPECT_GT(kindRows, 20000);
  EXPECT_GT(seriesRows, 800);
}

}  // namespace
}  // namespace kov::core
