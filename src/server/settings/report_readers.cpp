// The report catalogue and the file-based templates: report definitions of
// the report folders, spreadsheet report templates, planner view templates,
// the summary page files, the files served from memory, the Excel-import
// pool, the report links and the summary and pop-up field lists.

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/ini/ini_file_text.h"
#include "core/text/ascii_case.h"
#include "core/text/text_utils.h"
#include "core/time/date_time.h"
#include "core/time/time_series.h"
#include "platform/exception.h"
#include "platform/xml_document.h"
#include "server/settings/config_paths.h"
#include "server/settings/server_globals.h"
#include "server/settings/settings_file.h"
#include "server/settings/settings_readers.h"

namespace kov::server {

namespace fs = std::filesystem;

namespace {

// The most periods a report definition's default time series may have
// (over 270 years of days).
constexpr int32_t kMaxDefaultPeriods = 100000;

// The names of the folder's entries matching the extension (case as the
// file system lists them), sorted so that every run lists them alike.
std::vector<fs::path> FilesWithExtension(const std::string& folder, const std::string& extension) {
  // With an error code passed in, a folder that is missing or cannot be opened gives an empty list
  // instead of an exception.
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    // The extension includes its dot and is compared without regard to case, so "Sales.RVS"
    // matches ".rvs". Subfolders are skipped, even if their name ends that way.
    if (entry.is_regular_file(ec) && core::SameText(entry.path().extension().string(), extension))
      files.push_back(entry.path());
  }
  // Directory iteration has no defined order, so without the sort the report lists could differ
  // between machines.
  std::sort(files.begin(), files.end());
  return files;
}

// Today's date (local time), without a time of day.
core::TDateTime Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant form writes into the local buffer and not into storage shared between threads.
  localtime_r(&now, &local);
  // The C calendar counts years from 1900 and months from 0, so a tm_year of 124 and a tm_mon of 0
  // mean January 2024.
  return core::EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Removes a dot and a three-letter extension by length alone: "Sales.rvs" becomes "Sales". The
// size test keeps the unsigned subtraction from wrapping around for shorter names, which give an
// empty string.
std::string WithoutLastFour(const std::string& name) {
  return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

// Goes over the input once and writes to a separate string, so the ampersand of an inserted entity
// is not escaped again. For example, a<b becomes a&lt;b.
std::string EscapeXmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// An empty node and a missing attribute both give an empty string. Callers can therefore pass the
// result of FindChildElement straight in without testing it.
std::string Attribute(const platform::XmlNode& node, const char* name) {
  return node ? node.Attribute(name).value_or("") : std::string();
}

// Fills a planner view template from its parsed document.
void FillViewTemplate(TKovPlnViewTemplate& templ, const platform::XmlDocument& document) {
  // Declarations and comments may stand beside the root at document level, so only element nodes
  // are considered.
  platform::XmlNode root;
  for (platform::XmlNode child = document.Node().FirstChild(); child; child = child.NextSibling())
    if (child.Kind() == platform::XmlNodeKind::Element) root = child;
  // Without a root element the template keeps what the caller set, which is the name taken from
  // the file.
  if (!root) return;
  // The markup and the two flags are taken before the view is looked for, so a document without a
  // view element still delivers them.
  templ.Xml = root.Xml();
  // Only the exact text "true" switches a flag on; "True" and "1" leave it off.
  templ.IsDefault = Attribute(root, "default") == "true";
  templ.IsForecast = Attribute(root, "isforecast") == "true";
  const platform::XmlNode view = root.FindChildElement("view");
  if (!view) return;
  // Replaces the name that the caller derived from the file.
  templ.Name = Attribute(view, "name");
  templ.Code = Attribute(view, "code");
  templ.BaseTable = Attribute(view.FindChildElement("base_table"), "name");
  templ.DefaultSelectionCode = Attribute(view.FindChildElement("default_selection"), "code");
  const platform::XmlNode grouping = view.FindChildElement("grouping");
  // A default-constructed node tests false, so the loop does not run when there is no grouping
  // element. The levels are added in document order.
  for (platform::XmlNode level = grouping ? grouping.FirstChild() : platform::XmlNode(); level;
       level = level.NextSibling()) {
    if (level.Kind() != platform::XmlNodeKind::Element) continue;
    templ.AddGroupInfo(TKovPlnGroupInfo{Attribute(level, "table"), Attribute(level, "field"),
                                        Attribute(level, "isid") == "true"});
  }
  const platform::XmlNode names = view.FindChildElement("name_fields");
  for (platform::XmlNode field = names ? names.FirstChild() : platform::XmlNode(); field;
       field = field.NextSibling()) {
    if (field.Kind() == platform::XmlNodeKind::Element)
      templ.NameFields.push_back(Attribute(field, "name"));
  }
}

// A selection section of a report's INI file.
RRepDetail ReadSelection(TSettingsFile& ini, const std::string& section) {
  RRepDetail sel;
  sel.TableName = ini.ReadString(section, "SelTable", "");
  sel.FieldName = ini.ReadString(section, "SelField", "");
  sel.Section = ini.ReadString(section, "Section", "");
  sel.IsCalcField = ini.ReadBool(section, "IsCalcField", false);
  sel.ForceSelection = ini.ReadBool(section, "ForceSel", false);
  sel.OwnField = ini.ReadString(section, "OwnField", "");
  sel.LookupTable = ini.ReadString(section, "LookupTable", "");
  sel.LookupField = ini.ReadString(section, "LookupField", "");
  sel.SelOperator = ini.ReadInteger(section, "Operator", OPER_EQUALS_V);
  // The check relies on OPER_EQUALS_V being the lowest code and OPER_NOT_IN_V the highest. A code
  // of 12 falls back to 0, so a new operator with a higher code needs this upper bound moved.
  if (sel.SelOperator < OPER_EQUALS_V || sel.SelOperator > OPER_NOT_IN_V)
    sel.SelOperator = OPER_EQUALS_V;
  // Multiple values change the operator only when none is configured. The key is read again as
  // text because the integer read cannot tell a missing key from a 0. IsMultiVal without Operator
  // gives 8 (OPER_IN_V), while with Operator=0 it stays at equals.
  if (ini.ReadBool(section, "IsMultiVal", false) && ini.ReadString(section, "Operator", "").empty())
    sel.SelOperator = OPER_IN_V;
  sel.TableAlias = ini.ReadString(section, "TableAlias", "");
  sel.DefaultOp = ini.ReadString(section, "defoption", "");
  for (int32_t j = 1;; ++j) {
    // An option with an empty value still counts; "_blank_" (also the
    // default of a missing key) ends the list.
    const std::string option = ini.ReadString(section, "option_" + std::to_string(j), "_blank_");
    if (option == "_blank_") break;
    // The option text doubles as its SQL value when sql_<n> is missing: option_1=Open alone gives
    // "Open" for both.
    sel.Options.push_back(
        RRepOpSel{option, ini.ReadString(section, "sql_" + std::to_string(j), option)});
  }
  return sel;
}

// Group names match without regard to case and the first spelling is kept, so "Sales" followed by
// "SALES" gives one group "Sales" with two reports. Reports without a group share one whose name
// is empty.
void AddToGroup(std::vector<TReportGroup>& groups, const std::string& group,
                const std::string& report) {
  for (TReportGroup& entry : groups) {
    if (core::SameText(entry.Name, group)) {
      entry.Reports.push_back(report);
      return;
    }
  }
  groups.push_back(TReportGroup{group, {report}});
}

}  // namespace

// Loads a text file as a single line. The file is found regardless of the case of its name, and
// one that cannot be opened raises an exception.
void ReadFileToString(std::string& AStr, const std::string& AFile) {
  std::ifstream in(core::FindFileNoCase(core::NormaliseConfigPath(AFile)), std::ios::binary);
  if (!in) throw Exception("Cannot open file \"" + AFile + "\"");
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Drops a UTF-8 byte order mark, which would otherwise stand in front of the text handed to a
  // parser.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // The target is touched only after the file has been read, so a failed open leaves its old
  // content. Line breaks and tabs are dropped with nothing in their place: "a", a line break and
  // "b" become "ab".
  AStr.clear();
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\t') AStr += c;
}

void ReadReportRvsDetails(TReportDetail& AReportDetail, const std::string& APath,
                          TKovServerGlobals& globals) {
  // Works out the default start and end of a report. An error is logged with the path and goes no
  // further, so the report itself is still kept.
  try {
    TSettingsFile rvs(APath, nullptr);
    const std::string report = "Group0_Item0_Defn";
    // The definition may name the sections that hold its series settings; the fixed names apply
    // only when it does not.
    const std::string seriesSection =
        rvs.ReadString(report, "TimeSeries", "Group0_Item0_Defn_TimeSeries");
    const std::string defaultsSection =
        rvs.ReadString(report, "DefaultsToTimeSeries", "Group0_Item0_Defn_DefaultsToTimeSeries");
    const bool isTimeSeries = rvs.ReadBool(report, "isTimeSeries", false);
    const bool useDefaultStart = rvs.ReadBool(report, "UseDefaultStartDate", false);
    const int32_t startOffset = rvs.ReadInteger(report, "StartDefaultNoPeriodsOffset", 0);
    core::TDateTime start = rvs.Ini().ReadFloat(seriesSection, "StartDate", 0);
    core::TDateTime end;
    if (isTimeSeries) {
      core::TTimeSeries series;
      series.SetStartDate(start);
      if (useDefaultStart) {
        // The default start has a period type of its own, so a second series works it out: the
        // base date for today, moved by the configured number of periods. The result replaces the
        // StartDate read from the file.
        core::TTimeSeries defaults;
        defaults.SetTimeSeriesType(rvs.ReadString(defaultsSection, "TimeSeriesType", "Days"));
        defaults.SetTimeSeriesSingularType(
            rvs.ReadString(defaultsSection, "TimeSeriesSingularType", "Day"));
        start = defaults.GetDateAfterNoPeriods(defaults.GetBaseDate(Today()), startOffset);
        series.SetStartDate(start);
      }
      // Type and length are set before the count and before the end is requested, because the end
      // depends on all of them.
      series.SetTimeSeriesType(rvs.ReadString(seriesSection, "TimeSeriesType", "Days"));
      series.SetTimeSeriesSingularType(
          rvs.ReadString(seriesSection, "TimeSeriesSingularType", "Day"));
      series.SetPeriodLength(rvs.ReadInteger(seriesSection, "PeriodLength", 1));
      // The series lays out every period to find the last one's end, so a
      // count beyond any real report would exhaust memory.
      const int32_t periodCount = rvs.ReadInteger(seriesSection, "PeriodCount", 1);
      // The exception is caught at the end of this function, so a bad count costs the report its
      // default dates and nothing else.
      if (periodCount < 1 || periodCount > kMaxDefaultPeriods)
        throw Exception("PeriodCount " + std::to_string(periodCount) + " lies outside 1 to " +
                        std::to_string(kMaxDefaultPeriods));
      series.SetPeriodCount(periodCount);
      // Periods are numbered from 0, so with a PeriodCount of 3 the end is that of period 2.
      end = series.GetEndPeriod(periodCount - 1);
    } else {
      // Without a time series the end is a stored date, and UseDefaultStartDate has no effect.
      end = rvs.Ini().ReadFloat(report, "EndDate", 0);
    }
    // Both dates are assigned together after the steps that can throw, so a failure cannot leave a
    // new start beside an old end.
    AReportDetail.FDefaultStartDate = start;
    AReportDetail.FDefaultEndDate = end;
  } catch (const std::exception& e) {
    globals.LogError("Error finding default start and end for report: " + APath +
                     ". Message: " + e.what());
  }
}

// Reads the folders Reports1, Reports2 and so on until a number is missing. The report list and
// the group list each get one entry per folder, so the same index, the folder number less one,
// refers to the same folder in both.
void TKovServerGlobals::ReadReportDetails() {
  FReportList.clear();
  FReportGroupsList.clear();
  for (int32_t i = 1;; ++i) {
    const std::string folder = FRepTemplatePath + "/Reports" + std::to_string(i);
    if (!DirectoryExists(folder)) break;
    std::vector<TReportDetail> reports;
    std::vector<TReportGroup> groups;
    for (const fs::path& file : FilesWithExtension(folder, ".rvs")) {
      const std::string fileName = file.filename().string();
      if (fileName.find("rvsb") != std::string::npos) continue;
      TReportDetail report;
      // Set outside the try block so that a report whose settings fail still appears under its
      // name.
      report.FRepName = WithoutLastFour(fileName);
      try {
        TSettingsFile ini(folder + "/" + report.FRepName + ".ini", problems_);
        report.FEmailOnly = ini.ReadBool("Main", "EmailOnly", false);
        report.FIsTimeSeries = ini.ReadBool("Main", "IsTimeSeries", false);
        report.FDateRange = ini.ReadString("Main", "DateRange", "");
        // The program-wide defaults used here and for EmailReportDefault must be in place before
        // this method runs.
        report.FReportExe = ini.ReadString("Main", "ReportExe", FReportExeDefault);
        report.FGroup = ini.ReadString("Main", "Group", "");
        report.FEmailReportDefault = ini.ReadBool("Main", "EmailReportDefault", FEmailReportDefault);
        core::TStringList values;
        ini.ReadNumbered("Main", "OutFormat", values);
        report.FOutFormats = values.ToStringArray();
        // The list is reused, so it is emptied to keep the output formats out of the date ranges.
        values.Clear();
        ini.ReadNumbered("DateRanges", "Range", values);
        for (int32_t k = 0; k < values.Count(); ++k)
          report.FDateRanges.push_back(core::UpperAscii(values[k]));
        // The report joins its group before its selections are read. A failure in a selection
        // therefore leaves it grouped, while an earlier failure leaves it in the report list
        // without a group.
        AddToGroup(groups, report.FGroup, report.FRepName);
        for (int32_t k = 1;; ++k) {
          const std::string section = "Selection_" + std::to_string(k);
          // The first section without a SelTable ends the selections, so their numbering must have
          // no gaps.
          if (ini.ReadString(section, "SelTable", "").empty()) break;
          report.AddRepDetail(ReadSelection(ini, section));
        }
        ReadReportRvsDetails(report, file.string(), *this);
      } catch (...) {
        // A broken definition keeps what was read before the failure.
      }
      reports.push_back(std::move(report));
    }
    // Added even when the folder holds no reports, which keeps the positions in step with the
    // folder numbers.
    FReportList.push_back(std::move(reports));
    FReportGroupsList.push_back(std::move(groups));
  }
  FPeriods.Clear();
  FPeriodCodes.Clear();
  // Names and codes correspond by position: index 2 is "Half Month" in one list and "BiMonth" in
  // the other. An insertion or move has to be made in both.
  for (const char* name : {"Day", "Week", "Half Month", "Month", "Quarter", "Year", "Date Range"})
    FPeriods.Add(name);
  for (const char* code : {"Day", "Week", "BiMonth", "Month", "Quarter", "Year", "Range"})
    FPeriodCodes.Add(code);
  LogInfo("Read Report File Names");
  // The report date ranges and output extensions belong to the report
  // subsystem, which reads them when it starts.
}

void TKovServerGlobals::ReadReportTemplates() {
  FReportTemplates.clear();
  const std::string folder = GetGlobalPath() + XMLCONF_LOCATION + "/report_templates";
  if (DirectoryExists(folder)) {
    for (const fs::path& file : FilesWithExtension(folder, ".ini")) {
      try {
        TKovReportTemplate templ;
        templ.Name = WithoutLastFour(file.filename().string());
        templ.IniFileName = file.string();
        // The spreadsheet is expected beside the INI file under the same name: Staff.ini goes with
        // Staff.xls. Its existence is not tested here.
        templ.XlsFileName = core::ReplaceAllNoCase(templ.IniFileName, ".ini", ".xls");
        TSettingsFile ini(templ.IniFileName, problems_);
        // The fallback -1 stands for a missing key, so a column index of 0 still counts as
        // present.
        templ.HasGroups = ini.ReadInteger("General", "FirstGroupColumnIndex", -1) != -1;
        templ.HasTimeSeries = ini.ReadInteger("General", "FirstTimeseriesColIndex", -1) != -1;
        templ.HasNormalColumns = ini.ReadInteger("General", "FirstNormalColIndex", -1) != -1;
        FReportTemplates.push_back(std::move(templ));
      } catch (...) {
        // A template that fails is left out.
      }
    }
  }
  // Sorted again because the files were ordered by path with case taken into account, whereas this
  // order ignores case.
  std::sort(FReportTemplates.begin(), FReportTemplates.end(),
            [](const TKovReportTemplate& a, const TKovReportTemplate& b) {
              return core::UpperAscii(a.Name) < core::UpperAscii(b.Name);
            });
}

void TKovServerGlobals::ReadPlnViewTemplates() {
  FPlnViewTemplates.clear();
  // Set before the work starts, so a missing folder also counts as read and the getter does not
  // search for it on each call.
  plnViewTemplatesRead_ = true;
  const std::string folder = GetGlobalPath() + XMLCONF_LOCATION + "/pln_view_templates";
  if (DirectoryExists(folder)) {
    for (const fs::path& file : FilesWithExtension(folder, ".xml")) {
      try {
        TKovPlnViewTemplate templ;
        // A provisional name, which stays in place only if the document has no view element.
        templ.Name = WithoutLastFour(file.filename().string());
        std::string text;
        ReadFileToString(text, file.string());
        FillViewTemplate(templ, platform::XmlDocument::ParseText(text));
        FPlnViewTemplates.push_back(std::move(templ));
      } catch (...) {
        // A template that fails is left out.
      }
    }
  }
  // The order follows the code from inside the document and not the file name.
  std::sort(FPlnViewTemplates.begin(), FPlnViewTemplates.end(),
            [](const TKovPlnViewTemplate& a, const TKovPlnViewTemplate& b) {
              return core::UpperAscii(a.Code) < core::UpperAscii(b.Code);
            });
}

// Reads the templates on the first call and returns the stored list afterwards. The reference is
// to the member itself, so a later ReadPlnViewTemplates changes what the caller sees and
// invalidates references to its elements.
const std::vector<TKovPlnViewTemplate>& TKovServerGlobals::GetPlnViewTemplates() {
  if (!plnViewTemplatesRead_) ReadPlnViewTemplates();
  return FPlnViewTemplates;
}

void TKovServerGlobals::ReadSummaryXmlFromFile() {
  const std::string folder = GetGlobalPath() + XMLCONF_LOCATION + "/";
  // The summary page's layout comes with the page layers' configuration;
  // a configuration folder without it has no summary page, which is no
  // error. A layout that is there must read whole.
  if (!FileExists(folder + "summarypage.xml")) {
    LogInfo("No summary page is configured (" + folder + "summarypage.xml is not there)");
    // The summary texts keep whatever they held before.
    return;
  }
  // The steps build on each other, and the first failure is logged and ends the sequence. Texts
  // assigned before it remain, while later ones, such as the stylesheets, are not read.
  try {
    ReadFileToString(FSummaryXml, folder + "summarypage.xml");
    ReadFileToString(FMainActionsXml, folder + "actions.xml");
    // The printable page must be derived first, while the placeholder is still in the text. It
    // gets nothing in that place, whereas the normal page gets the main actions on the next line.
    FPrintableSummaryXml = core::ReplaceAllNoCase(FSummaryXml, "#actions#", "");
    FSummaryXml = core::ReplaceAllNoCase(FSummaryXml, "#actions#", FMainActionsXml);
    std::string viewActions;
    ReadFileToString(viewActions, folder + "summaryviewactions.xml");
    const platform::XmlDocument document = platform::XmlDocument::ParseText(viewActions);
    platform::XmlNode root;
    for (platform::XmlNode child = document.Node().FirstChild(); child;
         child = child.NextSibling())
      if (child.Kind() == platform::XmlNodeKind::Element) root = child;
    for (platform::XmlNode entry = root ? root.FirstChild() : platform::XmlNode(); entry;
         entry = entry.NextSibling()) {
      const platform::XmlNode name = entry.FindChildElement("name");
      const platform::XmlNode actions = entry.FindChildElement("actions");
      // Entries lacking either part are passed over, which also covers whitespace and comments
      // between the elements.
      if (!name || !actions) continue;
      const platform::XmlNode text = name.FirstChild();
      const std::string actionName = text ? text.Value().value_or("") : std::string();
      std::string actionsXml;
      // The markup is written out again by the parser, so line breaks and tabs are removed here
      // just as ReadFileToString does for whole files.
      for (char c : actions.Xml())
        if (c != '\r' && c != '\n' && c != '\t') actionsXml += c;
      // An entry named "team" fills the placeholder "#team#", matched without regard to case.
      const std::string tag = "#" + actionName + "#";
      // These actions go in as escaped text, so <a/> becomes &lt;a/&gt;. The main actions above
      // are inserted as real markup.
      const std::string escaped = EscapeXmlText(actionsXml);
      // All three texts need the replacement. The page already holds its own copy of the main
      // actions, so changing FMainActionsXml alone would not reach the placeholders inside it.
      FSummaryXml = core::ReplaceAllNoCase(FSummaryXml, tag, escaped);
      FPrintableSummaryXml = core::ReplaceAllNoCase(FPrintableSummaryXml, tag, escaped);
      FMainActionsXml = core::ReplaceAllNoCase(FMainActionsXml, tag, escaped);
    }
    ReadFileToString(FSummaryXslt, folder + "summarypagestyle.xsl");
    ReadFileToString(FExcelXslt, folder + "excelstyle.xsl");
  } catch (const std::exception& e) {
    LogError(e.what());
  }
}

void TKovServerGlobals::ReadImageFiles() {
  FImageFiles.clear();
  // No separator is added, so FAppPath has to end with one.
  const std::string folder = FAppPath + "Files";
  std::error_code ec;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    bool served = false;
    // Files whose name contains none of these are left out without a log entry.
    for (const char* kind : {".jpg", ".gif", ".bmp", ".js", ".css"})
      served = served || name.find(kind) != std::string::npos;
    if (!served) continue;
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened is logged and skipped, and the remaining ones are still loaded.
    if (!in) {
      LogError("Cannot open file \"" + file.string() + "\"");
      continue;
    }
    // The bytes are kept exactly as stored, line breaks included. The name carries no folder.
    FImageFiles.push_back(TImageFile{
        name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
  }
}

// The pool stays owned by this object and the caller only borrows the pointer. Another call
// replaces the pool, after which the earlier pointer must not be used.
TKovThreadPoolManager* TKovServerGlobals::ReadExcelImportSettings(TSettingsFile& AIniFile) {
  const int32_t imports = AIniFile.ReadInteger("ExcelImport", "MaxConcurrentImports", 20);
  // The pool gets at least one thread: a setting of 0 or -5 is raised to 1.
  FExcelImportThreadPoolManager =
      std::make_unique<TKovThreadPoolManager>(imports < 1 ? 1 : imports, false, &log_);
  return FExcelImportThreadPoolManager.get();
}

// Appends one link per number from keys such as Report1Name, Report1DisplayName and
// Report1EnableEmptyList. The first empty name ends the list, while an empty display name is
// passed on as it is.
void TKovServerGlobals::ReadTeamReportDefinitions(std::vector<RReportLink>& AStringsContainer,
                                                  const std::string& ASectionName,
                                                  TSettingsFile& AIniFile) {
  for (int32_t k = 1;; ++k) {
    const std::string name =
        AIniFile.ReadString(ASectionName, "Report" + std::to_string(k) + "Name", "");
    if (name.empty()) return;
    AStringsContainer.push_back(RReportLink{
        name, AIniFile.ReadString(ASectionName, "Report" + std::to_string(k) + "DisplayName", ""),
        AIniFile.ReadBool(ASectionName, "Report" + std::to_string(k) + "EnableEmptyList", false)});
  }
}

void TKovServerGlobals::ReadTeamRoleAdditionalFields(TSettingsFile& AIniFile) {
  for (int32_t k = 1;; ++k) {
    const std::string field = AIniFile.ReadString("SummaryFields", "Field" + std::to_string(k), "");
    const std::string table = AIniFile.ReadString("SummaryFields", "Table" + std::to_string(k), "");
    // Field and table are both needed, and the first number lacking either ends the list.
    if (field.empty() || table.empty()) return;
    // The table comes first in the stored entry: Field1=RES_NAME with Table1=RES gives
    // "RES=RES_NAME".
    FSummaryFields.Add(table + "=" + field);
  }
}

void TKovServerGlobals::ReadResPopupFields(TSettingsFile& AIniFile) {
  // The calculated fields below use the same key names, Field<n>, so only the section keeps the
  // two lists apart.
  AIniFile.ReadNumbered("ResPopupFields", "Field", FResPopupFields);
}

void TKovServerGlobals::ReadResPopupCalcs(TSettingsFile& AIniFile) {
  AIniFile.ReadNumbered("ResPopupCalcs", "Field", FResPopupCalcs);
}

}  // namespace kov::server
