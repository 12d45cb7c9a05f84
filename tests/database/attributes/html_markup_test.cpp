// The search-term parts of an attribute blob's page.

#include "database/attributes/html_markup.h"

#include <gtest/gtest.h>

#include <string>

namespace kov::database {
namespace {

// Each remaining term yields one call, in input order, and the blank inside a quoted item is
// percent-encoded. The third item is a lone apostrophe and yields no call.
TEST(HtmlMarkup, TermsAreCommaTextItemsWithoutEmptyOnesAndLoneApostrophes) {
  EXPECT_EQ(GetOnLoadEvents("welding, \"project manager\", '"),
            "highlightEscapedSearchTerms(replacequote('welding'), true);"
            "highlightEscapedSearchTerms(replacequote('project%20manager'), true);");
  EXPECT_EQ(GetOnLoadEvents(""), "");
  EXPECT_EQ(GetOnLoadEvents(" , ,"), "");
}

TEST(HtmlMarkup, ApostrophesBecomeTheMarkerAndNothingCanLeaveTheScriptString) {
  // The ') in this input would close the script string early if it were written out raw.
  const std::string script = GetOnLoadEvents("\"a\\\"b<c>');x()//\"");
  EXPECT_EQ(script.find('"'), std::string::npos) << script;
  EXPECT_EQ(script.find('<'), std::string::npos) << script;
  EXPECT_EQ(script.find('\\'), std::string::npos) << script;
  EXPECT_EQ(GetOnLoadEvents("O'Neil"),
            "highlightEscapedSearchTerms(replacequote('Oxxwowaquotexx" "Neil'), true);");
}

TEST(HtmlMarkup, PdfFragmentJoinsTheEncodedTermsWithBlanks) {
  // A blank between two terms stays plain, while one inside a term becomes %20.
  EXPECT_EQ(GetPDFSearchTerm("welding, safety"), "#search=welding safety");
  EXPECT_EQ(GetPDFSearchTerm("\"fork lift\""), "#search=fork%20lift");
  // With no term left, the #search= prefix is dropped too.
  EXPECT_EQ(GetPDFSearchTerm("'"), "");
}

}  // namespace
}  // namespace kov::database
