#pragma once

// Where a configuration file a client names is found: only inside the
// server's configuration folder. The name is relative (sub-folders such as
// "SCDates/SCDates.Ini" allowed, "\" read as "/"); an absolute name, a ".."
// part, or a link that leads out of the folder is refused. A file missing
// under its exact name is looked for ignoring case.

#include <string>

#include "platform/exception.h"

namespace kov::appserver {

class EConfigFileRefused : public Exception {
 public:
  KOV_ERROR_NAME("EConfigFileRefused")
  KOV_ERROR_CATEGORY(kRefused)
  using Exception::Exception;
};

// The path of the file inside the folder (which need not exist); raises
// EConfigFileRefused for a name that would leave it.
std::string ConfinedConfigPath(const std::string& configFolder, const std::string& fileName);

}  // namespace kov::appserver
