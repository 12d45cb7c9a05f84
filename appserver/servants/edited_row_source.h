#pragma once

// The row that stands for an edited record in the statement of a calculated
// field evaluation: each driving value bound in its column, the record's ID,
// and the stored record's other columns. Compiling the statement resolves
// every column of the row, and a table has many more columns than its
// calculated fields read, so the row keeps only the columns the rest of the
// statement names; the fields' results are the same, as no column it drops
// is read.

#include <string>
#include <vector>

namespace kov::appserver {

// One column of the row: the SQL of its value and its name.
struct TEditedRowColumn {
  std::string value;
  std::string name;
  // A parameter's column, kept whether or not the statement names it, so
  // that every parameter rendered stays in the statement.
  bool bound = false;
};

// The row's source: one row whether or not the record is stored (or
// readable), `stored` being the join of the stored record ("T ALIAS ON
// ...").
std::string EditedRowSource(const std::vector<TEditedRowColumn>& columns,
                            const std::string& stored);

// The statement with its one copy of the row's source (`source`, made by
// EditedRowSource of these columns and `stored`) narrowed to the bound columns and those the
// rest of the text names as a whole identifier, in any case (quoted or
// not; a name in a literal or a comment counts too, which only keeps a
// column not needed); the text as it is when the source is not found once
// or the rest holds a qualified wildcard ("X.*"), which reads every column.
std::string WithEditedRowNarrowed(const std::string& text, const std::string& source,
                                  const std::vector<TEditedRowColumn>& columns,
                                  const std::string& stored);

}  // namespace kov::appserver
