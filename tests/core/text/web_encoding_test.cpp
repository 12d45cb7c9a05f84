/*
 * Checks the HTML, XML and URL encoders and decoders with cases written out by hand, then runs
 * most of them over a table read from a data file. Table rows are tab-separated with the texts in
 * hex, so that a text may itself hold tabs, line breaks or any other byte. The XML clean-up and
 * the regex search are checked at the end.
 */
#include "core/text/web_encoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/text/form_parser.h"
#include "platform/convert_error.h"
#include "platform/text/regex.h"
#include "platform/web_broker_exception.h"

namespace kov::core {
namespace {

TEST(HTMLEncode, ScriptTagGetsEscapedAndBroken) {
  const std::string text = "<Script>alert('x')</script>";
  const std::string encoded = HTMLEncode(text);
  EXPECT_EQ(encoded, "&lt;Scri&zwj;pt&gt;aler&zwj;t(&#39;x&#39;)&lt;/scri&zwj;pt&gt;");
  EXPECT_EQ(HTMLDecode(encoded), text);
}

TEST(HTMLEncode, WordBreaks) {
  // The words match in any case and inside longer runs, and keep their letters as they were. In
  // "windowindow" the two words share a "w", yet both are broken.
  const std::pair<const char*, const char*> cases[] = {
      {"WINDOW", "WIND&zwj;OW"},
      {"windowindow", "wind&zwj;owind&zwj;ow"},
      {"scriptscript", "scri&zwj;ptscri&zwj;pt"},
      {"AlErT window.alert", "AlEr&zwj;T wind&zwj;ow.aler&zwj;t"},
      {"scrip t", "scrip t"},
      {"a'b", "a&#39;b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(HTMLEncode(in), out) << in;
}

// A long text with a word to break every few letters: every one is broken
// once, in its place, and the text decodes back.
TEST(HTMLEncode, EveryWordOfALongTextIsBrokenOnce) {
  const std::string unit = "<b>Script window ALERT</b> scriptscript; ";
  const std::string encoded =
      "&lt;b&gt;Scri&zwj;pt wind&zwj;ow ALER&zwj;T&lt;/b&gt; scri&zwj;ptscri&zwj;pt; ";
  std::string text;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    text += unit;
    expected += encoded;
  }
  const std::string out = HTMLEncode(text);
  // The texts run to more than 800,000 characters, so sizes are compared first and the contents
  // through EXPECT_TRUE, which does not print both strings on failure.
  EXPECT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
  EXPECT_TRUE(HTMLDecode(out) == text);
}

TEST(HTMLDecode, StepsRunInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"&amp;lt;", "&lt;"},  // &amp; goes last and is not decoded further
      {"&LT;b&Gt;", "<b>"},     {"x&ZWJ;y", "xy"},
      {"&QUOT;&#39;", "\"'"},   {"&apos;&nbsp;", "&apos;&nbsp;"},
      {"'&lt;b&gt;'", "'<b>'"},  // apostrophes quote nothing in markup
      {"\xFF&amp;", "\xFF&"},    // bytes that are not UTF-8 pass through
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(HTMLDecode(in), out) << in;
}

TEST(GetXMLString, EscapesTheFiveCharacters) {
  // HTMLDecode leaves &apos; alone, so it does not undo this encoding for a text with an
  // apostrophe.
  EXPECT_EQ(GetXMLString("a'b"), "a&apos;b");
  EXPECT_EQ(GetXMLString("<a href=\"x\">&</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
  EXPECT_EQ(GetXMLString("script"), "script");
}

TEST(JSHTTPEncode, WorkedExamples) {
  // A character outside ASCII is escaped byte by byte from its UTF-8 form. "+" is copied as it is,
  // so JSHTTPDecode must not turn it into a blank.
  EXPECT_EQ(JSHTTPEncode("a b+\u00E9"), "a%20b+%C3%A9");
  EXPECT_EQ(JSHTTPEncode(""), "");
  EXPECT_EQ(JSHTTPEncode("*<>#%\"{}|\\^[]`"), "%2A%3C%3E%23%25%22%7B%7D%7C%5C%5E%5B%5D%60");
  EXPECT_EQ(JSHTTPEncode("+&=/?:'!~\x7F"), "+&=/?:'!~\x7F");
  EXPECT_EQ(JSHTTPEncode("\u0080\u0081"), "\u0080%C2%81");  // 128 itself is copied
  EXPECT_EQ(JSHTTPEncode("\U0001F600"), "%F0%9F%98%80");
}

TEST(JSHTTPDecode, WorkedExamples) {
  EXPECT_EQ(JSHTTPDecode("a%20b+%C3%A9"), "a b+\u00E9");
  EXPECT_EQ(JSHTTPDecode("%u20AC"), "\u20AC");
  // The two %u escapes are the halves of a surrogate pair and have to be joined into one
  // character.
  EXPECT_EQ(JSHTTPDecode("%uD83D%uDE00"), "\U0001F600");
  // Text outside ASCII that arrives unescaped comes back unchanged.
  EXPECT_EQ(JSHTTPDecode("Z\u00FCrich \u20AC"), "Z\u00FCrich \u20AC");
  // A UTF-8 sequence cut short decodes to the replacement character and does not throw.
  EXPECT_EQ(JSHTTPDecode("%C3"), "\uFFFD");
  EXPECT_EQ(JSHTTPDecode("a+b%2Bc"), "a+b+c");
  EXPECT_EQ(JSHTTPDecode("__PLUS__+%5F_PLUS__"), "__PLUS__+__PLUS__");  // no marker leaks
  try {
    JSHTTPDecode("++%zz");
    FAIL();
  } catch (const EConvertError& e) {
    // Positions count from 1: two plus signs come first, so the percent sign is at 3.
    EXPECT_EQ(e.Message(), "Invalid URL encoded character (%zz) at position 3");
  }
  EXPECT_THROW(JSHTTPDecode("%zz"), EConvertError);
  EXPECT_THROW(JSHTTPDecode("50%"), EWebBrokerException);
}

// Independent oracles: Python's urllib.parse, html and xml.sax.saxutils and
// node's encodeURIComponent / decodeURIComponent; see
// data/gen_web_encoding_cases.py.
std::string FromHex(const std::string& hex) {
  std::string out;
  // Testing i + 1 keeps each pair within the string; an odd last digit is ignored and an empty
  // field gives an empty string.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

TEST(WebEncoding, AgreesWithPythonAndNode) {
  std::ifstream in(KOV_TEST_DATA_DIR "/web_encoding_cases.txt");
  ASSERT_TRUE(in) << "missing web_encoding_cases.txt";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, input_hex, expected_hex;
    std::getline(fields, kind, '\t');
    std::getline(fields, input_hex, '\t');
    std::getline(fields, expected_hex, '\t');
    const std::string input = FromHex(input_hex);
    const std::string expected = FromHex(expected_hex);
    std::string actual;
    if (kind == "jsencode") {
      actual = JSHTTPEncode(input);
    } else if (kind == "jsdecode") {
      actual = JSHTTPDecode(input);
    } else if (kind == "htmlencode") {
      actual = HTMLEncode(input);
      // Each HTML row is also decoded again, so the table checks the round trip as well as the
      // encoded text.
      EXPECT_EQ(HTMLDecode(actual), input) << line;
    } else if (kind == "xmlstring") {
      actual = GetXMLString(input);
    } else if (kind == "urldecode") {
      actual = UTF8HTTPDecode(input);
    } else {
      ADD_FAILURE() << "unknown kind " << kind;
    }
    EXPECT_EQ(actual, expected) << kind << " " << input_hex;
    ++checked;
  }
  // Without a minimum, an empty or shortened table would pass with little or nothing compared.
  EXPECT_GT(checked, 300);
}

TEST(GetXmlCleaned, RemovesTextBetweenTags) {
  EXPECT_EQ(GetXmlCleaned("\n<a>\n <b/>\n <c>x</c>\n</a>\n"), "<a>\n <b/><c>x</c></a>");
  // The blank between the closing tags goes. </b> belongs to that match and cannot begin another,
  // so the blank before <c/> stays.
  EXPECT_EQ(GetXmlCleaned("</a> </b> <c/>"), "</a></b> <c/>");  // matches do not overlap
  const std::pair<const char*, const char*> cases[] = {
      {"<?xml version=\"1.0\"?>\r\n<r/>", "<?xml version=\"1.0\"?><r/>"},
      {"junk<r>text</r>junk", "<r>text</r>"},
      {"no tags", "no tags"},
      {"", ""},
      {"<a>\u00E9</a> \u00E9 <b>\u00E9</b>", "<a>\u00E9</a><b>\u00E9</b>"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(GetXmlCleaned(in), out) << in;
}

TEST(FindStringByRegex, FirstMatchOrEmpty) {
  EXPECT_EQ(FindStringByRegex("order 42 and 43", R"(\d+)"), "42");
  EXPECT_EQ(FindStringByRegex("none", R"(\d+)"), "");
  // \w and "." must work on whole characters: taken byte by byte, the two-byte letters here and in
  // the "caf." case would be cut apart.
  EXPECT_EQ(FindStringByRegex("Z\u00FCrich", R"(\w+$)"), "Z\u00FCrich");
  // \A matches at the start of the text alone, not after a line break.
  EXPECT_EQ(FindStringByRegex("a\nb", R"(\Ab)"), "");
  EXPECT_EQ(FindStringByRegex("caf\u00E9!", R"(caf.)"), "caf\u00E9");
  EXPECT_THROW(FindStringByRegex("x", "(unclosed"), ERegExpr);
  EXPECT_EQ(FindStringByRegex("bad \xFF text 42", R"(\d+)"), "42");
}

}  // namespace
}  // namespace kov::core
