// libFuzzer target for the variant and property-value-array decoders.
// The first input byte picks the structure version and the decoder; the rest
// is the stream. Decoders must answer a value or raise kov::Exception; a
// decoded value must write back without crashing.
//
// Not part of the default build. From the repository root:
//   S=src/core
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     tests/fuzz/value_decoder_fuzz.cpp $S/value_encoding.cpp $S/variant.cpp \
//     $S/variant_ops.cpp $S/variant_text.cpp $S/stream.cpp $S/stream_version.cpp \
//     $S/currency.cpp $S/date_time.cpp src/containers/handlers.cpp \
//     src/platform/utf16.cpp src/platform/stack_trace.cpp -o value_decoder_fuzz

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/value_encoding.h"

using namespace kov::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int32_t kVersions[] = {48, 50, 51, 120, 125, 127, 128, 129};
  const int32_t version = kVersions[data[0] & 7];
  const bool pva = (data[0] & 8) != 0;
  TMemoryStream in(std::vector<uint8_t>(data + 1, data + size));
  in.SetStructureVersion(version);
  try {
    TMemoryStream out;
    out.SetStructureVersion(version);
    if (pva) {
      const APropertyValueArray values = readPVAFromStream(in);
      writePVAToStream(values, out);
    } else {
      const Variant value = ReadVariantFromStream(in);
      writeVariantToStream(value, out);
      if (!value.IsArray()) (void)VarToStr(value);
    }
  } catch (const kov::Exception&) {
  }
  return 0;
}
