/*
 * Checks the planner side of the settings: marking hours, numbered lists of fields and tables,
 * selections, field replacements, resume attributes and the mapping files that lie beside the
 * global file. Small texts go through RunSectionCases, while tests that need extra files or a
 * failing start use a PortalFolder and write the files before starting. Two rules recur: numbered
 * entries are read from 1 up to the first missing or incomplete one, and whether a look-up ignores
 * case, or what it returns on a miss, differs from one look-up to the next.
 */
#include <gtest/gtest.h>

#include "core/time/date_time.h"
#include "server/settings/settings_readers.h"
#include "settings/section_cases.h"

namespace kov::server {
namespace {

using test::PortalFolder;
using G = TKovServerGlobals;

TEST(PlannerSettings, EdgeCases) {
  test::RunSectionCases({
      {"no planner section", "",
       [](const G& g) {
         // With nothing configured the start and the end of the marking are the same time, 10:00.
         EXPECT_DOUBLE_EQ(g.FMarkNonWorkStart, core::EncodeTime(10, 0, 0, 0));
         EXPECT_DOUBLE_EQ(g.FMarkNonWorkEnd, core::EncodeTime(10, 0, 0, 0));
         EXPECT_EQ(g.FKovPlnStartH, -1);
         EXPECT_EQ(g.FKovPlnDayEndH, -1);
         EXPECT_TRUE(g.FPlnUseIsSelectableForProj);
         EXPECT_EQ(g.FProjectEntryLinkResource, 2);
         EXPECT_EQ(g.FProjectEntryLinkJob, 1);
         EXPECT_TRUE(g.FAllowAddRoleToTeam);
         EXPECT_EQ(g.FMaxRowsRoleTemplate, -1);
         EXPECT_EQ(g.FTeamRoleOptionsDataFields.Count(), 3);
       }},
      {"selectable for projects follows", "[PlannerComp]\nUseIsSelectable=0\n",
       [](const G& g) {
         // The project switch is not in the file and takes its value from UseIsSelectable, so one
         // 0 turns both off. With neither key given it is on, as the first row shows.
         EXPECT_FALSE(g.FPlnUseIsSelectable);
         EXPECT_FALSE(g.FPlnUseIsSelectableForProj);
       }},
      {"marking at 23:59", "[PlannerComp]\nMarkNonWorkStart=23\nMarkNonWorkStartM=59\n",
       [](const G& g) {
         // 23:59 is the latest time accepted; an hour of 24 or a minute of 60 fails the start, as
         // tested further down.
         EXPECT_DOUBLE_EQ(g.FMarkNonWorkStart, core::EncodeTime(23, 59, 0, 0));
       }},
      {"role drop-down ends at the first incomplete entry",
       "[RoleDropDownConfig]\nTbl1=JOB\nFieldDescr1=JOB_DESCR\nAlias1=Job\nTbl2=RES\n"
       "Tbl3=CLT\nFieldDescr3=CLT_DESCR\n",
       [](const G& g) {
         // Tbl2 has no FieldDescr2, so reading stops there and the third entry is never reached,
         // although it has both a table and a field.
         ASSERT_EQ(g.GetRoleDropDownFieldsList().size(), 1u);
         EXPECT_EQ(g.FRoleDropdownFieldsList[0].FieldName, "JOB_DESCR");
         EXPECT_EQ(g.FRoleDropdownFieldsList[0].TableName, "JOB");
         EXPECT_EQ(g.FRoleDropdownFieldsList[0].FieldAlias, "Job");
       }},
      {"available jobs", "[AvailJobs]\nField1=JOB_NAME\nTable1=JOB\nField2=Q3Calcfn_Grade\nSetOwn2=1\n",
       [](const G& g) {
         // The second entry names no table but is still kept, and it is the one marked as
         // calculated.
         ASSERT_EQ(g.FAvailJobsFields.size(), 2u);
         EXPECT_FALSE(g.FAvailJobsFields[0].FIsCalcField);
         EXPECT_TRUE(g.FAvailJobsFields[1].FIsCalcField);
         EXPECT_TRUE(g.FAvailJobsFields[1].FSetOwn);
       }},
      {"forecast timer in seconds", "[Forecast]\nSaveForecastTimerInterval=30\n",
       [](const G& g) { EXPECT_EQ(g.FSaveForecastTimerInterval, 30000); }},
      {"master tables up to the gap", "[PlannerComp]\nEditMasterTbl1=RES\nEditMasterTbl3=JOB\n",
       [](const G& g) {
         // EditMasterTbl2 is missing, so the list ends after RES and JOB is not read.
         EXPECT_EQ(g.FPlnEditMasterTbls.ToStringArray(), std::vector<std::string>{"RES"});
       }},
      {"forecast template in the xml folder", "",
       [](const G& g) {
         // FAppPath already ends in "/", so the rest of the path is joined on without one.
         EXPECT_EQ(g.FForecastXlsTemplateFileName,
                   g.FAppPath + "xml/xls_export_templates/forecast-template-basic.xls");
       }},
      {"job selections up to the gap",
       "[JobsSel_1]\nName=Mine\n[JobsSel_3]\nName=Late\n[PeopleSel_1]\nName=All\nCode=A\n"
       "ShowBkg=0\nShowGhost=1\n",
       [](const G& g) {
         // [JobsSel_2] is missing, so the section named Late is not read. The people selections
         // are numbered on their own.
         ASSERT_EQ(g.FJobsSelections.size(), 1u);
         // A selection without a Code key uses its Name as the code.
         EXPECT_EQ(g.FJobsSelections[0].Code, "Mine");
         // Bookings are shown and ghosts are not unless the section says otherwise. The people
         // section reverses both, which proves that the keys are read.
         EXPECT_TRUE(g.FJobsSelections[0].ShowBkg);
         EXPECT_FALSE(g.FJobsSelections[0].ShowGhost);
         ASSERT_EQ(g.FPeopleSelections.size(), 1u);
         EXPECT_EQ(g.FPeopleSelections[0].Code, "A");
         EXPECT_FALSE(g.FPeopleSelections[0].ShowBkg);
         EXPECT_TRUE(g.FPeopleSelections[0].ShowGhost);
       }},
      {"filter fields RES before JOB",
       "[PlnFilterFields_JOB]\nField1=JOB_CODE\n[PlnFilterFields_RES]\nField1=RES_GRADE\n",
       [](const G& g) {
         // The list follows a fixed order of tables and not the order of the file, where the JOB
         // section comes first.
         ASSERT_EQ(g.FPlnFilterFields.size(), 2u);
         EXPECT_EQ(g.FPlnFilterFields[0].TableName, "RES");
         EXPECT_EQ(g.FPlnFilterFields[1].FieldName, "JOB_CODE");
       }},
      {"drop-down replacements",
       "[DropDownFieldReplacements]\nField1=RES_GRADE\n[DetailsDialogFieldReplacements]\n"
       "Field1=RES_X\nReplacement1=RES_Y\n",
       [](const G& g) {
         // A field without a Replacement key is stored with an empty one, which the look-up below
         // keeps apart from a field that is not listed.
         EXPECT_EQ(g.FDropDownFieldReplacements.ToStringArray(),
                   std::vector<std::string>{"RES_GRADE="});
         // The field is listed with an empty replacement, so the answer is empty text. A field
         // that is not listed gets its own name back, so callers must not take empty for "no
         // replacement". Case is ignored.
         EXPECT_EQ(g.GetDropDownFieldReplacement("res_grade"), "");
         EXPECT_EQ(g.GetDropDownFieldReplacement("RES_NAME"), "RES_NAME");
         EXPECT_EQ(g.GetDetailsDialogFieldReplacement("RES_X"), "RES_Y");
       }},
      {"default planner filter field", "[DefaultPlnTableFilterFields]\nJOB=JOB_CODE\n",
       [](const G& g) {
         EXPECT_EQ(g.GetDefaultPlnFilterFieldForTable("JOB"), "JOB_CODE");
         // RES has no entry in the section but still gets a field to filter by.
         EXPECT_EQ(g.GetDefaultPlnFilterFieldForTable("RES"), "RES_DESCR");
       }},
      {"forecast hover tips",
       "[Forecast]\nHoverTipTable1=BKG\nHoverTipField1=BKG_NOTES\nHoverTipTable2=bkg\n"
       "HoverTipField2=BKG_HOURS\nHoverTipTable3=BKG\nHoverTipTable4=RES\nHoverTipField4=RES_X\n",
       [](const G& g) {
         // Entries 1 and 2 name the same table in different case and are merged into one. Entry 3
         // has no field and ends the list, so RES in entry 4 is never seen.
         ASSERT_EQ(g.FForecastSettings->TableNames().Count(), 1);
         EXPECT_EQ(g.FForecastSettings->GetHoverFields("Bkg")->ToStringArray(),
                   (std::vector<std::string>{"BKG_NOTES", "BKG_HOURS"}));
         // A table without hover fields gives a null pointer and not an empty list, so callers
         // have to test for it.
         EXPECT_EQ(g.FForecastSettings->GetHoverFields("RES"), nullptr);
       }},
      {"search field look-ups", "[Search]\nField1=RES_NAME\n[Team]\nEscField1=RES_NAME\n",
       [](const G& g) {
         RSearchField field;
         // This look-up ignores case and reports success through its result, with the record
         // filled in through the second argument.
         EXPECT_TRUE(g.GetAdvSearchFieldByName("res_name", field));
         EXPECT_EQ(field.FieldName, "RES_NAME");
         // Unlike the search look-up, this one is case-sensitive, and a miss is told by a record
         // whose FieldName is empty.
         EXPECT_EQ(g.GetEscFieldByName("res_name").FieldName, "");
         EXPECT_EQ(g.GetEscFieldByName("RES_NAME").FieldName, "RES_NAME");
       }},
  });
}

// An hour or minute outside its range stops the start instead of falling back to the default.
TEST(PlannerSettings, AMarkingHourOutOfRangeFailsTheStart) {
  for (const char* text : {"[PlannerComp]\nMarkNonWorkStart=24\n",
                           "[PlannerComp]\nMarkNonWorkEndM=60\n",
                           "[PlannerComp]\nMarkNonWorkStart=-1\n"}) {
    PortalFolder portal;
    portal.Global(text);
    // Start is used and not StartWith, because StartWith itself expects success and would fail the
    // test.
    auto globals = portal.Start();
    EXPECT_FALSE(globals->FSuccessFullStartup) << text;
  }
}

TEST(PlannerSettings, ResumeAttributesBesideTheGlobalFile) {
  PortalFolder portal;
  // FieldID2=0 ends the field list of the first attribute, so 5 is not taken. [ResumeAttr3] is
  // missing, so attribute 20 is not read and two attributes remain.
  portal.Write("ResumeAttributes.ini",
               "[ResumeAttr1]\nAttrID=12\nFieldID1=3\nFieldID2=0\nFieldID3=5\n"
               "[ResumeAttr2]\nAttrID=14\nFieldID1=4\n[ResumeAttr4]\nAttrID=20\nFieldID1=1\n");
  auto globals = portal.StartWith("");
  ASSERT_EQ(globals->FCVAttrCollection->CVAttrsCount(), 2);
  EXPECT_EQ(globals->FCVAttrCollection->CVAttrs()[0].FieldIDs, (TFieldArr{3}));
  EXPECT_TRUE(globals->FCVAttrCollection->IsAttrAndFieldIdAdded(14, 4));
}

// The three extra files are read during the start, so they have to exist before StartWith runs.
TEST(PlannerSettings, MappingFilesAndLookUps) {
  PortalFolder portal;
  portal.Write("KovaniStaticFileMappingGlobal.ini", "[extfiles]\na=a.js\n[cssfiles]\nb=b.css\n");
  portal.Write("KovaniHelpGlobal.ini", "[Help]\nSchedule=help/s.htm\n");
  portal.Write("KovaniCalcFieldsGlobal.ini", "[CalcFields]\nFREE=Q3Calcfn_FREE\nEMPTY=\n");
  auto globals = portal.StartWith(
      "[Search]\nCalcResFieldFlag=#\n[Skills]\nHideAttr1=Salary\n"
      "[EditDlgReadOnlyFields]\nBKG_START=1\n");
  EXPECT_EQ(globals->FJSFiles.ToStringArray(), std::vector<std::string>{"a=a.js"});
  EXPECT_EQ(globals->FCSSFiles.ToStringArray(), std::vector<std::string>{"b=b.css"});
  EXPECT_EQ(globals->FHelpFiles.ToStringArray(), std::vector<std::string>{"Schedule=help/s.htm"});
  // The name is matched without regard to case and its mapped text comes back.
  EXPECT_EQ(globals->GetCalcFieldName("free"), "Q3Calcfn_FREE");
  // An entry without text counts as no mapping, so the name itself is returned. The drop-down
  // replacements differ here: there an empty entry gives empty text.
  EXPECT_EQ(globals->GetCalcFieldName("EMPTY"), "EMPTY");
  EXPECT_EQ(globals->GetCalcFieldName("OTHER"), "OTHER");
  EXPECT_EQ(globals->GetCalcFieldFlag("RES"), "#");
  EXPECT_TRUE(globals->IsTableFieldReadOnlyInEditDlg("bkg_start"));
  EXPECT_FALSE(globals->IsTableFieldReadOnlyInEditDlg("BKG_END"));
  // The question is asked without passing the globals, so the answer comes from state outside that
  // object, which the start above filled from [Skills].
  EXPECT_TRUE(IsHiddenSklAttr("salary"));
  EXPECT_FALSE(IsHiddenSklAttr("Grade"));
}

}  // namespace
}  // namespace kov::server
