#pragma once

// The cache of attribute metadata by entity identifier: one shared
// TEntityAttributesPropertiesImpl per table code (or class name) and kind,
// made on first request and kept for the life of the process. It has no cap:
// every table of a schema may be asked for.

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
  // calculated fields; made and kept when absent.
  std::shared_ptr<IEntityAttributesProperties> getEntityAttributesProperties(
      const std::string& AEntityIdentifier, bool AIsFunction);
  // The number of keys held.
  size_t Count();

 private:
  std::mutex FCriticalSection;
  std::map<std::string, std::shared_ptr<IEntityAttributesProperties>> FEntityAttributesProperties;
};

// The process's registry, made on first use.
TEntityAttributesPropertiesRegistry& GetAttributesPropertiesRegistry();

}  // namespace kov::entity
