// libFuzzer target for the macro expander and the quote-aware search under it.
// Built for libFuzzer by scripts/build-fuzz.sh; the test run replays the
// seeds in corpus/macro_expand_fuzz/.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text/macro_expand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Names starting with "R" are recognised. Their replacement repeats the
  // arguments (which may hold further calls) so rescanning is exercised;
  // "RLOOP" reproduces itself to reach the expansion bound.
  const kov::core::TMacroExistsFN exists = [](const std::string& name) {
    return !name.empty() && name[0] == 'R';
  };
  const kov::core::TMacroReplaceFn replace = [](const std::string& name,
                                                std::vector<std::string>& args) {
    if (name == "RLOOP") return std::string("_RLOOP()");
    std::string out = "f(";
    for (size_t i = 0; i < args.size() && out.size() < 4096; ++i) {
      if (i > 0) out += ',';
      out += args[i];
    }
    return out + ")";
  };
  try {
    kov::core::ExpandOutStringMacros(text, exists, replace, "_");
  } catch (const kov::core::EMacroExpansionLimit&) {
  }
  return 0;
}
