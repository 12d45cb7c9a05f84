#include "core/text/macro_expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/macro_expand_reference.h"

namespace kov::core {
namespace {

struct Call {
  std::string name;
  std::vector<std::string> args;
  bool operator==(const Call&) const = default;
};

// Recognises a fixed set of names and records every call it expands.
class MacroFixture : public ::testing::Test {
 protected:
  std::string Expand(std::string text) {
    ExpandOutStringMacros(
        text, [this](const std::string& n) { return known.count(n) > 0; },
        [this](const std::string& n, std::vector<std::string>& a) {
          calls.push_back({n, a});
          return replace ? replace(n, a) : "R";
        },
        "_");
    return text;
  }

  std::set<std::string> known{"UPPER", "NOW", "NVL", "LOOP"};
  std::function<std::string(const std::string&, std::vector<std::string>&)> replace;
  std::vector<Call> calls;
};

TEST_F(MacroFixture, WorkedExample) {
  EXPECT_EQ(Expand("x _UPPER( a , 'b,c' ) y"), "x  R y");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Call{"UPPER", {"a", "'b,c'"}}));
}

TEST_F(MacroFixture, EmptyParenthesesGiveOneEmptyArgument) {
  EXPECT_EQ(Expand("_NOW()"), " R");
  EXPECT_EQ(calls, (std::vector<Call>{{"NOW", {""}}}));
}

TEST_F(MacroFixture, CallsThatDoNotFitAreLeftAsWritten) {
  const char* unchanged[] = {
      "'_UPPER(a)'",    // inside quotes
      "x_UPPER(a)",     // glued to a letter
      "9_UPPER(a)",     // glued to a digit
      "__UPPER(a)",     // the second "_" is glued to the first; name "_UPPER" is unknown
      "_UPPER(a",       // never closed
      "_UPPER(a, (b)",  // never closed at the outer level
      "_LOWER(a)",      // unknown name
      "_UPPER",         // no parenthesis at all
  };
  for (const char* text : unchanged) EXPECT_EQ(Expand(text), text);
  const std::string withNul("_UPPER(a\0)", 10);  // code 0 ends the argument scan
  EXPECT_EQ(Expand(withNul), withNul);
  EXPECT_TRUE(calls.empty());
}

TEST_F(MacroFixture, NameRunsUpToTheNextParenthesisAsWritten) {
  known.insert("UPPER x");
  EXPECT_EQ(Expand("_UPPER x(1)"), " R");
  EXPECT_EQ(calls, (std::vector<Call>{{"UPPER x", {"1"}}}));
}

TEST_F(MacroFixture, NestedBracketsQuotesAndOuterSquareBracket) {
  EXPECT_EQ(Expand("a=_NVL(f(b, c), [d, e], 'x)y', ' )')"), "a= R");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"f(b, c)", "[d, e]", "'x)y'", "' )'"}));
  calls.clear();
  // An outer "]" also ends an argument, but only ")" ends the call.
  EXPECT_EQ(Expand("_NVL(a]b)"), " R");
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"a", "b"}));
}

TEST_F(MacroFixture, ArgumentsAreTrimmedOfControlCharacters) {
  Expand("_NVL(\t a \r\n,\n b\x01)");
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"a", "b"}));
}

TEST_F(MacroFixture, ReplacementsAreExpandedAgain) {
  replace = [](const std::string& n, std::vector<std::string>& a) -> std::string {
    if (n == "UPPER") return "upper(" + a[0] + ")";
    if (n == "NVL") return "_UPPER(" + a[0] + ")";
    return "now";
  };
  EXPECT_EQ(Expand("select _NVL(_NOW()) from t"), "select   upper( now) from t");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], (Call{"NVL", {"_NOW()"}}));
  EXPECT_EQ(calls[1], (Call{"UPPER", {"_NOW()"}}));
  EXPECT_EQ(calls[2], (Call{"NOW", {""}}));
}

