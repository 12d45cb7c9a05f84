#include "dispatch/rest/rest_fields.h"

#include "entity/json/entity_json.h"

namespace kov::dispatch {

void RequireTableFields(const std::string& ATable, const core::TStringList& ANames) {
  for (int32_t i = 0; i < ANames.Count(); ++i) {
    const std::string& name = ANames.Get(i);
    if (entity::GetFieldInfo(ATable, name) == nullptr)
      throw ERestFieldError("The table " + ATable + " has no field \"" + name + "\"");
  }
}

}  // namespace kov::dispatch
