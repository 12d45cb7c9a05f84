#pragma once

// Byte strings written as hex text, for golden byte layouts in tests.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kov::test_support {

// The bytes of a hex text with one byte per blank-separated item, such as
// "00 14 00 00 00".
inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::istringstream in(text);
  std::string item;
  while (in >> item) bytes.push_back(static_cast<uint8_t>(std::stoi(item, nullptr, 16)));
  return bytes;
}

}  // namespace kov::test_support
