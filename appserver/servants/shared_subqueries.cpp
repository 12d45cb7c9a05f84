#include "appserver/servants/shared_subqueries.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/db/unreported_joins.h"
#include "core/text/ascii_case.h"

namespace kov::appserver {

namespace {

// The alias of the edited row inside the new derived table.
constexpr std::string_view kInnerRow = "CF_ROW";
constexpr std::string_view kSharedColumn = "CF_SHARED_";

struct TToken {
  enum Kind { kWord, kQuoted, kString, kNumber, kParameter, kPunct };
  Kind kind;
  size_t begin;
  size_t end;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The end of the number that starts at i, as SQLite's tokenizer reads it:
// "0x" and hex digits, with neither exponent nor sign; or digits, a "."
// and digits, and an exponent "e" with an optional sign and digits. What
// follows ends the number, a sign after a hex literal's "E" included.
size_t NumberEnd(std::string_view sql, size_t i) {
  const auto at = [&](size_t k) { return k < sql.size() ? sql[k] : '\0'; };
  if (at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X') && IsHexDigit(at(i + 2))) {
    size_t end = i + 2;
    while (IsHexDigit(at(end))) ++end;
    return end;
  }
  size_t end = i;
  while (IsDigit(at(end))) ++end;
  if (at(end) == '.') {
    ++end;
    while (IsDigit(at(end))) ++end;
  }
  if (at(end) == 'e' || at(end) == 'E') {
    const size_t sign = at(end + 1) == '+' || at(end + 1) == '-' ? 1 : 0;
    if (IsDigit(at(end + 1 + sign))) {
      end += 1 + sign;
      while (IsDigit(at(end))) ++end;
    }
  }
  return end;
}

// The end of a quoted run that starts at i; npos when it is not closed.
size_t QuotedEnd(std::string_view sql, size_t i, char close) {
  const size_t end = SqlQuotedRunEnd(sql, i, close);
  return end - i < 2 || sql[end - 1] != close ? std::string_view::npos : end;
}

// The statement's tokens as SQLite's tokenizer reads them, spaces and
// comments left out; nothing for a text it cannot read with certainty:
// an unclosed quote or comment, or a parameter other than ":name" (an
// anonymous "?" would be numbered anew where it moves, and the other forms
// may take brackets into their names).
std::optional<std::vector<TToken>> Tokens(std::string_view sql) {
  std::vector<TToken> tokens;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      ++i;
    } else if (c == '-' && next == '-') {
      const size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '/' && next == '*') {
      const size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) return std::nullopt;
      i = end + 2;
    } else if (c == '\'' || ((c == 'x' || c == 'X') && next == '\'')) {
      const size_t end = QuotedEnd(sql, c == '\'' ? i : i + 1, '\'');
      if (end == std::string_view::npos) return std::nullopt;
      tokens.push_back({TToken::kString, i, end});
      i = end;
    } else if (c == '"' || c == '`' || c == '[') {
      const size_t end = QuotedEnd(sql, i, c == '[' ? ']' : c);
      if (end == std::string_view::npos) return std::nullopt;
      tokens.push_back({TToken::kQuoted, i, end});
      i = end;
    } else if (IsDigit(c) || (c == '.' && IsDigit(next))) {
      const size_t end = NumberEnd(sql, i);
      // A name character straight after a number makes SQLite's token
      // illegal (or, in later versions, a digit separator): not read here.
      if (end < sql.size() && IsSqlNameChar(sql[end])) return std::nullopt;
      tokens.push_back({TToken::kNumber, i, end});
      i = end;
    } else if (c == ':' && IsSqlNameChar(next)) {
      size_t end = i + 1;
      while (end < sql.size() && IsSqlNameChar(sql[end])) ++end;
      if (end < sql.size() && (sql[end] == ':' || sql[end] == '(')) return std::nullopt;
      tokens.push_back({TToken::kParameter, i, end});
      i = end;
    } else if (c == '?' || c == ':' || c == '@' || c == '#' || c == '$' || c == ';') {
      return std::nullopt;
    } else if (IsSqlNameChar(c)) {
      size_t end = i;
      while (end < sql.size() && IsSqlNameChar(sql[end])) ++end;
      tokens.push_back({TToken::kWord, i, end});
      i = end;
    } else {
      tokens.push_back({TToken::kPunct, i, i + 1});
      ++i;
    }
  }
  return tokens;
}

