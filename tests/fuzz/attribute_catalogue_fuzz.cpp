// libFuzzer target for the attribute catalogue's stream reader. The first
// byte picks the stream structure version (below 48, below 128, 128, 129),
// the rest is the stream. The reader must take a catalogue or raise
// kov::Exception, leaving the catalogue it had; a catalogue it takes must
// write a form that reads back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/stream/stream.h"
#include "database/attributes/attribute_core.h"

namespace attribute_catalogue_fuzz {

namespace {

std::vector<uint8_t> Written(const kov::database::TAttributeCollectionCore& core,
                             int32_t version) {
  kov::core::TMemoryStream out;
  out.SetStructureVersion(version);
  core.WriteToStream(out);
  return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int32_t kVersions[] = {47, 100, 128, 129};
  const int32_t version = kVersions[data[0] % 4];
  kov::core::TMemoryStream in(std::vector<uint8_t>(data + 1, data + size));
  in.SetStructureVersion(version);
  kov::database::TAttributeCollectionCore core;
  const std::vector<uint8_t> empty = Written(core, version);
  try {
    core.ReadfromStream(in);
  } catch (const kov::Exception&) {
    if (Written(core, version) != empty) std::abort();
    return 0;
  }
  const std::vector<uint8_t> first = Written(core, version);
  kov::core::TMemoryStream again(first);
  again.SetStructureVersion(version);
  kov::database::TAttributeCollectionCore back;
  back.ReadfromStream(again);
  if (Written(back, version) != first) std::abort();
  return 0;
}

}  // namespace attribute_catalogue_fuzz
