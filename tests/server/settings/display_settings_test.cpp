/*
 * Checks how the search, booking and schedule sections of the settings end up in the fields of
 * TKovServerGlobals. Each case holds a name, the settings text and a check that runs on the
 * globals handed to it. Many cases turn on numbered keys and on what a missing number or partner
 * key does to the list, which differs from list to list. The others cover defaults and texts
 * derived from another setting.
 */
#include <gtest/gtest.h>

#include "settings/section_cases.h"

namespace kov::server {
namespace {

using G = TKovServerGlobals;

TEST(SearchListAndBookingDisplaySettings, EdgeCases) {
  test::RunSectionCases({
      {"operators numbered from 0", "[Operators]\n0=Equals\n1=Contains\n",
       [](const G& g) {
         // This list is numbered from 0, while the other numbered keys here start at 1. The next
         // case shows that without a 0 entry the list stays empty.
         EXPECT_EQ(g.FSearchOperators.ToStringArray(),
                   (std::vector<std::string>{"Equals", "Contains"}));
       }},
      {"operators without 0", "[Operators]\n1=Contains\n",
       [](const G& g) { EXPECT_EQ(g.FSearchOperators.Count(), 0); }},
      {"result field described by its name", "[Search]\nField1=RES_NAME\nFieldPercent1=1\n",
       [](const G& g) {
         ASSERT_EQ(g.FSearchResFields.size(), 1u);
         EXPECT_EQ(g.FSearchResFields[0].FieldDescr, "RES_NAME");
         EXPECT_TRUE(g.FSearchResFields[0].FieldPercent);
       }},
      {"quick fields", "[Search]\nQuickField1=RES_GRADE\nQuickDescr1=Grade\nQuickField2=RES_X\n",
       [](const G& g) {
         EXPECT_EQ(g.FQuickSearchResFields.ToStringArray(),
                   (std::vector<std::string>{"RES_GRADE=Grade", "RES_X=RES_X"}));
       }},
      {"field and table list with a hole",
       "[BkgBarResource]\nField1=A\nTable1=RES\nField2=B\nField3=C\nTable3=JOB\n",
       [](const G& g) {
         ASSERT_EQ(g.FBookingBarFields.size(), 3u);
         // Entry 2 has no Table2 but keeps its place as an empty record, so C with JOB stays at
         // index 2. When no complete entry follows, as in the next case, it is dropped.
         EXPECT_EQ(g.FBookingBarFields[1].FieldName, "");
         EXPECT_EQ(g.FBookingBarFields[2].TableName, "JOB");
       }},
      {"field and table list without a later entry",
       "[BkgBarResource]\nField1=A\nTable1=RES\nField2=B\n",
       [](const G& g) { EXPECT_EQ(g.FBookingBarFields.size(), 1u); }},
      {"booking edit rule",
       "[BkgEditRule]\nField=BKG_STATUS\nValue1=P\nHours1=24\nValue2=C\nValue3=T\nHours3=0\n",
       [](const G& g) {
         EXPECT_EQ(g.FBkgEditRule->FField, "BKG_STATUS");
         // Value2 has no Hours2 and is left out without a gap, so T moves up to index 1. Hours3=0
         // counts as given and keeps its entry.
         ASSERT_EQ(g.FBkgEditRule->FBkgEditVals.size(), 2u);
         EXPECT_EQ(g.FBkgEditRule->FBkgEditVals[0].Value, "P");
         EXPECT_EQ(g.FBkgEditRule->FBkgEditVals[0].Hours, 24);
         EXPECT_EQ(g.FBkgEditRule->FBkgEditVals[1].Value, "T");
         EXPECT_EQ(g.FBkgEditRule->FBkgEditVals[1].Hours, 0);
       }},
      {"chart colours compare exactly",
       "[Schedule]\nChartStat1=A\nChartColour1=Red\nChartStat2=B\nChartColour2=red\n"
       "ChartStat3=C\nChartColour3=blue\nChartStat4=D\n",
       [](const G& g) {
         ASSERT_EQ(g.FScheduleChartStats.size(), 4u);
         // "Red" matches no colour and gets white, the same as entry 4, which names none. Red sits
         // in the lowest byte: red is 0x0000FF and blue 0xFF0000.
         EXPECT_EQ(g.FScheduleChartStats[0].FFieldColour, 0xFFFFFF);
         EXPECT_EQ(g.FScheduleChartStats[1].FFieldColour, 0x0000FF);
         EXPECT_EQ(g.FScheduleChartStats[2].FFieldColour, 0xFF0000);
         EXPECT_EQ(g.FScheduleChartStats[3].FFieldColour, 0xFFFFFF);
       }},
      {"keep the blank", "[BkgHistory]\nSpaceSymbolInFieldAlias=-\nKeepSpaceSymbolInFieldAlias=1\n",
       [](const G& g) { EXPECT_EQ(g.FBookingHistSpaceSymbolInFieldAlias, " "); }},
      {"CV e-mail texts follow the CV link name", "[Details]\nCVLinkName=Resume\n",
       [](const G& g) {
         // The plural is the link name with an "s" added.
         EXPECT_EQ(g.FSearchEmailCVSubject, "Emailing Resumes");
         EXPECT_EQ(g.FSearchEmailCVBodyPrefix,
                   "Please find attached the Resumes for the following Resources: ");
       }},
      {"invalid file name characters", "",
       [](const G& g) {
         EXPECT_EQ(g.FSearchEmailCVFileNameInvalidChars.ToStringArray(),
                   (std::vector<std::string>{".", ">", "<", ":", "|", "*", "/", "\\"}));
         EXPECT_EQ(g.FSummaryBrqTbl, "BRQSelfList");
         EXPECT_EQ(g.FListRowsOnPage, 20);
         EXPECT_EQ(g.FBookingHistStartOffset, 365);
       }},
      {"grid statistics carry their comma switch",
       "[Schedule]\nGridStat1=Hours\nGSUseComma1=1\nGridStat2=Days\n",
       [](const G& g) {
         ASSERT_EQ(g.FScheduleGridStats.Count(), 2);
         EXPECT_EQ(*std::static_pointer_cast<int32_t>(g.FScheduleGridStats.GetObject(0)), 1);
         // Without GSUseComma2 the entry still carries an object, holding 0, which this line
         // dereferences. The cast is unchecked, so the stored type must stay int32_t.
         EXPECT_EQ(*std::static_pointer_cast<int32_t>(g.FScheduleGridStats.GetObject(1)), 0);
       }},
  });
}

}  // namespace
}  // namespace kov::server
