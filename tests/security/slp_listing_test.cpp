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
      // Counted from the last error recorded, not from the last one seen.
      {"NOT * <> =", {95, 95}, false},
      {"1 + * * * * 2", {95, 95}, false},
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

TEST(SLPListing, UnknownFieldWithoutCallbackIsEmpty) {
  // No callback: the error is recorded and the reference is Empty, never
  // the value of what came before it.
  struct Case {
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {"TRUE; x", "Empty"},
      {"1 = 1; x", "Empty"},
      {"'abc'; x + 1", "Integer:1"},
      {"'abc'; x", "Empty"},
      {"x + 'a'", "UnicodeString:a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto slp = RunText(c.text);
    ASSERT_EQ(slp->Errors().size(), 1u);
    EXPECT_EQ(slp->Errors()[0].Code, 203);
    EXPECT_EQ(test::Describe(slp->GetVarResult()), c.value);
    EXPECT_FALSE(slp->GetBoolResult());
  }
}

TEST(SLPListing, ManyErrorsGiveABoundedListingInOnePass) {
  // 20,000 lines each with an error: every line is listed, the first
  // errors under theirs, and the count says how many there were.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "a = 1 AND\r\n";
  auto slp = RunText(text);
  const size_t errors = slp->Errors().size();
  ASSERT_GT(errors, MaxSLPListedErrors);
  const std::string listing = slp->getListString();
  size_t carets = 0;
  for (size_t at = listing.find("*****  "); at != std::string::npos;
       at = listing.find("*****  ", at + 1))
    ++carets;
  EXPECT_EQ(carets, MaxSLPListedErrors + 1);  // and the line saying how many more
  EXPECT_NE(listing.find("*****  " + std::to_string(errors - MaxSLPListedErrors) +
                         " more errors not listed\r\n"),
            std::string::npos);
  EXPECT_NE(listing.find("20000  a = 1 AND\r\n"), std::string::npos);
  EXPECT_NE(listing.find("\r\n" + std::to_string(errors) + " errors\r\n"), std::string::npos);
}

TEST(SLPListing, LongLinesAndFarCaretsAreCut) {
  // Errors far along one long line: the line and the carets' indent stop at
  // the listing width, and a cut caret names its column.
  std::string text = "/*" + std::string(MaxSLPListingWidth, '-') + "*/ ";
  for (int i = 0; i < 2000; ++i) text += "a = 1 AND ";
  auto slp = RunText(text + ")");
  ASSERT_GT(slp->Errors().size(), 1000u);
  const std::string listing = slp->getListString();
  EXPECT_LT(listing.size(), (MaxSLPListedErrors + 2) * (MaxSLPListingWidth + 100));
  EXPECT_NE(listing.find("    1  " + text.substr(0, MaxSLPListingWidth) + "...\r\n"),
            std::string::npos);
  const TSLPErrorEntry& far = slp->Errors()[MaxSLPListedErrors - 1];
  ASSERT_GT(static_cast<size_t>(far.Col), MaxSLPListingWidth + 2);
  EXPECT_NE(listing.find("*****  " + std::string(MaxSLPListingWidth, ' ') +
                         "^ Unknown Field/Variable (column " + std::to_string(far.Col) + ")\r\n"),
            std::string::npos);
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
