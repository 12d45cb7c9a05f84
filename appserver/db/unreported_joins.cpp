#include "appserver/db/unreported_joins.h"

#include "core/text/ascii_case.h"

namespace kov::appserver {

namespace {

// SQLite's identifier characters: letters, digits, "_", "$" and every byte
// of a multi-byte character.
bool IsIdChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         c == '_' || c == '$' || u >= 0x80;
}

// The position after a quoted run that starts at i with the quote `open`
// and ends with `close`; a doubled closing quote stays inside the run.
size_t SkipQuoted(std::string_view sql, size_t i, char close) {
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

}  // namespace

std::optional<std::string> UnreportedJoinRefusal(std::string_view sql) {
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = SkipQuoted(sql, i, c);
    } else if (c == '[') {
      i = SkipQuoted(sql, i, ']');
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
        if (IsIdChar(sql[i])) {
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
    } else if (IsIdChar(c)) {
      const size_t start = i;
      while (i < sql.size() && IsIdChar(sql[i])) ++i;
      const std::string word = core::UpperAscii(sql.substr(start, i - start));
      if (word == "NATURAL" || word == "USING") return "join with " + word;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace kov::appserver
