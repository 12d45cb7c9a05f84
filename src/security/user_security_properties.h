#pragma once

// The user's rights read by name, as the request validators' logic texts
// read them ("sec.FuncReports", or a bare level name such as
// "fnSchedEditAll"). Read-only: nothing here changes a right.

#include <cstdint>
#include <string>

#include "core/variant/variant.h"
#include "platform/exception.h"

namespace kov::security {

class TUserSecurity;

// A name that no rights property has.
class EUnknownRightsProperty : public Exception {
 public:
  KOV_ERROR_NAME("EUnknownRightsProperty")
  using Exception::Exception;
};

// The value of the property of that name (ignoring case). A right held as a
// level answers by its level's name: "True" or "fnYes" gives true, "False"
// or "fnNo" gives false, any other level its ordinal as a 64-bit integer;
// yes/no rights give true or false; numbers and texts answer as they are.
// Raises EUnknownRightsProperty "Unknown rights property: <name>" for a
// name no property has.
core::Variant UserSecurityProperty(const TUserSecurity& Rights, const std::string& Name);

// The ordinal of the level of that name (ignoring case) among the level
// types of the rights' properties; -1 when none has it.
int32_t UserRightsLevelOrdinal(const std::string& LevelName);

}  // namespace kov::security
