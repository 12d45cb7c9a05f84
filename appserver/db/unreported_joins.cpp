#include "appserver/db/unreported_joins.h"

#include "core/text/ascii_case.h"

namespace kov::appserver {

bool IsSqlNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c == '_' || c == '$' || u >= 0x80;
}

size_t SqlQuotedRunEnd(std::string_view sql, size_t i, char close) {
  for (++i; i < sql.size(); ++i) {
    if (sql[i] != close) continue;
    if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return sql.size();
}

namespace {


// The position of the first character at or after i that is neither white
// space nor inside a comment.
size_t SkipBlanks(std::string_view sql, size_t i) {
  while (i < sql.size()) {
    if (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r' || sql[i] == '\f') {
      ++i;
    } else if (sql.substr(i, 2) == "--") {
      const size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (sql.substr(i, 2) == "/*") {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else {
      break;
    }
  }
  return i;
}

// Reads the statement as SQLite's tokenizer does and hands each word (upper
// case) and the position after it to onWord until onWord answers something.
template <typename OnWord>
std::optional<std::string> ScanWords(std::string_view sql, OnWord onWord) {
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = SqlQuotedRunEnd(sql, i, c);
    } else if (c == '[') {
      i = SqlQuotedRunEnd(sql, i, ']');
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == '$' || c == ':' || c == '@' || c == '#') {
      // A parameter: its name's characters, with "::" inside the name.
      const size_t start = i++;
      size_t length = 0;
      while (i < sql.size()) {
        if (IsSqlNameChar(sql[i])) {
          ++i;
          ++length;
        } else if (sql[i] == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
          i += 2;
        } else {
          break;
        }
      }
      if (length > 0 && i < sql.size() && sql[i] == '(')
        return "use the bracketed parameter " + std::string(sql.substr(start, i + 1 - start));
    } else if (IsSqlNameChar(c)) {
      const size_t start = i;
      while (i < sql.size() && IsSqlNameChar(sql[i])) ++i;
      if (auto answer = onWord(core::UpperAscii(sql.substr(start, i - start)), i)) return answer;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> UnreportedJoinRefusal(std::string_view sql) {
  return ScanWords(sql, [](const std::string& word, size_t) -> std::optional<std::string> {
    if (word == "NATURAL" || word == "USING") return "join with " + word;
    return std::nullopt;
  });
}

bool UsesReplaceResolution(std::string_view sql) {
  // REPLACE followed by "(" is the text function; anywhere else it is the
  // conflict resolution (REPLACE INTO, OR REPLACE, ON CONFLICT REPLACE).
  return ScanWords(sql, [sql](const std::string& word, size_t after) -> std::optional<std::string> {
           if (word != "REPLACE") return std::nullopt;
           const size_t next = SkipBlanks(sql, after);
           if (next < sql.size() && sql[next] == '(') return std::nullopt;
           return word;
         }).has_value();
}

}  // namespace kov::appserver
