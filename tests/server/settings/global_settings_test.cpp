/*
 * Checks what TKovServerGlobals makes of the text in KovaniGlobal.ini when keys are present,
 * absent, empty, malformed or out of range. Most inputs are rows of a name, a settings text and a
 * check, handed to RunSectionCases; the other tests drive a PortalFolder themselves because they
 * need the list of problems or a start that fails. The settings are read while the globals object
 * is being constructed, so the file has to be written before Start is called. Three outcomes are
 * told apart: the value is taken, the default stands in for it, or the start fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/locale/number_format.h"
#include "server/settings/server_globals.h"
#include "server/settings/settings_problems.h"
#include "settings/section_cases.h"

namespace kov::server {
namespace {

using test::PortalFolder;

// The first row fixes the defaults for an empty file. Later rows that expect a fallback compare
// against those same numbers, so a changed default has to be changed in both places.
TEST(GlobalSettingsFile, EdgeCases) {
  test::RunSectionCases({
      {"empty file", "",
       [](const TKovServerGlobals& g) {
         EXPECT_EQ(g.FSessionTimeOut, 30);
         // A missing AuthMethod gives amDialog, but a text that is not recognised, such as
         // "Siteminder" with a capital S, gives amQueryString. Absent and unknown are separate
         // cases.
         EXPECT_EQ(g.FAuthMethod, amDialog);
         EXPECT_EQ(g.FXMLEncoding, "ISO-8859-1");
         EXPECT_EQ(g.FMaxBkgRows, 2000);
         // The field holds the key's number minus one: 2 in the file is stored as 1. The default
         // is the stored form, so 1023 is not reduced again.
         EXPECT_EQ(g.FMaximumHeaderLineCount, 1023);
         EXPECT_EQ(g.FReadTimeout, -1);
         EXPECT_EQ(g.FDefaultAdmin, "Administrator");
         // Colours keep red in the lowest byte, as the clRed row shows, so this one is red FF,
         // green F8 and blue C6.
         EXPECT_EQ(g.FPlanColour, 0xC6F8FF);
         EXPECT_EQ(g.FPlanBorderFF, 0x000066);
         EXPECT_TRUE(g.FSendKeepAlive);
         EXPECT_FALSE(g.FUseDOJO);
         // The order is derived from DateFormat, so without that key there is nothing to derive
         // and it stays empty.
         EXPECT_EQ(g.FDefaultDateFormatOrder, "");
         EXPECT_EQ(g.FHelpList.Count(), 0);
       }},
      {"AuthMethod is case-sensitive", "[Global]\nAuthMethod=Siteminder\n",
       [](const TKovServerGlobals& g) { EXPECT_EQ(g.FAuthMethod, amQueryString); }},
      {"AuthMethod siteminder", "[Global]\nAuthMethod=siteminder\n",
       [](const TKovServerGlobals& g) { EXPECT_EQ(g.FAuthMethod, amSiteminder); }},
      {"hex with 0x", "[Global]\nSessionTimeout=0x1E\n",
       [](const TKovServerGlobals& g) { EXPECT_EQ(g.FSessionTimeOut, 30); }},
      {"hex with $", "[Global]\nSessionTimeout=$1E\n",
       [](const TKovServerGlobals& g) { EXPECT_EQ(g.FSessionTimeOut, 30); }},
      {"not a number keeps the default", "[Global]\nSessionTimeout=45 min\n",
       [](const TKovServerGlobals& g) { EXPECT_EQ(g.FSessionTimeOut, 30); }},
      {"boolean true text", "[Global]\nSendKeepAlive=true\nShowWeekNumbers=yes\n",
       [](const TKovServerGlobals& g) {
         // Switches are read as numbers: 0 is off and a non-zero number such as 2 is on. The word
         // "true" is no number, so this passes because the default is already on.
         EXPECT_TRUE(g.FSendKeepAlive);
         // This is the telling half of the pair: were words understood, "yes" would have turned
         // the switch on.
         EXPECT_FALSE(g.FShowWeekNumbers);
       }},
      {"boolean 0", "[Global]\nSendKeepAlive=0\n",
       [](const TKovServerGlobals& g) { EXPECT_FALSE(g.FSendKeepAlive); }},
      {"boolean 2", "[Global]\nSendKeepAlive=2\n",
       [](const TKovServerGlobals& g) { EXPECT_TRUE(g.FSendKeepAlive); }},
      {"date order with separator", "[Global]\nDateFormat=yyyy.mm.dd\nDateSeparator=.\n",
       [](const TKovServerGlobals& g) { EXPECT_EQ(g.FDefaultDateFormatOrder, "YMD"); }},
      {"date order with blanks", "[Global]\nDateFormat=dd mm yyyy\nDateSeparator=-\n",
       [](const TKovServerGlobals& g) { EXPECT_EQ(g.FDefaultDateFormatOrder, "DMY"); }},
      {"date order slashes", "[Global]\nDateFormat=DD/MM/YYYY\nDateSeparator=/\n",
       [](const TKovServerGlobals& g) { EXPECT_EQ(g.FDefaultDateFormatOrder, "DMY"); }},
      {"help links", "[HelpLinks]\nManual=help/manual.htm\nSite=\n",
       [](const TKovServerGlobals& g) {
         // The list holds the key names first and then the pairs that have a value. "Site=" has no
         // text, so it appears as a name but adds no pair.
         EXPECT_EQ(g.FHelpList.ToStringArray(),
                   (std::vector<std::string>{"Manual", "Site", "Manual=help/manual.htm"}));
       }},
      {"colour name", "[Global]\nPlannerCol=clRed\nPlannerColTo=255\n",
       [](const TKovServerGlobals& g) {
         // clRed is 0x0000FF and not 0xFF0000, because red sits in the lowest byte. The decimal
         // 255 on the next key is the same colour, so names and numbers are interchangeable here.
         EXPECT_EQ(g.FPlanColour, 0x0000FF);
         EXPECT_EQ(g.FPlanColourTo, 255);
       }},
      {"header lines minus one", "[Global]\nMaximumHeaderLineCount=2\n",
       [](const TKovServerGlobals& g) { EXPECT_EQ(g.FMaximumHeaderLineCount, 1); }},
      // One line would leave none for the Host header: no request passes.
      {"one header line takes the default", "[Global]\nMaximumHeaderLineCount=1\n",
       [](const TKovServerGlobals& g) { EXPECT_EQ(g.FMaximumHeaderLineCount, 1023); }},
      {"no header lines takes the default", "[Global]\nMaximumHeaderLineCount=0\n",
       [](const TKovServerGlobals& g) { EXPECT_EQ(g.FMaximumHeaderLineCount, 1023); }},
      {"the lowest integer has no predecessor",
       "[Global]\nMaximumHeaderLineCount=-2147483648\n",
       [](const TKovServerGlobals& g) { EXPECT_EQ(g.FMaximumHeaderLineCount, 1023); }},
      {"tab names", "[TabNames]\nSUMMARY_LINK=Home\nJOBS_LINK=Projects\n",
       [](const TKovServerGlobals& g) {
         EXPECT_EQ(g.FSUMMARY_LINK, "Home");
         // RES_LINK is not in the section, so it keeps its built-in caption. It is also missing
         // from the two lists below, which hold just what the file gave.
         EXPECT_EQ(g.FRES_LINK, "People");
         // The names and the name=value pairs are kept in two separate lists, both in the order of
         // the file.
         EXPECT_EQ(g.FTabNamesList.ToStringArray(),
                   (std::vector<std::string>{"SUMMARY_LINK", "JOBS_LINK"}));
         EXPECT_EQ(g.FTabNames.ToStringArray(),
                   (std::vector<std::string>{"SUMMARY_LINK=Home", "JOBS_LINK=Projects"}));
       }},
      {"number formatters",
       "[Global]\nFloatDecimalDigits=3\nFloatDecimalSymbol=,\nFloatThousandSeparator=.\n"
       "IntegerThousandSeparator=\n",
       [](const TKovServerGlobals& g) {
         // Both formatters are set up from the same [Global] section, and each takes its own
         // thousands separator.
         const core::TNumberFormat* f = g.DefaultFloatFormatter();
         EXPECT_EQ(f->GetCategoryName(), "KVPDefaultFloat");
         EXPECT_EQ(f->GetDecimalPlaces(), 3);
         EXPECT_EQ(f->GetDecimalSymbol(), u',');
         EXPECT_EQ(f->GetThousandsSeparator(), u'.');
         const core::TNumberFormat* i = g.DefaultIntegerFormatter();
         EXPECT_EQ(i->GetDecimalPlaces(), 0);
         // The integer formatter shows no decimals, yet it still carries the symbol set through
         // FloatDecimalSymbol.
         EXPECT_EQ(i->GetDecimalSymbol(), u',');
         // A separator key given without text means no separator, which is held as the NUL
         // character.
         EXPECT_EQ(i->GetThousandsSeparator(), u'\0');
       }},
      // A refusal is never a blank message: a key without text keeps the
      // default; a text of its own is taken as it is.
      {"zero-time texts given without text", "[Global]\nZeroTimeMessage=\nZeroLoadingMessage=\n",
       [](const TKovServerGlobals& g) {
         EXPECT_EQ(g.FZeroTimeMessage, "You are not allowed to create a booking with zero time");
         EXPECT_EQ(g.FZeroLoadingMessage,
                   "You are not allowed to create a booking with zero time");
       }},
      {"zero-time texts of their own",
       "[Global]\nZeroTimeMessage=No time to book\nZeroLoadingMessage=No loading to book\n",
       [](const TKovServerGlobals& g) {
         EXPECT_EQ(g.FZeroTimeMessage, "No time to book");
         EXPECT_EQ(g.FZeroLoadingMessage, "No loading to book");
       }},
      {"demo and the second compression read", "[Demo]\nDemo=1\n[Global]\nCompression=1\n",
       [](const TKovServerGlobals& g) {
         EXPECT_TRUE(g.FDemoMode);
         EXPECT_TRUE(g.FCompressionEnabled);
       }},
  });
}

// A colour that is neither a known name nor a number ends the start, unlike a bad integer, which
// falls back to its default. Start still returns an object, so callers have to look at
// FSuccessFullStartup before they use it.
TEST(GlobalSettingsFile, ABadColourFailsTheStart) {
  PortalFolder portal;
  portal.Global("[Global]\nSessionTimeout=9\nPlannerCol=reddish\nEditionCaption=Late\n");
  TSettingsProblems problems;
  auto globals = portal.Start(&problems);
  EXPECT_FALSE(globals->FSuccessFullStartup);
  // These two checks rest on the order in which the reader asks for its keys. If EditionCaption
  // were read ahead of the planner colour, the second would no longer hold.
  EXPECT_EQ(globals->FSessionTimeOut, 9) << "read before the failure";
  EXPECT_EQ(globals->FEditionCaption, "") << "not read after it";
  // The assertion stops the test here, so the indexing below never touches an empty list.
  ASSERT_EQ(problems.Items().size(), 1u);
  EXPECT_EQ(problems.Items()[0].key, "PlannerCol");
  EXPECT_EQ(problems.Items()[0].value, "reddish");
}

TEST(GlobalSettingsFile, UnreadableNumbersAreReportedWithTheirPlace) {
  PortalFolder portal;
  // Three kinds of unusable number: digits followed by a unit, a word, and no text at all. The
  // empty one counts as not given and is not reported.
  portal.Global("[Global]\nSessionTimeout=30 min\nSendKeepAlive=true\nMaxBkgRows=\n");
  TSettingsProblems problems;
  auto globals = portal.Start(&problems);
  // Unreadable integers are reported but do not stop the start.
  ASSERT_TRUE(globals->FSuccessFullStartup);
  std::vector<TSettingsProblem> inGlobal;
  // Filtering by file keeps the count independent of problems that the start reports for other
  // files.
  for (const TSettingsProblem& problem : problems.Items())
    if (problem.file == portal.Path() + "KovaniGlobal.ini") inGlobal.push_back(problem);
  ASSERT_EQ(inGlobal.size(), 2u);
  // The full line is compared because it has to lead a reader to the spot: file, section, key with
  // the text as written, the reason, and the value used instead.
  EXPECT_EQ(TSettingsProblems::Describe(inGlobal[0]),
            "error: " + portal.Path() +
                "KovaniGlobal.ini [Global] SessionTimeout=30 min: not an integer; the default 30 "
                "is used");
  // Problems are listed in the order they were met, so the switch comes after the timeout.
  EXPECT_EQ(inGlobal[1].key, "SendKeepAlive");
}

// The structured SQL engine's bounds: their defaults, values read, and a
// value out of range (a bound of 0 would refuse every query, not lift the
// bound; a row bound at the largest integer leaves no room for the row read
// past it) reported with the default kept.
TEST(GlobalSettingsFile, StructuredQueryBoundsAreReadAndABadOneIsReported) {
  PortalFolder portal;
  // 250 and 8 are within bounds. 2001 is one above the upper bound for MaxFields, while 0 and -4
  // fall below the lower bound of 1.
  portal.Global(
      "[StructuredQuery]\nMaxRows=250\nMaxJoins=8\nMaxFields=2001\nMaxMacros=0\n"
      "MaxChangeRows=-4\n");
  TSettingsProblems problems;
  auto globals = portal.Start(&problems);
  ASSERT_TRUE(globals->FSuccessFullStartup);
  EXPECT_EQ(globals->FSqlMaxRows, 250);
  EXPECT_EQ(globals->FSqlMaxJoins, 8);
  EXPECT_EQ(globals->FSqlMaxFields, 1000);
  EXPECT_EQ(globals->FSqlMaxMacros, 16);
  EXPECT_EQ(globals->FSqlMaxChangeRows, 10000);
  // From here on the keys are absent from the file, so these are plain defaults and add nothing to
  // the report.
  EXPECT_EQ(globals->FSqlMaxNestingDepth, 32);
  EXPECT_EQ(globals->FSqlMaxFilterTerms, 1000);
  EXPECT_EQ(globals->FSqlMaxTimeSeriesUnits, 1000);
  EXPECT_EQ(globals->FSqlMaxSortEntries, 64);
  EXPECT_EQ(globals->FSqlMaxInValues, 10000);
  std::vector<std::string> reported;
  for (const TSettingsProblem& problem : problems.Items())
    if (problem.section == "StructuredQuery") reported.push_back(TSettingsProblems::Describe(problem));
  // Comparing the whole list also proves that the two good values and the absent keys were not
  // reported. The upper bound differs by key: 2000 for MaxFields, the largest 32-bit integer for
  // MaxMacros and MaxChangeRows.
  EXPECT_EQ(reported,
            (std::vector<std::string>{
                "error: " + portal.Path() +
                    "KovaniGlobal.ini [StructuredQuery] MaxFields=2001: not between 1 and 2000: the "
                    "default 1000 is used",
                "error: " + portal.Path() +
                    "KovaniGlobal.ini [StructuredQuery] MaxMacros=0: not between 1 and 2147483647: "
                    "the default 16 is used",
                "error: " + portal.Path() +
                    "KovaniGlobal.ini [StructuredQuery] MaxChangeRows=-4: not between 1 and "
                    "2147483647: the default 10000 is used"}));
  // The default of MaxRows shows only here, since the first folder set it to 250. StartWith also
  // expects success, so the refused bound does not fail the start.
  PortalFolder largest;
  EXPECT_EQ(largest.StartWith("[StructuredQuery]\nMaxRows=2147483647\n")->FSqlMaxRows, 100000);
}

}  // namespace
}  // namespace kov::server
