// libFuzzer target for the INI parsers and the scrambled-twin reader. The first
// input byte picks the parser; the rest is the file's bytes. Parsing must never
// crash; reads, listings and edits on the result must work.
// Built for libFuzzer by scripts/build-fuzz.sh; the test run replays the
// seeds in corpus/ini_fuzz/.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ini/mem_ini.h"
#include "core/ini/mem_ini_commentable.h"
#include "core/ini/scrambled_ini.h"
#include "core/text/string_list.h"
#include "platform/exception.h"

namespace ini_fuzz {

using namespace kov::core;

namespace {

void Exercise(TCustomIniFile& ini) {
  TStringList sections;
  ini.ReadSections(sections);
  for (int32_t i = 0; i < sections.Count() && i < 8; ++i) {
    TStringList keys, values;
    ini.ReadSection(sections[i], keys);
    ini.ReadSectionValues(sections[i], values);
    for (int32_t k = 0; k < keys.Count() && k < 8; ++k) {
      ini.ReadString(sections[i], keys[k], "");
      ini.ReadInteger(sections[i], keys[k], 0);
    }
    ini.WriteString(sections[i], "fuzz", "1");
    ini.DeleteKey(sections[i], "fuzz");
  }
  if (sections.Count() > 0) ini.EraseSection(sections[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    TStringList lines;
    switch (data[0] % 3) {
      case 0: {
        lines.SetText(bytes);
        TCommentableMemIni ini(lines, "");
        Exercise(ini);
        break;
      }
      case 1: {
        lines.SetText(bytes);
        TMemIniFile ini("");
        ini.SetStrings(lines);
        Exercise(ini);
        break;
      }
      default: {
        TVerySimpleEncrypterDecrypter scrambler(static_cast<int32_t>(size));
        UnscrambleIniText(bytes, scrambler, lines);
        TCommentableMemIni ini(lines, "");
        Exercise(ini);
        break;
      }
    }
  } catch (const kov::Exception&) {
  }
  return 0;
}

}  // namespace ini_fuzz
