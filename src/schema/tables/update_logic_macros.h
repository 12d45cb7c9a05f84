#pragma once

// The change macros of a table's update logic, expanded once when the logic
// is stored: "_UNCHANGED(A, ...)", the columns that must keep their stored
// values, and "_CHANGESLIMITEDTO(A, ...)", the only columns that may change.
// Both become comparisons with "Original." values, which the record layer
// reads from the stored row.

#include <string>

namespace kov::schema {

class TTableInfo;

// Logic with every change macro of Text replaced by its comparisons; other
// text is kept. Reads the table's stored fields.
std::string ExpandUpdateLogicMacros(const TTableInfo& Table, const std::string& Text);

}  // namespace kov::schema
