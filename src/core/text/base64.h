#pragma once

// Base64 (the standard alphabet with "=" padding).

#include <string>
#include <string_view>

namespace kov::core {

// The bytes in Base64; with mimeLines, a carriage return and line feed
// follow every 76 characters of output (none after a last, shorter line).
std::string EncodeBase64(std::string_view bytes, bool mimeLines = false);

}  // namespace kov::core
