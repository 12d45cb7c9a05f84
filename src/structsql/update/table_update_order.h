#pragma once

// The order in which the tables of a query are written, so that every
// foreign key can be filled from a row written before it: a many-to-one or
// one-to-one child before the table that refers to it, a parent before its
// one-to-many children (root BKG with RES many-to-one and NED one-to-many:
// RES, BKG, NED).

#include <vector>

namespace kov::structsql {

class ISqlMetadata;
class TMetadataTable;

class TStructuredSQLTableUpdateOrderProvider {
 public:
  // Every table of the metadata except multi-value tables, in write order.
  std::vector<TMetadataTable*> GetOrderedTablesArray(const ISqlMetadata& AMetaData) const;
  // Negative when L is written first; L and R come from one metadata.
  static int Compare(const TMetadataTable* L, int LPosition, const TMetadataTable* R,
                     int RPosition);
};

}  // namespace kov::structsql
