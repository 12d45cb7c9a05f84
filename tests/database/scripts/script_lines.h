#pragma once

// A script's lines as the readers take them.

#include <string>
#include <vector>

#include "core/text/string_list.h"

namespace kov::database::testing {

inline core::TStringList Lines(const std::vector<std::string>& lines) {
  core::TStringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

}  // namespace kov::database::testing
