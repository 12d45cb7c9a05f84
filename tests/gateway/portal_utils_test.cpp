// The portal's small conversions: flags, dates with explicit separators,
// day/month/year texts, variants with defaults and the text builder.

#include <gtest/gtest.h>

#include <string>

#include "core/time/date_time.h"
#include "core/xml/xml_dates.h"
#include "gateway/kov_data_utils.h"
#include "gateway/kvp_common.h"
#include "gateway/str_concat.h"
#include "gateway/variant_defaults.h"
#include "platform/convert_error.h"
#include "server/settings/server_globals.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::gateway {
namespace portal_utils_test {

// The flag test looks for an ending in capitals: "_BIT" inside a name or in small letters doesn't
// count.
TEST(PortalUtilsTest, FlagsAndEscapes) {
  EXPECT_TRUE(TKvpCommon::FieldIsBoolean("RES_ACTIVE_BIT"));
  for (const char* name : {"RES_BIT_COUNT", "ABC", "", "res_active_bit"})
    EXPECT_FALSE(TKvpCommon::FieldIsBoolean(name)) << name;
  EXPECT_EQ(TKvpCommon::BoolToIntAsStr(true), "1");
  EXPECT_EQ(TKvpCommon::BoolToIntAsStr(false), "0");
  EXPECT_EQ(TKvpCommon::GetEscapeCharStr("a\\b"), "a\\\\b");
  EXPECT_EQ(TKvpCommon::FloatToStr(2.5, ','), "2,5");
  EXPECT_EQ(TKvpCommon::StrToFloat("2,5", ','), 2.5);
  // With a comma as the separator "2.5" is no number, so the default comes back, while StrToFloat
  // throws on bad text.
  EXPECT_EQ(TKvpCommon::StrToFloatDef("2.5", -1, ','), -1);
  EXPECT_THROW(TKvpCommon::StrToFloat("x", '.'), EConvertError);
  TStrConcat text;
  text.Add("<a>");
  text.Add("</a>");
  EXPECT_EQ(text.GetStr(), "<a></a>");
}

// The search operators are settings written into every page's settings
// script: a quote, a backslash, a script end tag or a line separator in one
// must reach the page as the same text, which Node reads back.
TEST(PortalUtilsTest, SearchOperatorsReachTheScriptAsTheSameTexts) {
  test_support::TempFolder program("operators");
  // Written before the globals are made, since they read their settings from this folder. The
  // three bytes before the "!" are U+2028 in UTF-8.
  test_support::TempFolder::Write((program.path() / "KovaniGlobal.ini").string(),
                                  "[Operators]\n0=Equals\n1=say \"hi\" \\\n"
                                  "2=</script><b>x</b> it's\xe2\x80\xa8!\n");
  server::TKovServerGlobals globals(program.str(), nullptr, false);
  // Stops here if the settings were not read as three operators, since the script would then prove
  // nothing.
  ASSERT_EQ(globals.FSearchOperators.Count(), 3);
  const std::string code = TKvpCommon::GetSelectionOptionsArrayJavascriptCode();
  // A browser ends an inline script at this text even inside a quoted string, so it may not appear
  // in the generated code in any place.
  EXPECT_EQ(code.find("</script"), std::string::npos) << code;
  const std::string script = (program.path() / "operators.js").string();
  // The array is declared ahead of the generated code, which fills it by that name.
  test_support::TempFolder::Write(
      script, "var KovSelectionOperatorsArr = [];\n" + code +
                  "console.log(JSON.stringify(KovSelectionOperatorsArr));\n");
  // Node's error output is joined to the result, so a syntax error shows in the failed comparison.
  // The expected text is JSON: the single backslash that ends the second operator is printed as
  // two.
  EXPECT_EQ(test_support::RunCommand("node " + test_support::ShellQuoted(script) + " 2>&1"),
            "[\"Equals\",\"say \\\"hi\\\" \\\\\",\"</script><b>x</b> it's\u2028!\"]\n");
}

TEST(PortalUtilsTest, DatesWithExplicitFormats) {
  EXPECT_EQ(TKvpCommon::UKStrToDate("05/01/2025"), core::EncodeDate(2025, 1, 5));
  EXPECT_EQ(TKvpCommon::StrToDate("2025-01-05", "yyyy-mm-dd", "-"), core::EncodeDate(2025, 1, 5));
  // The format decides the order of the parts: month first here, so "1.5.2025" is 5 January, the
  // same day as "05/01/2025" read the UK way.
  EXPECT_EQ(TKvpCommon::StrToDate("1.5.2025", "m.d.yyyy", "."), core::EncodeDate(2025, 1, 5));
  EXPECT_THROW(TKvpCommon::UKStrToDate("31/02/2025"), EConvertError);
  EXPECT_THROW(TKvpCommon::UKStrToDate("5/1"), EConvertError);
  EXPECT_EQ(TKvpCommon::GetDate(29, 2, 2024), core::EncodeDate(2024, 2, 29));
  EXPECT_THROW(TKvpCommon::GetDate(29, 2, 2025), EConvertError);
}

TEST(PortalUtilsTest, DayMonthYearTexts) {
  // A date-time counts days, so adding 0.5 makes it noon.
  const core::TDateTime noon = core::EncodeDate(2000, 6, 1) + 0.5;
  struct Case {
    const char* text;
    bool valid;
  } const cases[] = {
      {"5/1/2025", true},  {"05/01/2025", true}, {"12-12-2025", false},
      {"1/13/2025", false}, {"31/2/2025", false}, {"a/1/2025", false},
      {"", false},          {"1/1/2025/1", false},
  };
  // Leading zeros are optional, but the separator must be a slash, there must be exactly three
  // parts, and the day must exist.
  for (const Case& c : cases) EXPECT_EQ(StrIsValidDate(c.text), c.valid) << c.text;
  // The text supplies only the day; the time is kept from the default, so noon on 1 June 2000
  // becomes noon on 5 January 2025.
  EXPECT_EQ(GetDateFromStrDef("5/1/2025", noon), core::EncodeDate(2025, 1, 5) + 0.5);
  // Text of another shape gives the default unchanged, whereas a day/month/year text naming a day
  // that doesn't exist throws.
  EXPECT_EQ(GetDateFromStrDef("2025-01-05", noon), noon);
  EXPECT_THROW(GetDateFromStrDef("31/2/2025", noon), EConvertError);
  EXPECT_EQ(GetDateFromStr("x"), core::TodayDate());
  EXPECT_TRUE(IsStringField(core::ftWideString));
  EXPECT_FALSE(IsStringField(core::ftInteger));
}

TEST(PortalUtilsTest, VariantsWithDefaults) {
  EXPECT_EQ(VarToIntDef(core::Variant::Null(), 7), 7);
  EXPECT_EQ(VarToIntDef(core::Variant(), 7), 7);
  EXPECT_EQ(VarToIntDef(core::Variant::OleStr("abc"), 7), 7);
  EXPECT_EQ(VarToIntDef(core::Variant(std::string("abc")), 7), 7);
  EXPECT_EQ(VarToIntDef(core::Variant::OleStr("42"), 7), 42);
  // A 64-bit integer isn't taken by the 32-bit conversion even when it would fit, so 5 gives the
  // default 7; VarToInt64Def returns the 5.
  EXPECT_EQ(VarToIntDef(core::Variant(int64_t{5}), 7), 7);
  EXPECT_EQ(VarToIntDef(core::Variant(3.0), 7), 3);
  EXPECT_EQ(VarToInt64Def(core::Variant(int64_t{5}), 7), 5);
  EXPECT_EQ(VarToInt64Def(core::Variant::NarrowStr("x"), 7), 7);
  EXPECT_EQ(VarToDoubleDef(core::Variant::OleStr("2.5"), 1), 2.5);
  EXPECT_EQ(VarToDoubleDef(core::Variant::Null(), 1), 1);
  EXPECT_EQ(VarToStrDef(core::Variant::Null(), "d"), "d");
  EXPECT_EQ(VarToStrDef(core::Variant(int32_t{12}), "d"), "12");
}

}  // namespace portal_utils_test
}  // namespace kov::gateway
