#pragma once

// Whole numbers read from texts the browser sends: an optional sign and
// decimal digits, nothing else, within the target's range.
// Thread-safe: pure functions.

#include <cstdint>
#include <string>

namespace kov::gateway {

bool TryTextToInt64(const std::string& AText, int64_t& AValue);
bool TryTextToInt32(const std::string& AText, int32_t& AValue);
// The number, or EConvertError "'<text>' is not a valid integer value".
int32_t TextToInt32(const std::string& AText);

}  // namespace kov::gateway
