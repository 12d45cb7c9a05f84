#include "sql/optimise/case_elimination.h"

#include <string_view>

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

std::string ReplaceAll(const std::string& s, std::string_view find, std::string_view repl,
                       bool word) {
  const core::TCharSet& edge = word ? core::PriorWordStartChars : core::AllChars;
  return core::StrIgnoreStringReplace(s, find, repl, core::rfReplaceAll | core::rfIgnoreCase, u'\'',
                                      {}, edge, edge);
}

}  // namespace

bool TPHType::MEF(const std::string& fnString) { return fnString == "CASE"; }

// Folds only where the fold keeps the CASE's meaning with nulls: matching
// branches first, then any non-matching ones, and a non-matching ELSE. A
// fold that would negate conditions (NOT turns an unknown condition into an
// unknown result where the CASE gave its ELSE value) is rebuilt instead.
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

  bool collapsable = compared && n > 1 && P[1].empty();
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
  text = ReplaceAll(text, "CASE", " _CASE(Dummy, ", true);
  text = ReplaceAll(text, "WHEN", ",WHEN,", true);
  text = ReplaceAll(text, "THEN", " ,THEN,", true);
  text = ReplaceAll(text, "ELSE", ",ELSE,", true);
  text = ReplaceAll(text, "  =", "=", false);
  text = ReplaceAll(text, " =", "=", false);
  text = ReplaceAll(text, "=  ", "=", false);
  text = ReplaceAll(text, "= ", "=", false);
  text = ReplaceAll(text, "END)='Y'", ",CASERESULT_Y) )", true);
  text = ReplaceAll(text, "END)=1", ",CASERESULT_1) )", true);
  text = ReplaceAll(text, "END", ")", true);
  core::ExpandOutStringMacros(text, TPHType::MEF, TPHType::MRF, "_");
  return identifiers.Restore(text);
}

std::string EliminiateCases(const std::string& InString) {
  return InternalEliminiateCases(InString);
}

}  // namespace kov::sql
