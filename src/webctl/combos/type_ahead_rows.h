#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kov::gateway {
class TGetDbData;
}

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
  // The name of a filter of the settings ([Filter]) that narrows the
  // table's selection; applies with useFillSQL.
  std::string filterName;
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
// The same through the given gateway.
std::vector<TTypeAheadRow> TypeAheadRows(gateway::TGetDbData& gateway,
                                         const std::vector<TTypeAheadColumn>& columns,
                                         const TTypeAheadOptions& options, size_t maxRows);

// Runs the body with the request's session gateway made current; raises
// EWebPostBack when the request's session is not logged on.
void WithSessionGateway(const std::function<void(gateway::TGetDbData&)>& body);

// The rows the look-up offers for these records of the first column's
// table, whatever is typed: a record that the condition, the filter, the
// selectable query or the user's record security keeps out of the look-up
// is not among them. At most one row per id, in no particular order; none
// for an unknown table. The typed texts of the columns are not used.
std::vector<TTypeAheadRow> OfferedRecords(gateway::TGetDbData& gateway,
                                          const std::vector<TTypeAheadColumn>& columns,
                                          const TTypeAheadOptions& options,
                                          const std::vector<int32_t>& ids);

// Whether the look-up offers the value text without a record (a fixed
// list's entry, or a blank when blanks are allowed): some offered row for
// that text has an id below 0 and the text as its first column.
bool OffersValueWithoutRecord(gateway::TGetDbData& gateway,
                              const std::vector<TTypeAheadColumn>& columns,
                              const TTypeAheadOptions& options, const std::string& text);

// The rows as a script array literal: [['12','Smith'],['7','Jones']].
std::string TypeAheadRowsLiteral(const std::vector<TTypeAheadRow>& rows);

}  // namespace kov::webctl
