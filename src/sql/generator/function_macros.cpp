// The function macro language: "_" + name + "(" arguments ")" in SQL texts,
// rendered through the dialect hooks when a statement is built.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/locale/code_pages.h"
#include "core/log/core_log.h"
#include "core/text/macro_expand.h"
#include "core/text/sql_text.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "core/time/date_time.h"
#include "core/variant/variant_text.h"
#include "platform/convert_error.h"
#include "sql/database.h"
#include "sql/expressions/invariant_text.h"
#include "sql/expressions/sql_assert.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/field_type_text.h"
#include "sql/generator/generator.h"
#include "sql/generator/param_markers.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

namespace {

constexpr std::array<const char*, 47> kAlwaysMacros = {"NULLVAL",
                                                       "MOD",
                                                       "DECODE",
                                                       "DEGOOGLE",
                                                       "YMD",
                                                       "YMD_PRM",
                                                       "IDARRAY",
                                                       "IDARRAYSTRING",
                                                       "LTDIDARRAY",
                                                       "UPPER",
                                                       "TRIM",
                                                       "CONCAT",
                                                       "DBDATE",
                                                       "NOW",
                                                       "TRUNCDBDATE",
                                                       "NOWDATE",
                                                       "TRUNCDATETIME",
                                                       "DATEADD",
                                                       "DATETOCHAR",
                                                       "BETWEEN",
                                                       "ISBLANKSTRING",
                                                       "GREATEST",
                                                       "LEAST",
                                                       "FUZZYAND",
                                                       "FUZZYOR",
                                                       "FUZZYCONDITION",
                                                       "IFF",
                                                       "SQRT",
                                                       "HISTORYEXPANSIONID",
                                                       "HISTORYEXPANSIONDESCR",
                                                       "LOGON",
                                                       "UPRM",
                                                       "UTF8STRING",
                                                       "SQLSTR",
                                                       "INPUTPARAM",
                                                       "INPUTPRM",
                                                       "RUNAT",
                                                       "MSG",
                                                       "CASEMSG",
                                                       "HISTORYMATCHESAT",
                                                       "HISTORYSUBSET",
                                                       "FN",
                                                       "BOOLFN",
                                                       "CODEPAGE",
                                                       "ALIAS",
                                                       "ANDLOGIC",
                                                       "ORLOGIC"};

constexpr std::array<const char*, 7> kOwnlineMacros = {
    "OWNLINE",    "CACHEDOWNLINE", "DELAYEDFN",   "FILTERTBL",
    "FILTERNAME", "FILTERPARAM",   "FILTERDECODE"};

// Function macros whose rendering depends only on their arguments, the
// user's schema and the session's identity. The clock (NOW, RUNAT, ...),
// the rows (CACHEDOWNLINE), filters, calculated-field calls, history
// expansions, the query's input and user-defined macros are left out.
constexpr std::array<std::string_view, 34> kRepeatableMacros = {
    "NULLVAL",        "MOD",           "DECODE",        "DEGOOGLE",   "YMD",
    "YMD_PRM",        "IDARRAY",       "IDARRAYSTRING", "LTDIDARRAY", "UPPER",
    "CONCAT",         "TRUNCDATETIME", "DATEADD",       "DATETOCHAR", "BETWEEN",
    "ISBLANKSTRING",  "GREATEST",      "LEAST",         "FUZZYAND",   "FUZZYOR",
    "FUZZYCONDITION", "IFF",           "SQRT",          "UPRM",       "UTF8STRING",
    "SQLSTR",         "MSG",           "CASEMSG",       "ALIAS",      "ANDLOGIC",
    "ORLOGIC",        "OWNLINE",       "TBL",           "TBLCOND"};

// How deep macro renderings may nest, counting each call found inside
// another's arguments or result; real texts stay far below it.
constexpr int32_t kMaxMacroDepth = 100;

template <size_t N>
bool InList(const std::string& upper, const std::array<const char*, N>& list) {
  for (const char* name : list)
    if (upper == name) return true;
  return false;
}

// Id lists are written into the statement as they come: each id must be a
// whole number.
void CheckIds(const std::vector<std::string>& ids, size_t from, const std::string& macro) {
  for (size_t i = from; i < ids.size(); ++i)
    if (!IsInvariantInteger(core::Trim(ids[i])))
      throw Exception("The SQL function " + macro +
                      " has been sent an id that is not an integer: " + ids[i]);
}

// The n-th value (from 1) of a function parameter text: the whole text
// when it is one quoted literal (which may hold blanks and commas), else the
// n-th value of its comma text, every value of which must be a number or a
// quoted literal; empty when there is none.
std::string InputParameterValue(const std::string& params, int32_t index) {
  const std::string whole(core::Trim(params));
  if (IsQuotedLiteral(whole)) return index == 1 ? whole : std::string();
  CheckSafeSqlValues(whole, "The input parameter");
  core::TStringList values;
  values.SetCommaText(whole);
  if (index < 1 || index > values.Count()) return {};
  return std::string(core::Trim(values[index - 1]));
}

// Fills a user macro's format: "%s" takes the next argument, "%n:s" the
// argument n, "%%" is a percent sign; every argument is text.
std::string FormatUserMacro(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    size_t index = next;
    size_t k = j;
    while (k < format.size() && format[k] >= '0' && format[k] <= '9') ++k;
    if (k > j && k < format.size() && format[k] == ':') {
      index = std::stoul(format.substr(j, std::min<size_t>(k - j, 9)));
      j = k + 1;
    }
    if (j >= format.size() || (format[j] != 's' && format[j] != 'S') || index >= args.size())
      throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
    out += args[index];
    next = index + 1;
    i = j;
  }
  return out;
}

