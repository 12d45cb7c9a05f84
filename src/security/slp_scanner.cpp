/*
 * Splits expression text into symbols with one token of look-ahead. Reset loads the text and stops
 * on its first character; after that a Get skips ignorable characters and comments, moves next_
 * into curr_, fills next_ with the new token and returns its symbol. The scanning methods share
 * one cursor (bp_, ch_, line_, lineStart_), which Get leaves on the first character after the
 * token. ch_ is folded to upper case while buf_ keeps the text as written, so keywords match in
 * any case and literals stay unchanged. Text that fits no token comes back as NOSYMB.
 */
#include "security/slp_scanner.h"

#include <array>

namespace kov::security::slp {

namespace {

constexpr char16_t CR = 13, LF = 10, CtrlZ = 26;

// Expects a character already folded by CharAt, so a to z pass too. Letters outside that range
// fail the test and cannot be part of a word.
bool IsLetter(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

struct Keyword {
  std::u16string_view text;
  int32_t sym;
};

// Keywords, compared with the folded token text (a written "(" included).
constexpr Keyword kKeywords[] = {{u"AND", AndSym},
                                 {u"BETWEEN", BetweenSym},
                                 {u"CASE", CaseSym},
                                 {u"ELSE", ElseSym},
                                 {u"END", EndSym},
                                 {u"FALSE", FalseSym},
                                 {u"FUNCTION", FunctionSym},
                                 {u"IN", InSym},
                                 {u"IS", IsSym},
                                 {u"LIKE", LikeSym},
                                 {u"MSG", MsgSym},
                                 {u"NOT", NotSym},
                                 {u"NULL", NullSym},
                                 {u"OR", OrSym},
                                 {u"THEN", ThenSym},
                                 {u"TRUE", TrueSym},
                                 {u"WHEN", WhenSym},
                                 {u"WHILE", WhileSym},
                                 {u"WHILE(", WhileParenSym},
                                 {u"_ANDLOGIC(", AndLogicSym},
                                 {u"_ANYORDERSOUNDMATCH", AnyOrderSoundMatchSym},
                                 {u"_ANYORDERSOUNDPARTIALMATCH", AnyOrderSoundPartialMatchSym},
                                 {u"_ASSIGN(", AssignSym},
                                 {u"_BASEDATE(", BaseDateSym},
                                 {u"_CASEMSG(", CaseMsgSym},
                                 {u"_CONCAT(", ConcatSym},
                                 {u"_DATEADD(", DateAddSym},
                                 {u"_DECODE(", DecodeSym},
                                 {u"_EMPTYSET(", EmptySetSym},
                                 {u"_GREATEST(", GreatestSym},
                                 {u"_IDARRAY", IdArraySym},
                                 {u"_INTERSECTS(", IntersectsSym},
                                 {u"_ISBLANKSTRING(", IsBlankStringSym},
                                 {u"_ISNULL(", IsNullFnSym},
                                 {u"_LEAST(", LeastSym},
                                 {u"_MOD(", ModSym},
                                 {u"_MSG(", MsgFnSym},
                                 {u"_NULLVAL(", NullValSym},
                                 {u"_ORLOGIC(", OrLogicSym},
                                 {u"_OWNLINE(", OwnLineSym},
                                 {u"_REMOVE(", RemoveSym},
                                 {u"_RUNFN(", RunFnSym},
                                 {u"_SET(", SetSym},
                                 {u"_SETCOMPARE(", SetCompareSym},
                                 {u"_SOUNDMATCH", SoundMatchSym},
                                 {u"_SOUNDPARTIALMATCH", SoundPartialMatchSym},
                                 {u"_SQRT(", SqrtSym},
                                 {u"_SUBSET(", SubsetSym},
                                 {u"_TRUNCDATETIME(", TruncDateTimeSym},
                                 {u"_UPPER(", UpperSym},
                                 {u"_WHILE", UWhileSym},
                                 {u"_WHILE(", UWhileParenSym},
                                 {u"_YMD(", YmdSym},
                                 // The argument-free functions, recognised with their "()".
                                 {u"_NOW()", NowSym},
                                 {u"_DBDATE()", DbDateSym},
                                 {u"_NOWDATE()", NowDateSym},
                                 {u"_TRUNCDBDATE()", TruncDbDateSym},
                                 {u"_LOGON()", LogonSym}};

// Keyword groups by first character, so a check is one index and a few
// direct comparisons.
struct KeywordIndex {
  // A group must not outgrow its 48 slots, because the search for a free one has no bound of its
  // own; the underscore group fills 39. Positions in kKeywords must also fit int8_t, so 127 is the
  // highest.
  std::array<std::array<int8_t, 48>, 27> groups{};  // indexes into kKeywords, -1 ends
  KeywordIndex() {
    for (auto& g : groups) g.fill(-1);
    for (size_t i = 0; i < std::size(kKeywords); ++i) {
      const char16_t first = kKeywords[i].text[0];
      // Letters take groups 0 to 25 and the underscore takes 26, so "CASE" lands in group 2. Every
      // keyword must therefore start with an upper-case letter or "_".
      auto& g = groups[first == u'_' ? 26 : first - u'A'];
      size_t n = 0;
      while (g[n] >= 0) ++n;
      g[n] = static_cast<int8_t>(i);
    }
  }
};
// Filled once at program start and only read afterwards, so all scanners share it. Static
// initialisers in other source files must not scan, as they may run before it is built.
const KeywordIndex kIndex;

// Expects folded text that ends in "(". A name added here also needs its "()" form in kKeywords;
// otherwise the token takes in the ")" but stays a CustomFnIdentSym.
bool IsArgumentFreeName(std::u16string_view folded) {
  return folded == u"_NOW(" || folded == u"_DBDATE(" || folded == u"_NOWDATE(" ||
         folded == u"_TRUNCDBDATE(" || folded == u"_LOGON(";
}

// Indexed by symbol number: the order must follow the symbol constants, with an entry for each
// number from 0 to MaxT, since SymbolName checks only that range.
constexpr std::string_view kNames[] = {"EOF",
                                       "ident",
                                       "idents",
                                       "string",
                                       "integer",
                                       "float",
                                       "CustomFnIdent",
                                       ";",
                                       ":",
                                       "=",
                                       "AND",
                                       "OR",
                                       "NULL=",
                                       ">=",
                                       "<=",
                                       "<>",
                                       "<",
                                       ">",
                                       "IN",
                                       "BETWEEN",
                                       "LIKE",
                                       "IS",
                                       "NULL",
                                       "+",
                                       "-",
                                       "*",
                                       "/",
                                       "NOT",
                                       "(",
                                       ")",
                                       "_ISBLANKSTRING(",
                                       "_ISNULL(",
                                       "_SUBSET(",
                                       ",",
                                       "_EMPTYSET(",
                                       "_INTERSECTS(",
                                       "_BETWEEN",
                                       "_SOUNDMATCH",
                                       "_ANYORDERSOUNDMATCH",
                                       "_SOUNDPARTIALMATCH",
                                       "_ANYORDERSOUNDPARTIALMATCH",
                                       "_IDARRAY",
                                       "MSG",
                                       "TRUE",
                                       "FALSE",
                                       "<<<",
                                       ">>>",
                                       ".",
                                       "_SQRT(",
                                       "_YMD(",
                                       "_MOD(",
                                       "_UPPER(",
                                       "_NULLVAL(",
                                       "_CONCAT(",
                                       "_NOW()",
                                       "_DBDATE()",
                                       "_NOWDATE()",
                                       "_TRUNCDBDATE()",
                                       "_TRUNCDATETIME(",
                                       "_DATEADD(",
                                       "_BASEDATE(",
                                       "_DECODE(",
                                       "_GREATEST(",
                                       "_LEAST(",
                                       "_ORLOGIC(",
                                       "_ANDLOGIC(",
                                       "_LOGON()",
                                       "_OWNLINE(",
                                       "_MSG(",
                                       "_SET(",
                                       "_REMOVE(",
                                       "_SETCOMPARE(",
                                       "_ASSIGN(",
                                       "_RUNFN(",
                                       "{",
                                       "}",
                                       "WHILE",
                                       "_WHILE",
                                       "WHILE(",
                                       "_WHILE(",
                                       "FUNCTION",
                                       "_CASEMSG(",
                                       "CASE",
                                       "WHEN",
                                       "THEN",
                                       "ELSE",
                                       "END",
                                       "???"};

}  // namespace

std::string_view SymbolName(int32_t sym) {
  if (sym < 0 || sym > MaxT) return "???";
  return kNames[sym];
}

void TSLPScanner::Reset(const std::u16string& source) {
  buf_.assign(source);
  // The extra 0 marks the end at index buf_.size() - 1, which the scanning loops compare with bp_
  // to tell the real end from a 0 inside the text.
  buf_.push_back(0);
  bp_ = -1;
  ch_ = 0;
  lastCh_ = 0;
  line_ = 1;
  // Gives the first character column 0 - (-2) = 2, the same as the first character after a CR LF
  // pair, where lineStart_ stays on the CR.
  lineStart_ = -2;
  curr_ = next_ = TSymbolPosition{};
  NextCh();
}

// pos must lie inside buf_, as it is not checked. Ctrl-Z reads as 0, so outside strings and
// comments it ends the token stream like the terminator.
char16_t TSLPScanner::CharAt(int32_t pos) const {
  const char16_t c = buf_[static_cast<size_t>(pos)];
  if (c >= u'a' && c <= u'z') return c - 32;
  return c == CtrlZ ? 0 : c;
}

void TSLPScanner::NextCh() {
  // Taken from buf_ before the step, because the line count below must know whether an LF follows
  // a CR.
  lastCh_ = bp_ >= 0 && bp_ < static_cast<int32_t>(buf_.size()) ? buf_[bp_] : 0;
  ++bp_;
  if (bp_ >= static_cast<int32_t>(buf_.size())) {
    // Holds the cursor one past the terminator, so further calls at the end change nothing and
    // keep ch_ at 0.
    bp_ = static_cast<int32_t>(buf_.size());
    ch_ = 0;
    return;
  }
  ch_ = CharAt(bp_);
  // A CR LF pair counts as one line: the CR raises line_ and the LF after it is passed over. A
  // lone LF counts by itself.
  if (ch_ == CR || (ch_ == LF && lastCh_ != CR)) {
    ++line_;
    lineStart_ = bp_;
  }
}

// Returns true with the cursor behind the comment, or false with the cursor back on the "/" so
// that Get can make it a SlashSym.
bool TSLPScanner::Comment() {
  // At "/": a block or line comment, or the division token put back.
  const int32_t savedBp = bp_, savedLine = line_, savedStart = lineStart_;
  const char16_t savedLast = lastCh_;
  NextCh();
  if (ch_ == u'*') {
    NextCh();
    for (;;) {
      // An unclosed comment runs to the end of the text without an error. The position is tested
      // as well as ch_, so a 0 or Ctrl-Z within the comment does not end it.
      if (ch_ == 0 && bp_ >= static_cast<int32_t>(buf_.size()) - 1) return true;
      if (ch_ == u'*') {
        NextCh();
        if (ch_ == u'/') {
          NextCh();
          return true;
        }
      } else {
        NextCh();
      }
    }
  }
  if (ch_ == u'/') {
    for (;;) {
      NextCh();
      if (ch_ == CR) {
        NextCh();
        return true;
      }
      if (ch_ == 0 && bp_ >= static_cast<int32_t>(buf_.size()) - 1) return true;
    }
  }
  // The line fields are restored too, because the step past "/" may have landed on a line break
  // and counted it.
  bp_ = savedBp;
  line_ = savedLine;
  lineStart_ = savedStart;
  lastCh_ = savedLast;
  // Read directly rather than through NextCh, which would move the cursor and could count a line.
  ch_ = CharAt(bp_);
  return false;
}

// Looks up the token held in next_, whose Pos and Len must be set first, and returns sym unchanged
// if no keyword has the same length and folded text. The length includes a "(" in the token:
// "while(" gives WhileParenSym, while "AND(" matches nothing and keeps the symbol passed in.
int32_t TSLPScanner::CheckLiteral(int32_t sym) const {
  const std::u16string_view raw(buf_.data() + next_.Pos, static_cast<size_t>(next_.Len));
  const char16_t first = CharAt(next_.Pos);
  const size_t group = first == u'_' ? 26 : static_cast<size_t>(first - u'A');
  // A first character below "A" gives a negative difference, which the cast turns into a huge
  // value, so this one test covers both ends.
  if (group > 26) return sym;
  for (int8_t k : kIndex.groups[group]) {
    if (k < 0) break;
    const std::u16string_view word = kKeywords[k].text;
    if (word.size() != raw.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i)
      same = CharAt(next_.Pos + static_cast<int32_t>(i)) == word[i];
    if (same) return kKeywords[k].sym;
  }
  return sym;
}

// Get has already consumed the first letter or the "_" and set next_.Pos. This method sets
// next_.Len itself, because CheckLiteral reads it.
int32_t TSLPScanner::ScanIdent(bool underscore) {
  // ch_ is the first letter (after "_" for underscore words).
  while (IsLetter(ch_) || IsDigit(ch_) || ch_ == u'_') NextCh();
  // "_BETWEEN" has no entry in kKeywords and gets its symbol here. So does any other unlisted
  // underscore word without a "(", so UBetweenSym alone does not prove what the text is.
  int32_t sym = underscore ? UBetweenSym : identSym;
  // "NULL=" becomes a single token only when the "=" follows directly; "NULL =" gives NullSym and
  // then EqualSym. The length test keeps out longer names that begin with NULL.
  if (!underscore && ch_ == u'=' && bp_ - next_.Pos == 4 && CharAt(next_.Pos) == u'N' &&
      CharAt(next_.Pos + 1) == u'U' && CharAt(next_.Pos + 2) == u'L' &&
      CharAt(next_.Pos + 3) == u'L') {
    NextCh();
    next_.Len = bp_ - next_.Pos;
    return NullEqualSym;
  }
  if (ch_ == u'(') {
    NextCh();
    sym = CustomFnIdentSym;
    // Takes the ")" into the token for the argument-free names, so "_NOW()" can match its keyword.
    // With a blank, as in "_NOW( )", the token ends at "(" and stays a CustomFnIdentSym.
    if (underscore && ch_ == u')') {
      std::u16string folded;
      for (int32_t p = next_.Pos; p < bp_; ++p) folded.push_back(CharAt(p));
      if (IsArgumentFreeName(folded)) NextCh();
    }
  }
  next_.Len = bp_ - next_.Pos;
  return CheckLiteral(sym);
}

int32_t TSLPScanner::ScanNumber() {
  while (IsDigit(ch_)) NextCh();
  if (ch_ != u'.') return integerSym;
  NextCh();
  // A point needs a digit after it: "12.5" is a float, but "12." is a NOSYMB that includes the
  // point.
  if (!IsDigit(ch_)) return NOSYMB;
  while (IsDigit(ch_)) NextCh();
  return floatSym;
}

// The token keeps its delimiters and doubled quotes: 'it''s' is one token of length 7. Unclosed
// text gives EOFSYMB at the end of the buffer.
int32_t TSLPScanner::ScanDelimited(char16_t close, int32_t sym) {
  // ch_ is the opening character; strings double their quote.
  const int32_t end = static_cast<int32_t>(buf_.size()) - 1;
  NextCh();
  for (;;) {
    if (bp_ >= end) {
      bp_ = end;
      ch_ = 0;
      return EOFSYMB;
    }
    const char16_t c = buf_[bp_];
    // The CR is left unread, so the bad token ends before it and scanning resumes at the line
    // break.
    if (c == CR) return NOSYMB;
    NextCh();
    if (c == close) {
      // A quote directly after the closing one stands for a quote in the string, and the scan goes
      // on. This holds for strings only; the first "]" always closes a bracketed name.
      if (close == u'\'' && bp_ < end && buf_[bp_] == u'\'') {
        NextCh();
        continue;
      }
      return sym;
    }
  }
}

int32_t TSLPScanner::Get() {
  for (;;) {
    while (CharInIgnoreSet(ch_)) NextCh();
    // Loops back after a comment, since more ignorable characters or another comment may follow.
    if (ch_ == u'/' && Comment()) continue;
    break;
  }
  // The symbol returned belongs to next_, so after the call curr_ is the token the caller has just
  // accepted.
  curr_ = next_;
  // Position, line and column are stored before scanning, so a token that spans lines reports
  // where it starts.
  next_.Pos = bp_;
  next_.Line = line_;
  next_.Col = bp_ - lineStart_;
  int32_t sym = NOSYMB;
  const char16_t c = ch_;
  // Nothing is consumed here, so further calls return EOFSYMB again, with length 0.
  if (c == 0) {
    sym = EOFSYMB;
  } else if (IsLetter(c)) {
    NextCh();
    return ScanIdent(false);
  } else if (IsDigit(c)) {
    sym = ScanNumber();
  } else {
    switch (c) {
      case u'\'':
        sym = ScanDelimited(u'\'', stringSym);
        break;
      case u'[':
        sym = ScanDelimited(u']', identsSym);
        break;
      case u'_':
        NextCh();
        if (IsLetter(ch_)) return ScanIdent(true);
        sym = NOSYMB;
        break;
      case u'>':
        NextCh();
        if (ch_ == u'=') {
          NextCh();
          sym = GreaterEqualSym;
        } else if (ch_ == u'>') {
          NextCh();
          // The filter marks need all three characters; exactly two, as in ">>", make one NOSYMB
          // of length 2.
          if (ch_ == u'>') {
            NextCh();
            sym = FilterCloseSym;
          } else {
            sym = NOSYMB;
          }
        } else {
          sym = GreaterSym;
        }
        break;
      case u'<':
        NextCh();
        if (ch_ == u'=') {
          NextCh();
          sym = LessEqualSym;
        } else if (ch_ == u'>') {
          NextCh();
          sym = NotEqualSym;
        } else if (ch_ == u'<') {
          NextCh();
          if (ch_ == u'<') {
            NextCh();
            sym = FilterOpenSym;
          } else {
            sym = NOSYMB;
          }
        } else {
          sym = LessSym;
        }
        break;
      default: {
        static constexpr std::pair<char16_t, int32_t> kSingle[] = {
            {u';', SemicolonSym}, {u':', ColonSym}, {u'=', EqualSym}, {u'+', PlusSym},
            {u'-', MinusSym},     {u'*', TimesSym}, {u'/', SlashSym}, {u'(', LParenSym},
            {u')', RParenSym},    {u',', CommaSym}, {u'.', PointSym}, {u'{', LBraceSym},
            {u'}', RBraceSym}};
        for (const auto& [ch, s] : kSingle)
          if (ch == c) sym = s;
        // Consumes the character even when the table has no match, so an unknown one yields a
        // NOSYMB of length 1 and the scan still advances.
        NextCh();
        break;
      }
    }
  }
  next_.Len = bp_ - next_.Pos;
  return sym;
}

// The text as written, with case and quotes kept. The view points into buf_, so it must not be
// used after the next Reset.
std::u16string_view TSLPScanner::NextText() const {
  return std::u16string_view(buf_.data() + next_.Pos, static_cast<size_t>(next_.Len));
}

// Only the token side is folded, so s must be given in upper case or its letters never match.
bool TSLPScanner::Equal(std::u16string_view s) const {
  if (static_cast<size_t>(next_.Len) != s.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (CharAt(next_.Pos + static_cast<int32_t>(i)) != s[i]) return false;
  return true;
}

}  // namespace kov::security::slp
