/*
 * Writes role options and role option values as JSON objects, and updates an existing value record
 * from a JSON text. Writing puts out each key whatever the field holds, while reading is a partial
 * update: the text is parsed once, then each known key goes through a helper that writes its field
 * only when the member can be used.
 */
#include "gateway/models/role_options.h"

#include <limits>

#include "core/json/json.h"
#include "entity/json/lenient_json_reader.h"

namespace kov::gateway {

namespace {

void ReadInteger(const core::Json& AObject, const char* AKey, int32_t& AField) {
  auto it = AObject.find(AKey);
  if (it == AObject.end() || !it->is_number_integer()) return;
  const int64_t value = it->get<int64_t>();
  // The range is checked at 64 bits before narrowing: 2147483648, one above the largest int32_t,
  // leaves the field alone instead of wrapping to a negative id.
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    AField = static_cast<int32_t>(value);
}

// A string member as it is; any other value as its JSON text.
void ReadText(const core::Json& AObject, const char* AKey, std::string& AField) {
  auto it = AObject.find(AKey);
  if (it == AObject.end()) return;
  // dump() would keep a string's quotes and escapes, so strings are taken out directly; the number
  // 5 becomes the text 5.
  AField = it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

core::Json RoleOptionToJson(const TRoleOption& ARoleOption) {
  core::Json out = core::Json::object();
  out["optionId"] = ARoleOption.fSavedID;
  out["optionName"] = ARoleOption.FOptionName;
  out["optionDescr"] = ARoleOption.FOptionDescr;
  out["optionDefault"] = ARoleOption.FOptionDefault;
  return out;
}

core::Json RoleOptionValueToJson(const TRoleOptionValue& ARoleOptionValue) {
  core::Json out = core::Json::object();
  out["valueId"] = ARoleOptionValue.fSavedID;
  out["optionId"] = ARoleOptionValue.FOptionId;
  out["roleId"] = ARoleOptionValue.FRoleId;
  out["optionName"] = ARoleOptionValue.FOptionName;
  out["optionDescr"] = ARoleOptionValue.FOptionDescr;
  out["optionValue"] = ARoleOptionValue.FOptionValue;
  return out;
}

void UpdateRoleOptionValueFromJson(TRoleOptionValue& ARoleOptionValue, const std::string& AJson) {
  core::Json object;
  // The helpers search by key and need an object, so a text like [1] stops here.
  if (!entity::TryParseLenientJson(AJson, object) || !object.is_object()) return;
  ReadInteger(object, "valueId", ARoleOptionValue.fSavedID);
  ReadInteger(object, "optionId", ARoleOptionValue.FOptionId);
  ReadInteger(object, "roleId", ARoleOptionValue.FRoleId);
  ReadText(object, "optionName", ARoleOptionValue.FOptionName);
  ReadText(object, "optionValue", ARoleOptionValue.FOptionValue);
  ReadText(object, "optionDescr", ARoleOptionValue.FOptionDescr);
}

}  // namespace kov::gateway
