#pragma once

// The caller's order of a page of ids as an SQL expression: the position
// of each id, through the portable "_DECODE" macro, so that the database
// sorts the rows and nothing is sorted in memory.
//
// Thread safety: a pure function.

#include <cstdint>
#include <string>
#include <vector>

namespace kov::bookingdata {

// "_DECODE(T.T_ID,id,0,id,1,...,0)"; empty for no ids. A database takes a
// bounded number of arguments to one function (SQLite 127, Oracle 255):
// past 60 ids the rest is decoded by a nested "_DECODE" standing as the
// default value, so a page of any size keeps its order.
std::string IdOrderExpression(const std::string& ATable, const std::vector<int32_t>& AIds);

}  // namespace kov::bookingdata
