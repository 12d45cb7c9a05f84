#pragma once

// Turns an entity name of a REST path (BOOKING, or a table code) into
// entities of the entity framework: one by id, a collection by condition or
// SQL object, and the cache key of a cacheable entity kind without a table.

#include <cstdint>
#include <memory>
#include <string>

namespace kov::entity {
class IKovaniEntity;
class IKovaniEntityCollection;
}
namespace kov::sql {
class Tq3SQL;
}

namespace kov::structsql {

// No state: thread-safe as the entity registries it reads.
class TStructuredSQLEntityManager {
 public:
  // A table entity by id (the framework's EEntityNotFound for a missing
  // row); for a name without a table and an id of 0 or below, a new
  // instance of its registered class; otherwise null.
  std::shared_ptr<entity::IKovaniEntity> Find(const std::string& AEntityName, int32_t AId) const;
  // The table's entities under the condition; null for a name without a table.
  std::shared_ptr<entity::IKovaniEntityCollection> Find(const std::string& AEntityName,
                                                        const std::string& ASqlQuery) const;
  std::shared_ptr<entity::IKovaniEntityCollection> Find(const std::string& AEntityName,
                                                        sql::Tq3SQL& ASQL) const;
  // "<NAME>:<class key>" for a cacheable kind without a table; else empty.
  std::string GetCacheKey(const std::string& AEntityName, int32_t AId) const;
};

}  // namespace kov::structsql
