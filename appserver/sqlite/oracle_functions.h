#pragma once

// The Oracle functions that statements for the server database use, as
// SQLite functions of one connection (names without regard to case):
//   NVL(a, b)                    b when a is null
//   DECODE(x, s1, r1, ..., [d])  the r of the first s equal to x (null equals null), else d
//   TRUNC(n [, places])          towards zero; a date keeps its day
//   TO_DATE(text, format)        see oracle_dates.h
//   TO_CHAR(date, format)        see oracle_dates.h
//   SYSDATE()                    the local date-time to the second
//   GREATEST(a, ...), LEAST(a, ...)  null when any argument is null
//   KV_CONCAT(a, ...)            concatenation that reads null as ''
//   CONTAINS(text, query [, label])  a full-text score from 0 to 100
// As in Oracle, the empty text is null: arguments '' read as null and no
// function answers ''. A bad argument makes the statement fail with a
// message naming the function.

#include <string>

struct sqlite3;

namespace kov::appserver {

// Registers every function above on the connection; raises ESqliteError
// when SQLite refuses one.
void RegisterOracleFunctions(sqlite3* db);

// The score of CONTAINS: the share (1..100) of the query's terms that occur
// as whole words of the text, compared without regard to ASCII case; 0 when
// none does. The query is Oracle Text's accumulate form, terms separated by
// ",", a reserved word escaped in braces ("java,{and},sql"); any other
// query operator raises EOracleFunctionError.
int ContainsScore(const std::string& text, const std::string& query);

}  // namespace kov::appserver
