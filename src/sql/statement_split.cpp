/*
 * Toggles a quote flag at each apostrophe while scanning for the separator, so a doubled
 * apostrophe flips it twice and changes nothing.
 */
#include "sql/statement_split.h"

namespace kov::sql {

bool CutStatement(std::string_view text, size_t& pos, std::string& piece) {
  bool quoted = false;
  for (size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      piece.assign(text.substr(pos, i - pos));
      pos = i + 1;
      return true;
    }
  }
  return false;
}

}  // namespace kov::sql
