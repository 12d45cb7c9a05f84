#pragma once

// How the reader finds what a query leaves out of a join: the join fields
// between a table and its parent, and the tables that hold a multi-value
// field's values.

#include <memory>
#include <vector>

namespace kov::structsql {

class TMetadataField;
class TMetadataTable;
class TPath;

class ISqlLinkDiscoverStrategy {
 public:
  virtual ~ISqlLinkDiscoverStrategy() = default;
  // Completes the join fields, link type and link property of a joined
  // table; answers whether a link was found. With AValidate, a table for
  // which no link can be found is refused.
  virtual bool FindJoinFields(TMetadataTable& ATable, bool AValidate) = 0;
  // For a multi-value field: creates the link table (under APath) and the
  // value table (under APath plus the link table), sets the field's
  // multi-value table and answers true.
  virtual bool FindMultivaluePath(TMetadataField& AField, const TPath& APath,
                                  std::unique_ptr<TMetadataTable>& ALinkTable,
                                  std::unique_ptr<TMetadataTable>& AMultivalueTable) = 0;
};

// Asked in order; the first that answers wins.
using TSqlLinkDiscoverStrategies = std::vector<std::shared_ptr<ISqlLinkDiscoverStrategy>>;

}  // namespace kov::structsql
