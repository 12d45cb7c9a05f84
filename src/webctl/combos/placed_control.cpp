/*
 * Helpers for the placed controls: strict parsing of an id, and joining script lines with carriage
 * returns.
 */
#include "webctl/combos/placed_control.h"

#include <charconv>

namespace kov::webctl {

int32_t IdOrMinusOne(std::string_view text) {
  int32_t id = -1;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, id);
  // The whole text must be consumed, so "12a" and " 12" give -1. "-5" does parse as -5, hence
  // callers test for below 0.
  return ec == std::errc() && at == end && !text.empty() ? id : -1;
}

std::string JoinCr(std::initializer_list<std::string_view> lines) {
  std::string out;
  size_t size = lines.size();
  for (std::string_view line : lines) size += line.size();
  out.reserve(size);
  bool first = true;
  for (std::string_view line : lines) {
    if (!first) out += '\r';
    out += line;
    first = false;
  }
  return out;
}

}  // namespace kov::webctl
