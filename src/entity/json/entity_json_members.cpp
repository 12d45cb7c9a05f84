// The JSON members of the entity implementation base and the entity list,
// which write and read through the JSON forms.

#include "core/json/json.h"
#include "entity/impl/entity_impl.h"
#include "entity/json/entity_json.h"
#include "entity/json/json_writer.h"
#include "entity/list/entity_list.h"

namespace kov::entity {

void TEntityImpl::setJson(const std::string& AJson) {
  PopulateEntityWithJSON(shared_from_this(), AJson);
}

std::string TEntityImpl::getJson() { return EntityToJSON(shared_from_this(), false); }

nlohmann::ordered_json TEntityImpl::getJsonAsSuperObject() {
  return EntityToSuperObject(shared_from_this(), false, nullptr, nullptr, false);
}

std::string TEntityList::getAsJsonString(bool AAddCalcFields) {
  return EntityListToJSON(std::dynamic_pointer_cast<IKovaniEntityCollection>(shared_from_this()),
                          AAddCalcFields);
}

nlohmann::ordered_json TEntityList::getJsonAsSuperObject() {
  return EntityListToJSONObject(
      std::dynamic_pointer_cast<IKovaniEntityCollection>(shared_from_this()), false, nullptr,
      false);
}

}  // namespace kov::entity
