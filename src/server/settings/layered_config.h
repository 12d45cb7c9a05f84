#pragma once

// The portal's reads of the layered process configuration (the [GLOBAL]
// keys of the configuration files, under the command line) that must not
// fall back on their default when the value is not of their kind: a value
// the operator wrote and the program silently replaced would run the portal
// other than asked. An absent or empty key gives the default.

#include <cstdint>
#include <string>

#include "platform/exception.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::server {

// A configuration value of the wrong kind or outside its range; the message
// names the section, the key, the value and what the key takes.
class EConfigValueError : public Exception {
 public:
  KOV_ERROR_NAME("EConfigValueError")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// An integer by the settings' rule (decimal, "$" or "0x" hexadecimal) from
// `minimum` to `maximum`.
int32_t ReadConfigInteger(core::TCustomIniFile& ini, const std::string& section,
                          const std::string& key, int32_t def, int32_t minimum, int32_t maximum);
// A switch: 0 for off, 1 for on (as an integer of the settings' rule);
// any other value is refused.
bool ReadConfigBool(core::TCustomIniFile& ini, const std::string& section, const std::string& key,
                    bool def);

}  // namespace kov::server
