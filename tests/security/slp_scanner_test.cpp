/*
 * Feeds texts to the scanner and compares the symbol codes, positions and lengths that come out
 * with tables. Symbols collects a whole token stream for the first test. The other two tests call
 * Get themselves, because they read NextSymbol and CurrSymbol between calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/utf16.h"
#include "security/slp_scanner.h"

namespace kov::security::slp {
namespace {

// The closing EOFSYMB is part of the result, so each expected list has to end with it.
std::vector<int32_t> Symbols(const std::u16string& text) {
  TSLPScanner sc;
  sc.Reset(text);
  std::vector<int32_t> syms;
  // The bound turns a scanner that never reaches the end into a failed comparison after 50 symbols
  // instead of a hang.
  for (int guard = 0; guard < 50; ++guard) {
    const int32_t s = sc.Get();
    syms.push_back(s);
    if (s == EOFSYMB) break;
  }
  return syms;
}

struct ScanCase {
  const char16_t* text;
  std::vector<int32_t> syms;
};

// A parenthesis written directly after a word joins the word's token. "f(1)" gives
// CustomFnIdentSym, integerSym, RParenSym with no LParenSym, while "f (1)" gives identSym and then
// LParenSym.
TEST(SLPScanner, TokensOfTexts) {
  const ScanCase cases[] = {
      {u"and And AND true", {AndSym, AndSym, AndSym, TrueSym, EOFSYMB}},
      {u"x IN (1, 2)",
       {identSym, InSym, LParenSym, integerSym, CommaSym, integerSym, RParenSym, EOFSYMB}},
      {u"x IN(1)", {identSym, CustomFnIdentSym, integerSym, RParenSym, EOFSYMB}},
      {u"f(1)", {CustomFnIdentSym, integerSym, RParenSym, EOFSYMB}},
      {u"f (1)", {identSym, LParenSym, integerSym, RParenSym, EOFSYMB}},
      {u"_UPPER('a')", {UpperSym, stringSym, RParenSym, EOFSYMB}},
      {u"_UPPER ('a')", {UBetweenSym, LParenSym, stringSym, RParenSym, EOFSYMB}},
      {u"_SOUNDMATCH (a", {SoundMatchSym, LParenSym, identSym, EOFSYMB}},
      {u"_SOUNDMATCH(a", {CustomFnIdentSym, identSym, EOFSYMB}},
      {u"_NOW() _NOW( )", {NowSym, CustomFnIdentSym, RParenSym, EOFSYMB}},
      {u"_logon()", {LogonSym, EOFSYMB}},
      {u"NULL=x NULL = x", {NullEqualSym, identSym, NullSym, EqualSym, identSym, EOFSYMB}},
      {u"NOT(1)", {CustomFnIdentSym, integerSym, RParenSym, EOFSYMB}},
      {u"'it''s' [Start Date]", {stringSym, identsSym, EOFSYMB}},
      {u"[a\r]", {NOSYMB, NOSYMB, EOFSYMB}},
      {u"'abc", {EOFSYMB}},
      {u"1. ", {NOSYMB, EOFSYMB}},
      {u"1.5.3", {floatSym, PointSym, integerSym, EOFSYMB}},
      {u"a <<< 1 >>> >> <<",
       {identSym, FilterOpenSym, integerSym, FilterCloseSym, NOSYMB, NOSYMB, EOFSYMB}},
      {u"<= <> < >= >", {LessEqualSym, NotEqualSym, LessSym, GreaterEqualSym, GreaterSym, EOFSYMB}},
      {u"1 /* c */ / 2 // rest\n3", {integerSym, SlashSym, integerSym, EOFSYMB}},
      {u"1 // rest\r3", {integerSym, integerSym, EOFSYMB}},
      {u"1 /* open", {integerSym, EOFSYMB}},
      {u"1 \x1a 2", {integerSym, EOFSYMB}},
      {u"_ 1 # \u00e9", {NOSYMB, integerSym, NOSYMB, NOSYMB, EOFSYMB}},
      {u"WHILE( _while FUNCTION CASE WHEN THEN ELSE END",
       {WhileParenSym, UWhileSym, FunctionSym, CaseSym, WhenSym, ThenSym, ElseSym, EndSym,
        EOFSYMB}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(FromUtf16(c.text));
    EXPECT_EQ(Symbols(c.text), c.syms);
  }
}

TEST(SLPScanner, LinesAndColumns) {
  // Columns count from 2 on the first line and after CR LF, from 1 after a
  // lone LF; positions and lengths are UTF-16 units.
  TSLPScanner sc;
  sc.Reset(u"\r\n ab\n'\U0001F600' c");
  // Get makes the token it has just read the NextSymbol. Here that is "ab": the space after CR LF
  // takes column 2, so the word starts at 3.
  sc.Get();
  EXPECT_EQ(sc.NextSymbol().Line, 2);
  EXPECT_EQ(sc.NextSymbol().Col, 3);
  sc.Get();
  EXPECT_EQ(sc.NextSymbol().Line, 3);
  EXPECT_EQ(sc.NextSymbol().Col, 1);
  // The emoji is a surrogate pair, so the literal is 1 + 2 + 1 units long.
  EXPECT_EQ(sc.NextSymbol().Len, 4);
  sc.Get();
  EXPECT_EQ(sc.NextSymbol().Col, 6);
  // CurrSymbol trails NextSymbol by one token. NextSymbol is now "c", and CurrSymbol is the
  // literal, which starts after the six units \r, \n, space, a, b, \n.
  EXPECT_EQ(sc.CurrSymbol().Pos, 6);
}

TEST(SLPScanner, TokenLengthsAreTheirOwn) {
  // Each token's length is its written text, whatever came before it.
  struct LengthCase {
    const char16_t* text;
    std::vector<int32_t> lengths;
  };
  // Joined characters count towards the token: "NULL=" is 5, "_UPPER(" is 7 and "_NOW()" is 6. The
  // string literal counts its quotes and both halves of the doubled one, which makes 7.
  const LengthCase cases[] = {
      {u"abcdef NULL=x", {6, 5, 1}},
      {u"x NULL= 1", {1, 5, 1}},
      {u"NULL=NULL=", {5, 5}},
      {u"_UPPER( _NOW() 12.5 'it''s'", {7, 6, 4, 7}},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(FromUtf16(c.text));
    TSLPScanner sc;
    sc.Reset(c.text);
    std::vector<int32_t> lengths;
    while (sc.Get() != EOFSYMB) lengths.push_back(sc.NextSymbol().Len);
    EXPECT_EQ(lengths, c.lengths);
  }
}

}  // namespace
}  // namespace kov::security::slp
