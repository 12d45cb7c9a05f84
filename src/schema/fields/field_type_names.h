#pragma once

// The names of the field types, in ordinal order ("ftUnknown", "ftString",
// ...), as published properties and scripts write them.

#include <string>
#include <vector>

namespace kov::schema {

const std::vector<std::string>& FieldTypeNames();

}  // namespace kov::schema
