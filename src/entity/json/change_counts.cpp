/*
 * Reads a JSON array of id and change count pairs into the caller's hash table. The whole text is
 * parsed before the first pair is added, so a text that does not parse leaves the table as it was.
 */
#include "entity/json/change_counts.h"

#include <cstdint>
#include <limits>

#include "core/json/json.h"
#include "entity/json/lenient_json_reader.h"

namespace kov::entity {

namespace {

int32_t ChangeCountMember(const core::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return 0;
  const int64_t value = it->get<int64_t>();
  // Checked before the cast: 2147483648 reads 0 and does not wrap to a negative number.
  return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()
             ? static_cast<int32_t>(value)
             : 0;
}

}  // namespace

bool JSONToIDCCHash(const std::string& JSONString, containers::TIntKeyIntValHashTable& Hash) {
  if (JSONString.empty()) return false;
  core::Json array;
  if (!TryParseLenientJson(JSONString, array) || !array.is_array()) return false;
  for (const core::Json& element : array)
    if (element.is_object()) Hash.Add(ChangeCountMember(element, "remoteId"), ChangeCountMember(element, "CC"));
  // An array such as [5] gives true although no pair was added.
  return !array.empty();
}

}  // namespace kov::entity
