/*
 * Looks up attribute metadata by a composed key in a map guarded by one mutex. A keeping request
 * creates the missing entry and later requests share that object; a non-keeping one reads the map
 * but adds nothing to it.
 */
#include "entity/registry/attributes_properties_registry.h"

#include "entity/attributes/attributes_properties.h"

namespace kov::entity {

std::shared_ptr<IEntityAttributesProperties>
TEntityAttributesPropertiesRegistry::getEntityAttributesProperties(
    const std::string& AEntityIdentifier, bool AIsFunction, bool AKeep) {
  // The suffix keeps the two kinds apart: "BKG" and "BKG_Function" are separate entries.
  const std::string key = AIsFunction ? AEntityIdentifier + "_Function" : AEntityIdentifier;
  std::lock_guard<std::mutex> guard(FCriticalSection);
  if (!AKeep) {
    // Uses find because operator[] would insert the absent key.
    auto it = FEntityAttributesProperties.find(key);
    if (it != FEntityAttributesProperties.end()) return it->second;
    return std::make_shared<TEntityAttributesPropertiesImpl>(AEntityIdentifier, AIsFunction);
  }
  std::shared_ptr<IEntityAttributesProperties>& slot = FEntityAttributesProperties[key];
  if (!slot) slot = std::make_shared<TEntityAttributesPropertiesImpl>(AEntityIdentifier, AIsFunction);
  return slot;
}

size_t TEntityAttributesPropertiesRegistry::Count() {
  std::lock_guard<std::mutex> guard(FCriticalSection);
  return FEntityAttributesProperties.size();
}

TEntityAttributesPropertiesRegistry& GetAttributesPropertiesRegistry() {
  static TEntityAttributesPropertiesRegistry registry;
  return registry;
}

}  // namespace kov::entity
