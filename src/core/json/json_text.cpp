/*
 * Prepares text for use in JSON: dump() does the quoting, while StringToJson passes non-empty text
 * on unchecked.
 */
#include "core/json/json_text.h"

#include "core/json/json.h"

namespace kov::core {

std::string JsonQuoted(std::string_view text) { return Json(std::string(text)).dump(); }

std::string StringToJson(std::string_view str) {
  return str.empty() ? std::string("{}") : std::string(str);
}

}  // namespace kov::core
