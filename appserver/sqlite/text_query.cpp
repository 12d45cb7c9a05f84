// CONTAINS's query language: the part of Oracle Text's query operators that
// the portal's searches write. A query is
//   accum  := or  { ("," | ACCUM) or }        share of operands found
//   or     := and { ("|" | OR) and }          the best operand
//   and    := not { ("&" | AND) not }         the worst operand
//   not    := near { ("~" | NOT | "-" | MINUS) near }   left unless right
//   near   := term { ";" term }               all within 100 words
//   term   := "(" accum ")" | NEAR "((" phrase {"," phrase} ")" [, span [, order]] ")"
//           | phrase
//   phrase := words (or "{" escaped text "}") that follow each other
// Words compare without regard to ASCII case; a reserved word is an
// operator unless it stands in braces.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/sqlite/oracle_functions.h"
#include "appserver/sqlite/sqlite_error.h"
#include "core/text/ascii_case.h"
#include "platform/utf16.h"
#include "sql/dialects/search_text.h"

namespace kov::appserver {

namespace {

// Oracle's default span of NEAR.
constexpr int kDefaultNearSpan = 100;
// Bounds on what one query may cost, whatever its text: parentheses nest
// at most this deep (each level is a few frames of the worker's stack),
// and NEAR tries at most this many choices of places.
constexpr int kMaxNesting = 64;
constexpr size_t kMaxNearChoices = 1000000;

// A query that is not one of the language. It travels under its base's
// name, as every other failure of the Oracle functions does.
class ESyntax : public EOracleFunctionError {
 public:
  KOV_ERROR_NAME("EOracleFunctionError")
  ESyntax() : EOracleFunctionError("syntax") {}
};

// The words of a text in order (runs of letters, numbers and marks),
// upper-cased in ASCII.
std::vector<std::string> WordsOf(std::u16string_view units) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < units.size()) {
    if (!sql::AlphaNumeric(units[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < units.size() && sql::AlphaNumeric(units[j])) ++j;
    words.push_back(core::UpperAscii(FromUtf16(std::u16string(units.substr(i, j - i)))));
    i = j;
  }
  return words;
}

struct Token {
  enum Kind { kWord, kEscaped, kOperator, kEnd } kind = kEnd;
  std::string text;  // upper-cased word, escaped words, or the operator
};

std::vector<Token> Tokens(const std::string& query) {
  const std::u16string units = ToUtf16(query);
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < units.size()) {
    const char16_t c = units[i];
    if (sql::AlphaNumeric(c)) {
      size_t j = i;
      while (j < units.size() && sql::AlphaNumeric(units[j])) ++j;
      tokens.push_back({Token::kWord, core::UpperAscii(FromUtf16(units.substr(i, j - i)))});
      i = j;
    } else if (c == u'{') {
      const size_t close = units.find(u'}', i);
      if (close == std::u16string::npos) throw ESyntax();
      tokens.push_back({Token::kEscaped, FromUtf16(units.substr(i + 1, close - i - 1))});
      i = close + 1;
    } else if (std::u16string_view(u"(),&|~;-").find(c) != std::u16string_view::npos) {
      tokens.push_back({Token::kOperator, std::string(1, static_cast<char>(c))});
      ++i;
    } else {
      ++i;  // other marks only separate words
    }
  }
  tokens.push_back({});
  return tokens;
}

class QueryEvaluator {
 public:
  QueryEvaluator(const std::string& text, const std::string& query)
      : words_(WordsOf(ToUtf16(text))), tokens_(Tokens(query)) {}

  int Score() {
    const int score = Accum();
    if (Peek().kind != Token::kEnd) Fail();
    return score;
  }

 private:
  const Token& Peek() const { return tokens_[at_]; }
  bool IsOperator(const char* symbol, const char* word = nullptr) const {
    const Token& t = Peek();
    return (t.kind == Token::kOperator && t.text == symbol) ||
           (word != nullptr && t.kind == Token::kWord && t.text == word);
  }
  [[noreturn]] static void Fail() { throw ESyntax(); }
  void Expect(const char* symbol) {
    if (!IsOperator(symbol)) Fail();
    ++at_;
  }

