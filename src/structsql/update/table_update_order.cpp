/*
 * Sorts the tables of one metadata into write order by their paths from the root.
 * GetOrderedTablesArray pairs each table that is not multi-value with its metadata index and runs
 * an insertion sort that asks Compare about neighbours. Compare treats tables on one line of
 * descent and tables on separate branches differently, and falls back to the index when the links
 * decide nothing.
 */
#include "structsql/update/table_update_order.h"

#include <algorithm>
#include <utility>

#include "platform/exception.h"
#include "structsql/metadata/sql_metadata.h"

namespace kov::structsql {

namespace {

// The path from the root down to the table itself.
std::vector<const TMetadataTable*> FullPath(const TMetadataTable* ATable) {
  std::vector<const TMetadataTable*> path(ATable->Path().Parts().begin(),
                                          ATable->Path().Parts().end());
  // Compare relies on each path ending in its own table, so the table is added only when the parts
  // do not already end with it.
  if (path.empty() || path.back() != ATable) path.push_back(ATable);
  return path;
}

bool IsOneToManyChild(const TMetadataTable* ATable) {
  return ATable->ParentTable() != nullptr && ATable->LinkType() == schema::ltOneToMany;
}

// Every one-to-many step down the path starts a new segment.
std::pair<int, int> Segment(const std::vector<const TMetadataTable*>& APath) {
  // BKG as root gives {0, 1}, its many-to-one child RES {0, 2} and its one-to-many child NED {1,
  // 1}.
  int index = 0;
  int count = 0;
  for (const TMetadataTable* table : APath) {
    if (IsOneToManyChild(table)) {
      ++index;
      count = 0;
    }
    ++count;
  }
  return {index, count};
}

bool Contains(const std::vector<const TMetadataTable*>& APath, const TMetadataTable* ATable) {
  return std::find(APath.begin(), APath.end(), ATable) != APath.end();
}

}  // namespace

int TStructuredSQLTableUpdateOrderProvider::Compare(const TMetadataTable* L, int LPosition,
                                                    const TMetadataTable* R, int RPosition) {
  if (L == R) return 0;
  const std::vector<const TMetadataTable*> lPath = FullPath(L);
  const std::vector<const TMetadataTable*> rPath = FullPath(R);
  int result = 0;
  if (!Contains(lPath, R) && !Contains(rPath, L)) {
    // Neither path holds the other table, so both continue past the shared prefix. The first
    // differing tables decide: a one-to-many branch goes after one of another link type.
    size_t common = 0;
    while (common < lPath.size() && common < rPath.size() && lPath[common] == rPath[common]) {
      ++common;
    }
    if (common == 0) throw Exception("Assertion failure");
    const TMetadataTable* lBranch = lPath[std::min(common, lPath.size() - 1)];
    const TMetadataTable* rBranch = rPath[std::min(common, rPath.size() - 1)];
    const bool lMany = lBranch->LinkType() == schema::ltOneToMany;
    const bool rMany = rBranch->LinkType() == schema::ltOneToMany;
    if (!lMany && rMany) result = -1;
    if (lMany && !rMany) result = 1;
  } else {
    const auto [lIndex, lCount] = Segment(lPath);
    const auto [rIndex, rCount] = Segment(rPath);
    // Fewer one-to-many steps go first; within a segment the deeper table does. BKG against RES
    // gives 2 - 1 = 1, so RES is written first.
    result = lIndex != rIndex ? lIndex - rIndex : rCount - lCount;
  }
  return result != 0 ? result : LPosition - RPosition;
}

std::vector<TMetadataTable*> TStructuredSQLTableUpdateOrderProvider::GetOrderedTablesArray(
    const ISqlMetadata& AMetaData) const {
  std::vector<std::pair<int, TMetadataTable*>> holders;
  for (int i = 0; i < AMetaData.TableCount(); ++i) {
    TMetadataTable* table = AMetaData.GetTable(i);
    if (!table->IsMultivalueTable()) holders.emplace_back(i, table);
  }
  // The comparison is not a strict weak order across unrelated branches, so
  // an insertion sort keeps every pair that it orders in that order.
  for (size_t i = 1; i < holders.size(); ++i) {
    for (size_t j = i; j > 0; --j) {
      const auto& l = holders[j - 1];
      const auto& r = holders[j];
      if (Compare(l.second, l.first, r.second, r.first) <= 0) break;
      std::swap(holders[j - 1], holders[j]);
    }
  }
  std::vector<TMetadataTable*> tables;
  for (const auto& holder : holders) tables.push_back(holder.second);
  return tables;
}

}  // namespace kov::structsql
