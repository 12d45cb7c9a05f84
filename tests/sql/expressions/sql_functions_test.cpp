// The generic dialect's texts of SQL functions and literals.

#include <gtest/gtest.h>

#include "core/locale/locale_info.h"
#include "core/time/date_time.h"
#include "sql/expressions/sql_assert.h"
#include "sql/sql_object.h"

namespace kov::sql {
namespace {

TEST(SqlFunctions, BaseTexts) {
  Tq3SQL s;
  // An empty ID list gives an empty text, not "()", so a caller must not put it straight after
  // "in". Quotes around a list passed as one string are removed.
  const std::pair<std::string, std::string> cases[] = {
      {s.modSQL("x", "7"), "(x) mod 7"},
      {s.IncMod("C", 5, 7), "(C + 1) mod 7"},
      {s.iffSQL("a=1", "x", "y"), " Case when a=1 then x else y end "},
      {s.SQLInclusiveBetween("d", "1", "2"), "d Between 1 and 2 "},
      {s.ConcatSQL("a", "b"), "a + b"},
      {s.SQLIsBlankString("f"), "f in ('', ' ')"},
      {s.SQLDateAdd("d", "3"), "d + 3"},
      {s.SQLTruncDate("d"), "Trunc(d)"},
      {s.GreatestVal("a", "b", core::ftFloat), "Greatest(a, b)"},
      {s.LeastVal("a", "b", core::ftFloat), "Least(a, b)"},
      {s.IDArray({"1", "2"}), "(1,2)"},
      {s.IDArray({}), ""},
      {s.IDArrayString("'1,2,3'"), "(1,2,3)"},
      {s.Decode({"a", "b", "c", "d"}), "Decode(a,b,c,d)"},
      {s.GetEvalTableSQL("BKG"), "BKG_CFET"},
      {s.DBDate(), "now"},
      {s.GetConectionTestQuery(), "Select 1"},
      {s.SQLBooleanFieldValue(false), "False"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(SqlFunctions, FuzzyAndFitnessScores) {
  Tq3SQL s;
  // A near miss on equality still scores. With a factor of 2 and a full score of 10, values 3
  // apart get 10 - 6 = 4; values 6 apart would get -2, which Greatest lifts to 0.
  EXPECT_EQ(s.FuzzyConditionSQL("a", "=", "b", "2", "10"),
            "Greatest( Case when  a = b  then 10 else 10 - (Abs(a-b) * 2) end , 0)");
  // The operator is a backslash followed by "=", which asks for exact equality: full score or
  // nothing.
  EXPECT_EQ(s.FuzzyConditionSQL("a", "\\=", "b", "2", "10"),
            " Case when  a = b  then 10 else 0.0 end ");
  EXPECT_EQ(s.FuzzyConditionSQL("a", ">", "b", "2", "10"),
            " Case when  a > b  then 10 else 0.0 end ");
  // The weight of 3 is written as 300.0, a hundred times its value.
  EXPECT_EQ(s.FitnessConditionSQL("a", ">", "b", 3, 0),
            " Case when (a > b) then 300.0 else 0.0 end ");
}

TEST(SqlFunctions, DecodeCountsAreAsserted) {
  Tq3SQL s;
  // Four arguments are accepted: a subject, one pair and a default. Two contain no full pair.
  EXPECT_THROW(s.Decode({"a", "b"}), EAssertionFailed);
  try {
    s.Decode({"a", "b", "c", "d", "e"});
    // Reached only if nothing was thrown. FAIL returns from the test instead of throwing, so the
    // catch below cannot hide it.
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "Invalid Number of Decode parameters");
  }
}

// Literals never depend on the user's locale.
TEST(SqlFunctions, LiteralsAreInvariant) {
  // The locale is shared state, so it is put back at the end. The checks are EXPECT and not
  // ASSERT, because a failed ASSERT would return before that and leave the comma locale to later
  // tests.
  const core::LocaleInfo saved = core::CurrentLocale::Info();
  core::LocaleInfo comma;
  comma.decimal_symbol = ",";
  comma.thousands_separator = ".";
  core::CurrentLocale::SetInfo(comma);
  Tq3SQL s;
  // A day number plus a fraction for the time. SQLDate drops the fraction; SQLDateTime writes
  // hours and minutes.
  const core::TDateTime dt = core::EncodeDate(2024, 1, 5) + core::EncodeTime(13, 7, 0, 0);
  // With the decimal comma, 1.5 would become "1,5", which SQL reads as two values.
  EXPECT_EQ(s.SQLFloatValue(1.5), "1.5");
  EXPECT_EQ(s.SQLDate(dt), "'05-Jan-2024'");
  EXPECT_EQ(s.SQLDateTime(dt), "to_date('05-Jan-2024 13:07', 'DD-MON-YYYY HH24:MI')");
  core::CurrentLocale::SetInfo(saved);
}

TEST(SqlFunctions, VariantLiterals) {
  Tq3SQL s;
  EXPECT_EQ(s.SQLVariant(core::Variant::Null()), "NULL");
  // The three string kinds, narrow, OLE and std::string, must all double their quotes, or a quote
  // in the value would end the literal early.
  EXPECT_EQ(s.SQLVariant(core::Variant::NarrowStr("O'Brien")), "'O''Brien'");
  EXPECT_EQ(s.SQLVariant(core::Variant::OleStr("a' or 'x")), "'a'' or ''x'");
  EXPECT_EQ(s.SQLVariant(core::Variant(std::string("it's"))), "'it''s'");
  EXPECT_EQ(s.SQLVariant(core::Variant(2.25)), "2.25");
  EXPECT_EQ(s.SQLVariant(core::Variant(int32_t{12})), "12");
  EXPECT_EQ(s.SQLVariant(core::Variant::Date(core::EncodeDate(2023, 12, 31))), "'31-Dec-2023'");
  // The parameter form puts the quoted value into a _PRM macro instead of returning the bare
  // literal.
  EXPECT_EQ(s.SQLParamVariant(core::Variant(std::string("x"))), "_PRM('x', S)");
}

class VariableCondition : public ::testing::Test {
 protected:
  std::string Expand(const std::string& text) { return s.CallBack(text); }
  Tq3SQL s;
};

TEST_F(VariableCondition, UnresolvedLinkIdsCompareWithZero) {
  // No callback is set, so the field has no value. A name ending in _ID then becomes 0, which
  // keeps the comparison valid, while RES_NAME leaves an empty text. The macro name is matched in
  // any case, and its replacement starts with a space.
  EXPECT_EQ(Expand("X = _EXPANDFIELD(BKG_RES_ID)"), "X =  0");
  EXPECT_EQ(Expand("X = _expandfield(BKG_RES_ID)"), "X =  0");
  EXPECT_EQ(Expand("X = _EXPANDFIELD(RES_NAME)"), "X =  ");
}

TEST_F(VariableCondition, RecordValuesBecomeLiterals) {
  // The return type has to be spelled out, as the branches return different types and the compiler
  // could not deduce one.
  s.SetVariantConditionCallback([](const std::string& f) -> core::Variant {
    if (f == "BKG_RES_ID") return int32_t{5};
    if (f == "RES_NAME") return std::string("O' or '1'='1");
    if (f == "BKG_HOURS") return 7.5;
    if (f == "BKG_START") return core::Variant::Date(core::EncodeDate(2024, 2, 1));
    if (f == "BKG_OK") return true;
    return core::Variant::Null();
  });
  EXPECT_EQ(Expand("a = _EXPANDFIELD(BKG_RES_ID)"), "a =  5");
  EXPECT_EQ(Expand("_EXPANDFIELD(RES_NAME)"), " 'O'' or ''1''=''1'");
  EXPECT_EQ(Expand("_EXPANDFIELD(BKG_HOURS) _EXPANDFIELD(BKG_START)"), " 7.5  '01-Feb-2024'");
  // The string form quotes a number as well.
  EXPECT_EQ(Expand("_EXPANDSTRINGFIELD(BKG_RES_ID)"), " '5'");
  // The second macro is not resolved: it gets its own (empty) text.
  EXPECT_EQ(Expand("_EXPANDFIELD(RES_NAME) = _EXPANDFIELD(OTHER)"), " 'O'' or ''1''=''1' =  ");
  // A Boolean value has no literal here and raises an exception instead of being written as a
  // number or a word.
  EXPECT_THROW(Expand("_EXPANDFIELD(BKG_OK)"), Exception);
}

TEST_F(VariableCondition, StringCallbackTextIsQuotedUnlessANumber) {
  // A callback that returns strings gives no type, so the text itself decides: 12.5 reads as a
  // number and stays bare, "1; drop" is quoted and remains a plain value.
  s.SetStringConditionCallback(
      [](const std::string& f) { return f == "N" ? std::string("12.5") : std::string("1; drop"); });
  EXPECT_EQ(Expand("_EXPANDFIELD(N) _EXPANDFIELD(S) _EXPANDSTRINGFIELD(N)"),
            " 12.5  '1; drop'  '12.5'");
}

TEST_F(VariableCondition, ParamListAndOwnCallback) {
  // An item that contains a blank is put in double quotes so that it stays one item.
  EXPECT_EQ(Expand("in (_PARAMLIST(a, b c))"), "in ( a,\"b c\")");
  s.SetVariableCondition("X");
  EXPECT_EQ(s.ProcessVariableCondition(), "X");
  // The callback receives the stored condition and its result replaces it; before it is set, the
  // condition comes back unchanged.
  s.SetVariableConditionCallback([](const std::string& t) { return t + "!"; });
  EXPECT_EQ(s.ProcessVariableCondition(), "X!");
}

}  // namespace
}  // namespace kov::sql
