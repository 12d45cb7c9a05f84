#include <gtest/gtest.h>

#include "slp_test_support.h"

namespace kov::security {
namespace {

using test::RunText;

TEST(SLPListing, UnknownFieldGivesTheListingAndMessage) {
  auto slp = RunText("x = 1");
  EXPECT_FALSE(slp->GetBoolResult());
  EXPECT_EQ(slp->GetReturnMsg(), "Internal  Logic  error:  Unknown Field/Variable  [1,4]");
  EXPECT_EQ(slp->GetFullErrorMessage(),
            "False\r\nFalse\r\n\r\n"
            "    1  x = 1\r\n"
            "*****     ^ Unknown Field/Variable\r\n"
            "\r\n"
            "    1 error"
            "\r\n\r\n"
            "Internal  Logic  error:  Unknown Field/Variable  [1,4]");
}

TEST(SLPListing, ErrorsStandUnderTheirLines) {
  // Two lines with CR LF; the second error at the end of the text.
  auto slp = RunText("1 + *\r\n2)");
  ASSERT_EQ(slp->Errors().size(), 2u);
  EXPECT_EQ(slp->Errors()[0].Code, 95);
  EXPECT_EQ(slp->Errors()[1].Code, 200);
  EXPECT_EQ(slp->getListString(),
            "    1  1 + *\r\n"
            "*****      ^ invalid EVALUATION\r\n"
            "    2  2)\r\n"
            "*****   ^ text after complete expression\r\n"
            "\r\n"
            "    2 errors\r\n");
  EXPECT_EQ(slp->GetReturnMsg(), "Internal  Logic  error:  invalid EVALUATION  [1,6]");
}

TEST(SLPListing, ErrorsAreRecordedAtADistance) {
  struct Case {
    const char* text;
    std::vector<int32_t> codes;
    bool result;
  };
  const Case cases[] = {
      {"1 = 1 )", {200}, true},
      {")", {200}, true},
      {"1 = 2 = 3", {200}, false},
      {"_DECODE(2, 1, 'a')", {33}, false},
      {"_DECODE(2, 1 'a')", {88}, false},
      {"a.", {91}, false},
      {"1 BETWEEN 0 AND (2)", {94}, false},
      {"1 AND", {97}, false},
      {"x IN(1, 2)", {200}, true},
      {"_GREATEST(1, 2, 3)", {1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto slp = RunText(c.text, [](const core::TStringList&) { return core::Variant(1); });
    std::vector<int32_t> codes;
    for (const TSLPErrorEntry& e : slp->Errors()) codes.push_back(e.Code);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(slp->GetBoolResult(), c.result);
  }
}

TEST(SLPListing, FieldCallbackErrorsAreRecorded) {
  auto slp = RunText("a.b = 1", [](const core::TStringList&) -> core::Variant {
    throw Exception("no such field");
  });
  ASSERT_EQ(slp->Errors().size(), 1u);
  EXPECT_EQ(slp->Errors()[0].Code, 204);
  EXPECT_EQ(slp->Errors()[0].Data, "no such field");
  EXPECT_EQ(slp->Errors()[0].Col, 4);  // the last token of the path
}

TEST(SLPOutput, FieldReferencesBecomeSubQueries) {
  TSLP slp;
  slp.SetGetFieldSubQueryFn([](const core::TStringList&) { return std::string("(SELECT 1)"); });
  slp.SetAlwaysTrueEval(true);
  slp.SetSource("A = 1 AND B.C = 2");
  slp.Execute();
  EXPECT_EQ(slp.getOutputString(), "(SELECT 1)  = 1 AND (SELECT 1)  = 2");

  // Without a sub-query callback; comments stay, blanks after a reference go.
  TSLP plain;
  plain.SetAlwaysTrueEval(true);
  plain.SetSource("/*c*/ A   /*x*/ = [B c] OR 'é' = d");
  plain.Execute();
  EXPECT_EQ(plain.getOutputString(), "/*c*/ Unknown  = Unknown  OR 'é' = Unknown  ");
}

}  // namespace
}  // namespace kov::security
