#include "sql/optimise/case_elimination.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/macro_expand.h"
#include "core/text/string_utils.h"
#include "sql/expressions/text_case.h"

namespace kov::sql {

namespace {

// Double-quoted identifiers (aliases) are set aside while the statement is
// rewritten, so that a CASE, WHEN, THEN, ELSE, END or "=" inside an alias
// is never touched; each becomes "<n>" in double quotes and comes back at
// the end.
class QuotedIdentifiers {
 public:
  std::string Mask(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool inLiteral = false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\'') inLiteral = !inLiteral;
      if (c == '"' && !inLiteral) {
        const size_t close = text.find('"', i + 1);
        if (close != std::string::npos) {
          out += '"' + std::to_string(saved_.size()) + '"';
          saved_.push_back(text.substr(i, close - i + 1));
          i = close;
          continue;
        }
      }
      out += c;
    }
    return out;
  }

  std::string Restore(const std::string& text) const {
    if (saved_.empty()) return text;
    std::string out;
    out.reserve(text.size());
    bool inLiteral = false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\'') inLiteral = !inLiteral;
      if (c == '"' && !inLiteral) {
        size_t j = i + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j > i + 1 && j < text.size() && text[j] == '"') {
          const size_t n = std::stoul(text.substr(i + 1, j - i - 1));
          if (n < saved_.size()) {
            out += saved_[n];
            i = j;
            continue;
          }
        }
      }
      out += c;
    }
    return out;
  }

 private:
  std::vector<std::string> saved_;
};

// Where a compared CASE may be folded. The fold turns the CASE's 'N' for a
// null condition into an unknown result; only where the statement treats
// unknown as false, a positive position of a condition (reached from WHERE,
// HAVING or ON through AND, OR and brackets alone, and compared at the end
// of its operand), are the rows the same. Under NOT, inside another CASE,
// as a value or an argument, the CASE is kept.
class FoldPositions {
 public:
  struct CaseAt {
    size_t at;         // the CASE keyword's byte offset
    bool foldable;
    size_t end = std::string::npos;  // its END keyword's, when found
  };

  // The CASE keywords of Text in order, each with whether it may be folded.
  static std::vector<CaseAt> Of(const std::string& Text) {
    FoldPositions scan(Text);
    scan.Run();
    return scan.cases_;
  }

 private:
  enum class Kind { Word, Open, Close, Comma, Literal, Other, Comment };
  struct Token {
    Kind kind;
    size_t at;
    std::string upper;  // words only; empty for a number
  };
  struct Frame {
    bool positive;      // a condition whose value only filters rows
    bool operandStart;  // the next token starts an operand of AND or OR
    bool betweenAnd = false;
    int64_t caseIndex = -1;  // for a CASE ... END frame: its entry in cases_
    // The foldable CASEs inside this bracket: they stay foldable only when
    // the bracket itself ends its operand.
    std::vector<size_t> inside = {};
  };

  explicit FoldPositions(const std::string& text) : text_(text) {}

