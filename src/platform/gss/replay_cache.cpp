#include "platform/gss/replay_cache.h"

#include <strings.h>

#include <cstdlib>
#include <string_view>

namespace kov::platform::gss {

namespace {

bool IsNone(std::string_view type) {
  return type.size() == 4 && ::strncasecmp(type.data(), "none", 4) == 0;
}

}  // namespace

std::string ReplayCacheOffReason() {
  // Either variable turning the cache off is enough: which one the library
  // reads first is its business, and a cache switched off anywhere is not
  // one to rely on.
  if (const char* name = std::getenv("KRB5RCACHENAME")) {
    const std::string_view text(name);
    if (IsNone(text.substr(0, text.find(':'))))
      return std::string("KRB5RCACHENAME is \"") + name + "\"";
  }
  if (const char* type = std::getenv("KRB5RCACHETYPE"); type != nullptr && IsNone(type))
    return std::string("KRB5RCACHETYPE is \"") + type + "\"";
  return {};
}

}  // namespace kov::platform::gss
