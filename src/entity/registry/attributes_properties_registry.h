#pragma once

// The cache of attribute metadata by entity identifier: one shared
// TEntityAttributesPropertiesImpl per table code (or class name) and kind,
// made on first request and kept for the life of the process. It has no cap:
// every table of a schema may be asked for; callers keep only known keys.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "entity/contract/entity_interfaces.h"

namespace kov::entity {

// Thread-safe. The whole look-up-or-create step runs under the lock.
class TEntityAttributesPropertiesRegistry {
 public:
  // The properties under AEntityIdentifier, followed by "_Function" for the
  // calculated fields; made and kept when absent. Without AKeep an absent
  // key gets a new object that is not kept: an identifier that names no
  // table of the schema (a code from a request, say) must not grow the
  // cache for the life of the process.
  std::shared_ptr<IEntityAttributesProperties> getEntityAttributesProperties(
      const std::string& AEntityIdentifier, bool AIsFunction, bool AKeep = true);
  // The number of keys held.
  size_t Count();

 private:
  std::mutex FCriticalSection;
  std::map<std::string, std::shared_ptr<IEntityAttributesProperties>> FEntityAttributesProperties;
};

// The process's registry, made on first use.
TEntityAttributesPropertiesRegistry& GetAttributesPropertiesRegistry();

}  // namespace kov::entity
