#pragma once

// The small shared types of the structured SQL engine.

#include <cstdint>
#include <string>
#include <vector>

namespace kov::structsql {

// How a query table is joined to its parent.
enum TJoinTypeSQL : uint8_t { jtInner, jtLeftOuter };

// A macro applied to a field in a filter condition.
enum TMacroTypeSQL : uint8_t { mtNone, mtNullVal, mtUpper, mtDateTruncate, mtIsBlankString };

// One macro with its parameters.
// Not thread-safe: one thread at a time.
struct RMacroInfo {
  TMacroTypeSQL MacroType = mtNone;
  std::vector<std::string> Values;
};
// The macros in the order the query lists them.
using RMacroInfoArray = std::vector<RMacroInfo>;

// Flat rows or nested entities.
enum TDataFormat : uint8_t { dfDataSet, dfEntities };

// Positions in a metadata object's table list.
using TMetadataIndexes = std::vector<int32_t>;

}  // namespace kov::structsql