// Words that make a sub-query other than one aggregate row over its tail,
// or whose reading the rewrite does not follow.
const std::set<std::string, std::less<>> kRefusedWords = {
    "SELECT", "DISTINCT", "ALL",    "GROUP",     "HAVING",  "ORDER",   "LIMIT",
    "OFFSET", "UNION",    "EXCEPT", "INTERSECT", "WINDOW",  "OVER",    "FILTER",
    "VALUES", "WITH",     "RECURSIVE", "NATURAL", "USING",  "EXISTS",  "RAISE",
    "MATCH",  "INDEXED"};
// The aggregates taken: their results are numbers or null.
const std::set<std::string, std::less<>> kAggregates = {"SUM", "TOTAL", "COUNT", "AVG"};
// Scalar functions that may stand around an aggregate, and the words of
// the expressions around it.
const std::set<std::string, std::less<>> kScalarFunctions = {
    "ROUND", "ABS", "NULLIF", "NVL", "IFNULL", "COALESCE", "TRUNC", "IIF"};
const std::set<std::string, std::less<>> kExpressionWords = {
    "NULL", "CASE", "WHEN", "THEN", "ELSE", "END", "AND", "OR", "NOT", "IS"};
const std::set<std::string, std::less<>> kCastTypes = {"INTEGER", "REAL", "NUMERIC", "TEXT"};
// Words around a sub-query in a field that may leave it unevaluated: the
// short-circuit operators and functions, and the tests whose operands
// SQLite evaluates only as far as it needs (an IN list stops at its first
// match, NOT IN included; BETWEEN is two comparisons joined by AND; EXISTS
// stops at a first row). LIKE, GLOB, REGEXP and ESCAPE are taken too: their
// evaluation is the function's, which the rewrite does not follow.
const std::set<std::string, std::less<>> kConditionalWords = {
    "CASE", "WHEN",    "AND",    "OR",   "COALESCE", "IFNULL", "IIF",
    "IN",   "BETWEEN", "EXISTS", "LIKE", "GLOB",     "REGEXP", "ESCAPE"};
// Functions that answer the same for the same arguments within a statement,
// the only ones taken in a shared aggregate call or tail: computing such a
// call once instead of once per field changes nothing. Any other function
// (random, changes, last_insert_rowid, the date and time functions, which
// read the clock for 'now' or no arguments, SYSDATE, any function the
// connection adds beyond the deterministic ones here) keeps the statement
// as it is.
const std::set<std::string, std::less<>> kDeterministicFunctions = {
    "ABS",   "COALESCE", "IFNULL", "IIF",       "NULLIF", "NVL",    "ROUND",    "TRUNC",   "LENGTH",
    "LOWER", "UPPER",    "SUBSTR", "SUBSTRING", "TRIM",   "LTRIM",  "RTRIM",    "REPLACE", "INSTR",
    "MAX",   "MIN",      "SIGN",   "TYPEOF",    "MOD",    "DECODE", "GREATEST", "LEAST"};
// Words that may stand before "(" without calling a function.
const std::set<std::string, std::less<>> kWordsBeforeParenthesis = {
    "AND",  "OR",   "NOT",  "IN",   "IS", "BETWEEN", "WHERE", "ON",     "FROM", "JOIN",
    "CASE", "WHEN", "THEN", "ELSE", "AS", "LIKE",    "GLOB",  "ESCAPE", "CAST"};

// A scalar sub-query of a field: its parentheses, where its tail starts,
// and the aggregate calls of its select expression (first and last token).
struct TMember {
  size_t open;
  size_t close;
  size_t from;
  std::vector<std::pair<size_t, size_t>> calls;
  std::string tailKey;
};

class TStatement {
 public:
  TStatement(std::string_view text, std::vector<TToken> tokens, std::string_view rowAlias)
      : text_(text), tokens_(std::move(tokens)), rowAlias_(rowAlias) {}

