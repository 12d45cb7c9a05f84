#pragma once

// Code values: single settings of the product kept as rows of the code table
// CDE (CDE_CAT, CDE_CODE, CDE_VAL), looked up by category and code; and the
// reads of a query of the session that this, the error translation and the
// session's row reader share.

#include <optional>
#include <string>
#include <vector>

#include "core/variant/variant.h"
#include "platform/callback.h"

namespace kov::sql {
class TQ3Database;
class Tq3SQL;
}  // namespace kov::sql

namespace kov::database {

// CDE_VAL of the first row of CDE with that category and code, read through
// a query of the session; DefaultVal when there is no such row. Category and
// code go into the condition as string literals of the session's dialect.
// Database errors reach the caller.
std::string GetCodeValue(sql::TQ3Database& DB, const std::string& Category, const std::string& Code,
                         const std::string& DefaultVal);

// Opens the SQL object's query through a query from the session's cache and
// answers the first column of the first row; nothing when there is no row.
// The query goes back to the cache on every path; errors reach the caller.
// BlobHandling as for ForEachRowOf.
std::optional<core::Variant> FirstValueOf(sql::TQ3Database& DB, sql::Tq3SQL& SqlObject,
                                          bool BlobHandling = false);

// Opens the SQL object's query uni-directionally and not live, through a
// query from the session's cache, and hands Row the values of each row (the
// columns in order) in the order the database returns them. The query goes
// back to the cache on every path; errors reach the caller. With
// BlobHandling the query is asked to read large-text columns whole, and the
// request is withdrawn before the query goes back.
void ForEachRowOf(sql::TQ3Database& DB, sql::Tq3SQL& SqlObject,
                  const Callback<void(const std::vector<core::Variant>&)>& Row,
                  bool BlobHandling = false);

}  // namespace kov::database
