#pragma once

#include <string>

namespace kov::sql {

// Replaces the markers "#PARAM" (any case, outside apostrophe literals) from
// a comma-separated parameter text: the marker alone takes the whole text,
// "#PARAM" + n takes value n (counted from 1; "NULL" when that value is
// empty). A replacement is never scanned again. Too few values raise
// "Not enough parameters n requested, m supplied".
void AddParamsToString(std::string& AString, const std::string& ParameterString);

}  // namespace kov::sql
