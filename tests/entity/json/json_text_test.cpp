// The JSON text forms: golden texts written from values and read back, the
// lenient reader's refusals, and every written text checked by Python's own
// json module as an independent reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/json/json.h"
#include "core/time/date_time.h"
#include "entity/json/json_writer.h"
#include "entity/json/lenient_json_reader.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::entity::testing {
namespace {

using core::Json;

// One value with its exact text, used in both directions and again by the Python comparison. The
// name appears in failure messages alone, so it need not be unique.
struct Golden {
  const char* name;
  Json value;
  const char* text;
};

// A row must survive writing and reading without loss, so values that get rounded or turned into
// null belong in the other tests. The Python test puts these texts into a tab-separated ASCII
// file, one row to a line, so a written text must hold no raw tab, line break or non-ASCII byte.
std::vector<Golden> GoldenTexts() {
  Json nested = Json::object();
  nested["a"] = Json::array({1, -2, true, false, nullptr});
  // The empty object and the empty array pin down that nothing, not even a space, is written
  // between their brackets.
  nested["b"] = Json::object();
  nested["c"] = Json::array();
  return {
      {"quote, backslash and slash", "say \"hi\" \\ a/b", R"("say \"hi\" \\ a\/b")"},
      {"short control escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other control characters", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"delete stays as it is", "\x7f", "\"\x7f\""},
      {"latin letter", "caf\xc3\xa9", R"("caf\u00e9")"},
      {"euro sign", "\xe2\x82\xac", R"("\u20ac")"},
      {"astral plane as a surrogate pair", "\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
      {"integers", Json::array({0, 12, -7, INT64_MAX}), "[0,12,-7,9223372036854775807]"},
      {"whole double", 3.0, "3"},
      {"fraction", 2.5, "2.5"},
      {"large double", 1e20, "1E20"},
      {"small double", 1e-6, "1E-6"},
      {"smallest fixed-point double", 0.00001, "0.00001"},
      {"fixed point below 0.0001", -0.0000123, "-0.0000123"},
      {"seventeen integer digits", 1.5e16, "1.5E16"},
      {"negative", -0.125, "-0.125"},
      {"nested, compact, in order", nested, R"({"a":[1,-2,true,false,null],"b":{},"c":[]})"},
  };
}

TEST(JsonText, GoldenTextsAreWrittenExactlyAndReadBackToTheSameValue) {
  for (const Golden& g : GoldenTexts()) {
    EXPECT_EQ(WriteJsonText(g.value), g.text) << g.name;
    // The double 3.0 is written as 3, without a fraction. The comparison holds whichever number
    // kind the reader picks, because nlohmann compares integers and doubles by value.
    EXPECT_EQ(ParseLenientJson(g.text), g.value) << g.name;
  }
}

TEST(JsonText, KeysAreEscapedButOnlyStringValuesAreHtmlEncoded) {
  Json object = Json::object();
  // The value holds each character that the HTML form replaces, plus the word script, which that
  // form breaks up with &zwj; before its last two letters. The key shares the < so that the two
  // treatments can be told apart.
  object["a<b/"] = "x<y & 'z' \"q\" script";
  object["n"] = 1;
  // In the HTML form a quote inside a value becomes &quot; and so needs no backslash. The key
  // keeps its < and gets just the JSON escape of the slash.
  EXPECT_EQ(WriteJsonText(object, TJsonTextForm::HtmlEscaped),
            R"({"a<b\/":"x&lt;y &amp; &#39;z&#39; &quot;q&quot; scri&zwj;pt","n":1})");
  EXPECT_EQ(WriteJsonText(object), R"({"a<b\/":"x<y & 'z' \"q\" script","n":1})");
}

TEST(JsonText, RoundingNanInfinitiesAndBadUtf8HaveSafeForms) {
  const Json values = Json::array({std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity()});
  // JSON has no literal for these three values, so they become null and do not read back as
  // numbers.
  EXPECT_EQ(WriteJsonText(values), "[null,null,null]");
  // Beyond 15 significant digits the value is rounded, not cut.
  EXPECT_EQ(WriteJsonText(Json(1.0 / 3.0)), "0.333333333333333");
  // Sixteen digits are one too many: 1.234567890123456 rounds up to 1.23456789012346, where
  // cutting would leave a final 5.
  EXPECT_EQ(WriteJsonText(Json(1234567890123456.0)), "1.23456789012346E15");
  // The sum is stored as 0.30000000000000004. Fifteen digits give 0.300000000000000, and the
  // trailing zeros are dropped.
  EXPECT_EQ(WriteJsonText(Json(0.1 + 0.2)), "0.3");
  // The byte FF can never occur in UTF-8, and C3 at the end is a lead byte without its
  // continuation; each becomes one U+FFFD. The literal is split because "\xffb" would be taken as
  // a single hex escape.
  EXPECT_EQ(WriteJsonText(Json::array({Json(std::string("a\xff" "b\xc3"))})),
            R"(["a\ufffdb\ufffd"])");
}

// Every finite double is written as a text that reads back as a finite
// double within the 15 digits written, by our reader and by Python's.
TEST(JsonText, ExtremeDoublesReadBackFiniteAndClose) {
  using Limits = std::numeric_limits<double>;
  // Plain rounding of the largest double, 1.7976931348623157E308, would give 1.79769313486232E308,
  // which is out of range and would be refused on reading, so the text expected here ends in 231.
  // The later rows sit on the two borders of fixed-point form: 999999999999999.6 rounds up to
  // sixteen digits and turns into 1E15, while 0.00001 is still fixed and 0.0000099999 is not.
  const struct {
    double value;
    const char* text;  // null: only the reading back is checked
  } cases[] = {
      {Limits::max(), "1.79769313486231E308"},
      {-Limits::max(), "-1.79769313486231E308"},
      {1.797693134862315e308, "1.79769313486231E308"},
      {1.7976931348623e308, "1.7976931348623E308"},
      {1e308, "1E308"},
      {Limits::min(), "2.2250738585072E-308"},
      {-Limits::min(), "-2.2250738585072E-308"},
      {Limits::denorm_min(), "4.94065645841247E-324"},
      {1e-310, nullptr},
      {-3.5e-320, nullptr},
      {1e15, "1E15"},
      {999999999999999.0, "999999999999999"},
      {999999999999999.6, "1E15"},
      {1e15 + 2, "1E15"},
      {123456789012345.6, "123456789012346"},
      {0.00001, "0.00001"},
      {0.0000099999, "9.9999E-6"},
  };
  std::string lines;
  for (const auto& c : cases) {
    const std::string text = WriteJsonText(Json(c.value));
    if (c.text) {
      EXPECT_EQ(text, c.text) << c.value;
    }
    // Declared outside the assertion because the checks below need it. A refused text ends the
    // whole test here, since nothing would be left to compare.
    Json read;
    ASSERT_NO_THROW(read = ParseLenientJson(text)) << text;
    ASSERT_TRUE(read.is_number()) << text;
    const double back = read.get<double>();
    EXPECT_TRUE(std::isfinite(back)) << text;
    // Half a unit in the fifteenth digit is at most 5e-15 of the value, reached when the leading
    // digit is 1. For the tiniest doubles that product falls to zero while neighbouring values lie
    // a whole denorm_min apart, so the limit never goes below 16 such steps.
    EXPECT_LE(std::fabs(back - c.value),
              std::max(5e-15 * std::fabs(c.value), 16 * Limits::denorm_min()))
        << text;
    lines += text + "\n";
  }
  test_support::TempFolder folder("json_doubles");
  const std::string file = folder / "doubles.txt";
  test_support::TempFolder::Write(file, lines);
  // Python's reader turns a number that is too large into infinity without an error, so the script
  // counts the non-finite results. A text it cannot parse stops the script before it prints
  // anything.
  const std::string out = test_support::RunCommand(
      "/usr/bin/python3 -c \"import json,math,sys\n"
      "print(sum(1 for t in open(sys.argv[1]) if not math.isfinite(json.loads(t))))\" " + file);
  EXPECT_EQ(out, "0\n");
}

TEST(JsonText, DatesAreLocalTimeWithColonsAndNoZoneAndOnlyWithinTheCalendar) {
  // A date is a double that counts days, with the time of day as its fraction. This is the last
  // millisecond with a text form; the milliseconds are dropped from the text, so .999 must not
  // push the seconds up.
  const double lastMs = core::EncodeDate(9999, 12, 31) + core::EncodeTime(23, 59, 59, 999);
  const struct {
    double date;
    const char* text;  // null: no text form
  } cases[] = {
      {core::EncodeDate(2024, 3, 5) + core::EncodeTime(9, 30, 0, 0), "2024-03-05T09:30:00"},
      {core::EncodeDate(1999, 12, 31) + core::EncodeTime(23, 59, 59, 0), "1999-12-31T23:59:59"},
      {core::EncodeDate(1, 1, 1), "0001-01-01T00:00:00"},
      {lastMs, "9999-12-31T23:59:59"},
      // Just before the end of the last day: rounding stops at its last
      // millisecond rather than carrying into a five-digit year.
      {std::nextafter(core::EncodeDate(9999, 12, 31) + 1, 0.0), "9999-12-31T23:59:59"},
      {core::EncodeDate(9999, 12, 31) + 1, nullptr},
      {core::EncodeDate(1, 1, 1) - 1, nullptr},
      {1e300, nullptr},
      {-1e300, nullptr},
      {std::numeric_limits<double>::quiet_NaN(), nullptr},
      {std::numeric_limits<double>::infinity(), nullptr},
  };
  for (const auto& c : cases) {
    // The starting content shows that a refused date leaves the caller's string alone.
    std::string text = "unchanged";
    EXPECT_EQ(TryJsonDateText(c.date, text), c.text != nullptr) << c.date;
    EXPECT_EQ(text, c.text ? c.text : "unchanged") << c.date;
  }
}

TEST(LenientJson, BareKeysAndSingleQuotesAreRead) {
  EXPECT_EQ(ParseLenientJson("{idlistchanged: true}"), Json::parse(R"({"idlistchanged":true})"));
  EXPECT_EQ(ParseLenientJson("{insertedNote: ''}"), Json::parse(R"({"insertedNote":""})"));
  // Inside single quotes a double quote needs no escape, but the single quote does. A bare key may
  // contain $, _ and digits, and blanks are allowed around every token here.
  EXPECT_EQ(ParseLenientJson(" { 'a' : 'it\\'s \"x\"' , $b_1 : [ ] } "),
            Json::parse(R"({"a":"it's \"x\"","$b_1":[]})"));
  // The first number is 2^64 - 1, too large for a signed 64-bit integer, and it must still be
  // accepted.
  EXPECT_EQ(ParseLenientJson("[18446744073709551615, -1.5e2, 0]"),
            Json::parse("[18446744073709551615, -150.0, 0]"));
}

// A number too small for a double reads as the nearest one, a zero of its
// sign, as Python's reader has it; one too large stays refused.
TEST(LenientJson, NumbersBelowADoublesRangeReadAsTheNearestDouble) {
  // The exponent alone does not decide the outcome. 0.00000000001e-320 is really 1e-331 and
  // becomes zero, while the last row has thirty zeros before e-330 and comes to 1e-300. The
  // exponent made of nines does not fit a signed 64-bit integer, so it must not wrap into a small
  // or positive one.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"0.00000000001e-320", 0.0},
      {"123456789e-340", 0.0},
      {"4e-320", 4e-320},
      {"1e-99999999999999999999", 0.0},
      {"1000000000000000000000000000000e-330", 1e-300},
  };
  for (const auto& c : cases) {
    Json value;
    ASSERT_NO_THROW(value = ParseLenientJson(c.text)) << c.text;
    // The result has to stay a double even when it is zero, because an integer zero could not
    // carry the minus sign of -1e-400.
    ASSERT_TRUE(value.is_number_float()) << c.text;
    EXPECT_EQ(value.get<double>(), c.value) << c.text;
    // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(value.get<double>()), std::signbit(c.value)) << c.text;
    // Python's repr prints enough digits to restore exactly the same double, so the exact
    // comparison after strtod is fair. The newline that print adds is ignored by strtod.
    const std::string python = test_support::RunCommand(
        std::string("/usr/bin/python3 -c 'import json,sys; print(repr(json.loads(sys.argv[1])))' ") +
        test_support::ShellQuoted(c.text));
    EXPECT_EQ(std::strtod(python.c_str(), nullptr), c.value) << c.text;
  }
  // 0.001e312 is 1e309, just past the largest double of about 1.8e308, so digits and exponent have
  // to be weighed together here too.
  for (const char* refused : {"1e400", "-1e400", "0.001e312", "1e99999999999999999999"})
    EXPECT_THROW(ParseLenientJson(refused), EJsonParseError) << refused;
}

// A key given again takes the later value in the first one's place; an
// object of many keys reads whole and in order.
TEST(LenientJson, ObjectsKeepTheirKeysInOrderAndARepeatedKeyTakesTheLaterValue) {
  // The repeated key is written once bare and once quoted and must still count as the same key.
  // The inner object repeats d to show that the rule holds at depth.
  const Json repeated = ParseLenientJson("{a: 1, b: 2, 'a': 3, c: {d: 4, d: 5}}");
  EXPECT_EQ(repeated.dump(), R"({"a":3,"b":2,"c":{"d":5}})");
  std::string text = "{";
  // Builds k0:0,k1:1 and so on, with a comma before each key but the first. Looking for repeats by
  // scanning all earlier keys would cost about 200 million comparisons at this size.
  for (int i = 0; i < 20000; ++i) text += (i ? ",k" : "k") + std::to_string(i) + ":" + std::to_string(i);
  const Json wide = ParseLenientJson(text + "}");
  ASSERT_EQ(wide.size(), 20000u);
  int expected = 0;
  // Alphabetical order would put k10 before k2, so matching the running number proves that the
  // order of the text was kept.
  for (const auto& [key, value] : wide.items()) {
    EXPECT_EQ(key, "k" + std::to_string(expected));
    EXPECT_EQ(value, expected);
    ++expected;
  }
}

TEST(LenientJson, EverythingElseIsRefusedWithTheOffsetAndWhatWasExpected) {
  // Offsets count from 0 and mostly point at the first character that does not fit. In "01" the 0
  // is already a complete number, so the 1 at offset 1 is left-over text. A number out of range is
  // reported at its start, as in 1e999. A lone surrogate is reported just after its escape: the
  // quote is at 0, the escape fills 1 to 6, which gives 7.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Invalid JSON at offset 0: the text is empty"},
      {"{a:1} x", "Invalid JSON at offset 6: unexpected text after the value"},
      {"[1,]", "Invalid JSON at offset 3: expected a value"},
      {"{a:1,}", "Invalid JSON at offset 5: expected a key"},
      {"{1:2}", "Invalid JSON at offset 1: expected a key"},
      {"{a 1}", "Invalid JSON at offset 3: expected ':' after a key"},
      {"// c\n1", "Invalid JSON at offset 0: expected a value"},
      {"\"a\nb\"", "Invalid JSON at offset 2: a raw control character inside a string"},
      {"'abc", "Invalid JSON at offset 4: expected the closing quote of a string"},
      {"\"\\x\"", "Invalid JSON at offset 2: expected a valid escape after '\\'"},
      {"\"\\ud800\"", "Invalid JSON at offset 7: expected a low surrogate after a high one"},
      {"\"\\udc00\"", "Invalid JSON at offset 7: expected a high surrogate before a low one"},
      {"01", "Invalid JSON at offset 1: unexpected text after the value"},
      {"-", "Invalid JSON at offset 1: expected a digit"},
      {"1.", "Invalid JSON at offset 2: expected a digit after '.'"},
      {"1e", "Invalid JSON at offset 2: expected a digit in the exponent"},
      {"1e999", "Invalid JSON at offset 0: a number beyond the range of a double"},
      {"truex", "Invalid JSON at offset 0: expected a value"},
      {"undefined", "Invalid JSON at offset 0: expected a value"},
      {"[", "Invalid JSON at offset 1: expected a value, found the end of the text"},
  };
  for (const auto& c : cases) {
    try {
      ParseLenientJson(c.text);
      // Reached when no error was raised. It records the failure without leaving the loop, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EJsonParseError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.text;
    }
  }
  // The tolerant form reports a syntax error as false and must leave the caller's value as it was.
  Json unchanged = 5;
  EXPECT_FALSE(TryParseLenientJson("{", unchanged));
  EXPECT_EQ(unchanged, 5);
}

TEST(LenientJson, DeepNestingIsRefusedBeforeTheStackRunsOut) {
  EXPECT_NO_THROW(ParseLenientJson(std::string(511, '[') + std::string(511, ']')));
  // None of these brackets is closed, yet the error is about depth and not about the missing end,
  // so the depth is checked on the way down.
  EXPECT_THROW(ParseLenientJson(std::string(100000, '[')), EJsonTooDeep);
  // Too deep is no syntax error: the fallbacks of the tolerant form do not
  // apply, the reader's error does.
  Json unchanged = 5;
  // This text is well formed, so depth is the one thing wrong with it.
  EXPECT_THROW(TryParseLenientJson(std::string(600, '[') + std::string(600, ']'), unchanged),
               EJsonTooDeep);
  EXPECT_EQ(unchanged, 5);
}

// The writer counts depth as the reader does: what it writes reads back,
// and what it refuses the reader would refuse at the same offset.
TEST(JsonText, TheWriterRefusesWhatTheReaderWouldRefuseForDepth) {
  // The number inside counts as a level of its own. With 511 arrays it is the 512th level and
  // passes; with 512 arrays it would be the 513th and is refused.
  for (int levels : {510, 511, 512, 513}) {
    Json value = 1;
    for (int i = 0; i < levels; ++i) value = Json::array({std::move(value)});
    const size_t n = static_cast<size_t>(levels);
    const std::string text = std::string(n, '[') + "1" + std::string(n, ']');
    // Both stay empty when nothing is thrown, so the comparison below covers agreement on success
    // as well as on the error text.
    std::string readError, writeError;
    try {
      ParseLenientJson(text);
    } catch (const EJsonTooDeep& e) {
      readError = e.Message();
    }
    try {
      EXPECT_EQ(WriteJsonText(value), text) << levels;
    } catch (const EJsonTooDeep& e) {
      writeError = e.Message();
    }
    EXPECT_EQ(writeError, readError) << levels;
    EXPECT_EQ(readError.empty(), levels < 512) << levels;
  }
  // Here the innermost array is empty, so 512 arrays are exactly 512 levels and go through both
  // ways.
  EXPECT_EQ(WriteJsonText(ParseLenientJson(std::string(512, '[') + std::string(512, ']'))),
            std::string(512, '[') + std::string(512, ']'));
}

// Python's json module reads every written text, and reads it as the value
// we meant (the golden values, re-encoded by nlohmann for comparison).
TEST(JsonText, PythonsJsonModuleAcceptsEveryWrittenText) {
  test_support::TempFolder folder("json_text");
  std::string lines;
  for (const Golden& g : GoldenTexts()) {
    // Each line holds our text, a tab and nlohmann's text. Tabs inside strings are escaped on both
    // sides, so the raw tab separates the two safely; the last argument of dump makes nlohmann
    // escape non-ASCII characters as well.
    lines += WriteJsonText(g.value) + "\t" + g.value.dump(-1, ' ', true) + "\n";
  }
  Json html = Json::object();
  html["k/<"] = "a<b & c/ \xc3\xa9\n";
  // The expected side is written by hand because a dump of the object would show the value before
  // HTML encoding. The key stays k/< while the value's < and & are replaced.
  lines += WriteJsonText(html, TJsonTextForm::HtmlEscaped) + "\t" +
           R"({"k/<": "a&lt;b &amp; c/ \u00e9\n"})" + "\n";
  const std::string file = folder / "texts.tsv";
  test_support::TempFolder::Write(file, lines);
  // Opening the file as ASCII makes the script fail on any byte that was not escaped. The text of
  // a mismatch is printed before the count, so it shows up in the failure message.
  const std::string out = test_support::RunCommand(
      "/usr/bin/python3 -c \"import json,sys\n"
      "bad=0\n"
      "for line in open(sys.argv[1], encoding='ascii'):\n"
      "  ours, want = line.rstrip('\\n').split('\\t')\n"
      "  if json.loads(ours) != json.loads(want): bad += 1; print(ours)\n"
      "print('bad', bad)\" " +
      file);
  EXPECT_EQ(out, "bad 0\n");
}

}  // namespace
}  // namespace kov::entity::testing
