// KV_BLOBSEARCH's search text, the form the portal writes for a search of
// the skills documents:
//   query := group { AND group }       every group must match
//   group := term { NEAR term }        every term must occur (in the same text)
//   term  := '"' phrase '"'            inner '"' doubled
//          | words                     the words up to the next operator
// AND and NEAR are operators in any case when they stand alone between
// blanks. A term is found as it is written, anywhere in the text (inside
// words too), without regard to letter case in any script (both sides
// case-folded); a "*" at either end of an unquoted term only says so and is
// dropped.

#include <string>
#include <string_view>
#include <vector>

#include "appserver/sqlite/oracle_functions.h"
#include "appserver/sqlite/sqlite_error.h"
#include "core/text/ascii_case.h"
#include "core/text/unicode_case.h"

namespace kov::appserver {

namespace {

bool IsSearchBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

[[noreturn]] void RefuseSearchText(const std::string& what) {
  throw EOracleFunctionError("kv_blobsearch: " + what);
}

// The terms of the query, case-folded; operators only separate them (NEAR
// asks no more than AND here: both terms in the same text).
std::vector<std::string> TermsOf(std::string_view query) {
  std::vector<std::string> terms;
  bool wantTerm = true;
  std::string words;
  auto endWords = [&] {
    std::string_view w = words;
    while (!w.empty() && IsSearchBlank(w.back())) w.remove_suffix(1);
    while (!w.empty() && w.front() == '*') w.remove_prefix(1);
    while (!w.empty() && w.back() == '*') w.remove_suffix(1);
    if (w.empty()) RefuseSearchText("a term is empty");
    terms.push_back(core::FoldCaseUnicode(w));
    words.clear();
    wantTerm = false;
  };
  size_t i = 0;
  while (i < query.size()) {
    if (IsSearchBlank(query[i])) {
      if (!words.empty()) words += ' ';
      ++i;
      continue;
    }
    size_t j = i;
    while (j < query.size() && !IsSearchBlank(query[j])) ++j;
    const std::string token = core::UpperAscii(std::string(query.substr(i, j - i)));
    if (token == "AND" || token == "NEAR") {
      if (!words.empty()) endWords();
      if (wantTerm) RefuseSearchText("an operator stands without a term before it");
      wantTerm = true;
      i = j;
      continue;
    }
    if (query[i] == '"' && words.empty()) {
      std::string phrase;
      size_t k = i + 1;
      for (;; ++k) {
        if (k >= query.size()) RefuseSearchText("a phrase has no closing quote");
        if (query[k] != '"') {
          phrase += query[k];
          continue;
        }
        if (k + 1 < query.size() && query[k + 1] == '"') {
          phrase += '"';
          ++k;
          continue;
        }
        break;
      }
      if (!wantTerm) RefuseSearchText("two terms stand without an operator between them");
      if (phrase.empty()) RefuseSearchText("a term is empty");
      terms.push_back(core::FoldCaseUnicode(phrase));
      wantTerm = false;
      i = k + 1;
      continue;
    }
    if (words.empty() && !wantTerm)
      RefuseSearchText("two terms stand without an operator between them");
    words.append(query.substr(i, j - i));
    i = j;
  }
  if (!words.empty()) endWords();
  if (wantTerm && !terms.empty()) RefuseSearchText("an operator stands without a term after it");
  return terms;
}

// How often the term occurs in the text, occurrences not overlapping.
int Occurrences(const std::string& text, const std::string& term) {
  int count = 0;
  for (size_t at = text.find(term); at != std::string::npos; at = text.find(term, at + term.size()))
    ++count;
  return count;
}

}  // namespace

int BlobSearchCount(std::string_view text, std::string_view query) {
  const std::vector<std::string> terms = TermsOf(query);
  if (terms.empty()) return 0;
  const std::string folded = core::FoldCaseUnicode(text);
  int total = 0;
  for (const std::string& term : terms) {
    const int found = Occurrences(folded, term);
    if (found == 0) return 0;
    total += found;
  }
  return total;
}

}  // namespace kov::appserver
