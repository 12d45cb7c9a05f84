#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kov::core {

// Whether one of `families` is named fontName, ASCII letters compared without
// regard to case.
bool fontExists(std::string_view fontName, const std::vector<std::string>& families);
// The same over the installed fonts.
bool fontExists(std::string_view fontName);

}  // namespace kov::core
