// libFuzzer target for the security logic interpreter: any text must run to
// a result or end with a kov::Exception, in bounded time. The first byte
// picks the always-true flag and whether callbacks are set; the rest is the
// logic text (UTF-8).
// Built by scripts/build-fuzz.sh; not part of the default test run.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text/string_list.h"
#include "security/slp.h"

namespace slp_fuzz {

using namespace kov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  security::TSLP slp;
  slp.SetAlwaysTrueEval(mode & 1);
  if (mode & 2) {
    slp.SetGetFieldValueFn([](const core::TStringList& path) {
      if (path.Count() > 3) throw Exception("deep path");
      return core::Variant(path.Count() == 1 ? core::Variant(int32_t{3})
                                             : core::Variant(path.CommaText()));
    });
    slp.SetRunCustomFnFn([](const std::string& name, const std::vector<core::Variant>& args) {
      if (args.empty()) throw Exception("no arguments for " + name);
      return args.front();
    });
    slp.SetGetFieldSubQueryFn([](const core::TStringList& path) { return path.CommaText(); });
  }
  try {
    slp.SetSource(text);
    slp.Execute();
    (void)slp.GetFullErrorMessage();
    (void)slp.getOutputString();
  } catch (const Exception&) {
  }
  return 0;
}

}  // namespace slp_fuzz