  int Accum() {
    std::vector<int> scores{Or()};
    while (IsOperator(",", "ACCUM")) {
      ++at_;
      scores.push_back(Or());
    }
    if (scores.size() == 1) return scores.front();
    const auto found = std::count_if(scores.begin(), scores.end(), [](int s) { return s > 0; });
    if (found == 0) return 0;
    return std::max(1, static_cast<int>(found * 100 / static_cast<long>(scores.size())));
  }
  int Or() {
    int score = And();
    while (IsOperator("|", "OR")) {
      ++at_;
      score = std::max(score, And());
    }
    return score;
  }
  int And() {
    int score = Not();
    while (IsOperator("&", "AND")) {
      ++at_;
      score = std::min(score, Not());
    }
    return score;
  }
  int Not() {
    int score = Near();
    while (true) {
      if (IsOperator("~", "NOT")) {
        ++at_;
        if (Near() > 0) score = 0;
      } else if (IsOperator("-", "MINUS")) {
        ++at_;
        score = std::max(0, score - Near());
      } else {
        return score;
      }
    }
  }
  int Near() {
    std::vector<std::vector<std::string>> phrases;
    int score = Term(&phrases);
    if (!IsOperator(";")) return score;
    while (IsOperator(";")) {
      ++at_;
      Term(&phrases);
    }
    return Within(phrases, kDefaultNearSpan, false) ? 100 : 0;
  }
  // A term's score; a phrase term also adds its words to `phrases` for a
  // surrounding NEAR.
  int Term(std::vector<std::vector<std::string>>* phrases) {
    if (IsOperator("(")) {
      if (++depth_ > kMaxNesting)
        throw EOracleFunctionError("contains: the query nests parentheses more than " +
                                   std::to_string(kMaxNesting) + " deep");
      ++at_;
      const int score = Accum();
      Expect(")");
      --depth_;
      return score;
    }
    if (Peek().kind == Token::kWord && Peek().text == "NEAR" &&
        tokens_[at_ + 1].kind == Token::kOperator &&
        tokens_[at_ + 1].text == "(")
      return NearCall();
    std::vector<std::string> phrase = Phrase();
    const int score = Occurs(phrase) ? 100 : 0;
    if (phrases) phrases->push_back(std::move(phrase));
    return score;
  }
  int NearCall() {
    at_ += 2;  // NEAR (
    Expect("(");
    std::vector<std::vector<std::string>> phrases{Phrase()};
    while (IsOperator(",")) {
      ++at_;
      phrases.push_back(Phrase());
    }
    Expect(")");
    int span = kDefaultNearSpan;
    bool ordered = false;
    if (IsOperator(",")) {
      ++at_;
      span = std::atoi(Word().c_str());
      if (IsOperator(",")) {
        ++at_;
        ordered = Word() == "TRUE";
      }
    }
    Expect(")");
    return Within(phrases, span, ordered) ? 100 : 0;
  }
  std::string Word() {
    if (Peek().kind != Token::kWord) Fail();
    return tokens_[at_++].text;
  }
  static bool Reserved(const std::string& word) {
    for (const char* r : {"AND", "OR", "NOT", "NEAR", "ACCUM", "MINUS", "WITHIN"})
      if (word == r) return true;
    return false;
  }
  // Words and escaped texts that follow each other, up to an operator.
  std::vector<std::string> Phrase() {
    std::vector<std::string> phrase;
    while (true) {
      const Token& t = Peek();
      if (t.kind == Token::kWord && !Reserved(t.text)) {
        phrase.push_back(t.text);
      } else if (t.kind == Token::kEscaped) {
        for (std::string& w : WordsOf(ToUtf16(t.text))) phrase.push_back(std::move(w));
      } else {
        break;
      }
      ++at_;
    }
    if (phrase.empty()) Fail();
    return phrase;
  }

  // Where the phrase starts in the text, each place in order.
  std::vector<size_t> Places(const std::vector<std::string>& phrase) const {
    std::vector<size_t> places;
    if (phrase.size() > words_.size()) return places;
    for (size_t i = 0; i + phrase.size() <= words_.size(); ++i)
      if (std::equal(phrase.begin(), phrase.end(), words_.begin() + static_cast<long>(i)))
        places.push_back(i);
    return places;
  }
  bool Occurs(const std::vector<std::string>& phrase) const { return !Places(phrase).empty(); }

  // Whether every phrase occurs with at most `span` words between the
  // first and the last of them (in the given order when `ordered`).
  bool Within(const std::vector<std::vector<std::string>>& phrases, int span,
              bool ordered) const {
    std::vector<std::vector<size_t>> places;
    for (const auto& p : phrases) {
      places.push_back(Places(p));
      if (places.back().empty()) return false;
    }
    // Each choice of one place per phrase, tried from the first phrase's
    // places; texts and queries are short.
    std::vector<size_t> pick(phrases.size(), 0);
    for (size_t tried = 0;; ++tried) {
      if (tried == kMaxNearChoices)
        throw EOracleFunctionError("contains: a NEAR of the query meets too many places of its "
                                   "words in the text");
      size_t first = SIZE_MAX, last = 0, lastWords = 0;
      bool inOrder = true;
      for (size_t k = 0; k < phrases.size(); ++k) {
        const size_t at = places[k][pick[k]];
        if (k > 0 && at <= places[k - 1][pick[k - 1]]) inOrder = false;
        first = std::min(first, at);
        if (at >= last) {
          last = at;
          lastWords = phrases[k].size();
        }
      }
      const size_t end = last + lastWords;
      const size_t covered = end - first;
      size_t words = 0;
      for (const auto& p : phrases) words += p.size();
      if ((!ordered || inOrder) && covered <= words + static_cast<size_t>(std::max(span, 0)))
        return true;
      size_t k = 0;
      while (k < pick.size() && ++pick[k] == places[k].size()) pick[k++] = 0;
      if (k == pick.size()) return false;
    }
  }

  std::vector<std::string> words_;
  std::vector<Token> tokens_;
  size_t at_ = 0;
  int depth_ = 0;
};

}  // namespace

int ContainsScore(const std::string& text, const std::string& query) {
  try {
    return QueryEvaluator(text, query).Score();
  } catch (const ESyntax&) {
    throw EOracleFunctionError("contains: the query '" + query + "' is not a valid text query");
  }
}

}  // namespace kov::appserver