TEST_F(MacroFixture, CaseOfThePrefixAndSeveralCalls) {
  EXPECT_EQ(Expand("_NOW() + _now() + _NOW() ' _NOW()'"), " R + _now() +  R ' _NOW()'");
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(MacroFixture, NonAsciiTextAroundCalls) {
  EXPECT_EQ(Expand("\xC3\xA9_NOW() \xE2\x82\xAC _UPPER(\xF0\x9F\x98\x80)"),
            "\xC3\xA9 R \xE2\x82\xAC  R");
  // é is not a word character of the prefix test, so the first call counts.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].args[0], "\xF0\x9F\x98\x80");
}

TEST_F(MacroFixture, SelfReproducingMacroStopsWithAClearError) {
  replace = [](const std::string&, std::vector<std::string>&) { return "_LOOP()"; };
  std::string text = "a _LOOP() b";
  try {
    ExpandOutStringMacros(
        text, [](const std::string&) { return true; },
        [this](const std::string& n, std::vector<std::string>& a) { return replace(n, a); }, "_");
    FAIL() << "expected EMacroExpansionLimit";
  } catch (const EMacroExpansionLimit& e) {
    EXPECT_NE(std::string(e.what()).find("keeps producing further macro calls"), std::string::npos);
  }
  EXPECT_EQ(text, "a _LOOP() b");  // left as it was
}

TEST(MacroExpand, BoundedNestingWithinTheLimitCompletes) {
  // Each call expands into two calls one level shallower: 2^12 - 1 expansions.
  std::string text = "_D(12)";
  ExpandOutStringMacros(
      text, [](const std::string& n) { return n == "D"; },
      [](const std::string&, std::vector<std::string>& a) -> std::string {
        const int level = std::stoi(a[0]);
        if (level <= 1) return "x";
        return "_D(" + std::to_string(level - 1) + ") _D(" + std::to_string(level - 1) + ")";
      },
      "_");
  EXPECT_EQ(text.find('_'), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), 2048);
}


// The nesting and the total are bounded apart, and each
// message names its own case.
TEST(MacroExpand, NestingAndTotalAreBoundedApart) {
  // The total is checked against a bound of 3,000 here (the real one is
  // 100,000): each replacement copies the text, so the real bound would be slow.
  const auto expand = [](std::string text, const TMacroReplaceFn& replace) {
    ExpandOutStringMacros(
        text, [](const std::string&) { return true; }, replace, "_", 3000);
    return text;
  };
  const auto flat = [](int calls) {
    std::string text;
    for (int i = 0; i < calls; ++i) text += "_A() ";
    return text;
  };
  const auto nested = [](int depth) {
    return [depth](const std::string&, std::vector<std::string>& a) -> std::string {
      const int level = a.empty() || a[0].empty() ? depth : std::stoi(a[0]);
      return level <= 1 ? "x" : "_N(" + std::to_string(level - 1) + ")";
    };
  };
  const TMacroReplaceFn toX = [](const std::string&, std::vector<std::string>&) {
    return std::string("x");
  };
  const struct {
    const char* name;
    std::string text;
    TMacroReplaceFn replace;
    const char* error;  // nullptr: expands
  } cases[] = {
      {"2,000 separate calls", flat(2000), toX, nullptr},
      {"3,001 separate calls", flat(3001), toX, "the text holds too many macro calls"},
      {"nesting 200", "_N(200)", nested(200), nullptr},
      {"nesting 256", "_N(256)", nested(256), nullptr},
      {"nesting 257", "_N(257)", nested(257), "keeps producing further macro calls"},
      {"self-reproducing", "_L()",
       [](const std::string&, std::vector<std::string>&) { return std::string("_L()"); },
       "keeps producing further macro calls"},
      {"more calls than the total", "_T(12)",
       // A binary tree of calls 12 deep: 2^12 - 1 > 3,000 replacements.
       [](const std::string&, std::vector<std::string>& a) -> std::string {
         const int level = std::stoi(a[0]);
         if (level <= 1) return "x";
         return "_T(" + std::to_string(level - 1) + ")_T(" + std::to_string(level - 1) + ")";
       },
       "the text holds too many macro calls"},
  };
  static_assert(kMaxMacroExpansions >= 100000 && kMaxMacroNesting < kMaxMacroExpansions);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.error) {
      const std::string result = expand(c.text, c.replace);
      EXPECT_EQ(result.find('_'), std::string::npos);
      continue;
    }
    try {
      expand(c.text, c.replace);
      ADD_FAILURE() << "expected EMacroExpansionLimit";
    } catch (const EMacroExpansionLimit& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}


// The expander scans ASCII texts in their bytes and every other text in
// UTF-16 units; the first expander converted every text. Both must give
// the same text, the same calls in the same order and the same errors, for
// texts ASCII or not (invalid UTF-8 included), for replacements that bring
// further calls or non-ASCII text into an ASCII one, and for every prefix.
class SameAsTheUtf16Expander : public ::testing::Test {
 protected:
  struct Outcome {
    std::string text;
    std::vector<Call> calls;
    std::string error;
    bool operator==(const Outcome&) const = default;
  };

