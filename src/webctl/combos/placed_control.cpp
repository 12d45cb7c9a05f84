#include "webctl/combos/placed_control.h"

#include <charconv>

#include "server/settings/server_globals.h"

namespace kov::webctl {

int32_t IdOrMinusOne(std::string_view text) {
  int32_t id = -1;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, id);
  return ec == std::errc() && at == end && !text.empty() ? id : -1;
}

std::string JoinCr(std::initializer_list<std::string_view> lines) {
  std::string out;
  bool first = true;
  for (std::string_view line : lines) {
    if (!first) out += '\r';
    out += line;
    first = false;
  }
  return out;
}

std::string ScriptFileUrl(std::string_view key, std::string_view ownFile) {
  std::string base;
  std::string folder = "/Files/static/js/";
  std::string file(ownFile);
  if (const server::TKovServerGlobals* globals = server::ServerGlobals()) {
    base = globals->FURLBase;
    if (!globals->FJsPath.empty()) folder = globals->FJsPath;
    const int32_t index = globals->FJSFiles.IndexOfName(std::string(key));
    if (index >= 0 && !globals->FJSFiles.ValueFromIndex(index).empty())
      file = globals->FJSFiles.ValueFromIndex(index);
  }
  if (folder.back() != '/') folder += '/';
  return base + folder + file;
}

}  // namespace kov::webctl
