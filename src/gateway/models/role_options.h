#pragma once

// The options a team role can carry and the value one role gives an option,
// as the team-role pages and controllers exchange them as JSON.

#include <cstdint>
#include <string>

#include "core/json/json_fwd.h"

namespace kov::gateway {

// Not thread-safe: a plain record of the request thread that made it.
struct TRoleOption {
  int32_t fSavedID = 0;
  std::string FOptionName;
  std::string FOptionDescr;
  std::string FOptionDefault;
};

// Not thread-safe: a plain record of the request thread that made it.
struct TRoleOptionValue {
  int32_t fSavedID = 0;
  int32_t FOptionId = 0;
  int32_t FRoleId = 0;
  std::string FOptionName;
  std::string FOptionDescr;
  std::string FOptionValue;
};

// {"optionId", "optionName", "optionDescr", "optionDefault"}.
core::Json RoleOptionToJson(const TRoleOption& ARoleOption);
// {"valueId", "optionId", "roleId", "optionName", "optionDescr", "optionValue"}.
core::Json RoleOptionValueToJson(const TRoleOptionValue& ARoleOptionValue);
// Sets each field whose key the object text holds and leaves the others; an
// id that is not a 32-bit integer leaves its field too. A text that is not a
// JSON object changes nothing.
void UpdateRoleOptionValueFromJson(TRoleOptionValue& ARoleOptionValue, const std::string& AJson);

}  // namespace kov::gateway
