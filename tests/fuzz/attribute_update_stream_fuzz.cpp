// libFuzzer target for the attribute update stream reader. The first byte
// picks the stream structure version (49, 50, 128, 129), the rest is the
// stream. The reader must answer the entries or raise kov::Exception; what
// it answers must write a form that reads back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/stream/stream.h"
#include "protocol/attribute_update_stream.h"

namespace attribute_update_stream_fuzz {

namespace {

std::vector<uint8_t> Written(const kov::protocol::TAttributeUpdateStream& content,
                             int32_t version) {
  kov::core::TMemoryStream out;
  out.SetStructureVersion(version);
  kov::protocol::WriteAttributeUpdateStream(content, out);
  return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int32_t kVersions[] = {49, 50, 128, 129};
  const int32_t version = kVersions[data[0] % 4];
  kov::core::TMemoryStream in(std::vector<uint8_t>(data + 1, data + size));
  in.SetStructureVersion(version);
  kov::protocol::TAttributeUpdateStream content;
  try {
    content = kov::protocol::ReadAttributeUpdateStream(in, 1000);
  } catch (const kov::Exception&) {
    return 0;
  }
  const std::vector<uint8_t> first = Written(content, version);
  kov::core::TMemoryStream again(first);
  again.SetStructureVersion(version);
  const kov::protocol::TAttributeUpdateStream back =
      kov::protocol::ReadAttributeUpdateStream(again, 1000);
  if (Written(back, version) != first) std::abort();
  return 0;
}

}  // namespace attribute_update_stream_fuzz
