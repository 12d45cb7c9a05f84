#include "appserver/servants/edited_row_source.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "appserver/db/unreported_joins.h"
#include "core/text/ascii_case.h"

namespace kov::appserver {

namespace {

bool IsSqlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether a '*' of the text follows a '.', spaces apart ("X.*" reads every
// column of X), or follows the end of a comment, which could stand between
// the two: a block comment's "*/", or a line that holds "--" before the
// line break the spaces crossed.
bool HasQualifiedWildcard(std::string_view text) {
  for (size_t at = text.find('*'); at != std::string_view::npos; at = text.find('*', at + 1)) {
    size_t before = at;
    bool crossedLine = false;
    while (before > 0 && IsSqlSpace(text[before - 1])) {
      crossedLine = crossedLine || text[before - 1] == '\n';
      --before;
    }
    if (before > 0 && text[before - 1] == '.') return true;
    if (before > 1 && text[before - 1] == '/' && text[before - 2] == '*')
      return true;
    if (crossedLine) {
      const size_t lineBreak = before > 0 ? text.rfind('\n', before - 1) : std::string_view::npos;
      const size_t lineStart = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
      if (text.substr(lineStart, before - lineStart).find("--") != std::string_view::npos)
        return true;
    }
  }
  return false;
}

// Whether the text reads the name only as one run of identifier characters;
// a name of other characters is found only quoted, which is not looked for.
bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name)
    if (!IsSqlNameChar(c)) return false;
  return true;
}

// A hash of a name that is the same in any case, as SQLite compares names.
struct TCaselessHash {
  size_t operator()(std::string_view name) const {
    size_t hash = 14695981039346656037u;
    for (const char c : name)
      hash = (hash ^ static_cast<unsigned char>(core::UpperAsciiChar(c))) * 1099511628211u;
    return hash;
  }
};

struct TCaselessEqual {
  bool operator()(std::string_view a, std::string_view b) const { return core::SameText(a, b); }
};

// Marks in `named` each column of `candidates` that the text names: every
// maximal run of identifier characters is looked up.
void MarkNamed(std::string_view text,
               const std::unordered_map<std::string_view, size_t, TCaselessHash, TCaselessEqual>&
                   candidates,
               std::vector<bool>& named) {
  for (size_t at = 0; at < text.size();) {
    if (!IsSqlNameChar(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && IsSqlNameChar(text[end])) ++end;
    const auto found = candidates.find(text.substr(at, end - at));
    if (found != candidates.end()) named[found->second] = true;
    at = end;
  }
}

}  // namespace

std::string EditedRowSource(const std::vector<TEditedRowColumn>& columns,
                            const std::string& stored) {
  std::string select;
  for (const TEditedRowColumn& column : columns)
    select += (select.empty() ? "" : ", ") + column.value + " AS " + column.name;
  return "(SELECT " + select + " FROM (SELECT 1 AS ONE_ROW) ONE_ROW LEFT JOIN " + stored + ")";
}

std::string WithEditedRowNarrowed(const std::string& text, const std::string& source,
                                  const std::vector<TEditedRowColumn>& columns,
                                  const std::string& stored) {
  const size_t at = text.find(source);
  if (at == std::string::npos || text.find(source, at + 1) != std::string::npos) return text;
  const std::string_view before = std::string_view(text).substr(0, at);
  const std::string_view after = std::string_view(text).substr(at + source.size());
  if (HasQualifiedWildcard(before) || HasQualifiedWildcard(after)) return text;
  std::unordered_map<std::string_view, size_t, TCaselessHash, TCaselessEqual> candidates;
  std::vector<bool> named(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    // A column that shares its name with another (in another case) is
    // kept too.
    named[i] = columns[i].bound || !IsPlainName(columns[i].name) ||
               !candidates.emplace(columns[i].name, i).second;
  }
  if (candidates.empty()) return text;
  MarkNamed(before, candidates, named);
  MarkNamed(after, candidates, named);
  std::vector<TEditedRowColumn> kept;
  for (size_t i = 0; i < columns.size(); ++i)
    if (named[i]) kept.push_back(columns[i]);
  if (kept.empty() || kept.size() == columns.size()) return text;
  return std::string(before) + EditedRowSource(kept, stored) + std::string(after);
}

}  // namespace kov::appserver
