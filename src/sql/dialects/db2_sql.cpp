/*
 * Supplies DB2's wording for the pieces of SQL that the generic generator asks for. Most methods
 * only wrap their arguments in a DB2 function; the date methods go through FormatSqlDate for
 * literals and Db2DateFormat for format strings.
 */
#include "sql/dialects/db2_sql.h"

#include <cctype>

#include "sql/dialects/date_pattern.h"

namespace kov::sql {

namespace {

// Fractions of a second are written as zeros, so 14:07:09 on 5 March 2024 gives
// 2024-03-05-14.07.09.000000.
constexpr const char* kTimestampPattern = "yyyy-mm-dd-hh.nn.ss.000000";

// A date pattern in VARCHAR_FORMAT's elements; an apostrophe is doubled.
std::string Db2DateFormat(const std::string& pattern) {
  // Works on runs of the same letter, ignoring case: dd/mm/yyyy becomes DD/MM/YYYY and hh:mm
  // becomes HH24:MI.
  std::string out;
  bool afterHour = false;
  size_t i = 0;
  while (i < pattern.size()) {
    // The cast is needed because tolower is undefined for negative char values.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[i])));
    size_t run = 1;
    while (i + run < pattern.size() &&
           std::tolower(static_cast<unsigned char>(pattern[i + run])) == lower)
      ++run;
    switch (lower) {
      case 'y':
        out += run >= 3 ? "YYYY" : "YY";
        break;
      case 'm':
        out += afterHour ? "MI" : "MM";
        break;
      case 'd':
        out += "DD";
        break;
      case 'h':
        out += "HH24";
        break;
      case 'n':
        out += "MI";
        break;
      case 's':
        out += "SS";
        break;
      default:
        for (size_t k = 0; k < run; ++k) out += pattern[i] == '\'' ? "''" : pattern.substr(i, 1);
        i += run;
        // Goes on with the outer loop and skips the update of afterHour, so the ":" in hh:mm does
        // not make the mm a month again.
        continue;
    }
    afterHour = lower == 'h';
    i += run;
  }
  return out;
}

}  // namespace

TQ3DB2SQL::TQ3DB2SQL(TQ3Database* db) : TQ3DBSQL(db) {}

std::string TQ3DB2SQL::GetConectionTestQuery() { return "Select 1 from CDE"; }

std::string TQ3DB2SQL::modSQL(const std::string& String1, const std::string& String2) {
  return "Mod(" + String1 + "," + String2 + ")";
}

std::string TQ3DB2SQL::NullVal(const std::string& AString, const std::string& ValString,
                               core::TFieldType) {
  return "COALESCE(" + AString + "," + ValString + ")";
}

std::string TQ3DB2SQL::DBDate() { return "Now()"; }

std::string TQ3DB2SQL::SQLDate(TDateTime dt) {
  return '\'' + FormatSqlDate(kTimestampPattern, dt) + "'";
}

std::string TQ3DB2SQL::SQLDateTime(TDateTime dt) {
  return "'" + FormatSqlDate(kTimestampPattern, dt) + "'";
}

std::string TQ3DB2SQL::SQLDateToChar(const std::string& FieldName, const std::string& DateFormat) {
  return "VARCHAR_FORMAT(" + FieldName + ",'" + Db2DateFormat(DateFormat) + "')";
}

}  // namespace kov::sql
