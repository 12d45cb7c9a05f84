#pragma once

#include <string>

#include "core/text/string_list.h"
#include "support/temp_folder.h"

using kov::test_support::TempFolder;

// The entries of a list joined with "|".
inline std::string Joined(const kov::core::TStringList& list) {
  std::string s;
  for (int32_t i = 0; i < list.Count(); ++i) s += (i ? "|" : "") + list[i];
  return s;
}
