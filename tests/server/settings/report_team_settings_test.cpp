/*
 * Checks how sections of the global settings file become fields of TKovServerGlobals: units,
 * upper-casing, defaults and where numbered lists stop. Each row pairs a settings text with a
 * check, and RunSectionCases starts a new portal folder with that text and passes the resulting
 * globals to the check. No row therefore sees another row's keys, and a field whose key the row
 * leaves out shows its default.
 */
#include <gtest/gtest.h>

#include "settings/section_cases.h"

namespace kov::server {
namespace {

using G = TKovServerGlobals;

TEST(ReportTeamSkillAndLanguageSettings, EdgeCases) {
  // Yes, true, 01 and a missing section all leave translation off, while the first row below shows
  // that 1 turns it on. Reading this key with a more lenient boolean parser would break that.
  for (const char* text : {"[Internationalization]\nEnabled=yes\n",
                           "[Internationalization]\nEnabled=true\n",
                           "[Internationalization]\nEnabled=01\n", ""}) {
    test::PortalFolder portal;
    EXPECT_FALSE(portal.StartWith(text)->FI18nEnabled) << text;
  }
  test::RunSectionCases({
      {"translation on", "[Internationalization]\nEnabled=1\nLanguage=english\n",
       [](const G& g) {
         EXPECT_TRUE(g.FI18nEnabled);
         EXPECT_EQ(g.FI8nLanguage, "ENGLISH");
       }},
      {"upload size in kilobytes", "[Skills]\nMaxUploadSize=10\n",
       [](const G& g) { EXPECT_EQ(g.FMaxDownloadSize, 10 * 1024); }},
      {"time-outs in seconds", "[Team]\nAutoUpdateTimeout=0\nLazyLoadingTimeout=2\n",
       [](const G& g) {
         // Seconds are stored as milliseconds: 2 becomes 2000, and 0 stays 0 instead of falling
         // back to a default. The chat time-out has no key in this text, so 5000 is its default.
         EXPECT_EQ(g.FTeamListAutoUpdateTimeout, 0);
         EXPECT_EQ(g.FTeamListLazyLoadingTimeout, 2000);
         EXPECT_EQ(g.FChatUpdateTimeout, 5000);
       }},
      {"skill columns up to -1", "[Skills]\nColID1=3\nColID2=-1\nColID3=7\n",
       [](const G& g) {
         // The -1 at ColID2 ends the list, so the 7 at ColID3 is not taken. Keys count from 1 but
         // GetSklColId counts from 0.
         EXPECT_EQ(g.FSklColIds, std::vector<int32_t>{3});
         EXPECT_EQ(g.GetSklColCount(), 1);
         EXPECT_EQ(g.GetSklColId(0), 3);
       }},
      {"role option fields without the defaults", "[TeamRoleOptionsDataFields]\nStart=roleStart\n",
       [](const G& g) {
         EXPECT_EQ(g.FTeamRoleOptionsDataFields.ToStringArray(),
                   std::vector<std::string>{"Start=roleStart"});
       }},
      {"escalation field defaults", "[Team]\nEscField1=GRADE\n",
       [](const G& g) {
         // The assertion has to come before the element access, because indexing an empty vector
         // is undefined.
         ASSERT_EQ(g.FTeamEscFields.size(), 1u);
         const REscField& f = g.FTeamEscFields[0];
         EXPECT_EQ(f.FLookupName, "GRADE");
         EXPECT_TRUE(f.AllowEdit);
         EXPECT_TRUE(f.AllowBlank);
         EXPECT_FALSE(f.IsSkl || f.SetOwnVal || f.IsMultiVal || f.UseAndOperator);
       }},
      {"marketplace section in any case", "[marketplace]\nMPLSortField1=NAME\nMPLSortDesc1=1\n",
       [](const G& g) {
         ASSERT_EQ(g.FMPLDefaultSortOrder.size(), 1u);
         EXPECT_EQ(g.FMPLDefaultSortOrder[0].Field, "NAME");
         EXPECT_EQ(g.FMPLDefaultSortOrder[0].SortOrder, core::q3oDesc);
       }},
      {"template path with a folder part", "[Reports]\nTemplatePath=Reports\\Defs\n",
       [](const G& g) { EXPECT_EQ(g.FRepTemplatePath, g.FAppPath + "Reports/Defs"); }},
      {"template path default", "",
       [](const G& g) {
         EXPECT_EQ(g.FRepTemplatePath, g.FAppPath + "ReportDefs");
         EXPECT_EQ(g.FMaxDownloadSize, 5000 * 1024);
         EXPECT_EQ(g.FReportsThreadPoolManager->MaxThreadsCount(), 5);
         EXPECT_TRUE(g.FReportsThreadPoolManager->ReUseThreads());
         EXPECT_EQ(g.FExcelImportThreadPoolManager->MaxThreadsCount(), 20);
         EXPECT_FALSE(g.FExcelImportThreadPoolManager->ReUseThreads());
       }},
      {"job filters end at the first incomplete pair",
       "[Team]\nJobFilter1=Open\nJobField1=JOB_OPEN\nJobFilter2=Closed\nJobFilter3=X\nJobField3=Y\n",
       [](const G& g) {
         // Pair 2 has a filter but no JobField2, so reading stops there, and pair 3 is left out
         // although it is complete.
         EXPECT_EQ(g.FTeamJobFilter.ToStringArray(), std::vector<std::string>{"Open=JOB_OPEN"});
       }},
      {"report links and field lists",
       "[RequestsListReports]\nReport1Name=R1\nReport1DisplayName=First\nReport1EnableEmptyList=1\n"
       "Report3Name=R3\n[SummaryFields]\nField1=RES_NAME\nTable1=RES\nField2=X\n"
       "[ResPopupFields]\nField1=A\n[ResPopupCalcs]\nField1=B\n[SessionPaths]\nPath1=/app\n",
       [](const G& g) {
         // There is no Report2Name, so the gap ends the list before Report3Name.
         ASSERT_EQ(g.FRequestsListReports.size(), 1u);
         EXPECT_EQ(g.FRequestsListReports[0].DisplayName, "First");
         EXPECT_TRUE(g.FRequestsListReports[0].EnableEmptyList);
         // The table goes before the equals sign and the field after it. Field2 has no Table2 and
         // is dropped.
         EXPECT_EQ(g.FSummaryFields.ToStringArray(), std::vector<std::string>{"RES=RES_NAME"});
         EXPECT_EQ(g.FResPopupFields.ToStringArray(), std::vector<std::string>{"A"});
         EXPECT_EQ(g.FResPopupCalcs.ToStringArray(), std::vector<std::string>{"B"});
         EXPECT_EQ(g.FSessionPaths.ToStringArray(), std::vector<std::string>{"/app"});
       }},
      {"excel imports below one", "[ExcelImport]\nMaxConcurrentImports=0\n",
       [](const G& g) { EXPECT_EQ(g.FExcelImportThreadPoolManager->MaxThreadsCount(), 1); }},
  });
}

}  // namespace
}  // namespace kov::server
