#pragma once

// The Oracle functions that statements for the server database use, as
// SQLite functions of one connection (names without regard to case):
//   NVL(a, b)                    b when a is null
//   DECODE(x, s1, r1, ..., [d])  the r of the first s equal to x (null equals null), else d;
//                                compared in the kind of s1 (a number: x that is no
//                                number fails as Oracle's invalid number)
//   TRUNC(n [, places])          towards zero, cutting decimal digits; a date keeps its day
//   _TruncDBDate2(date)          the date part of a date-time (the generator's macro
//                                of that name, which it leaves to the database)
//   MOD(m, n)                    m - n * trunc(m / n); m when n is 0; integers stay integers
//   TO_DATE(text, format)        see oracle_dates.h
//   TO_CHAR(date, format)        see oracle_dates.h
//   SYSDATE()                    the local date-time to the second
//   GREATEST(a, ...), LEAST(a, ...)  null when any argument is null
//   KV_CONCAT(a, ...)            concatenation that reads null as ''
//   CONTAINS(text, query [, label])  a full-text score from 0 to 100
//   KV_BLOBSEARCH(text, query)   how often the terms of a document search occur in the
//                                text, 0 unless every one does (blob_search.cpp)
// As in Oracle, the empty text is null: arguments '' read as null and no
// function answers ''. A bad argument makes the statement fail with a
// message naming the function.

#include <string>
#include <string_view>

struct sqlite3;

namespace kov::appserver {

// Registers every function above on the connection; raises ESqliteError
// when SQLite refuses one.
void RegisterOracleFunctions(sqlite3* db);

// The score of CONTAINS (0..100) for an Oracle Text query (text_query.cpp):
// words and phrases with the operators ACCUM (","), OR ("|"), AND ("&"),
// NOT ("~"), MINUS ("-"), NEAR (";" and NEAR((a, b), span, order)),
// parentheses and braces around reserved words. The accumulate form scores
// the share (1..100) of its terms that occur as whole words of the text,
// compared without regard to ASCII case ("java,{and},sql"); a query that is
// none of these raises EOracleFunctionError.
int ContainsScore(const std::string& text, const std::string& query);

// The occurrences in the text of every term of a document search
// (blob_search.cpp): terms joined by AND or NEAR (both only ask that the
// term occur), each a double-quoted phrase (inner quotes doubled) or the
// words up to the next operator, found anywhere in the text without regard
// to letter case (in any script). 0 when a term does not occur or the query has none; a
// query that is none of these raises EOracleFunctionError.
int BlobSearchCount(std::string_view text, std::string_view query);

}  // namespace kov::appserver