  // Pairs every parenthesis with its partner; false when they do not pair.
  bool PairParentheses() {
    match_.assign(tokens_.size(), 0);
    depth_.assign(tokens_.size(), 0);
    std::vector<size_t> open;
    for (size_t i = 0; i < tokens_.size(); ++i) {
      if (IsPunct(i, '(')) {
        depth_[i] = open.size();
        open.push_back(i);
      } else if (IsPunct(i, ')')) {
        if (open.empty()) return false;
        match_[i] = open.back();
        match_[open.back()] = i;
        open.pop_back();
        depth_[i] = open.size();
      } else {
        depth_[i] = open.size();
      }
    }
    return open.empty();
  }

  std::string Rewritten() {
    const size_t n = tokens_.size();
    if (n < 5 || !IsWord(0, "SELECT") || !IsWord(n - 1, rowAlias_) || !IsPunct(n - 2, ')'))
      return std::string(text_);
    sourceClose_ = n - 2;
    sourceOpen_ = match_[sourceClose_];
    if (sourceOpen_ < 2 || depth_[sourceOpen_] != 0 || !IsWord(sourceOpen_ - 1, "FROM") ||
        IsWord(1, "DISTINCT") || IsWord(1, "ALL") || NamesInUse())
      return std::string(text_);
    std::vector<TMember> members;
    FindMembers(1, sourceOpen_ - 1, members);
    // The members by their tail; a group shares its aggregates when they
    // are fewer than its members.
    std::map<std::string, std::vector<const TMember*>> groups;
    for (const TMember& member : members) groups[member.tailKey].push_back(&member);
    std::vector<std::string> columns;            // each shared column's SQL
    std::map<size_t, std::string> columnOfCall;  // by the call's first token
    for (const auto& entry : groups) {
      const std::vector<const TMember*>& group = entry.second;
      std::map<std::string, std::string> columnOfKey;
      for (const TMember* member : group)
        for (const auto& call : member->calls) columnOfKey.emplace(Key(call.first, call.second + 1), "");
      if (group.size() < 2 || columnOfKey.size() >= group.size()) continue;
      for (const TMember* member : group) {
        for (const auto& call : member->calls) {
          std::string& column = columnOfKey[Key(call.first, call.second + 1)];
          if (column.empty()) {
            column = std::string(kSharedColumn) + std::to_string(columns.size());
            columns.push_back("(SELECT " + Renamed(call.first, call.second + 1) + " " +
                              Renamed(member->from, member->close) + ") AS " + column);
          }
          columnOfCall[call.first] = column;
        }
        rewritten_.push_back(member);
      }
    }
    if (columns.empty()) return std::string(text_);
    std::string out;
    size_t at = 0;
    for (const TMember* member : Ordered()) {
      // The sub-query keeps its select expression and loses its tail: the
      // aggregate query answered one row, and "(SELECT expression)" answers
      // it from the shared columns with the same affinity and collation.
      out.append(text_.substr(at, tokens_[member->open].begin - at));
      size_t from = tokens_[member->open].begin;
      for (const auto& call : member->calls) {
        out.append(text_.substr(from, tokens_[call.first].begin - from));
        out += "(SELECT +" + std::string(rowAlias_) + "." + columnOfCall[call.first] + ")";
        from = tokens_[call.second].end;
      }
      out.append(text_.substr(from, tokens_[member->from - 1].end - from));
      out += ')';
      at = tokens_[member->close].end;
    }
    out.append(text_.substr(at, tokens_[sourceOpen_].begin - at));
    out += "(SELECT " + std::string(kInnerRow) + ".*";
    for (const std::string& column : columns) out += ", " + column;
    out += " FROM " + Text(sourceOpen_, sourceClose_ + 1) + " " + std::string(kInnerRow) +
           " LIMIT -1 OFFSET 0)";
    out.append(text_.substr(tokens_[sourceClose_].end));
    return out;
  }

