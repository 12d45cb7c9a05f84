#pragma once

// The caller's order of a page of ids as an SQL expression: the position
// of each id, so that the database sorts the rows and nothing is sorted in
// memory. The expression searches the ids as a balanced tree of
// comparisons ("CASE WHEN ... < ... THEN ... ELSE ... END") down to a
// "_DECODE" of at most 60 ids, so each row costs at most about 60
// comparisons however long the page: a flat list costs one comparison per
// id for every row, which made a page of a thousand names cost far more
// per row than one of fifty. A page of up to 60 ids is one "_DECODE" (a
// statement holding CASE also takes the SQL generator's CASE rewrite).
//
// Thread safety: a pure function.

#include <cstdint>
#include <string>
#include <vector>

namespace kov::bookingdata {

// The expression of the ids' positions (0 for the first); an id listed
// twice has its first position, and an id not listed (or null) is 0. Empty
// for no ids. Every "_DECODE" holds at most 121 arguments, below what a
// database takes to one function (SQLite 127, Oracle 255), and the
// comparisons nest only about log2(ids / 60) deep.
std::string IdOrderExpression(const std::string& ATable, const std::vector<int32_t>& AIds);

}  // namespace kov::bookingdata
