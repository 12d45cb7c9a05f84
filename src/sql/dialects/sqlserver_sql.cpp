/*
 * Supplies the Transact-SQL forms of the hooks that the generic statement builder calls. Most
 * methods only assemble text from fragments that are already SQL, while date literals, string
 * literals and the zero-record condition also follow DataLayerSettings() as it stands at the call.
 * LeastVal and GreatestVal share Extreme, which asks the database what it supports and therefore
 * copes with having none.
 */
#include "sql/dialects/sqlserver_sql.h"

#include <array>

#include "core/text/sql_text.h"
#include "core/text/string_utils.h"
#include "sql/data_layer_settings.h"
#include "sql/database.h"
#include "sql/dialects/date_pattern.h"
#include "sql/dialects/search_text.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/field_type_text.h"

namespace kov::sql {

namespace {

struct DateStyle {
  const char* format;
  int style;
};

// CONVERT's style numbers of the date formats it knows; others give 101.
constexpr std::array<DateStyle, 6> kDateStyles = {{{"mm/dd/yyyy", 101},
                                                   {"mm/dd/yy", 1},
                                                   {"dd/mm/yyyy", 103},
                                                   {"dd/mm/yy", 3},
                                                   {"yyyy/mm/dd", 111},
                                                   {"yy/mm/dd", 11}}};

int GetDateStyleFromFormat(const std::string& DateFormat) {
  for (const DateStyle& d : kDateStyles)
    if (SameText(DateFormat, d.format)) return d.style;
  return 101;
}

// Every occurrence, quoted or not.
std::string ReplaceEveryOccurrence(const std::string& s, const char* from, const char* to) {
  return core::StrIgnoreStringReplace(s, from, to, core::rfReplaceAll, u'\0');
}

}  // namespace

// Args holds the tested expression, then match and result pairs, then an optional default. For {x,
// 1, A, 2, B, C}, high is 5: the loop takes the pairs at 1 and 3, and i stops at 5, so C becomes
// the else. Without C, high is 4 and i ends at 5, past it, so no else is written.
std::string SQLCaseDecode(const std::vector<std::string>& Args) {
  if (Args.empty()) return "Case  end";
  const size_t high = Args.size() - 1;
  std::string out = "Case " + Args[0] + " ";
  size_t i = 1;
  for (; i < high; i += 2) out += "when " + Args[i] + " then " + Args[i + 1] + " ";
  if (i == high) out += "else " + Args[high];
  return out + " end";
}

TQ3SQLServerSQL::TQ3SQLServerSQL(TQ3Database* db) : TQ3DBSQL(db) {}

std::string TQ3SQLServerSQL::modSQL(const std::string& String1, const std::string& String2) {
  // Both operands are parenthesised because % binds tighter than +; IncMod passes a sum as the
  // left one.
  return "(" + String1 + ") % (" + String2 + ")";
}

std::string TQ3SQLServerSQL::NullVal(const std::string& AString, const std::string& ValString,
                                     core::TFieldType) {
  return "isNull(" + AString + "," + ValString + ")";
}

std::string TQ3SQLServerSQL::DBDate() { return "getDate()"; }

std::string TQ3SQLServerSQL::Decode(const std::vector<std::string>& Params) {
  return SQLCaseDecode(Params);
}

// Tries the helper function for the exact type, then the Variant one, then an inline CASE, which
// is also the form used without a database. In the CASE each operand's text appears twice, and a
// NULL on either side makes the comparison unknown, so B is the result.
std::string TQ3SQLServerSQL::Extreme(const char* Kind, const char* Op, const std::string& A,
                                     const std::string& B, core::TFieldType DataType) {
  const std::string typed = std::string(Kind) + DataTypeToStr(DataType);
  if (fDB && fDB->Supported(typed)) return "dbo." + typed + "(" + A + "," + B + ")";
  const std::string variant = std::string(Kind) + "Variant";
  // The Variant helper is not tied to a type, so its result is cast back; CastType does this for
  // integers and floats and leaves other types as they are.
  if (fDB && fDB->Supported(variant))
    return CastType("dbo." + variant + "(" + A + "," + B + ")", DataType);
  return "(Case when (" + A + ") " + Op + " (" + B + ") then (" + A + ") else (" + B + ") end)";
}

std::string TQ3SQLServerSQL::LeastVal(const std::string& String1, const std::string& String2,
                                      core::TFieldType DataType) {
  return Extreme("Least", "<", String1, String2, DataType);
}

std::string TQ3SQLServerSQL::GreatestVal(const std::string& String1, const std::string& String2,
                                         core::TFieldType DataType) {
  return Extreme("Greatest", ">", String1, String2, DataType);
}

std::string TQ3SQLServerSQL::CastType(const std::string& ValString, core::TFieldType DataType) {
  if (DataType == core::ftInteger) return "Cast(" + ValString + " as Integer)";
  if (DataType == core::ftFloat) return "Cast(" + ValString + " as float)";
  return ValString;
}

// National literals spell ":", double quotes and backquotes as char()
// calls so that no driver reads them as parameter or identifier marks.
std::string TQ3SQLServerSQL::SQLString(const std::string& Str) {
  // With this setting on, the generic form applies: a plain quoted literal without the N prefix or
  // char() calls.
  if (DataLayerSettings().SQLSTRINGUNICODECONVERT) return TQ3DBSQL::SQLString(Str);
  std::string out = 'N' + core::QuotedStr(Str);
  // Each replacement closes the literal, adds the character and opens a new one: N'a:b' becomes
  // N'a' + char(58) + N'b'. None of the inserted texts contains a character that a later step
  // replaces, so the steps do not disturb one another.
  out = ReplaceEveryOccurrence(out, ":", "' + char(58) + N'");
  out = ReplaceEveryOccurrence(out, "\"", "' + char(34) + N'");
  return ReplaceEveryOccurrence(out, "`", "' + char(96) + N'");
}

// SQL Server may read a date string by the session's language and date order, so the configured
// pattern has to suit the server.
std::string TQ3SQLServerSQL::SQLDate(TDateTime dt) {
  return '\'' + FormatSqlDate(DataLayerSettings().SQLSERVERSTRDATEFORMAT, dt) + "'";
}

std::string TQ3SQLServerSQL::SQLDateTime(TDateTime dt) {
  return '\'' + FormatSqlDate(DataLayerSettings().SQLSERVERSTRDATETIMEFORMAT, dt) + "'";
}

// Casting a datetime to INT rounds to the nearest day, so half a day is taken off first to get the
// start of the day: 100.75 becomes 100.25 and then 100, and 100.25 becomes 99.75 and then 100.
std::string TQ3SQLServerSQL::SQLTruncDate(const std::string& DateStr) {
  return "CAST(CAST(" + DateStr + " - .5 as INT) as DATETIME)";
}

// The format is matched without regard to case against kDateStyles: dd/mm/yyyy gives style 103,
// while an unlisted dd.mm.yyyy gives 101 and so month-first text.
std::string TQ3SQLServerSQL::SQLDateToChar(const std::string& FieldName,
                                           const std::string& DateFormat) {
  return "CONVERT(VARCHAR," + FieldName + "," + std::to_string(GetDateStyleFromFormat(DateFormat)) +
         ")";
}

std::string TQ3SQLServerSQL::SQLBooleanFieldValue(bool bool_value) {
  return bool_value ? "1" : "0";
}

int32_t TQ3SQLServerSQL::maxRecordsToRetrieve() { return 1000; }

// Has to agree with NamedTableText, which recognises the _CFET suffix and adds the same "#"; a
// name that already went through here would get a second one there.
std::string TQ3SQLServerSQL::GetEvalTableSQL(const std::string& ATableName) {
  return "#" + ATableName + "_CFET";
}

// The inner select of the aggregates gets an alias, which SQL Server
// requires of a derived table.
void TQ3SQLServerSQL::FinaliseAggregateFunctionsSQL(std::string& ResultSQL) {
  if (AggregateFunctionCount() > 0 && fHasFnFields && aggregateInnerOpen_)
    ResultSQL += " ) ctrltbl ";
}

std::string TQ3SQLServerSQL::TopXRowsSelect() {
  // TOP has to come before the select list, so the limit is written ahead of the aggregate head.
  // Zero or a negative count means no limit.
  const int32_t rows = GetMaxRows();
  return (rows > 0 ? " Top " + std::to_string(rows) + " " : std::string()) + AggregateSelectHead();
}

std::string TQ3SQLServerSQL::DegoogleSQL(const std::string& SearchText) {
  std::string terms(core::Trim(SQLDeGoogle(SearchText)));
  // SQLDeGoogle returns a quoted literal; its outer quotes are cut off so that the terms can sit
  // inside the IsAbout literal: 'cats,dogs' becomes 'IsAbout(cats,dogs)'. Quotes doubled inside
  // the terms stay doubled, as the new literal needs.
  terms = terms.size() >= 2 ? terms.substr(1, terms.size() - 2) : std::string();
  return "'IsAbout(" + terms + ")'";
}

// Temporary evaluation tables live in tempdb, named with "#".
std::string TQ3SQLServerSQL::NamedTableText(const std::string& Name) {
  return Name.find("_CFET") != std::string::npos ? "#" + Name : Name;
}

std::string TQ3SQLServerSQL::ConditionedTableText(const std::string& Source,
                                                  const TSQLTable& Table) {
  if (!Table.IncludeZeroRecord || !DataLayerSettings().ZeroRecordsSecurityUseOr)
    return TQ3DBSQL::ConditionedTableText(Source, Table);
  const std::string& a = Table.Alias;
  // Lets the record with ID 0 through even when the table condition rejects it. The alias is used
  // both inside and outside the derived table, so the condition and the rest of the statement can
  // refer to the same name. The ID column is built from Table.Name, not from Source.
  return "( Select * from " + Source + " " + a + " where ( " + Table.TableCondition + " ) OR ( " +
         Table.Name + "_ID = 0 ) ) " + a;
}

}  // namespace kov::sql
