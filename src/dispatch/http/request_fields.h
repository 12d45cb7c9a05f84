#pragma once

#include <string>
#include <string_view>

#include "core/text/ascii_case.h"
#include "core/text/string_list.h"

namespace kov::dispatch {

// The value of the first name=value line of that name in a request's field
// list (names without regard to case); empty when there is none.
inline std::string FieldValue(core::TStringList& fields, std::string_view name) {
  for (int32_t i = 0; i < fields.Count(); ++i)
    if (core::SameText(fields.Names(i), name)) return fields.ValueFromIndex(i);
  return {};
}

// Whether the list has a line of that name.
inline bool HasField(core::TStringList& fields, std::string_view name) {
  for (int32_t i = 0; i < fields.Count(); ++i)
    if (core::SameText(fields.Names(i), name)) return true;
  return false;
}

}  // namespace kov::dispatch
