#pragma once

// The rows of one table for a list of ids, read with one query when first
// used, each reached by its id through a position index.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "sql/query.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TQ3DataSet;
}

namespace kov::structsql {

class IStructuredSQLSearchValueStrategy;
class TMetadataTable;

// Not thread-safe: one update run at a time, on its session's thread.
class TStructuredSQLIdNavigableDataset {
 public:
  TStructuredSQLIdNavigableDataset(TMetadataTable* ATable, std::vector<int32_t> AIds,
                                   database::TQ3Database* ADB,
                                   IStructuredSQLSearchValueStrategy* ASearchValueStrategy);
  ~TStructuredSQLIdNavigableDataset();
  TStructuredSQLIdNavigableDataset(const TStructuredSQLIdNavigableDataset&) = delete;
  TStructuredSQLIdNavigableDataset& operator=(const TStructuredSQLIdNavigableDataset&) = delete;

  // The rows' dataset, read on first use. A failed read raises and leaves
  // no query open; the next call reads again.
  schema::TQ3DataSet& GetDS();
  // Positions on the row of the id; false when it is not held.
  bool MoveToId(int32_t AId);
  bool DeleteById(int32_t AId);
  // Re-reads the id of every row position.
  void CacheIndexes();
  int32_t GetIdAtIndex(int32_t I) const { return FIndexesToIds.at(static_cast<size_t>(I)); }
  int32_t GetIdsCount() const { return static_cast<int32_t>(FIndexesToIds.size()); }
  // A row appended since the first read.
  bool IsInsertedId(int32_t AId) const { return FDSCreationId.count(AId) == 0; }
  const std::string& IdField() const { return FIdField; }

 private:
  TMetadataTable* FTable;
  std::vector<int32_t> FIds;
  database::TQ3Database* FDB;
  IStructuredSQLSearchValueStrategy* FSearchValueStrategy;
  std::string FIdField;
  std::set<int32_t> FDSCreationId;
  std::map<int32_t, int32_t> FIdIndexes;
  std::vector<int32_t> FIndexesToIds;
  std::unique_ptr<sql::Tq3Query> FQuery;
  schema::TQ3DataSet* FDS = nullptr;
};

}  // namespace kov::structsql