 private:
  std::string_view Word(size_t i) const {
    return text_.substr(tokens_[i].begin, tokens_[i].end - tokens_[i].begin);
  }
  bool IsWord(size_t i, std::string_view word) const {
    return i < tokens_.size() && tokens_[i].kind == TToken::kWord && core::SameText(Word(i), word);
  }
  bool IsPunct(size_t i, char c) const {
    return i < tokens_.size() && tokens_[i].kind == TToken::kPunct && text_[tokens_[i].begin] == c;
  }
  // Whether token i is one of the words (upper case, each shorter than 16
  // characters), in any case; read without making a string, as every token
  // of the fields is looked up several times.
  bool IsWordIn(size_t i, const std::set<std::string, std::less<>>& words) const {
    if (i >= tokens_.size() || tokens_[i].kind != TToken::kWord) return false;
    const std::string_view word = Word(i);
    char upper[16];
    if (word.size() >= sizeof upper) return false;
    for (size_t k = 0; k < word.size(); ++k) upper[k] = core::UpperAsciiChar(word[k]);
    return words.find(std::string_view(upper, word.size())) != words.end();
  }
  // Whether token i starts "<row alias> . <column>".
  bool IsRowColumn(size_t i) const {
    return IsWord(i, rowAlias_) && IsPunct(i + 1, '.') && i + 2 < tokens_.size() &&
           tokens_[i + 2].kind == TToken::kWord;
  }
  std::string Text(size_t first, size_t end) const {
    return std::string(text_.substr(tokens_[first].begin, tokens_[end - 1].end - tokens_[first].begin));
  }
  // Tokens first to end as one key: words in upper case, one space apart.
  std::string Key(size_t first, size_t end) const {
    std::string key;
    for (size_t i = first; i < end; ++i) {
      const bool word = tokens_[i].kind == TToken::kWord;
      for (const char c : Word(i)) key += word ? core::UpperAsciiChar(c) : c;
      key += ' ';
    }
    return key;
  }
  // The text of tokens first to end with the edited row's alias renamed to
  // the inner row's, which has the same columns.
  std::string Renamed(size_t first, size_t end) const {
    std::string out;
    size_t at = tokens_[first].begin;
    for (size_t i = first; i < end; ++i) {
      if (!IsWord(i, rowAlias_)) continue;
      out.append(text_.substr(at, tokens_[i].begin - at));
      out += kInnerRow;
      at = tokens_[i].end;
    }
    out.append(text_.substr(at, tokens_[end - 1].end - at));
    return out;
  }

  // Whether the statement already names the inner row or a shared column.
  bool NamesInUse() const {
    const auto holds = [](std::string_view word, std::string_view part) {
      for (size_t at = 0; at + part.size() <= word.size(); ++at)
        if (core::SameText(word.substr(at, part.size()), part)) return true;
      return false;
    };
    for (size_t i = 0; i < tokens_.size(); ++i) {
      if (tokens_[i].kind != TToken::kWord && tokens_[i].kind != TToken::kQuoted) continue;
      const std::string_view word = Word(i);
      if (word.size() >= kInnerRow.size() &&
          (holds(word, kInnerRow) || holds(word, kSharedColumn)))
        return true;
    }
    return false;
  }

  // The sub-queries of the fields from token first to end that qualify,
  // field by field (fields are split at the commas between them).
  void FindMembers(size_t first, size_t end, std::vector<TMember>& members) const {
    size_t field = first;
    for (size_t i = first; i <= end; ++i) {
      if (i < end && !(IsPunct(i, ',') && depth_[i] == 0)) continue;
      std::vector<TMember> found;
      bool conditional = false;
      for (size_t k = field; k < i; ++k) {
        if (IsPunct(k, '(') && IsWord(k + 1, "SELECT")) {
          if (std::optional<TMember> member = Member(k)) found.push_back(*member);
          k = match_[k];
        } else if (IsWordIn(k, kConditionalWords)) {
          conditional = true;
        }
      }
      if (!conditional) members.insert(members.end(), found.begin(), found.end());
      field = i + 1;
    }
  }

