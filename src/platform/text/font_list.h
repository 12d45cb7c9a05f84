#pragma once

#include <string>
#include <vector>

namespace kov::platform {

// The family names of the installed fonts (fontconfig), each once, read on the
// first call and kept for the life of the process.
const std::vector<std::string>& InstalledFontFamilies();

}  // namespace kov::platform
