#pragma once

#include <string>
#include <vector>

// The rows a combo's browser object offers as the user types, read through
// the session's data gateway (its type-ahead look-up) on the request thread
// that holds the session's lock.
namespace kov::webctl {

struct TTypeAheadColumn {
  std::string table;
  std::string field;
  // What the user typed for this column (a prefix, any letter case).
  std::string typed;
};

struct TTypeAheadOptions {
  // A condition the server composed; never text from the browser.
  std::string condition;
  bool useFillSQL = true;
  bool useSelQuery = true;
  bool useFixedList = false;
  std::string baseTable;
  bool allowBlanks = false;
};

// One row: the record id's text first (-1 for a value without a record),
// then one text per column.
using TTypeAheadRow = std::vector<std::string>;

// The matching rows, at most maxRows (0: the gateway's own limit). Raises
// EWebPostBack when the request's session is not logged on, and the
// gateway's failure (an unknown table or field, a column that may not be
// read) as it comes.
std::vector<TTypeAheadRow> TypeAheadRows(const std::vector<TTypeAheadColumn>& columns,
                                         const TTypeAheadOptions& options, size_t maxRows);

// The rows as a script array literal: [['12','Smith'],['7','Jones']].
std::string TypeAheadRowsLiteral(const std::vector<TTypeAheadRow>& rows);

}  // namespace kov::webctl