  template <class Expander>
  Outcome Run(Expander expand, const std::string& input, const std::string& prefix) {
    Outcome out;
    out.text = input;
    const TMacroExistsFN exists = [](const std::string& n) {
      return n == "A" || n == "NOW" || n == "Up per" || n == "WIDE" || n == "BAD" || n == "NEST" ||
             n == "LOOP" || n == "EMPTY";
    };
    const TMacroReplaceFn replace = [&out](const std::string& n, std::vector<std::string>& a) {
      out.calls.push_back({n, a});
      if (n == "WIDE") return "\xC3\xA9" + (a.empty() ? std::string() : a[0]) + "\xE2\x82\xAC";
      if (n == "BAD") return std::string("x\xFF\xC3");
      if (n == "NEST") return "_A(" + (a.empty() ? std::string() : a[0]) + ") _WIDE(q)";
      if (n == "LOOP") return std::string("_LOOP()");
      if (n == "EMPTY") return std::string();
      return "r" + std::to_string(a.size());
    };
    try {
      expand(out.text, exists, replace, prefix, 200);
    } catch (const EMacroExpansionLimit& e) {
      out.error = e.what();
    }
    return out;
  }

  void ExpectSame(const std::string& input, const std::string& prefix) {
    const auto mine = [](std::string& t, const TMacroExistsFN& e, const TMacroReplaceFn& r,
                         const std::string& p, int32_t m) { ExpandOutStringMacros(t, e, r, p, m); };
    const auto reference = [](std::string& t, const TMacroExistsFN& e, const TMacroReplaceFn& r,
                              const std::string& p, int32_t m) {
      test_support::ReferenceExpandOutStringMacros(t, e, r, p, m);
    };
    const Outcome expected = Run(reference, input, prefix);
    const Outcome actual = Run(mine, input, prefix);
    EXPECT_EQ(actual.text, expected.text) << "text: " << input << " prefix: " << prefix;
    EXPECT_EQ(actual.calls, expected.calls) << "text: " << input << " prefix: " << prefix;
    EXPECT_EQ(actual.error, expected.error) << "text: " << input << " prefix: " << prefix;
  }
};

TEST_F(SameAsTheUtf16Expander, ChosenTexts) {
  const char* texts[] = {
      "",
      "no call here",
      "RES.RES_DESCR <> '' and _A(x)",
      "Select RES.RES_ID, RES.RES_DESCR from RES where RES_X_A(1) = 'a _A(2)'",
      "_A(1)",
      "_A(1, '2,3', (4, 5), [6, 7]) _now() x_A(1) 9_A(2) __A(3)",
      "_A(unclosed _A(closed)",
      "_A(a, (b) _A(c)",
      "'_A(in quotes)' _A(out) '_A(again)",
      "_Up per(1) _A (2) _A\t(3)",
      "_NEST(_NEST(1)) then _A(2)",
      "_WIDE(a) _A(b) _WIDE(_A(c))",
      "_BAD(1) _A(2)",
      "_EMPTY() _EMPTY()_A()",
      "_LOOP()",
      "\xC3\xA9_A(1) \xC4\x80_A(2) \xF0\x9F\x98\x80_A(3) \xE2\x82\xAC _A(\xC3\xA9)",
      "\xFF_A(1) \xC3_A(2) _A(\xC3)",
      "_A(x\0y) _A(z)",
      "_A(\x01 a \x1f) _A(\r\n)",
      "#A(1) _A(2) ##A(3) a#A(4)",
      "abA(1) ABNOW(2) xabA(3) _abA(4)",
      "\xC3\xA9" "A(1) _\xC3\xA9" "A(2)",
  };
  const char* prefixes[] = {"_", "#", "ab", "", "\xC3\xA9"};
  for (const char* prefix : prefixes)
    for (const char* text : texts) ExpectSame(text, prefix);
  // A text with a code-0 character inside it.
  ExpectSame(std::string("_A(1)\0_A(2)", 11), "_");
}

TEST_F(SameAsTheUtf16Expander, RandomTexts) {
  // Pieces that make calls, near-calls, quotes, brackets and non-ASCII text.
  const std::vector<std::string> pieces = {
      "_", "_A(", "_NOW(", "_NEST(", "_WIDE(", "_BAD(", "_LOOP(", "_EMPTY(", "A", "x", "9", " ",
      "\t", "(", ")", ",", "'", "[", "]", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF",
      "\xC3", std::string(1, '\0'), "#", "#A(", "ab", "abA("};
  std::mt19937 random(20261220);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 24);
  for (int i = 0; i < 4000; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
    ExpectSame(text, i % 4 == 0 ? "#" : i % 7 == 0 ? "ab" : "_");
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace kov::core