// "_NUMBER_EQUALITY(field, op, value)": a number comparison whose operator
// is written in letters ("e", "l", "g", "le", "ge", "lg", "in", "not in"),
// so that the call can stand in condition texts whose quoting and brackets
// an operator sign would upset. A schema that defines a macro of this name
// (for a tolerance of its own) renders it instead.
std::string NumberEquality(const std::vector<std::string>& args) {
  static const std::array<std::pair<const char*, const char*>, 8> kOperators = {{{"E", "="},
                                                                               {"L", "<"},
                                                                               {"G", ">"},
                                                                               {"LE", "<="},
                                                                               {"GE", ">="},
                                                                               {"LG", "<>"},
                                                                               {"IN", "in"},
                                                                               {"NOT IN", "not in"}}};
  SqlAssert(args.size() == 3,
            "Assertion failure the SQL function NUMBER_EQUALITY has been sent an invalid number "
            "of parameters");
  const std::string op = UpperText(args[1]);
  for (const auto& [letters, sign] : kOperators)
    if (op == letters) return args[0] + " " + sign + " " + args[2];
  throw Exception("The SQL function NUMBER_EQUALITY has been sent an unknown operator: " + args[1]);
}

}  // namespace

bool IsRepeatableMacro(std::string_view upperName) {
  return std::find(kRepeatableMacros.begin(), kRepeatableMacros.end(), upperName) !=
         kRepeatableMacros.end();
}

std::vector<std::string> SplitPath(const std::string& text) {
  core::TStringList list;
  list.SetDelimiter(u'.');
  list.SetStrictDelimiter(false);
  list.SetDelimitedText(text);
  std::vector<std::string> chain;
  for (int32_t i = 0; i < list.Count(); ++i) {
    std::string e = list[i];
    if (!e.empty() && e[0] == '[') e = e.size() >= 2 ? e.substr(1, e.size() - 2) : std::string();
    chain.push_back(e);
  }
  return chain;
}

