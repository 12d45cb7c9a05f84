// Expansion of the variable condition of an SQL object: its field macros
// take the values of the current record through the object's callbacks.

#include <string>
#include <vector>

#include "core/text/macro_expand.h"
#include "core/text/pattern_match.h"
#include "core/text/string_list.h"
#include "sql/expressions/invariant_text.h"
#include "sql/expressions/text_case.h"
#include "sql/sql_object.h"

namespace kov::sql {

namespace {

bool IsStringKind(core::TVarType t) {
  return t == core::varOleStr || t == core::varString || t == core::varUString;
}

// Kinds whose AsString text CallBack writes without quotes. A value that is neither string, date
// nor one of these, a boolean for instance, ends in the exception there.
bool IsNumberKind(core::TVarType t) {
  switch (t) {
    case core::varSmallint:
    case core::varInteger:
    case core::varSingle:
    case core::varDouble:
    case core::varCurrency:
    case core::varShortInt:
    case core::varByte:
    case core::varWord:
    case core::varLongWord:
    case core::varInt64:
    case core::varUInt64:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A callback that was set takes precedence; otherwise the object's own CallBack is wrapped. The
// wrapper captures this, so it must not be called after the object is gone.
TVariableConditionCallBack Tq3SQL::GetVariableConditionCallBack() {
  if (FVariableConditionCallBack) return FVariableConditionCallBack;
  return [this](const std::string& s) { return CallBack(s); };
}

std::string Tq3SQL::ProcessVariableCondition() {
  return GetVariableConditionCallBack()(FVariableCondition);
}

// Record values reach the statement only as literals: strings quoted,
// numbers in invariant form, dates as date literals; any other kind is
// refused, so that a value can never change what the condition does.
std::string Tq3SQL::CallBack(const std::string& ToExpandString) {
  std::string text = ToExpandString;

  auto fieldExists = [](const std::string& name) {
    return SameText(name, "EXPANDFIELD") || SameText(name, "EXPANDSTRINGFIELD");
  };
  auto fieldReplace = [this](const std::string& name, std::vector<std::string>& params) {
    const std::string field = params.empty() ? std::string() : params[0];
    const bool asString = SameText(name, "EXPANDSTRINGFIELD");
    std::string result;
    // The variant callback is asked first and the string callback only when there is none. With
    // neither set the result stays empty, which the "_ID" rule below may still turn into 0.
    if (FVariantConditionCallback) {
      const core::Variant v = FVariantConditionCallback(field);
      const core::TVarType t = v.BaseType();
      // EXPANDSTRINGFIELD makes a string literal of whatever it gets, with null read as the empty
      // string. EXPANDFIELD leaves null as no text.
      if (asString) {
        result = SQLString(v.IsNull() || v.IsEmpty() ? std::string() : v.AsString());
      } else if (v.IsNull() || v.IsEmpty()) {
        result.clear();
      } else if (IsStringKind(t)) {
        result = SQLString(v.AsString());
      } else if (t == core::varDate) {
        result = SQLDate(v.AsDate());
      } else if (t == core::varSingle || t == core::varDouble) {
        // Has to come before the IsNumberKind test, which accepts these two kinds as well and
        // would write them through AsString.
        result = InvariantFloatText(v.AsDouble());
      } else if (IsNumberKind(t)) {
        result = v.AsString();
      } else {
        throw Exception("The value of the field " + field + " (variant type " + std::to_string(t) +
                        ") cannot be written into a condition");
      }
    } else if (fStringConditionCallBack) {
      const std::string value = fStringConditionCallBack(field);
      // Text carries no type, so its form decides: 42 goes in bare, abc is quoted, and an empty
      // value stays empty unless a string was asked for.
      if (asString || !(value.empty() || IsInvariantNumber(value)))
        result = SQLString(value);
      else
        result = value;
    }
    // A key field such as ORD_CUS_ID with no value becomes 0, so that a comparison with it still
    // has a right-hand side.
    if (result.empty() && core::PatternMatch(field, "*_*_ID", false, u'*', u'\0', u'\0'))
      result = "0";
    return result;
  };
  core::ExpandOutStringMacros(text, fieldExists, fieldReplace, "_");

  auto listExists = [](const std::string& name) { return SameText(name, "PARAMLIST"); };
  auto listReplace = [](const std::string&, std::vector<std::string>& params) {
    core::TStringList list;
    for (const std::string& p : params) list.Add(p);
    return list.CommaText();
  };
  // Runs after the field macros, so the arguments of PARAMLIST are read from text in which the
  // fields already have their values.
  core::ExpandOutStringMacros(text, listExists, listReplace, "_");
  return text;
}

}  // namespace kov::sql
