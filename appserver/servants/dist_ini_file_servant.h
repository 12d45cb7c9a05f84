#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TDistIniFile" (created with a file name): command 1 answers a section's
// lines ("name=value"), command 2 a key's integer value or the default.
// The file is read from the server's configuration folder only
// (config_file_path.h); a missing file has empty sections.
void RegisterDistIniFileServant(ServantRegistry& registry);

}  // namespace kov::appserver
