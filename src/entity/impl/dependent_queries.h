#pragma once

// The prepared queries that select a table entity's dependents, one per
// named dependent set. The holder owns them and gives every query back to
// the session's query cache when it goes, on every path.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/query.h"

namespace kov::sql {
class TQ3Database;
class Tq3SQL;
}  // namespace kov::sql
namespace kov::core {
class TStringList;
class TDataSet;
}

namespace kov::entity {

// Not thread-safe: it belongs to the load that made it.
class TDependentQueries {
 public:
  TDependentQueries() = default;
  ~TDependentQueries();
  TDependentQueries(const TDependentQueries&) = delete;
  TDependentQueries& operator=(const TDependentQueries&) = delete;
  TDependentQueries(TDependentQueries&&) = default;
  TDependentQueries& operator=(TDependentQueries&&) = delete;

  // A query of the session prepared from the SQL object, under the name of
  // its dependent set.
  void Add(const std::string& AName, sql::TQ3Database& ASession, sql::Tq3SQL& ASqlObject);
  int32_t Count() const { return static_cast<int32_t>(FQueries.size()); }
  const std::string& Name(int32_t AIndex) const { return FQueries.at(static_cast<size_t>(AIndex)).name; }
  sql::Tq3Query& Query(int32_t AIndex) const { return *FQueries.at(static_cast<size_t>(AIndex)).query; }
  // The query of that dependent set, or null.
  sql::Tq3Query* Find(const std::string& AName) const;
  // Opens every query; each stands on its first row.
  void OpenAll();
  // Adds every query to a caller's batch list under its name; the list
  // does not own them.
  void ListInto(core::TStringList& batch) const;

 private:
  struct Entry {
    std::string name;
    std::unique_ptr<sql::Tq3Query> query;
  };
  std::vector<Entry> FQueries;
};

// Moves a dependent query's rows (owner id first) to the first row of the
// owner: the current row when it is one, else the first such row from the
// start (the owners of a list may come in another order than their
// dependents' rows).
void PositionOnOwner(core::TDataSet& DS, int32_t ownerId);

}  // namespace kov::entity