  static bool IsWordChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }

  void Tokenise() {
    const size_t n = text_.size();
    for (size_t i = 0; i < n;) {
      const char c = text_[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
      } else if (c == '/' && i + 1 < n && text_[i + 1] == '*') {
        // A comment changes no position; its words are still rewritten.
        const size_t close = text_.find("*/", i + 2);
        const size_t end = close == std::string::npos ? n : close + 2;
        for (i += 2; i < end;) {
          if (!IsWordChar(text_[i])) {
            ++i;
            continue;
          }
          const size_t start = i;
          while (i < end && IsWordChar(text_[i])) ++i;
          if (UpperText(text_.substr(start, i - start)) == "CASE")
            tokens_.push_back({Kind::Comment, start, "CASE"});
        }
        i = end;
      } else if (c == '\'') {
        const size_t start = i++;
        while (i < n) {
          if (text_[i] == '\'' && !(i + 1 < n && text_[i + 1] == '\'')) break;
          i += text_[i] == '\'' ? 2 : 1;
        }
        ++i;
        tokens_.push_back({Kind::Literal, start, {}});
      } else if (IsWordChar(c)) {
        const size_t start = i;
        while (i < n && IsWordChar(text_[i])) ++i;
        // A number is no keyword: its spelling is never compared (a long
        // id list holds thousands of them).
        const bool number = c >= '0' && c <= '9';
        tokens_.push_back(
            {Kind::Word, start, number ? std::string() : UpperText(text_.substr(start, i - start))});
      } else {
        const Kind kind = c == '(' ? Kind::Open : c == ')' ? Kind::Close
                          : c == ',' ? Kind::Comma : Kind::Other;
        tokens_.push_back({kind, i, {}});
        ++i;
      }
    }
  }

  bool IsWord(size_t k, std::initializer_list<const char*> words) const {
    if (k >= tokens_.size() || tokens_[k].kind != Kind::Word) return false;
    for (const char* w : words)
      if (tokens_[k].upper == w) return true;
    return false;
  }

  // Whether token k ends an operand: AND, OR, a closing bracket, a clause
  // or the end of the text.
  bool EndsOperand(size_t k) const {
    if (k >= tokens_.size() || tokens_[k].kind == Kind::Close) return true;
    return IsWord(k, {"AND", "OR", "GROUP", "ORDER", "HAVING", "UNION", "INTERSECT", "EXCEPT",
                      "MINUS", "WHERE", "LIMIT", "CONNECT", "START"});
  }

  // After the END of token k: ")" "=" and a constant, then the end of the
  // operand.
  bool ComparedAtOperandEnd(size_t k) const {
    if (k + 3 >= tokens_.size() || tokens_[k + 1].kind != Kind::Close ||
        text_[tokens_[k + 2].at] != '=' || tokens_[k + 2].kind != Kind::Other)
      return false;
    const Token& value = tokens_[k + 3];
    if (value.kind != Kind::Literal && value.kind != Kind::Word) return false;
    return EndsOperand(k + 4);
  }

  void Run() {
    Tokenise();
    // A text that is not a statement is taken as a condition.
    std::vector<Frame> frames{{true, true, false, -1, {}}};
    for (size_t k = 0; k < tokens_.size(); ++k) {
      Frame& top = frames.back();
      const Token& t = tokens_[k];
      switch (t.kind) {
        case Kind::Open: {
          const bool condition = top.positive && top.operandStart;
          top.operandStart = false;
          frames.push_back({condition, condition, false, -1, {}});
          break;
        }
        case Kind::Close: {
          while (frames.size() > 1 && frames.back().caseIndex >= 0) frames.pop_back();
          if (frames.size() == 1) break;
          std::vector<size_t> inside = std::move(frames.back().inside);
          frames.pop_back();
          frames.back().operandStart = false;
          if (!EndsOperand(k + 1))
            for (size_t c : inside) cases_[c].foldable = false;
          else
            frames.back().inside.insert(frames.back().inside.end(), inside.begin(), inside.end());
          break;
        }
        case Kind::Comma:
          top.positive = top.operandStart = false;
          break;
        case Kind::Literal:
        case Kind::Other:
          top.operandStart = false;
          break;
        case Kind::Word:
          Word(frames, k);
          break;
        case Kind::Comment:
          cases_.push_back({t.at, false});
          break;
      }
    }
  }

  void Word(std::vector<Frame>& frames, size_t k) {
    Frame& top = frames.back();
    const std::string& w = tokens_[k].upper;
    if (w.empty()) {
      // A number: no longer at the start of its operand.
      top.operandStart = false;
    } else if (w == "WHERE" || w == "HAVING" || w == "ON") {
      top.positive = top.operandStart = true;
      top.betweenAnd = false;
    } else if (w == "AND" || w == "OR") {
      if (w == "AND" && top.betweenAnd)
        top.betweenAnd = top.operandStart = false;
      else
        top.operandStart = top.positive;
    } else if (w == "BETWEEN") {
      top.betweenAnd = true;
      top.operandStart = false;
    } else if (w == "CASE") {
      // Only "(CASE" opening a positive operand can be folded.
      const bool candidate = top.positive && top.operandStart && k > 0 &&
                             tokens_[k - 1].kind == Kind::Open;
      top.operandStart = false;
      cases_.push_back({tokens_[k].at, candidate});
      frames.push_back({false, false, false, static_cast<int64_t>(cases_.size() - 1), {}});
    } else if (w == "END" && top.caseIndex >= 0) {
      const auto index = static_cast<size_t>(top.caseIndex);
      auto& entry = cases_[index];
      entry.foldable = entry.foldable && ComparedAtOperandEnd(k);
      entry.end = tokens_[k].at;
      frames.pop_back();
      frames.back().operandStart = false;
      // The bracket around "(CASE ... END)" belongs to the comparison; the
      // brackets around that are checked as they close.
      if (entry.foldable && frames.size() > 1)
        frames[frames.size() - 2].inside.push_back(index);
    } else if (w == "SELECT" || w == "FROM" || w == "GROUP" || w == "ORDER" || w == "BY" ||
               w == "UNION" || w == "INTERSECT" || w == "EXCEPT" || w == "MINUS" ||
               w == "SET" || w == "VALUES" || w == "INTO" || w == "JOIN" || w == "LIMIT" ||
               w == "CONNECT" || w == "START") {
      top.positive = top.operandStart = false;
    } else {
      // NOT, EXISTS, a name or a number: whatever follows in this operand is
      // no longer at its start.
      top.operandStart = false;
    }
  }

  const std::string& text_;
  std::vector<Token> tokens_;
  std::vector<CaseAt> cases_;
};

// The END of a kept CASE while the statement is rewritten: the comparison
// after a kept CASE stays where it is, as the statement wrote it, so that
// an operator after the compared value keeps binding to it.
constexpr std::string_view kKeptEnd = "KOVKEPTCASEEND";

