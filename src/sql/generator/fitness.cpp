// Fitness and preference scores: weighted criteria turned into SQL
// arithmetic, divided by the sum of the weights.

#include <string>

#include "core/text/macro_expand.h"
#include "core/variant/variant_text.h"
#include "sql/expressions/sql_assert.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/generator.h"

namespace kov::sql {

namespace {

// "Vital" 6, "Important" 3, a whole number as written, anything else 1.
int32_t StrToMultiplier(const std::string& text) {
  if (SameText(text, "Vital")) return 6;
  if (SameText(text, "Important")) return 3;
  int64_t value = 0;
  // The range test comes before the narrowing cast, so a number too large for int32_t falls
  // through to weight 1 instead of wrapping.
  if (core::ParseVariantInteger(text, value) == core::TextNumber::Ok && value >= INT32_MIN &&
      value <= INT32_MAX)
    return static_cast<int32_t>(value);
  return 1;
}

bool IsFitnessName(const std::string& name) {
  return SameText(name, "Vital") || SameText(name, "Important") || SameText(name, "Advantage") ||
         SameText(name, "MINREQ") || SameText(name, "ENSUREPOSITIVE");
}

void AssertArgs(bool ok, const std::string& name) {
  SqlAssert(ok, "Assertion failure the fitness macro " + UpperText(name) +
                    " has been sent an invalid number of parameters");
}

}  // namespace

// Renders one call and records its effect in the members that FitnessExpansion resets beforehand
// and reads afterwards. A control call only sets state and yields an empty text; a criterion
// yields its term and adds its weight to the divisor.
std::string TQ3DBSQL::FitnessMacroReplace(const std::string& name, std::vector<std::string>& a) {
  if (SameText(name, "MINREQ")) {
    // The empty call has one empty argument, which like any text that is
    // no weight name or number means weight 1.
    AssertArgs(!a.empty(), name);
    // Applies to criteria rendered after this call, since each one compares its weight with the
    // value held at that moment.
    fFitnessMinAndWeight = StrToMultiplier(a[0]);
    return std::string();
  }
  if (SameText(name, "ENSUREPOSITIVE")) {
    fFitnessEnsurePositive = true;
    return std::string();
  }
  AssertArgs(a.size() >= 3, name);
  // Here the macro's own name is the weight text, so Advantage, which has no case of its own, gets
  // 1.
  const int32_t w = StrToMultiplier(name);
  std::string field;
  if (a[0].find("_SUBQUERYFITNESSFLD") != std::string::npos) {
    field = a[0];
    // Brackets come off only when the first "]" is the last character: "[a].[b]" keeps its
    // brackets, as cutting its ends would leave "a].[b".
    if (!field.empty() && field[0] == '[' && field.find(']') == field.size() - 1)
      field = field.substr(1, field.size() - 2);
  } else {
    field = "_fn(" + a[0] + "," + ffitnessworkingTblAlias + ")";
  }
  std::string text;
  // After _MINREQ(Important) the threshold is 3, so Vital (6) and Important (3) take this branch
  // and Advantage (1) is scored below. A threshold of 0 or less turns the branch off.
  if (fFitnessMinAndWeight > 0 && w >= fFitnessMinAndWeight) {
    text = FitnessConditionSQL(field, a[1], a[2], w, -100000);
  } else {
    // A missing gradient and the exact text "0" both become the empty text; "0.0" is passed on as
    // written.
    const std::string gradient = (a.size() > 3 && a[3] != "0") ? a[3] : std::string();
    text = std::to_string(w) + " * " + FuzzyConditionSQL(field, a[1], a[2], gradient, "100.0");
  }
  // One Vital and one Important criterion make the divisor 9.
  fFitnessMultiplier += w;
  return text;
}

std::string TQ3DBSQL::FitnessExpansion(const TTableInfo* Tbl, const std::string& TblAlias,
                                       const std::string& Text) {
  ffitnessworkingTbl = Tbl;
  ffitnessworkingTblAlias = TblAlias;
  fFitnessMultiplier = 0;
  fFitnessEnsurePositive = false;
  fFitnessMinAndWeight = 0;
  std::string expanded = Text;
  core::ExpandOutStringMacros(
      expanded, IsFitnessName,
      [this](const std::string& name, std::vector<std::string>& args) {
        return FitnessMacroReplace(name, args);
      },
      "_");
  // The control calls expand to nothing: one written last after a "+"
  // ("... + _ENSUREPOSITIVE()") leaves that "+" with nothing to add.
  for (size_t last = expanded.find_last_not_of(" \t\r\n");
       last != std::string::npos && expanded[last] == '+';
       last = expanded.find_last_not_of(" \t\r\n"))
    expanded.erase(last);
  // Without a criterion the divisor would be 0, so the score is a plain 100.
  if (fFitnessMultiplier <= 0) return "100";
  const std::string score = "((" + expanded + ")/" + std::to_string(fFitnessMultiplier) + ")";
  // The floor of 0.0 needs both control calls; _ENSUREPOSITIVE() without a positive _MINREQ weight
  // changes nothing.
  if (fFitnessMinAndWeight > 0 && fFitnessEnsurePositive)
    return GreatestVal(score, "0.0", core::ftFloat);
  return score;
}

std::string TQ3DBSQL::PreferenceExpansion(const TTableInfo* Tbl, const std::string& TblAlias,
                                          const std::string& Text) {
  ffitnessworkingTbl = Tbl;
  ffitnessworkingTblAlias = TblAlias;
  fFitnessMultiplier = 0;
  std::string expanded = Text;
  core::ExpandOutStringMacros(
      expanded, [](const std::string& name) { return SameText(name, "OPTION"); },
      [this](const std::string& name, std::vector<std::string>& a) {
        AssertArgs(a.size() >= 3, name);
        // Each option can add at most 4 when ranks start at 0, and a missing row adds 0. Two
        // options, one of rank 1 and one without a row, give 100 * (3 + 0)/8.
        fFitnessMultiplier += 4;
        return "_NULLVAL((select Max( 4 - PFD_RANK) from PFR, PFD where PFR_ID = PFD_PFR_ID and "
               "PFD_TABLENAME = " +
               a[0] + " and PFD_FIELDNAME = " + a[1] +
               " and PFR_RES_ID = " + ffitnessworkingTblAlias + ".RES_ID), 0)";
      },
      "_");
  if (fFitnessMultiplier <= 0) return "100";
  return "(100 * (" + expanded + ")/" + std::to_string(fFitnessMultiplier) + ")";
}

}  // namespace kov::sql
