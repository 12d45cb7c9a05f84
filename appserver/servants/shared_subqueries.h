#pragma once

// The statement of a calculated field evaluation names the same scalar
// sub-query in several fields: two fields that sum a resource's diary
// minutes over the same days, each with its own expression around the sum.
// SQLite runs each sub-query on its own, so the same rows are read once per
// field. Where such sub-queries are aggregates over one FROM ... WHERE tail
// and differ only in what they make of the aggregate, the aggregate is
// computed once, as a column beside the edited row, and each field's
// expression reads that column in its place.
//
// The rewrite keeps every result as it was, types included, and so takes
// only shapes whose meaning it can show unchanged: a sub-query of a single
// expression over its tail, with no GROUP BY, HAVING, ORDER BY, LIMIT,
// compound select, window, DISTINCT or sub-query of its own (an aggregate
// without GROUP BY answers exactly one row, whatever the tail reads); the
// aggregates SUM, TOTAL, COUNT and AVG; around them only the edited row's
// columns, literals, operators and known scalar functions (an unknown one
// could be an aggregate itself); and a field whose expression evaluates the
// sub-query whatever the values (no CASE, AND, OR, COALESCE, IFNULL, IIF,
// IN list, BETWEEN, EXISTS or LIKE around it, which could leave it
// unevaluated, and an error it raises unraised). The shared aggregate call
// and tail call only functions known to answer the same for the same
// arguments (no random(), changes() or clock read, whose one evaluation
// would stand for several). Each sub-query keeps its select expression,
// without its tail, and reads the aggregate's column as "(SELECT +column)",
// which has neither affinity nor collation, as the aggregate call had none.
// A statement holding any other shape keeps that shape as it is.

#include <string>

namespace kov::appserver {

// The statement "SELECT <fields> FROM (<edited row>) <rowAlias>" with the
// aggregates its fields' sub-queries share computed once; the text as it
// is when it has no such aggregates or is not of that form.
std::string WithSharedAggregates(const std::string& text, const std::string& rowAlias);

}  // namespace kov::appserver
