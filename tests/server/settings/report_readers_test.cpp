/*
 * Checks how the start turns the report definitions, templates, view files, summary pages and
 * static files under the program folder into the lists of TKovServerGlobals. Each test writes a
 * small tree of files and then reads the result, and where a start is involved the tree has to be
 * complete first, because the folders are scanned during it. Report folders and the selections of
 * a report are numbered and end at the first gap, and flawed input mostly leads to a fallback and
 * not to a failed start.
 */
#include <gtest/gtest.h>

#include "server/settings/settings_readers.h"
#include "settings/portal_folder.h"

namespace kov::server {
namespace {

using test::PortalFolder;

// Four reports share one folder: A has full settings, B and D name a group, and C has no ini at
// all. The checks follow what each of them falls back to.
TEST(ReportDefinitions, FoldersGroupsSelectionsAndDates) {
  PortalFolder portal;
  // The end date is taken from the definition's own section, the start date from its time-series
  // section.
  portal.Write("ReportDefs/Reports1/A.rvs",
               "[Group0_Item0_Defn]\nEndDate=45000.5\n"
               "[Group0_Item0_Defn_TimeSeries]\nStartDate=44927\n");
  portal.Write("ReportDefs/Reports1/A.rvsb", "");
  // The ini beside a report carries its options. Selection_5 is left out, so Selection_6 marks
  // where reading must have stopped.
  portal.Write("ReportDefs/Reports1/A.ini",
               "[Main]\nEmailOnly=1\nOutFormat1=xls\nOutFormat2=pdf\n"
               "[DateRanges]\nRange1=thismonth\n"
               "[Selection_1]\nSelTable=RES\nSelField=RES_GRADE\nOperator=12\n"
               "option_1=All\noption_2=Mine\nsql_2=RES_ID=1\noption_3=_blank_\noption_4=Late\n"
               "[Selection_2]\nSelTable=JOB\nOperator=8\n"
               "[Selection_3]\nSelTable=CLT\nIsMultiVal=1\n"
               "[Selection_4]\nSelTable=BKG\nIsMultiVal=1\nOperator=3\n"
               "[Selection_6]\nSelTable=LATE\n");
  portal.Write("ReportDefs/Reports1/B.rvs", "");
  portal.Write("ReportDefs/Reports1/B.ini", "[Main]\nGroup=Finance\n");
  portal.Write("ReportDefs/Reports1/C.rvs", "");
  portal.Write("ReportDefs/Reports1/D.rvs", "");
  portal.Write("ReportDefs/Reports1/D.ini", "[Main]\nGroup=HR\nReportExe=own.exe\n");
  portal.Write("ReportDefs/Reports3/Z.rvs", "");
  auto globals = portal.StartWith("[Reports]\nReportExeDefault=rep.exe\n");

  ASSERT_EQ(globals->FReportList.size(), 1u) << "the scan ends at the missing Reports2";
  const std::vector<TReportDetail>& reports = globals->FReportList[0];
  // One entry for each .rvs file; the .rvsb and .ini files beside them add none.
  ASSERT_EQ(reports.size(), 4u);
  const TReportDetail& a = reports[0];
  EXPECT_EQ(a.FRepName, "A");
  EXPECT_TRUE(a.FEmailOnly);
  // A names no ReportExe and gets the one from [Reports], while D below keeps its own.
  EXPECT_EQ(a.FReportExe, "rep.exe");
  EXPECT_EQ(a.FOutFormats, (std::vector<std::string>{"xls", "pdf"}));
  // Range names are turned to upper case on reading, so code that compares them has to use
  // capitals.
  EXPECT_EQ(a.FDateRanges, std::vector<std::string>{"THISMONTH"});
  EXPECT_DOUBLE_EQ(a.FDefaultStartDate, 44927);
  EXPECT_DOUBLE_EQ(a.FDefaultEndDate, 45000.5);
  ASSERT_EQ(a.FRepDetails.size(), 4u);
  const RRepDetail& first = a.FRepDetails[0];
  EXPECT_EQ(first.SelOperator, OPER_EQUALS_V) << "12 is no operator";
  // The option "_blank_" ends the list, so option_4 is not read even though its number follows on.
  ASSERT_EQ(first.Options.size(), 2u);
  // An option without an sql key uses its own text as the Sql.
  EXPECT_EQ(first.Options[0].Sql, "All");
  EXPECT_EQ(first.Options[1].Sql, "RES_ID=1");
  EXPECT_EQ(a.FRepDetails[1].SelOperator, OPER_IN_V);
  EXPECT_EQ(a.FRepDetails[2].SelOperator, OPER_IN_V) << "multi-valued without an operator";
  // An operator in the file wins over the one implied by IsMultiVal, which applies when no
  // operator is given.
  EXPECT_EQ(a.FRepDetails[3].SelOperator, OPER_MORETHAN_V);
  EXPECT_EQ(reports[3].FReportExe, "own.exe");

  // Groups are kept per report folder, under the same index as FReportList.
  const std::vector<TReportGroup>& groups = globals->FReportGroupsList[0];
  ASSERT_EQ(groups.size(), 3u);
  // Reports without a group, here A and C, are gathered under an empty name, which comes first.
  EXPECT_EQ(groups[0].Name, "");
  EXPECT_EQ(groups[0].Reports, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(groups[1].Name, "Finance");
  EXPECT_EQ(groups[2].Name, "HR");
  EXPECT_EQ(globals->FPeriodCodes.ToStringArray(),
            (std::vector<std::string>{"Day", "Week", "BiMonth", "Month", "Quarter", "Year",
                                      "Range"}));
  // The period names run parallel to the codes above: index 2 is BiMonth there and "Half Month"
  // here. Inserting into one list means inserting into the other.
  EXPECT_EQ(globals->FPeriods[2], "Half Month");
}

// The default end of a time-series report: its last period's end. A
// period count no real report has leaves the dates unset instead of laying
// out billions of periods.
TEST(ReportDefinitions, DefaultEndOfATimeSeriesWithinBoundedPeriods) {
  // The periods here are one day long, so the end is start plus count minus one: 45000 + 3 - 1 =
  // 45002. 100000 is the largest count accepted and gives 144999; one more gives 0, which stands
  // for an unset date.
  const struct {
    const char* count;
    double end;
  } cases[] = {{"3", 45002}, {"100000", 145000 - 1}, {"0", 0}, {"-2147483648", 0},
               {"100001", 0}, {"2147483647", 0}};
  for (const auto& c : cases) {
    PortalFolder portal;
    portal.Write("ReportDefs/Reports1/T.rvs",
                 std::string("[Group0_Item0_Defn]\nisTimeSeries=1\n"
                             "[Group0_Item0_Defn_TimeSeries]\nStartDate=45000\nPeriodCount=") +
                     c.count + "\n");
    // StartWith expects success, so an unusable count must not fail the start, and the report
    // stays in the list.
    auto globals = portal.StartWith("");
    ASSERT_EQ(globals->FReportList.size(), 1u);
    ASSERT_EQ(globals->FReportList[0].size(), 1u);
    EXPECT_DOUBLE_EQ(globals->FReportList[0][0].FDefaultEndDate, c.end) << c.count;
  }
}

TEST(ReportTemplates, TemplatesViewsAndSummaryFiles) {
  PortalFolder portal;
  // An index of -1 says the template has no such columns, and a key left out, as for the time
  // series, has the same effect.
  portal.Write("xml/report_templates/Monthly.INI",
               "[General]\nFirstGroupColumnIndex=2\nFirstNormalColIndex=-1\n");
  portal.Write("xml/report_templates/basic.ini", "");
  portal.Write("xml/pln_view_templates/jobs.xml",
               "<template default=\"TRUE\" isforecast=\"true\"><view name=\"Jobs view\" "
               "code=\"JV\"><base_table name=\"JOB\"/><default_selection code=\"ALL\"/>"
               "<grouping><g table=\"JOB\" field=\"JOB_ID\" isid=\"true\"/>"
               "<g table=\"RES\" field=\"RES_GRADE\"/></grouping>"
               "<name_fields><f name=\"JOB_DESCR\"/></name_fields></view></template>");
  portal.Write("xml/pln_view_templates/broken.xml", "<template><view");
  // The marker is written in two cases, and the line break and tab are there to be dropped.
  portal.Write("xml/summarypage.xml", "<page>\r\n\t#actions#<x/>#ACTIONS#</page>");
  portal.Write("xml/actions.xml", "<actions>#mine#</actions>");
  portal.Write("xml/summaryviewactions.xml",
               "<list><item><name>mine</name><actions><a href=\"x\"/></actions></item>"
               "<item><name>other</name></item></list>");
  portal.Write("xml/summarypagestyle.xsl", "<xsl/>");
  portal.Write("xml/excelstyle.xsl", "<excel/>");
  auto globals = portal.StartWith("");

  ASSERT_EQ(globals->FReportTemplates.size(), 2u);
  // Names are sorted without regard to case; a plain byte comparison would put "Monthly" first.
  EXPECT_EQ(globals->FReportTemplates[0].Name, "basic");
  const TKovReportTemplate* monthly = globals->GetReportTemplateByName("MONTHLY");
  ASSERT_NE(monthly, nullptr);
  EXPECT_TRUE(monthly->HasGroups);
  EXPECT_FALSE(monthly->HasTimeSeries);
  EXPECT_FALSE(monthly->HasNormalColumns);
  // The path is built from the name of the ini with its extension changed. No such workbook was
  // written, so its existence is not checked at the start.
  EXPECT_EQ(monthly->XlsFileName, portal.Path() + "xml/report_templates/Monthly.xls");

  // The file with unfinished XML still gets an entry, named after the file, so one bad view does
  // not stop the start.
  ASSERT_EQ(globals->FPlnViewTemplates.size(), 2u);
  EXPECT_EQ(globals->FPlnViewTemplates[0].Name, "broken") << "empty code sorts first";
  const TKovPlnViewTemplate* view = globals->GetViewTemplateByCode("jv");
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->IsDefault) << "only \"true\" counts";
  EXPECT_TRUE(view->IsForecast);
  EXPECT_EQ(view->Name, "Jobs view");
  EXPECT_EQ(view->BaseTable, "JOB");
  EXPECT_EQ(view->DefaultSelectionCode, "ALL");
  ASSERT_EQ(view->GroupInfos.size(), 2u);
  EXPECT_TRUE(view->GroupInfos[0].IsId);
  // A grouping without the isid attribute counts as not being an id.
  EXPECT_FALSE(view->GroupInfos[1].IsId);
  EXPECT_EQ(view->NameFields, std::vector<std::string>{"JOB_DESCR"});

  // The whole actions element of the item "mine" is inserted as escaped text, its own tags
  // included, and not as nested XML.
  const std::string escaped = "&lt;actions&gt;&lt;a href=&quot;x&quot;/&gt;&lt;/actions&gt;";
  EXPECT_EQ(globals->FMainActionsXml, "<actions>" + escaped + "</actions>");
  // Built in two steps: #mine# in actions.xml is replaced first, and the result then takes the
  // place of both spellings of #actions# in the page.
  EXPECT_EQ(globals->FSummaryXml, "<page><actions>" + escaped + "</actions><x/><actions>" +
                                      escaped + "</actions></page>");
  // The printable page has the markers removed instead of filled, so it carries no actions.
  EXPECT_EQ(globals->FPrintableSummaryXml, "<page><x/></page>");
  EXPECT_EQ(globals->FSummaryXslt, "<xsl/>");
  EXPECT_EQ(globals->FExcelXslt, "<excel/>");
}

TEST(ReportTemplates, ReadFileToStringDropsLineBreaksAndTabs) {
  PortalFolder portal;
  // The literal is split because a hex escape takes every hex digit that follows, and the "a"
  // would become part of the last byte. The three bytes are a UTF-8 byte order mark, which the
  // reader drops as well.
  portal.Write("t.txt", "\xEF\xBB\xBF" "a\r\n\tb\nc");
  std::string text;
  ReadFileToString(text, portal.Path() + "t.txt");
  EXPECT_EQ(text, "abc");
  // A missing file throws, so it cannot be mistaken for an empty one.
  EXPECT_THROW(ReadFileToString(text, portal.Path() + "none.txt"), Exception);
}

TEST(ReportTemplates, FilesServedFromMemory) {
  PortalFolder portal;
  portal.Write("Files/logo.gif", "GIF89a");
  portal.Write("Files/app.js", "x()");
  portal.Write("Files/readme.txt", "no");
  portal.Write("Files/sub/deep.css", "no");
  auto globals = portal.StartWith("");
  // Two of the four files are loaded: the text file is left out, and so is the one in the
  // subfolder.
  ASSERT_EQ(globals->FImageFiles.size(), 2u);
  EXPECT_EQ(globals->FImageFiles[0].Name, "app.js");
  // Index 1 is logo.gif, as app.js comes first. Its six bytes are the whole of "GIF89a", so the
  // content is held unchanged in length.
  EXPECT_EQ(globals->FImageFiles[1].Bytes.size(), 6u);
}

}  // namespace
}  // namespace kov::server
