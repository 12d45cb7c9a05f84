/*
 * Turns the lines of a saved search into SQL conditions in the generator's macro language, and
 * tests two values against an operator in memory. GetSelectionFields drives the SQL side: a
 * resource line gets its value from GetVal and its condition from BuildTblSelection, then joins
 * the base or the non-base collector, while a skill line goes through AddSkillLine and
 * BuildSelection. The builders take the operator by reference and may rewrite it to suit the value
 * text, so the two belong together. Numbers and lists are checked for their form, and a mismatch
 * raises EConvertError.
 */
#include "gateway/selection/kvp_sel_utils.h"

#include <charconv>
#include <cmath>

#include "core/ini/ini_file.h"
#include "core/text/ascii_case.h"
#include "core/text/sql_text.h"
#include "core/text/string_utils.h"
#include "core/xml/xml_readers.h"
#include "database/attributes/attribute_view.h"
#include "gateway/data_gateway.h"
#include "gateway/sql_assembly.h"
#include "gateway/text_numbers.h"
#include "platform/convert_error.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "security/slp.h"
#include "server/settings/server_globals.h"

namespace kov::gateway {

namespace {

bool IsIntegerType(core::TFieldType AType) {
  return AType == core::ftSmallint || AType == core::ftInteger || AType == core::ftLargeint;
}
bool IsStringType(core::TFieldType AType) {
  return AType == core::ftString || AType == core::ftWideString;
}
bool IsBlobType(core::TFieldType AType) {
  return AType == core::ftBlob || AType == core::ftMemo || AType == core::ftOraBlob;
}

bool IsBlankText(std::string_view AText) { return core::Trim(AText).empty(); }

// A user's text as a quoted string parameter: "_PRM('<text>', s)".
std::string TextParam(std::string_view AText) { return "_PRM(" + core::QuotedStr(AText) + ", s)"; }

// The value checked to be a whole number, written back as the number read.
std::string CheckedInteger(const std::string& AValue) {
  int64_t value = 0;
  if (!TryTextToInt64(std::string(core::Trim(AValue)), value))
    throw EConvertError("'" + AValue + "' is not a valid integer value");
  // Writing the parsed number rather than the input means that only to_string's digits and sign
  // reach the SQL.
  return std::to_string(value);
}

// The value checked to be a finite decimal number ("." or the locale's
// decimal separator ","), written back in the SQL's form with ".".
std::string CheckedFloat(const std::string& AValue) {
  std::string text(core::Trim(AValue));
  // "1,5" becomes "1.5". A thousands separator is not supported: "1,234.5" turns into "1.234.5",
  // where parsing stops at the second point and the value is refused below.
  for (char& c : text)
    if (c == ',') c = '.';
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                         std::chars_format::fixed | std::chars_format::scientific);
  // from_chars also succeeds on a valid beginning, stopping after "12" in "12abc", so the end
  // pointer has to be tested too. It accepts "inf" and "nan" as well, which isfinite refuses.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    throw EConvertError("'" + AValue + "' is not a valid floating point value");
  return text;
}

// True for "(" n {"," n} ")" with whole numbers n (blanks allowed): the
// form the history reader writes for ids.
bool IsNumberList(std::string_view AList) {
  std::string_view s = core::Trim(AList);
  if (s.size() < 3 || s.front() != '(' || s.back() != ')') return false;
  s = s.substr(1, s.size() - 2);
  for (;;) {
    const size_t comma = s.find(',');
    int64_t value = 0;
    // Without a further comma, substr takes the whole rest, so the last number passes the same
    // check before true is returned.
    if (!TryTextToInt64(std::string(core::Trim(s.substr(0, comma))), value)) return false;
    if (comma == std::string_view::npos) return true;
    s.remove_prefix(comma + 1);
  }
}

// True for "(" p {"," p} ")" where each p is "_PRM('<text>',s)" with every
// quote inside the text doubled: the form the history reader writes for
// names, so the list can carry no SQL of its own.
bool IsParamList(std::string_view AList) {
  std::string_view s = core::Trim(AList);
  if (s.size() < 3 || s.front() != '(' || s.back() != ')') return false;
  size_t i = 1;
  const size_t end = s.size() - 1;
  for (;;) {
    if (s.substr(i, 6) != "_PRM('") return false;
    i += 6;
    for (;; ++i) {
      if (i >= end) return false;
      if (s[i] != '\'') continue;
      // A doubled quote is part of the text, so both characters are passed over; a single one ends
      // the text. In 'O''Neil' the scan steps over the pair after O and stops at the quote after
      // l.
      if (i + 1 < end && s[i + 1] == '\'') {
        ++i;
        continue;
      }
      break;
    }
    ++i;
    while (i < end && s[i] == ' ') ++i;
    if (s.substr(i, 3) != ",s)" && s.substr(i, 3) != ",S)") return false;
    i += 3;
    if (i == end) return true;
    if (s[i] != ',') return false;
    ++i;
  }
}

// "<=" as "le", "<>" as "lg", "in" stays: the operator as _NUMBER_EQUALITY
// takes it.
std::string NumberEqualityOperator(const std::string& AOperator) {
  std::string out;
  for (const char c : AOperator) out += c == '=' ? 'e' : c == '<' ? 'l' : c == '>' ? 'g' : c;
  return out;
}

bool UseNumberEqualityMacro() {
  // Without server globals the macro is off and the ordinary comparison is written.
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return globals != nullptr && globals->FUseNumberEqualityMacro;
}

// A full-text term: a plain word as it is, anything else as a quoted phrase.
std::string FullTextTerm(std::string_view ATerm) {
  const std::string_view term = core::Trim(ATerm);
  bool plain = !term.empty();
  for (const char c : term) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as word characters, so letters outside ASCII do not force a word
    // into quotes.
    if (!(std::isalnum(u) || c == '-' || c == '*' || u >= 0x80)) plain = false;
  }
  // These words, in any case, would act as operators in the full-text query, so a search for the
  // word itself has to be quoted.
  if (plain && core::UpperAscii(term) != "NEAR" && core::UpperAscii(term) != "AND" &&
      core::UpperAscii(term) != "OR" && core::UpperAscii(term) != "NOT")
    return std::string(term);
  std::string out = "\"";
  for (const char c : term) {
    // NUL characters are dropped, and a quote is doubled so that it stays inside the phrase: 5"
    // pipe becomes "5"" pipe".
    if (c == '\0') continue;
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// Underscores doubled, as the skill column names write attribute and field
// names.
std::string DoubleUnderscores(std::string_view AName) {
  std::string out;
  for (const char c : AName) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

}  // namespace

bool IsConditionValid(const std::string& AValue1, const std::string& AValue2, int32_t AOperator,
                      core::TFieldType AFieldType) {
  // Each listed name is tested by a recursive call as a plain equality, and "not in" is the
  // negated result. An empty or null list therefore makes "in" false and "not in" true.
  if (AOperator == OPER_IN_V || AOperator == OPER_NOT_IN_V) {
    bool found = false;
    if (std::unique_ptr<core::TStringList> names = core::GetHistXmlAsList(AValue2))
      for (int32_t i = 0; i < names->Count() && !found; ++i)
        found = IsConditionValid(AValue1, (*names)[i], OPER_EQUALS_V, AFieldType);
    return AOperator == OPER_IN_V ? found : !found;
  }
  // A blank test has no second operand: it asks whether the value is empty.
  if (AOperator == OPER_IS_BLANK_V) return IsBlankText(AValue1);
  if (AOperator == OPER_NOT_BLANK_V) return !IsBlankText(AValue1);
  core::Variant value1(AValue1);
  core::Variant value2(AValue2);
  // A text that does not parse as a number stays text, and the second value is tried only when the
  // first one parsed.
  if (AFieldType == core::ftFloat) {
    double number = 0;
    if (core::LocaleTextToFloat(AValue1, number)) {
      value1 = core::Variant(number);
      if (core::LocaleTextToFloat(AValue2, number)) value2 = core::Variant(number);
    }
  }
  // The values reach the logic only as the operands Value1 and Value2, so
  // no quote, bracket or keyword in them can change the expression.
  std::string expression = "Value1 " + GetOperAsStr(AOperator) + " Value2";
  if (AOperator == OPER_CONTAINS_V) {
    // For an empty search text the pattern would be "%%", which accepts any text, so equality with
    // the empty text is asked instead. Dates have no substring form and are compared as equal too.
    const bool blank = IsStringType(AFieldType) && AValue2.empty();
    if (blank || IsDateFieldType(AFieldType)) {
      expression = "Value1 = Value2";
    } else {
      expression = "Value1 Like Value2";
      value2 = core::Variant("%" + AValue2 + "%");
    }
  }
  security::TSLP logic;
  // The lambda captures value1 and value2 by reference, so the logic has to run before this
  // function returns, and value2 must have its wildcards by then. Any path other than the two
  // operands resolves to its own text.
  logic.SetGetFieldValueFn([&](const core::TStringList& APath) {
    const std::string name = APath.Count() > 0 ? core::UpperAscii(APath[0]) : std::string();
    if (APath.Count() == 1 && name == "VALUE1") return value1;
    if (APath.Count() == 1 && name == "VALUE2") return value2;
    std::string text;
    for (int32_t i = 0; i < APath.Count(); ++i) text += (i > 0 ? "." : "") + APath[i];
    return core::Variant(text);
  });
  logic.SetSource(expression);
  logic.Execute();
  return logic.GetBoolResult();
}

std::string GetOperAsStr(int32_t AOper) {
  switch (AOper) {
    case OPER_NOTEQUALS_V: return OPER_NOTEQUALS;
    case OPER_LESSTHAN_V: return OPER_LESSTHAN;
    case OPER_MORETHAN_V: return OPER_MORETHAN;
    case OPER_CONTAINS_V: return OPER_CONTAINS;
    case OPER_NEAR_V: return OPER_NEAR;
    case OPER_MORETHAN_EQUALS_V: return OPER_MORETHAN_EQUALS;
    case OPER_LESSTHAN_EQUALS_V: return OPER_LESSTHAN_EQUALS;
    case OPER_IN_V: return OPER_IN;
    case OPER_IS_BLANK_V: return OPER_IS_BLANK;
    case OPER_NOT_BLANK_V: return OPER_NOT_BLANK;
    case OPER_NOT_IN_V: return OPER_NOT_IN;
    // OPER_EQUALS_V has no case of its own and lands here, as does a code the switch does not
    // list: that gives equality, not an error.
    default: return OPER_EQUALS;
  }
}

std::string GetImportance(const std::string& AImportance) {
  if (AImportance == "I") return "_Important";
  if (AImportance == "A") return "_Advantage";
  // Anything but exactly "I" or "A" counts as vital, the empty text and lower-case letters
  // included.
  return "_Vital";
}

std::string GetSqlDateCondition(core::TDateTime ADate) {
  // Only the day is used; a time of day is dropped. 5 March 2024 18:30 gives "_ymd(2024, 3, 5)".
  const core::DateParts d = core::DecodeDateTime(ADate);
  return "_ymd(" + std::to_string(d.year) + ", " + std::to_string(d.month) + ", " +
         std::to_string(d.day) + ")";
}

std::string GetSklSelCol(const schema::TTableInfo& ATable) {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  if (globals == nullptr) return {};
  for (int32_t i = 0; i < ATable.GetAttributeSetCount(); ++i) {
    const schema::RAttributeSet set = ATable.GetAttributeSet(i);
    // The first set with the configured ID wins. Its name becomes part of the skill column names
    // that AddSkillLine builds.
    if (set.ID == globals->FSklUpdateCol) return set.Name;
  }
  return {};
}

core::Variant GetVal(const TSearchResData& ALine, schema::TFieldInfo& AField, bool AIsMultiVal) {
  // The order of the tests matters: a date field uses the date value even with a list operator,
  // and a list is converted before the single ID is considered. A "contains" test on a link field
  // keeps the typed text, because it searches descriptions and not IDs.
  if (IsDateFieldType(AField.FieldType())) return core::Variant::Date(ALine.FDateValue);
  if (AIsMultiVal)
    return core::Variant(core::GetHistXmlAsSql(ALine.FValue, AField.IsDetailField(), " "));
  if (AField.IsDetailField() && ALine.FOperator != OPER_CONTAINS_V)
    return core::Variant(ALine.FIDValue);
  return core::Variant(ALine.FValue);
}

std::string GetBlobCond(const std::string& AValue, const std::string& AOperator) {
  if (AOperator != OPER_NEAR) return FullTextTerm(AValue);
  std::vector<std::string> terms;
  std::string_view rest = AValue;
  for (;;) {
    // The position counts from 1, and 0 means not found. For "red::::blue" it is 4: the first 3
    // characters become a term, 3 + 4 are removed, and "blue" is left, which gives "red NEAR
    // blue".
    int32_t at = core::StrIgnorePos(std::string_view("::::"), rest, false);
    if (at == 0) break;
    terms.emplace_back(rest.substr(0, static_cast<size_t>(at - 1)));
    rest.remove_prefix(static_cast<size_t>(at - 1) + 4);
  }
  terms.emplace_back(rest);
  // At least two terms are needed and none may be blank, so "red" and "red::::" both raise the
  // exception.
  bool valid = terms.size() >= 2;
  for (const std::string& term : terms) valid = valid && !IsBlankText(term);
  if (!valid)
    throw Exception("Near selections need to be in form \"Value1 Near Value2\"");
  std::string out;
  for (const std::string& term : terms) out += (out.empty() ? "" : " NEAR ") + FullTextTerm(term);
  return out;
}

void BuildTblSelection(std::string& ACondition, std::string& AField, std::string& AOperator,
                       std::string& AValueText, const core::Variant& AValue,
                       schema::TFieldInfo& AFieldInfo, const TSearchResData& ALine,
                       const std::string& ATableAlias) {
  // Saved before AField gets its alias and wrappers, because the $MY_VAL branch below needs the
  // bare name.
  const std::string column = AField;
  // A function call already names its table in its arguments, so it must not get an alias in
  // front.
  const bool isColumn = AField.rfind("_FN(", 0) != 0;
  if (isColumn) {
    if (!ATableAlias.empty())
      AField = ATableAlias + "." + AField;
    else if (!ALine.FTableName.empty())
      AField = ALine.FTableName + "." + AField;
  }
  ACondition.clear();
  AValueText.clear();
  bool blankTest = false;
  // A blank test passes through the type branches as an equality, and its real condition is
  // written near the end from ALine.FOperator. The caller therefore has to pass an AOperator that
  // matches the line's operator.
  if (AOperator == OPER_IS_BLANK || AOperator == OPER_NOT_BLANK) {
    AOperator = OPER_EQUALS;
    blankTest = true;
  }
  const std::string value = AValue.IsNull() || AValue.IsEmpty() ? std::string() : AValue.AsString();
  const bool inList = AOperator == OPER_IN || AOperator == OPER_NOT_IN;
  const core::TFieldType type = AFieldInfo.FieldType();
  bool wholeCondition = false;
  // The user typed part of a description while the column holds an ID, so the condition asks for
  // the IDs of the matching master rows. The alias joins the master and field names, for example
  // JOB and RES_JOB_ID to JOBRES_JOB_ID, which keeps it apart from an outer table that is the
  // master itself.
  if (AFieldInfo.IsDetailField() && AOperator == OPER_CONTAINS) {
    const std::string master = AFieldInfo.MasterTable();
    const std::string alias = master + AFieldInfo.FieldName();
    const std::string descr = master + GetDescrPostFix(master);
    AOperator = OPER_IN;
    AValueText = "(select " + alias + "." + master + "_ID from " + master + " " + alias +
                 " where _UPPER(" + alias + "." + descr + ") Like _UPPER(" +
                 TextParam("%" + value + "%") + "))";
  } else if (IsIntegerType(type) || type == core::ftFloat) {
    // A null column counts as 0, so "= 0" and "< 5" find rows without a value as well.
    AField = "_NULLVAL(" + AField + ", 0)";
    AValueText = value;
    if (inList) {
      if (IsBlankText(value)) {
        AOperator = OPER_EQUALS;
        AValueText = "-1";
      } else if (!IsNumberList(value)) {
        throw EConvertError("'" + value + "' is not a valid list of numbers");
      }
    } else {
      // Without this, the number check below would refuse the empty value of a blank test.
      if (blankTest && value.empty()) AValueText = "0";
      if (AOperator == OPER_CONTAINS) {
        AOperator = "Like ";
        AValueText = TextParam("%" + value + "%");
      } else {
        AValueText = IsIntegerType(type) ? CheckedInteger(AValueText) : CheckedFloat(AValueText);
      }
    }
    // "Like " with its trailing blank is the spelling set for a number's "contains" test. Both
    // places have to keep the same spelling, or a Like would end up in the number macro.
    if (type == core::ftFloat && AOperator != "Like " && UseNumberEqualityMacro()) {
      ACondition = "_NUMBER_EQUALITY(" + AField + ", " + NumberEqualityOperator(AOperator) + ", " +
                   AValueText + ")";
      // Keeps the general assembly at the end from overwriting the macro call; a blank test still
      // replaces it.
      wholeCondition = true;
    }
  } else if (IsStringType(type)) {
    AField = "_NULLVAL(" + AField + ", ' ')";
    if (AOperator == OPER_CONTAINS) {
      AField = "_UPPER(" + AField + ")";
      if (value.empty()) {
        AOperator = OPER_EQUALS;
        AValueText = "_UPPER(_PRM('', s))";
      } else {
        AOperator = "Like";
        AValueText = "_UPPER(" + TextParam("%" + value + "%") + ")";
      }
    } else if (inList) {
      if (IsBlankText(value)) {
        AOperator = OPER_EQUALS;
        AValueText = "_PRM('', s)";
      } else if (!IsParamList(value)) {
        throw EConvertError("'" + value + "' is not a valid list of values");
      } else {
        // List values are compared as they stand, without the _UPPER that the single-value and
        // "contains" branches put on both sides.
        AValueText = value;
      }
    } else {
      AField = "_UPPER(" + AField + ")";
      if (core::UpperAscii(value) == "$MY_VAL")
        AValueText = "_UPPER(_OWNLINE(" + ATableAlias + "." + column + "))";
      else
        AValueText = "_UPPER(" + TextParam(value) + ")";
    }
  } else if (IsDateFieldType(type)) {
    // A blank test needs the null to survive, since it asks "is Null". Other comparisons put 1
    // January 1899 in its place, so a row without a date still takes part in them.
    if (ALine.FOperator == OPER_IS_BLANK_V || ALine.FOperator == OPER_NOT_BLANK_V)
      AField = "_TruncDBDate2(" + AField + ")";
    else
      AField = "_NULLVAL(_TruncDBDate2(" + AField + "), _ymd(1899, 1, 1))";
    AValueText = GetSqlDateCondition(AValue.IsNull() || AValue.IsEmpty() ? 0 : AValue.AsDate());
    if (AOperator == OPER_CONTAINS) AOperator = OPER_EQUALS;
  } else {
    // Other types have no value form of their own: the value can only be
    // compared as a quoted parameter.
    AValueText = TextParam(value);
  }

  if (ALine.FOperator == OPER_IS_BLANK_V || ALine.FOperator == OPER_NOT_BLANK_V) {
    const std::string n = ALine.FOperator == OPER_NOT_BLANK_V ? "not " : "";
    AValueText = n + "Null";
    AOperator = "is";
    if (IsStringType(type)) {
      ACondition = n + "_IsBlankString(" + AField + ")";
      // The value text repeats the complete test and the operator is empty, because the macro call
      // cannot be split into field, operator and value.
      AValueText = ACondition;
      AOperator.clear();
    } else if (IsIntegerType(type) || type == core::ftFloat) {
      // For a number, 0 is as blank as null. The negated form needs both parts to hold, hence AND
      // in place of OR.
      ACondition = n.empty() ? "(" + AField + " = 0) OR (" + AField + " is Null)"
                             : "(" + AField + " <> 0) AND (" + AField + " is not Null)";
    } else {
      ACondition = AField + " is " + AValueText;
    }
  } else if (!wholeCondition) {
    ACondition = AField + " " + AOperator + " " + AValueText;
  }
  // The outer brackets hold an inner OR together when the condition is joined to others or gets
  // NOT in front.
  ACondition = "(" + ACondition + ")";
}

std::string BuildSelection(std::string& AOperator, const core::Variant& AValue,
                           core::TFieldType AFieldType, bool AOwnValue) {
  // Blank tests are settled before the type is looked at, so they work for any field type and
  // ignore the value.
  if (AOperator == OPER_NOT_BLANK) {
    AOperator = "is";
    return " not Null";
  }
  if (AOperator == OPER_IS_BLANK) {
    AOperator = "is";
    return " Null";
  }
  const std::string value = AValue.IsNull() || AValue.IsEmpty() ? std::string() : AValue.AsString();
  if (AFieldType == core::ftSmallint || AFieldType == core::ftInteger ||
      AFieldType == core::ftFloat) {
    if (AOperator == OPER_IN) {
      // SQL has no empty "in ()", so an empty list becomes "= -1", which finds nothing unless the
      // column holds -1.
      if (IsBlankText(value)) {
        AOperator = OPER_EQUALS;
        return "-1";
      }
      if (!IsNumberList(value)) throw EConvertError("'" + value + "' is not a valid list of numbers");
      return value;
    }
    if (AOperator == OPER_CONTAINS) {
      AOperator = "Like ";
      return TextParam("%" + value + "%");
    }
    return AFieldType == core::ftFloat ? CheckedFloat(value) : CheckedInteger(value);
  }
  if (AFieldType == core::ftBoolean) {
    // Whatever operator came in, a Boolean is compared as equal, and a null or unassigned value
    // counts as false.
    AOperator = OPER_EQUALS;
    return AValue.IsNull() || AValue.IsEmpty() || !AValue.AsBoolean() ? "0" : "1";
  }
  if (IsStringType(AFieldType)) {
    if (AOperator == OPER_CONTAINS) {
      if (value.empty()) {
        AOperator = OPER_EQUALS;
        return "''";
      }
      AOperator = "Like";
      return TextParam("%" + value + "%");
    }
    if (AOperator == OPER_IN) {
      if (IsBlankText(value)) {
        AOperator = OPER_EQUALS;
        return "''";
      }
      if (!IsParamList(value)) throw EConvertError("'" + value + "' is not a valid list of values");
      return value;
    }
    // The own line's value of a column: only a column name may stand there.
    if (AOwnValue) {
      // The name stands in the SQL outside a quoted parameter, so only letters, digits,
      // underscores and points are let through.
      for (const char c : value)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'))
          throw EConvertError("'" + value + "' is not a valid column name");
      return "_OWNLINE(" + value + ")";
    }
    return TextParam(value);
  }
  if (IsDateFieldType(AFieldType)) {
    if (AOperator == OPER_CONTAINS) AOperator = OPER_EQUALS;
    return GetSqlDateCondition(AValue.IsNull() || AValue.IsEmpty() ? 0 : AValue.AsDate());
  }
  // A type without a branch above gives an empty text and leaves AOperator as it was.
  return {};
}

void TSearchConditions::AddCondition(int32_t ALogicalOperator, const std::string& ACondition) {
  fConditions.emplace_back(ALogicalOperator, ACondition);
}

void TSearchConditions::AddConditionForResLine(const TSearchResData& ALine,
                                               const std::string& ACondition) {
  AddCondition(ALine.FLogical, ACondition);
}

std::string TSearchConditions::GetSelectionString() const {
  std::string text;
  for (const TSearchCondition& c : fConditions) {
    // The first condition has nothing to be joined to, so its AND or OR is ignored; only the
    // subtracting operator has an effect, as a leading NOT.
    if (text.empty()) {
      text = c.LogicalOperator() == LOGICAL_SUB ? "NOT " + c.Condition() : c.Condition();
      continue;
    }
    const char* connector = c.LogicalOperator() == LOGICAL_OR    ? "OR"
                            : c.LogicalOperator() == LOGICAL_SUB ? "AND NOT"
                                                                 : "AND";
    // Bracketing the text so far makes the lines apply strictly from top to bottom. A, then OR B,
    // then AND C gives "((A) OR B) AND C", where SQL's own precedence would bind B and C first.
    text = "(" + text + ") " + connector + " " + c.Condition();
  }
  return text;
}

namespace {

// A skill line's part of the selection. In the customer-firm mode a line
// with industry data becomes search parameters of its own, and any other
// line compares the levels field of its field's attribute class.
void AddSkillLine(TSelectionFields& AResult, const TSearchSkillData& ALine,
                  const schema::TTableInfo* ABaseTable, int32_t& ASkillCol,
                  const database::TAttributeCollection& AAttrs) {
  const std::string oper = GetOperAsStr(ALine.FOperator);
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  const bool zqx = globals != nullptr && globals->FZQXMode;
  if (zqx && ALine.FIndData && ALine.FIndSklAttrID > 0 && ALine.FIndSklFieldID > 0) {
    RZQXSklParams params;
    if (ALine.FSpecData) {
      // The specialism is optional; without it the three IDs keep their defaults.
      params.SklSpecID = ALine.FSpecData->SklID;
      params.SklSubSpecID = ALine.FSpecData->SklSubID;
      params.SklSubSubSpecID = ALine.FSpecData->SklSubSubID;
    }
    params.SklIndID = ALine.FIndData->SklID;
    params.SklSubIndID = ALine.FIndData->SklSubID;
    params.SklValue = ALine.FValue;
    params.SklOper = oper;
    // The returned text is dropped: the call is made for what it does to SklOper, for example
    // turning "contains" on a number field into "Like ". The "0" is a value that the single-number
    // checks accept.
    BuildSelection(params.SklOper, core::Variant(std::string("0")), ALine.FFieldType, false);
    AResult.AddSklParams(std::move(params));
    return;
  }
  // In the customer-firm mode the line's field ID is what names the attribute, and its field name
  // serves as the attribute name below.
  const database::RAttr attr = AAttrs.GetAttr(zqx ? ALine.FSklFieldID : ALine.FSklAttrID);
  const database::RAttrClass attrClass = AAttrs.GetAttrClass(attr.AttrClass);
  std::string attrName = ALine.FSklAttr;
  std::string fieldName = ALine.FFieldName;
  bool levels = false;
  if (zqx) {
    attrName = ALine.FFieldName;
    fieldName.clear();
    // There is no break, so the last field with a levels group is the one used; if the class has
    // none, the field name stays empty.
    for (const database::RAttrField& field : attrClass.fields)
      if (field.LevelsGroup > 0) fieldName = field.Name;
    levels = !fieldName.empty();
  } else {
    for (const database::RAttrField& field : attrClass.fields)
      if (field.ID == ALine.FSklFieldID && field.LevelsGroup > 0) levels = true;
  }
  if (IsBlobType(ALine.FFieldType)) {
    const std::string blob = GetBlobCond(ALine.FValue, oper);
    // Document terms are gathered in one text and take no skill column, so the column number does
    // not advance on this path.
    AResult.BlobString += (AResult.BlobString.empty() ? "" : " AND ") + blob;
    return;
  }
  std::string op = oper;
  const core::Variant value = IsDateFieldType(ALine.FFieldType)
                                  ? core::Variant::Date(ALine.FDateValue)
                                  : core::Variant(ALine.FValue);
  const std::string valueText = BuildSelection(op, value, ALine.FFieldType, false);
  // The number ties the condition to its entry in SklFields, so both have to be added together and
  // the counter raised once for each pair. Starting at 3, the first line uses Field3 and the next
  // one Field4.
  const std::string condition = "#FNFLD(Field" + std::to_string(ASkillCol) + ") " + op + " " +
                                valueText;
  AResult.SearchString += (AResult.SearchString.empty() ? "" : " AND ") + condition;
  // Doubling the underscores inside the names leaves the single one as separator: set Skill,
  // attribute First_Aid and field Level give "Q3Calcfn_Attr_Skill_First__Aid_Level", and a levels
  // field adds "_LVL".
  std::string name = "Q3Calcfn_Attr_" +
                     (ABaseTable != nullptr ? GetSklSelCol(*ABaseTable) : std::string()) + "_" +
                     DoubleUnderscores(attrName) + "_" + DoubleUnderscores(fieldName);
  if (levels) name += "_LVL";
  // The operator is stored as BuildSelection left it, not as the line had it.
  AResult.SklFields.AddObject(name, std::make_shared<TStringObj>(TStringObj{op}));
  ++ASkillCol;
}

}  // namespace

std::unique_ptr<TSelectionFields> GetSelectionFields(const TSearchFav* ASearchFav,
                                                     const std::string& ABaseTable,
                                                     const core::TStringList* AExcludedTables,
                                                     const std::string& ATableAlias,
                                                     int32_t AFirstSkillCol, IGetDBData& ADb) {
  auto result = std::make_unique<TSelectionFields>();
  // Without a search the caller gets an empty result, not a null pointer.
  if (ASearchFav == nullptr) return result;
  result->StartDate = ASearchFav->FStartDate;
  result->EndDate = ASearchFav->FEndDate;
  TSearchConditions base;
  TSearchConditions nonBase;
  for (const TSearchResData& line : ASearchFav->FResLineData) {
    std::string oper = GetOperAsStr(line.FOperator);
    const std::string table = line.FTableName.empty() ? ABaseTable : line.FTableName;
    if (AExcludedTables != nullptr && AExcludedTables->IndexOf(table) >= 0) continue;
    schema::TTableInfo* info = ADb.GetTableInfo(table);
    // Lines with an excluded table, an unknown table or an unknown field are left out without an
    // error, and the remaining lines decide alone.
    if (info == nullptr) continue;
    schema::TFieldInfo* column = info->GetFieldInfo(line.FFieldName);
    schema::TTableFunctionFieldInfo* calc =
        column == nullptr ? info->GetFunctionFieldInfo(line.FFieldName) : nullptr;
    if (column == nullptr && calc == nullptr) continue;
    const std::string alias = ATableAlias.empty() ? info->TableName() : ATableAlias;
    std::string field;
    std::string lineAlias;
    if (calc != nullptr) {
      // The call carries the alias in its arguments, so lineAlias stays empty. A single
      // date-sensitive function marks the whole result.
      field = "_FN(" + line.FFieldName + "," + table + "," + alias + ")";
      if (calc->DateSensitive()) result->SklDateSensitive = true;
    } else {
      field = line.FFieldName;
      lineAlias = alias;
    }
    schema::TFieldInfo& fieldInfo = column != nullptr ? *column : *calc;
    // GetVal has to know about a list operator, because BuildTblSelection expects the value in
    // list form for it.
    const bool multi = line.FOperator == OPER_IN_V || line.FOperator == OPER_NOT_IN_V;
    const core::Variant value = GetVal(line, fieldInfo, multi);
    std::string condition;
    std::string valueText;
    BuildTblSelection(condition, field, oper, valueText, value, fieldInfo, line, lineAlias);
    // Names are compared as spelled, case included. Conditions on other tables are collected
    // apart, and their table is recorded with them.
    if (table == ABaseTable) {
      base.AddConditionForResLine(line, condition);
    } else {
      nonBase.AddConditionForResLine(line, condition);
      result->AddNonBaseTable(table);
    }
  }
  // This assignment has to come before the skill lines, which append to SearchString and would
  // otherwise be overwritten.
  result->SearchString = base.GetSelectionString();
  result->NonBaseSearchString = nonBase.GetSelectionString();
  int32_t skillCol = AFirstSkillCol;
  // The skill attributes are fetched only when there are skill lines to use them.
  if (!ASearchFav->FSkillLineData.empty()) {
    const database::TAttributeCollection& attrs = ADb.GetSklAttrs();
    const schema::TTableInfo* baseInfo = ADb.GetTableInfo(ABaseTable);
    for (const TSearchSkillData& line : ASearchFav->FSkillLineData)
      AddSkillLine(*result, line, baseInfo, skillCol, attrs);
  }
  // The document terms stay in BlobString; SearchString only asks that the document search gave a
  // score above 0.
  if ((!ASearchFav->FResLineData.empty() || !ASearchFav->FSkillLineData.empty()) &&
      !IsBlankText(result->BlobString))
    result->SearchString += (result->SearchString.empty() ? "" : " AND ") +
                            std::string("ContainsScore > 0");
  return result;
}

}  // namespace kov::gateway