  // The sub-query whose "(" is token open, when it qualifies.
  std::optional<TMember> Member(size_t open) const {
    TMember member{open, match_[open], 0, {}, {}};
    const size_t inner = depth_[open] + 1;
    for (size_t i = open + 2; i < member.close; ++i) {
      if (tokens_[i].kind == TToken::kQuoted || IsWordIn(i, kRefusedWords)) return std::nullopt;
      if (IsWord(i, rowAlias_) && !IsRowColumn(i)) return std::nullopt;
      if (member.from == 0 && depth_[i] == inner && IsWord(i, "FROM")) member.from = i;
    }
    if (member.from <= open + 2) return std::nullopt;
    if (!AggregateExpression(open + 2, member.from, inner, member.calls)) return std::nullopt;
    for (const auto& call : member.calls)
      if (!OnlyDeterministicCalls(call.first + 1, call.second)) return std::nullopt;
    if (!OnlyDeterministicCalls(member.from, member.close)) return std::nullopt;
    member.tailKey = Key(member.from, member.close);
    return member;
  }

  // Whether every function tokens first to end call is a deterministic one.
  bool OnlyDeterministicCalls(size_t first, size_t end) const {
    for (size_t i = first; i < end; ++i) {
      if (tokens_[i].kind != TToken::kWord || !IsPunct(i + 1, '(')) continue;
      if (!IsWordIn(i, kDeterministicFunctions) && !IsWordIn(i, kWordsBeforeParenthesis))
        return false;
    }
    return true;
  }

  // Whether tokens first to end are one expression of the edited row's
  // columns, literals, operators and known scalar functions around at least
  // one aggregate call, whose tokens go into `calls`.
  bool AggregateExpression(size_t first, size_t end, size_t depth,
                           std::vector<std::pair<size_t, size_t>>& calls) const {
    std::vector<bool> inCast;  // per open parenthesis: whether it is a CAST's
    for (size_t i = first; i < end; ++i) {
      const TToken& token = tokens_[i];
      if (IsWordIn(i, kAggregates) && IsPunct(i + 1, '(')) {
        const size_t close = match_[i + 1];
        for (size_t k = i + 2; k < close; ++k)
          if (IsWordIn(k, kAggregates)) return false;
        calls.emplace_back(i, close);
        i = close;
      } else if (IsRowColumn(i)) {
        i += 2;
      } else if (IsPunct(i, '(')) {
        inCast.push_back(i > first && IsWord(i - 1, "CAST"));
      } else if (IsPunct(i, ')')) {
        if (inCast.empty()) return false;
        inCast.pop_back();
      } else if (IsPunct(i, ',') && depth_[i] == depth) {
        return false;
      } else if (IsPunct(i, '.')) {
        return false;
      } else if (token.kind == TToken::kWord) {
        const bool function = IsPunct(i + 1, '(') &&
                              (IsWordIn(i, kScalarFunctions) || IsWord(i, "CAST"));
        const bool castWord = !inCast.empty() && inCast.back() &&
                              (IsWord(i, "AS") || IsWordIn(i, kCastTypes));
        if (!function && !castWord && !IsWordIn(i, kExpressionWords)) return false;
      }
    }
    return !calls.empty() && inCast.empty();
  }

  // The members rewritten, in the order of the text.
  std::vector<const TMember*> Ordered() const {
    std::vector<const TMember*> ordered = rewritten_;
    std::sort(ordered.begin(), ordered.end(),
              [](const TMember* a, const TMember* b) { return a->open < b->open; });
    return ordered;
  }

  std::string_view text_;
  std::vector<TToken> tokens_;
  std::string_view rowAlias_;
  std::vector<size_t> match_;
  std::vector<size_t> depth_;
  size_t sourceOpen_ = 0;
  size_t sourceClose_ = 0;
  std::vector<const TMember*> rewritten_;
};

}  // namespace

std::string WithSharedAggregates(const std::string& text, const std::string& rowAlias) {
  std::optional<std::vector<TToken>> tokens = Tokens(text);
  if (!tokens) return text;
  TStatement statement(text, std::move(*tokens), rowAlias);
  if (!statement.PairParentheses()) return text;
  return statement.Rewritten();
}

}  // namespace kov::appserver
