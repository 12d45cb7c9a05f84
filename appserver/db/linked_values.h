#pragma once

// The values of a table's multi-valued columns (set-of-links and history
// columns), which the database keeps in the column's link table
// (link_rows.h). They are read through the user's row security of the link
// table and written into the owning rows' blocks as their entries, in start
// order.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/stream/history_array.h"
#include "schema/records/record_block.h"

namespace kov::schema {
class TTableFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::appserver {

class TSqliteDatabase;

// Not thread-safe: one thread at a time; the table outlives it.
class TLinkedValues {
 public:
  // Reads the links of the rows of the given IDs for every multi-valued
  // column of the table whose link table the schema holds.
  TLinkedValues(TSqliteDatabase& session, schema::TTableInfo& table,
                const std::vector<int32_t>& ids);
  // Gives the row's entries to a block being built.
  void Add(int32_t id, schema::TRecordBlockBuilder& builder) const;
  // Whether the row has entries in some multi-valued column.
  bool Has(int32_t id) const;

 private:
  using RowLinks = std::map<int32_t, core::THistoryArray>;
  std::vector<std::pair<schema::TTableFieldInfo*, RowLinks>> columns_;
};

}  // namespace kov::appserver
