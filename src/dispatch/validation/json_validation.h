#pragma once

#include <string>

// The JSON check of request values: the text must be a JSON object or array
// and, when a JSON Schema text is given, satisfy it. Schema references are
// never fetched: only the schema text itself is used.
namespace kov::dispatch {

// Nesting deeper than this is refused as malformed before it is parsed.
inline constexpr int kMaxJsonDepth = 256;

// Thread-safe. An empty AJSONSchema means no schema. On refusal ErrorMsg
// begins "Malformed JSON: ", "Malformed Schema: " or holds the validator's
// reasons; a pass leaves it as it was.
bool isValidJSON(const std::string& AJSONString, std::string& ErrorMsg,
                 const std::string& AJSONSchema);

}  // namespace kov::dispatch
