#pragma once

// The list of record ids with change counts that the mobile app sends:
// a JSON array of {"remoteId", "CC"} objects.

#include <string>

#include "containers/hash/template_hash_table.h"

namespace kov::entity {

// Adds each element's ("remoteId", "CC") pair in order; a missing member,
// or one that is not a 32-bit integer, reads 0, and an element that is not
// an object is skipped. True when the array had an element; false for an
// empty text or a text that is not a JSON array (nothing added).
bool JSONToIDCCHash(const std::string& JSONString, containers::TIntKeyIntValHashTable& Hash);

}  // namespace kov::entity