// Step 1 of the rewrite with the fold decided per CASE: its first argument
// says whether the replacement may fold it, and a kept CASE's END is set
// apart from the compared ENDs the fold looks for.
std::string MarkCases(const std::string& text) {
  std::vector<std::pair<size_t, std::string_view>> marks;
  for (const FoldPositions::CaseAt& c : FoldPositions::Of(text)) {
    marks.emplace_back(c.at, c.foldable ? " _CASE(Dummy, " : " _CASE(Kept, ");
    if (!c.foldable && c.end != std::string::npos) marks.emplace_back(c.end, kKeptEnd);
  }
  std::sort(marks.begin(), marks.end());
  std::string out;
  size_t from = 0;
  for (const auto& [at, mark] : marks) {
    out.append(text, from, at - from);
    out += mark;
    // CASE and END are replaced, four and three letters.
    from = at + (mark == kKeptEnd ? 3 : 4);
  }
  return out.append(text, from, std::string::npos);
}

std::string ReplaceOutsideQuotes(const std::string& s, std::string_view find, std::string_view repl,
                                 bool word) {
  const core::TCharSet& edge = word ? core::PriorWordStartChars : core::AllChars;
  return core::StrIgnoreStringReplace(s, find, repl, core::rfReplaceAll | core::rfIgnoreCase, u'\'',
                                      {}, edge, edge);
}

}  // namespace

bool TPHType::MEF(const std::string& fnString) { return fnString == "CASE"; }

// A fold gives the same answer as the CASE only where the condition is
// true; where it is null the CASE gives its non-matching value and the fold
// an unknown result. So it is done only for a CASE marked foldable ("Dummy"),
// one in a position where unknown and false select the same rows, and only
// in the shapes whose result is true exactly where the CASE's is: matching
// branches first, then any non-matching ones, and a non-matching ELSE. A
// fold that would negate conditions is rebuilt instead.
std::string TPHType::MRF(const std::string&, std::vector<std::string>& P) {
  const size_t n = P.size();
  const std::string last = n ? P[n - 1] : std::string();
  const bool compared = StartsWith(last, "CASERESULT_");
  std::string match = "'Y'", noMatch = "'N'";
  if (last == "CASERESULT_T") {
    match = "'T'";
    noMatch = "'F'";
  } else if (last == "CASERESULT_1") {
    match = "1";
    noMatch = "0";
  }

  bool collapsable = compared && n > 1 && P[0] == "Dummy" && P[1].empty();
  std::string R;
  bool nonMatchingSeen = false;
  bool elsePresent = false;
  bool alwaysTrue = false;
  size_t i = 2;
  while (collapsable && n >= 2 && i < n - 2) {
    if (P[i] == "WHEN") {
      if (i + 3 >= n || P[i + 2] != "THEN") {
        collapsable = false;
        break;
      }
      const std::string& value = P[i + 3];
      if (value == match) {
        if (nonMatchingSeen) {
          collapsable = false;
          break;
        }
        if (!R.empty()) R += " OR ";
        R += "(" + P[i + 1] + ")";
      } else if (value == noMatch) {
        nonMatchingSeen = true;
      } else {
        collapsable = false;
        break;
      }
      i += 4;
    } else if (P[i] == "ELSE") {
      const std::string& value = P[i + 1];
      if (value == match) {
        if (nonMatchingSeen) {
          collapsable = false;
          break;
        }
        alwaysTrue = true;
      } else if (value != noMatch) {
        collapsable = false;
        break;
      }
      elsePresent = true;
      i += 2;
    } else {
      collapsable = false;
    }
  }
  if (collapsable && elsePresent) {
    if (alwaysTrue) return "(( 1=1 ))";
    if (R.empty()) return "(1=0)";
    return "(" + R + ")";
  }

  std::string out = "(CASE";
  const size_t end = compared ? n - 1 : n;
  for (size_t k = 1; k < end; ++k) out += " " + P[k];
  out += " END)";
  if (compared) out += " = " + match;
  return out;
}

std::string InternalEliminiateCases(const std::string& InString) {
  std::string text = " " + InString + " ";
  if (core::StrIgnorePos(std::string_view("CASE "), std::string_view(text), false, u'\'') == 0)
    return text;
  QuotedIdentifiers identifiers;
  text = identifiers.Mask(text);
  text = MarkCases(text);
  text = ReplaceOutsideQuotes(text, "WHEN", ",WHEN,", true);
  text = ReplaceOutsideQuotes(text, "THEN", " ,THEN,", true);
  text = ReplaceOutsideQuotes(text, "ELSE", ",ELSE,", true);
  text = ReplaceOutsideQuotes(text, "  =", "=", false);
  text = ReplaceOutsideQuotes(text, " =", "=", false);
  text = ReplaceOutsideQuotes(text, "=  ", "=", false);
  text = ReplaceOutsideQuotes(text, "= ", "=", false);
  text = ReplaceOutsideQuotes(text, "END)='Y'", ",CASERESULT_Y) )", true);
  text = ReplaceOutsideQuotes(text, "END)=1", ",CASERESULT_1) )", true);
  text = ReplaceOutsideQuotes(text, "END", ")", true);
  text = ReplaceOutsideQuotes(text, kKeptEnd, ")", true);
  core::ExpandOutStringMacros(text, TPHType::MEF, TPHType::MRF, "_");
  return identifiers.Restore(text);
}

std::string EliminiateCases(const std::string& InString) {
  return InternalEliminiateCases(InString);
}

}  // namespace kov::sql
