// [Search], [Operators], the CV e-mail keys, [Testing], the mapping files,
// [PrintableTabs], [TabNames] as name-value lines, [Summary], [List], the
// booking field lists, [BkgEditRule], [Schedule] and [BkgHistory] of the
// global settings file.

#include <memory>
#include <string>

#include "server/settings/server_globals.h"
#include "server/settings/setting_keys.h"
#include "server/settings/settings_file.h"

namespace kov::server {

namespace {

using G = TKovServerGlobals;

// Field<n> and Table<n> pairs up to the first empty Field<n>. The number
// advances after every non-empty Field<n>, so a field without a table leaves
// its entry empty when a later entry is stored and out when none is.
std::vector<RFieldTable> ReadFieldTableList(TSettingsFile& ini, const std::string& section) {
  std::vector<RFieldTable> entries;
  for (int32_t n = 1;; ++n) {
    const std::string field = ini.ReadString(section, "Field" + std::to_string(n), "");
    if (field.empty()) return entries;
    const std::string table = ini.ReadString(section, "Table" + std::to_string(n), "");
    if (table.empty()) continue;
    // Grows the list to n, so entry n - 1 belongs to Field<n>. With Field1, Field2 and Field3 set
    // but no Table2, the result has three entries and the second is empty; without Field3 it has
    // one.
    entries.resize(static_cast<size_t>(n));
    entries.back() = RFieldTable{field, table};
  }
}

// The chart colour names the schedule knows, compared exactly; white else.
int32_t ChartColour(const std::string& name) {
  // The values carry red in the lowest byte, then green, then blue, so red is 0x0000FF and blue
  // 0xFF0000.
  if (name == "red") return 0x0000FF;
  if (name == "blue") return 0xFF0000;
  if (name == "yellow") return 0x00FFFF;
  if (name == "green") return 0x008000;
  return 0xFFFFFF;
}

}  // namespace

// Fills the search, booking, summary and schedule members from the settings file. The numbered
// lists are emptied before they are read, so a second call replaces their entries instead of
// adding to them.
void TKovServerGlobals::ReadSearchAndDisplaySettings(TSettingsFile& ini) {
  FSearchPlannerFields.Clear();
  ini.ReadNumbered("Search", "ExtField", FSearchPlannerFields);
  FSearchResFields.clear();
  // The numbering must have no gaps: with Field1 and Field3 set but not Field2, only Field1 is
  // taken. The quick search, operator and schedule lists below stop at the first empty entry in
  // the same way.
  for (int32_t n = 1;; ++n) {
    const std::string field = ini.ReadString("Search", "Field" + std::to_string(n), "");
    if (field.empty()) break;
    // A field without a FieldDescr<n> is described by its own name.
    FSearchResFields.push_back(
        RSearchField{field, ini.ReadString("Search", "FieldDescr" + std::to_string(n), field),
                     ini.ReadBool("Search", "FieldPercent" + std::to_string(n), false),
                     ini.ReadBool("Search", "FieldIsDoc" + std::to_string(n), false)});
  }
  FQuickSearchResFields.Clear();
  for (int32_t n = 1;; ++n) {
    const std::string field = ini.ReadString("Search", "QuickField" + std::to_string(n), "");
    if (field.empty()) break;
    // Stored as one "field=description" line; a field "CITY" without a QuickDescr<n> becomes
    // "CITY=CITY".
    FQuickSearchResFields.Add(field + "=" +
                              ini.ReadString("Search", "QuickDescr" + std::to_string(n), field));
  }
  FAdvSearchDispFields.Clear();
  ini.ReadNumbered("Search", "AdvDispField", FAdvSearchDispFields);
  // The operators are numbered from 0.
  FSearchOperators.Clear();
  // A list that starts at 1 instead of 0 ends at once and leaves no operators.
  for (int32_t n = 0;; ++n) {
    const std::string op = ini.ReadString("Operators", std::to_string(n), "");
    if (op.empty()) break;
    FSearchOperators.Add(op);
  }
  // Each row ties a key to the member that receives it and to the default for when the key is not
  // set. The default has to suit the type of the member: text, switch or number.
  ReadSettingKeys(*this, ini, "Search",
                  {
                      {"CalcResFieldFlag", &G::FSearchCalcResFieldFlag, ""},
                      {"LogQuickSearchVal", &G::FSearchLogQuickSearchVal, false},
                      {"MaxSearchResults", &G::FMaxSearchResults, 100},
                      {"AllowDateSensitiveCalcFields", &G::FAllowDateSensitiveCalcFields, false},
                      {"EmailCVAsAttachment", &G::FSearchEmailCVAsAttachment, false},
                  });
  // The default is built from the link name in [Details]: "Emailing CVs" when CVLinkName is not
  // set, "Emailing Resumes" when it is "Resume". The body prefix below uses the same name, so
  // changing that one key changes both texts.
  FSearchEmailCVSubject = ini.ReadString(
      "Search", "EmailCVSubject", "Emailing " + ini.ReadString("Details", "CVLinkName", "CV") + "s");
  FSearchEmailCVBodyPrefix =
      ini.ReadString("Search", "EmailCVBodyPrefix",
                     "Please find attached the " + ini.ReadString("Details", "CVLinkName", "CV") +
                         "s for the following Resources: ");
  FSearchEmailCVUseResNameAsFileName =
      ini.ReadBool("Search", "EmailCVUseResNameAsFileName", true);
  FSearchEmailCVFileNameInvalidChars.Clear();
  // The delimiter and the strict switch are set before the text is assigned, because the
  // assignment does the splitting. The default text gives eight entries, each a single character;
  // a comma cannot be an entry itself, as it separates them.
  FSearchEmailCVFileNameInvalidChars.SetDelimiter(u',');
  FSearchEmailCVFileNameInvalidChars.SetStrictDelimiter(true);
  FSearchEmailCVFileNameInvalidChars.SetDelimitedText(
      ini.ReadString("Search", "EmailCVFileNameInvalidChars", ".,>,<,:,|,*,/,\\"));
  FSearchHoverResFields.Clear();
  ini.ReadNumbered("Search", "HoverRes", FSearchHoverResFields);

  FTestMode = ini.ReadBool("Testing", "JSTest", false);
  FTestPages = ini.ReadBool("Testing", "TestPages", false);
  ReadStaticFileMappings();
  ReadHelpFileMappings();
  ReadCalcFieldMappings();
  ini.ReadNameValues("PrintableTabs", FPrintPageFuncs);
  ini.ReadNameValues("TabNames", FTabNames);

  ReadSettingKeys(*this, ini, "Summary",
                  {
                      {"CalcTableRecLimit", &G::FCalcTableRecLimit, 100},
                      {"UseHiddenAttr", &G::FSummaryUseHiddenAttr, false},
                      {"RowsOnPage", &G::FSummaryRowsOnPage, 15},
                      {"BkgImg", &G::FSummaryBkgImg, ""},
                      {"BrqTable", &G::FSummaryBrqTbl, "BRQSelfList"},
                      {"BrqSortField", &G::FSummaryBrqSortField, "HIDDEN_BRQ_ID"},
                  });
  FListRowsOnPage = ini.ReadInteger("List", "RowsOnPage", 20);

  FBkgAdditionalFields.Clear();
  ini.ReadNumbered("BkgAdditionalFields", "Field", FBkgAdditionalFields);
  FComboBoxesPopupDisabledFields.Clear();
  ini.ReadNumbered("CmbBoxesDisablePopup", "Field", FComboBoxesPopupDisabledFields);
  FBookingTips.Clear();
  ini.ReadNumbered("BkgTips", "Field", FBookingTips);

  FBookingTipFields = ReadFieldTableList(ini, "BkgTipsResource");
  FBookingBarFields = ReadFieldTableList(ini, "BkgBarResource");
  // A new rule object for each read, so nothing of an earlier rule stays; it must exist before
  // ReadBkgEditRule, which fills it through the reference.
  FBkgEditRule = std::make_unique<security::TBkgEditRule>();
  security::ReadBkgEditRule(ini.Ini(), *FBkgEditRule);
  // [Schedule] holds the Field<n> and Table<n> pairs along with the chart, grid and colour keys
  // read further down; their key names keep them apart. [BkgHistory] mixes pairs and single keys
  // in the same way.
  FScheduleBkgFields = ReadFieldTableList(ini, "Schedule");
  FBookingHistFields = ReadFieldTableList(ini, "BkgHistory");
  ReadSettingKeys(*this, ini, "BkgHistory",
                  {
                      {"DefaultSortField", &G::FBookingHistSortField, "BKG_START"},
                      {"SpaceSymbolInFieldAlias", &G::FBookingHistSpaceSymbolInFieldAlias, "_"},
                  });
  // Must come after the read of SpaceSymbolInFieldAlias: when the switch is on, a blank replaces
  // whatever that key or its default "_" gave.
  if (ini.ReadBool("BkgHistory", "KeepSpaceSymbolInFieldAlias", false))
    FBookingHistSpaceSymbolInFieldAlias = " ";
  ReadSettingKeys(*this, ini, "BkgHistory",
                  {
                      {"LastColWidth", &G::FBookingHistLastColWidth, -1},
                      {"StartDate", &G::FBookingHistStartOffset, 365},
                      {"EndDate", &G::FBookingHistEndOffset, 1},
                  });

  // Name and colour share a number: ChartStat2 is drawn in ChartColour2. A missing colour reads as
  // an empty name and so becomes white, as does "Red", since the names are compared with their
  // case.
  FScheduleChartStats.clear();
  for (int32_t n = 1;; ++n) {
    const std::string stat = ini.ReadString("Schedule", "ChartStat" + std::to_string(n), "");
    if (stat.empty()) break;
    FScheduleChartStats.push_back(TScheduleChartStat{
        stat, ChartColour(ini.ReadString("Schedule", "ChartColour" + std::to_string(n), ""))});
  }
  FScheduleGridStats.Clear();
  for (int32_t n = 1;; ++n) {
    const std::string stat = ini.ReadString("Schedule", "GridStat" + std::to_string(n), "");
    if (stat.empty()) break;
    const int32_t useComma = ini.ReadInteger("Schedule", "GSUseComma" + std::to_string(n), 0);
    // The number travels with its list entry as an attached object, so name and comma setting stay
    // together. Each entry owns a separate integer, and code that reads it back must expect an
    // int32_t. Without a GSUseComma<n> the object is still there and holds 0.
    FScheduleGridStats.AddObject(stat, std::make_shared<int32_t>(useComma));
  }
  // The gradient colours are kept as text here and do not go through ChartColour, so its short
  // list of names does not limit them.
  ReadSettingKeys(*this, ini, "Schedule",
                  {
                      {"GradientStartColor", &G::FScheduleChartGradientStartColor, "white"},
                      {"GradientEndColor", &G::FScheduleChartGradientEndColor, "green"},
                      {"PieSeriesXRadius", &G::FScheduleChartPieSeriesXRadius, 70},
                      {"PieSeriesYRadius", &G::FScheduleChartPieSeriesYRadius, 30},
                      {"PieSeriesBordered", &G::FScheduleChartPieSeriesBordered, false},
                      {"ChartTitle", &G::FScheduleChartTitle, ""},
                      {"LegendStylePercent", &G::FLegendStylePercent, false},
                  });
}

}  // namespace kov::server
