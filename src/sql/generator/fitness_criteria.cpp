#include "sql/generator/fitness_criteria.h"

#include <array>
#include <string>
#include <vector>

#include "core/text/macro_expand.h"
#include "core/text/string_utils.h"
#include "core/variant/variant_text.h"
#include "platform/exception.h"
#include "sql/expressions/invariant_text.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

namespace {

// Stand for a checked criterion and for a control call (_MINREQ,
// _ENSUREPOSITIVE) in the text left after the calls; control characters no
// accepted text may contain.
constexpr char kCriterion = '\x01';
constexpr char kControl = '\x02';

// A leading backslash asks for the all-or-nothing score of "=", "<=", ">=".
constexpr std::array<const char*, 11> kComparisons = {"=",  "<>",  "!=",   "<",    "<=",  ">",
                                                      ">=", "\\=", "\\<=", "\\>=", "LIKE"};

bool IsWordText(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
      return false;
  return true;
}

bool IsComparison(const std::string& text) {
  for (const char* op : kComparisons)
    if (SameText(text, op)) return true;
  return false;
}

bool IsWeight(const std::string& text) {
  return SameText(text, "Vital") || SameText(text, "Important") || SameText(text, "Advantage") ||
         IsInvariantInteger(text);
}

bool IsScoredField(const SqlSchemaTable* Tbl, const std::string& name) {
  if (!IsWordText(name)) return false;
  // Attributes are looked up in the catalogue when the field is rendered;
  // their text is built from catalogue ids only.
  if (name.size() > 5 && StartsWith(UpperText(name), "ATTR_")) return true;
  if (!Tbl) return false;
  if (Tbl->FindField(name)) return true;
  const SqlCalcField* fn = Tbl->GetFunctionFieldInfo(name);
  if (!fn) fn = Tbl->GetFunctionFieldInfoByDescription(name);
  // A calculated field with parameters would take them from this very text.
  return fn && fn->FunctionParameterCount == 0;
}

bool AllEmpty(const std::vector<std::string>& a) {
  for (const std::string& s : a)
    if (!core::Trim(s).empty()) return false;
  return true;
}

}  // namespace

bool IsFitnessFieldName(const std::string& Name) {
  return SameText(Name, "FITNESS") || SameText(Name, "FITNESS1");
}

void CheckFitnessCriteria(const SqlSchemaTable* Tbl, const std::string& Text,
                          const std::string& What) {
  const std::string trimmed(core::Trim(Text));
  if (trimmed.empty() || trimmed == "1=1") return;
  if (Text.find_first_of(std::string{kCriterion, kControl}) != std::string::npos)
    throw Exception(What + " holds a control character");
  const std::string table = Tbl ? Tbl->TableName() : std::string("(none)");
  std::string rest = trimmed;
  core::ExpandOutStringMacros(
      rest, [](const std::string&) { return true; },
      [&](const std::string& name, std::vector<std::string>& a) -> std::string {
        const std::string call = What + ": the criterion _" + name;
        if (SameText(name, "ENSUREPOSITIVE")) {
          if (!AllEmpty(a)) throw Exception(call + " takes no arguments");
          return std::string(1, kControl);
        }
        if (SameText(name, "MINREQ")) {
          // The empty call means weight 1, as in the expansion.
          if (a.size() > 1) throw Exception(call + " takes one weight");
          if (!a.empty() && !a[0].empty() && !IsWeight(a[0]))
            throw Exception(call + " needs Vital, Important, Advantage or a whole number: " + a[0]);
          return std::string(1, kControl);
        }
        if (!SameText(name, "Vital") && !SameText(name, "Important") &&
            !SameText(name, "Advantage"))
          throw Exception(What + ": _" + name + " is not a fitness criterion");
        // Too few arguments are left to the expansion, which reports them.
        if (a.size() > 4) throw Exception(call + " takes at most four arguments");
        if (!a.empty() && !IsScoredField(Tbl, a[0]))
          throw Exception(call + " names no field of the table " + table + ": " + a[0]);
        if (a.size() > 1 && !IsComparison(a[1]))
          throw Exception(call + " has an unknown comparison: " + a[1]);
        if (a.size() > 2 && !IsInvariantNumber(a[2]) && !IsQuotedLiteral(a[2]))
          throw Exception(call + " must compare with a number or a quoted literal: " + a[2]);
        if (a.size() > 3 && !IsInvariantNumber(a[3]))
          throw Exception(call + " must have a number as its gradient: " + a[3]);
        return std::string(1, kCriterion);
      },
      "_", 1000);
  // What is left: the terms (criteria and control calls) joined by "+" and
  // blanks; a control call, which expands to nothing, may also stand beside
  // another term without one. Two criteria need a "+" between them; a text
  // may not begin or end with "+", nor hold two in a row. What the
  // expansion makes of it is a sum: a "+" left before the first criterion
  // or beside another by a control call is a unary plus, and one left at
  // the end is dropped by the expansion.
  std::string terms;
  for (const char c : rest) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c != kCriterion && c != kControl && c != '+')
      throw Exception(What + " may hold only fitness criteria joined by +: " + trimmed);
    terms += c;
  }
  std::string criteria;  // without the control calls
  for (const char c : terms)
    if (c != kControl) criteria += c;
  if (!terms.empty() && (terms.front() == '+' || terms.back() == '+' ||
                         terms.find("++") != std::string::npos ||
                         criteria.find(std::string(2, kCriterion)) != std::string::npos))
    throw Exception(What + " may hold only fitness criteria joined by +: " + trimmed);
}

void CheckCalcFieldParameters(const SqlSchemaTable* Tbl, const std::string& Field,
                              const std::string& Params, const std::string& Alias) {
  std::string name = StartsWith(Field, "Q3Calcfn_") ? Field.substr(9) : Field;
  std::string bracketText;
  const size_t bracket = name.find('(');
  if (bracket != std::string::npos) {
    bracketText = name.substr(bracket + 1);
    if (!bracketText.empty() && bracketText.back() == ')') bracketText.pop_back();
    name.resize(bracket);
  }
  const bool ownField =
      Tbl && (Tbl->GetFunctionFieldInfo(name) || Tbl->GetFunctionFieldInfoByDescription(name));
  const std::string what = "A parameter of the field " + Alias;
  if (IsFitnessFieldName(name) && !ownField) {
    CheckFitnessCriteria(Tbl, bracketText, "The fitness criteria of the field " + Alias);
    CheckFitnessCriteria(Tbl, Params, "The fitness criteria of the field " + Alias);
    return;
  }
  CheckSafeSqlValues(bracketText, what);
  CheckSafeSqlValues(Params, what);
}

}  // namespace kov::sql
