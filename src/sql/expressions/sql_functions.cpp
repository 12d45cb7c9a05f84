// The generic dialect's texts of SQL functions and literals, the base forms
// of the dialect hooks of the SQL object.

#include <string>
#include <vector>

#include "core/text/sql_text.h"
#include "sql/expressions/invariant_text.h"
#include "sql/expressions/sql_assert.h"
#include "sql/sql_object.h"

namespace kov::sql {

namespace {

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

std::string Tq3SQL::GetConectionTestQuery() { return "Select 1"; }

// Only the left operand is parenthesised: IncMod passes a sum there and a plain number on the
// right, giving (x + 1) mod 5.
std::string Tq3SQL::modSQL(const std::string& String1, const std::string& String2) {
  return "(" + String1 + ")" + " mod " + String2;
}

std::string Tq3SQL::AbsSQL(const std::string& String1) { return "Abs(" + String1 + ")"; }

std::string Tq3SQL::iffSQL(const std::string& ConditionString, const std::string& TrueResult,
                           const std::string& falseResult) {
  return " Case when " + ConditionString + " then " + TrueResult + " else " + falseResult + " end ";
}

// Builds a score for a condition. With =, >= or <= and a gradient, a miss loses points by its
// distance: for a value of 7 tested >= 10 with gradient 2 and compliant value 10, the score is 10
// - 3 * 2 = 4. Any other case is all or nothing.
std::string Tq3SQL::FuzzyConditionSQL(const std::string& LHS, const std::string& Cond,
                                      const std::string& RHS, const std::string& Gradient,
                                      const std::string& CompliantValue) {
  std::string score;
  if ((Cond == "=" || Cond == ">=" || Cond == "<=") && !Gradient.empty()) {
    const std::string test = " " + LHS + " " + Cond + " " + RHS + " ";
    const std::string partial =
        CompliantValue + " - (" + AbsSQL(LHS + "-" + RHS) + " * " + Gradient + ")";
    // The floor of 0 stops a distant miss from going negative: a value of 4 in the same example
    // would give 10 - 12 = -2.
    score = GreatestVal(iffSQL(test, CompliantValue, partial), "0", core::ftFloat);
  } else {
    // A leading backslash keeps an operator out of the graded branch, since "\>=" does not equal
    // ">="; it is removed here before the operator reaches the SQL.
    const std::string op = (!Cond.empty() && Cond[0] == '\\') ? Cond.substr(1) : Cond;
    score = iffSQL(" " + LHS + " " + op + " " + RHS + " ", CompliantValue, "0.0");
  }
  // A NULL operand can make the graded formula NULL; dialects whose NullVal substitutes a value
  // then score it 0.0.
  return NullVal(score, "0.0", core::ftFloat);
}

std::string Tq3SQL::ConcatSQL(const std::string& String1, const std::string& String2) {
  return String1 + " + " + String2;
}

std::string Tq3SQL::SQRTSQL(const std::string& String1) { return "SQRT(" + String1 + ")"; }

std::string Tq3SQL::UppercaseSQL(const std::string& AString) { return "Upper(" + AString + ")"; }

std::string Tq3SQL::TrimSQL(const std::string& AString) { return "Trim(" + AString + ")"; }

// The generic form drops the replacement value and returns the expression unchanged. Methods here
// that wrap text in NullVal therefore handle NULL only in a dialect that overrides it, as SQL
// Server does with isNull.
std::string Tq3SQL::NullVal(const std::string& AString, const std::string&, core::TFieldType) {
  return AString;
}

std::string Tq3SQL::DBDate() { return "now"; }

std::string Tq3SQL::Decode(const std::vector<std::string>& Params) {
  SqlAssert(Params.size() >= 3, "Assertion failure");
  // An expression, its match and result pairs and a default always make an even count, so together
  // with the check above the shortest valid call has four parameters. Unlike SQLCaseDecode, the
  // default is required here.
  SqlAssert(Params.size() % 2 == 0, "Invalid Number of Decode parameters");
  return "Decode(" + Join(Params, ",") + ")";
}

std::string Tq3SQL::IDArray(const std::vector<std::string>& Ids) {
  // An empty list gives empty text, not "()", which is not a valid IN list; the caller has to deal
  // with that case.
  if (Ids.empty()) return std::string();
  return '(' + Join(Ids, ",") + ")";
}

std::string Tq3SQL::IDArrayString(const std::string& Str) {
  // The list arrives as one quoted string, and the quotes are removed so that '1,2' becomes (1,2).
  return '(' + core::UnQuotedStr(Str, u'\'') + ")";
}

std::string Tq3SQL::LTDIDArray(int32_t, const std::vector<std::string>& Ids) {
  return IDArray(Ids);
}

// The increment is always 1: IncVal is not used.
std::string Tq3SQL::IncMod(const std::string& FieldName, int32_t, int32_t ModVal) {
  // The value cycles through 0 to ModVal - 1: with ModVal 5, a field of 3 gives 4 and a field of 4
  // gives 0.
  return modSQL(NullVal(FieldName, "1", core::ftUnknown) + " + 1", std::to_string(ModVal));
}

std::string Tq3SQL::LeastVal(const std::string& String1, const std::string& String2,
                             core::TFieldType) {
  return "Least(" + String1 + ", " + String2 + ")";
}

std::string Tq3SQL::GreatestVal(const std::string& String1, const std::string& String2,
                                core::TFieldType) {
  return "Greatest(" + String1 + ", " + String2 + ")";
}

std::string Tq3SQL::CastType(const std::string& ValString, core::TFieldType) { return ValString; }

// Wide OLE strings are quoted like the other string kinds, so that no string
// value reaches the statement as bare text.
std::string Tq3SQL::SQLVariant(const core::Variant& val) {
  // NULL is handled first because SQLParamVariant has no case for it.
  if (val.IsNull()) return "NULL";
  // Taken before the call below, which would wrap this kind in _PRM(..., S) instead of giving a
  // plain literal.
  if (val.BaseType() == core::varUString) return SQLString(val.AsString());
  return SQLParamVariant(val);
}

std::string Tq3SQL::SQLString(const std::string& Str) { return core::QuotedStr(Str); }

std::string Tq3SQL::SQLDate(TDateTime dt) { return '\'' + InvariantDateText(dt) + "'"; }

std::string Tq3SQL::SQLDateTime(TDateTime dt) {
  // The mask has to match the text InvariantDateTimeText writes, such as 05-Jan-2024 14:30; change
  // the two together.
  return "to_date('" + InvariantDateTimeText(dt) + "', 'DD-MON-YYYY HH24:MI')";
}

std::string Tq3SQL::SQLTruncDate(const std::string& DateStr) { return "Trunc(" + DateStr + ")"; }

std::string Tq3SQL::SQLDateAdd(const std::string& DateStr, const std::string& NumberStr) {
  return DateStr + " + " + NumberStr;
}

// There is no generic form: both arguments are ignored and the result is empty unless a dialect
// overrides this.
std::string Tq3SQL::SQLDateToChar(const std::string&, const std::string&) { return std::string(); }

std::string Tq3SQL::SQLInclusiveBetween(const std::string& TestVal, const std::string& LowerVal,
                                        const std::string& UpperVal) {
  return TestVal + " Between " + LowerVal + " and " + UpperVal + " ";
}

std::string Tq3SQL::SQLBooleanFieldValue(bool bool_value) { return bool_value ? "True" : "False"; }

std::string Tq3SQL::SQLFloatValue(double Val) { return InvariantFloatText(Val); }

std::string Tq3SQL::SQLFieldName(const std::string& AFieldName) { return AFieldName; }

std::string Tq3SQL::SQLIsBlankString(const std::string& ValStr) {
  // Replacing NULL with a blank lets one IN test cover NULL, the empty string and a single blank,
  // provided the dialect's NullVal substitutes the value.
  return NullVal(ValStr, "' '", core::ftUnknown) + " in ('', ' ')";
}

int32_t Tq3SQL::maxRecordsToRetrieve() { return 50; }

std::string Tq3SQL::SQLBoolConditionToValue(const std::string& BoolCondition) {
  return BoolCondition;
}

std::string Tq3SQL::GetEvalTableSQL(const std::string& ATableName) { return ATableName + "_CFET"; }

std::string Tq3SQL::FitnessConditionSQL(const std::string& LHS, const std::string& Cond,
                                        const std::string& RHS, int32_t weightResult,
                                        int32_t FalseResult) {
  // The weight is scaled by 100 but FalseResult is not: a weight of 3 and a FalseResult of 0 give
  // "then 300.0 else 0.0". The appended ".0" makes both results decimal numbers, not integers.
  const std::string w = std::to_string(100 * weightResult);
  const std::string test = "(" + LHS + " " + Cond + " " + RHS + ")";
  const std::string kase =
      " Case when " + test + " then " + w + ".0 else " + std::to_string(FalseResult) + ".0 end ";
  return NullVal(kase, w + ".0", core::ftFloat);
}

// Turns a value into SQL text by its base type. Dates and strings go through the dialect's own
// literal methods, and floats through InvariantFloatText to keep "." as the decimal separator.
std::string Tq3SQL::SQLParamVariant(const core::Variant& val) {
  switch (val.BaseType()) {
    case core::varDate:
      return SQLDate(val.AsDate());
    case core::varString:
    case core::varOleStr:
      return SQLString(val.AsString());
    case core::varUString:
      return "_PRM(" + SQLString(val.AsString()) + ", S)";
    case core::varSingle:
    case core::varDouble:
      return InvariantFloatText(val.AsDouble());
    default:
      // Whatever lands here is written without quotes, so a kind that holds text needs a case of
      // its own above.
      return val.AsString();
  }
}

}  // namespace kov::sql