void TQ3DBSQL::ExpandOutIndependantSQL(std::string& AString) {
  // An outermost expansion starts its own budget of renderings.
  if (macroDepth_ == 0) macroRenderings_ = 0;
  core::ExpandOutStringMacros(
      AString, [this](const std::string& name) { return RecognisedFn(name); },
      [this](const std::string& name, std::vector<std::string>& args) {
        return DependantFnFormat(name, args);
      },
      "_");
}

bool TQ3DBSQL::RecognisedFn(const std::string& fnString) {
  const std::string name = UpperText(fnString);
  if (InList(name, kAlwaysMacros)) return true;
  if (InList(name, kOwnlineMacros)) return !fIgnoreOwnline;
  if (name == "PRM") return !(fIgnoreOwnline && IgnorePRMBuildingCalcFields());
  if (name == "NUMBER_EQUALITY") return true;
  // METAPHONE has no rendering of its own: it is a macro only when the
  // schema defines it, and otherwise stays in the text as written.
  std::string format;
  return fDB && fDB->GetMacroFormat(name, format);
}

std::string TQ3DBSQL::DependantFnFormat(const std::string& fnString,
                                        std::vector<std::string>& StrParameters) {
  // Each rendering's result is expanded again inside it, so nested calls
  // and macros that produce further calls recurse here: the depth and the
  // total are bounded, giving an error instead of a stack overflow or an
  // endless expansion (and keeping deep nesting, whose every level rescans
  // the text below it, from taking quadratic time).
  if (macroDepth_ >= kMaxMacroDepth)
    throw core::EMacroExpansionLimit("Macro expansion stopped at " +
                                     std::to_string(kMaxMacroDepth) +
                                     " nested calls; a macro keeps producing further macro calls (" +
                                     fnString + ")");
  if (++macroRenderings_ > core::kMaxMacroExpansions)
    throw core::EMacroExpansionLimit("Macro expansion stopped after " +
                                     std::to_string(core::kMaxMacroExpansions) +
                                     " replacements; the text holds too many macro calls");
  struct Level {
    int32_t& depth;
    explicit Level(int32_t& d) : depth(++d) {}
    ~Level() { --depth; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
  } level(macroDepth_);
  const std::string name = UpperText(fnString);
  // _PRM binds its own argument as a parameter: its text and value come
  // from the call alone.
  if (name != "PRM" && !IsRepeatableMacro(name)) NoteReadBeyondItems();
  std::string result = RenderMacro(name, StrParameters);
  ExpandOutIndependantSQL(result);
  return result;
}

std::string TQ3DBSQL::RenderMacro(const std::string& name, std::vector<std::string>& a) {
  const size_t n = a.size();
  auto count = [&](bool ok) {
    SqlAssert(ok, "Assertion failure the SQL function " + name +
                      " has been sent an invalid number of parameters");
  };
  auto type = [&](size_t i) { return i < n ? GetStrFieldType(a[i]) : core::ftUnknown; };

  if (name == "NULLVAL") {
    count(n == 2);
    return NullVal(a[0], a[1], core::ftUnknown);
  }
  if (name == "MOD") {
    count(n == 2);
    return modSQL(a[0], a[1]);
  }
  if (name == "DECODE") return Decode(a);
  if (name == "DEGOOGLE") return DegoogleSQL(a[0]);
  if (name == "IDARRAY") {
    // No ids (the empty call): a list no id is in. The dialect's own empty
    // list where it has one, else the empty brackets.
    if (n == 1 && core::Trim(a[0]).empty()) {
      const std::string none = IDArray({});
      return none.empty() ? "()" : none;
    }
    CheckIds(a, 0, name);
    return IDArray(a);
  }
  if (name == "IDARRAYSTRING") {
    const std::string inner = core::UnQuotedStr(a[0], u'\'');
    core::TStringList ids;
    ids.SetCommaText(inner);
    std::vector<std::string> list;
    for (int32_t i = 0; i < ids.Count(); ++i) list.push_back(ids[i]);
    CheckIds(list, 0, name);
    return IDArrayString(core::QuotedStr(inner));
  }
  if (name == "LTDIDARRAY") {
    count(n >= 2);
    const int32_t limit = TextToInt32(a[0]);
    a[0] = a[n - 1];
    a.pop_back();
    CheckIds(a, 0, name);
    return LTDIDArray(limit, a);
  }
  if (name == "YMD" || name == "YMD_PRM") {
    count(n == 3);
    return SQLDate(core::EncodeDate(TextToInt32(a[0]), TextToInt32(a[1]), TextToInt32(a[2])));
  }
  if (name == "UPPER") {
    count(n == 1);
    return UppercaseSQL(a[0]);
  }
  if (name == "TRIM") {
    count(n == 1);
    return TrimSQL(a[0]);
  }
  if (name == "CONCAT") {
    count(n >= 1);
    std::string text = a[0];
    for (size_t i = 1; i < n; ++i) text = ConcatSQL(text, a[i]);
    return text;
  }
  if (name == "DBDATE" || name == "NOW") return DBDate();
  if (name == "TRUNCDBDATE" || name == "NOWDATE") return SQLTruncDate(DBDate());
  if (name == "TRUNCDATETIME") {
    count(n == 1);
    return SQLTruncDate(a[0]);
  }
  if (name == "DATEADD") {
    count(n == 2);
    return SQLDateAdd(a[0], a[1]);
  }
  if (name == "DATETOCHAR") {
    count(n == 2);
    return SQLDateToChar(a[0], a[1]);
  }
  if (name == "BETWEEN") {
    count(n == 3);
    return SQLInclusiveBetween(a[0], a[1], a[2]);
  }
  if (name == "ISBLANKSTRING") {
    count(n == 1);
    return SQLIsBlankString(a[0]);
  }
  if (name == "GREATEST" || name == "LEAST") {
    count(n == 2 || n == 3);
    return name == "GREATEST" ? GreatestVal(a[0], a[1], type(2)) : LeastVal(a[0], a[1], type(2));
  }
  if (name == "FUZZYAND" || name == "FUZZYOR") {
    count(n >= 2);
    const bool least = name == "FUZZYAND";
    std::string text =
        least ? LeastVal(a[0], a[1], core::ftUnknown) : GreatestVal(a[0], a[1], core::ftUnknown);
    for (size_t i = 2; i < n; ++i)
      text =
          least ? LeastVal(text, a[i], core::ftUnknown) : GreatestVal(text, a[i], core::ftUnknown);
    return text;
  }
  if (name == "FUZZYCONDITION") {
    count(n >= 3 && n <= 5);
    return FuzzyConditionSQL(a[0], a[1], a[2], n > 3 ? a[3] : "1", n > 4 ? a[4] : "100.0");
  }
  if (name == "IFF") {
    count(n == 3);
    return iffSQL(a[0], a[1], a[2]);
  }
  if (name == "SQRT") {
    count(n == 1);
    return SQRTSQL(a[0]);
  }
  if (name == "OWNLINE" || name == "CACHEDOWNLINE") {
    count(n == 1);
    if (!fDB) throw Exception("The SQL function " + name + " needs a database session");
    if (name == "OWNLINE") return GetOwnlineSubQueryFn(*fDB, SplitPath(a[0]), true);
    const auto cached = FCachedOwnlineMap.find(a[0]);
    if (cached != FCachedOwnlineMap.end()) return cached->second;
    std::string value = GetOwnlineSubQueryFnResult(*fDB, SplitPath(a[0]));
    FCachedOwnlineMap[a[0]] = value;
    return value;
  }
  if (name == "HISTORYEXPANSIONID" || name == "HISTORYEXPANSIONDESCR") {
    count(n == 4);
    if (!fDB) throw Exception("The SQL function " + name + " needs a database session");
    return GetHistoryFieldSubQuery(*fDB, a[0], fDB->GetTableInfo(a[1]), a[2], a[3],
                                   name == "HISTORYEXPANSIONDESCR");
  }
  if (name == "LOGON") return core::QuotedStr(fDB ? fDB->GetNetworkName() : std::string());
  if (name == "UPRM" || name == "UTF8STRING") {
    count(n == 1);
    return UTFSTRING(a[0]);
  }
  if (name == "SQLSTR") {
    count(n == 1);
    return SQLString(a[0]);
  }
  if (name == "INPUTPARAM") {
    const std::string& params = FunctionParametersString();
    CheckSafeSqlValues(params, "The input parameter");
    if (core::Trim(params).empty() && n >= 1) return a[0];
    return params;
  }
  if (name == "INPUTPRM") {
    // One value of the request's parameter text, bound as a parameter: a
    // text from outside reaches the statement only as a value. No value is
    // NULL; a number stands as it is; anything else is refused.
    count(n == 1);
    const std::string index(core::Trim(a[0]));
    if (!IsInvariantInteger(index))
      throw Exception("The SQL function INPUTPRM needs the number of a parameter: " + a[0]);
    const std::string value = InputParameterValue(FunctionParametersString(), TextToInt32(index));
    if (value.empty()) return "NULL";
    if (IsInvariantNumber(value)) return value;
    if (!IsQuotedLiteral(value))
      throw Exception("The input parameter " + index +
                      " must be one quoted literal or a number: " + value);
    return SQLParameter(value, core::ftString);
  }
  if (name == "PRM") {
    count(n >= 2);
    std::string value = a[0];
    ExpandOutIndependantSQL(value);
    return SQLParameter(std::string(core::Trim(value)), GetStrFieldType(a[1]));
  }
  if (name == "RUNAT") {
    const double now = core::LocalNow();
    return SQLParameter(InvariantFloatText(now), core::ftDateTime);
  }
  // The message is part of the text being expanded, so it can say nothing
  // the text could not say without it.
  if (name == "MSG") return a[0];
  if (name == "CASEMSG") return std::string();
  if (name == "HISTORYMATCHESAT" || name == "HISTORYSUBSET") return "1=1";
  if (name == "DELAYEDFN" || name == "FN" || name == "BOOLFN") {
    count(n >= 2);
    return CalcFieldMacro(name, a);
  }
  if (name == "FILTERNAME") return core::QuotedStr(GetFilterName());
  if (name == "FILTERPARAM") {
    const std::string params = GetFilterParams();
    CheckSafeSqlValues(params, "The filter parameter");
    return params;
  }
  if (name == "FILTERTBL") {
    count(n >= 1);
    if (n == 1) return DefaultFilterTable(a[0]);
    return FilterTable(a[0], a[1], n >= 3 ? a[2] : std::string());
  }
  if (name == "FILTERDECODE") {
    for (std::string& arg : a) ExpandOutIndependantSQL(arg);
    size_t i = 1;
    for (; i + 1 < n; i += 2)
      if (a[i] == a[0]) return a[i + 1];
    return (n >= 2 && i == n - 1) ? a[n - 1] : std::string();
  }
  if (name == "ALIAS") {
    count(n >= 1);
    if (!fDB) return n == 1 ? a[0] : a[1];
    return n == 1 ? fDB->GetTableAlias(a[0]) : fDB->GetFieldAlias(a[0], a[1]);
  }
  if (name == "CODEPAGE") return std::to_string(core::DefaultAnsiCodePage());
  if (name == "ANDLOGIC") {
    count(n >= 2);
    return "( " + a[0] + " ) and ( " + a[1] + " )";
  }
  if (name == "ORLOGIC") {
    count(n >= 2);
    return "( " + a[0] + " ) or ( " + a[1] + " )";
  }
  std::string format;
  if (fDB && fDB->GetMacroFormat(name, format)) return FormatUserMacro(format, a);
  if (name == "NUMBER_EQUALITY") return NumberEquality(a);
  throw Exception("The SQL function " + name + " has no rendering");
}

}  // namespace kov::sql
