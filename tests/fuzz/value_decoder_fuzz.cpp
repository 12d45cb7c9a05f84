// libFuzzer target for the binary decoders: variants, property-value arrays,
// lists of streamable objects and string lists with objects (the form of the
// functional-access list). The first input byte picks the structure version (low
// three bits) and the decoder (next two bits); the rest is the stream. Decoders
// must answer a value or raise kov::Exception; what they decode must write back
// without crashing.
// Built for libFuzzer by scripts/build-fuzz.sh; the test run replays the
// seeds in corpus/value_decoder_fuzz/.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/fn_access.h"
#include "core/objects/streamable.h"
#include "core/stream/value_encoding.h"

namespace value_decoder_fuzz {

using namespace kov::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int32_t kVersions[] = {48, 50, 51, 72, 80, 127, 128, 129};
  const int32_t version = kVersions[data[0] & 7];
  const int decoder = (data[0] >> 3) & 3;
  TMemoryStream in(std::vector<uint8_t>(data + 1, data + size));
  in.SetStructureVersion(version);
  try {
    TMemoryStream out;
    out.SetStructureVersion(version);
    switch (decoder) {
      case 0: {
        const Variant value = ReadVariantFromStream(in);
        writeVariantToStream(value, out);
        if (!value.IsArray()) (void)VarToStr(value);
        break;
      }
      case 1:
        writePVAToStream(readPVAFromStream(in), out);
        break;
      case 2: {
        TFunctionalAccessList list;
        list.ReadFromStream(in);
        list.WriteToStream(out);
        for (int32_t i = 0; i < list.Count(); ++i)
          if (TFnAccess* right = list.GetFnAccess(i)) (void)right->AccessIndex();
        break;
      }
      case 3: {
        std::vector<std::unique_ptr<TStreamableObject>> objects;
        StreamToList(in, objects, StreamableClassOf<TFnAccess>());
        std::vector<TStreamableObject*> plain;
        for (const auto& o : objects) plain.push_back(o.get());
        ListToStream(out, plain);
        break;
      }
    }
  } catch (const kov::Exception&) {
  }
  return 0;
}

}  // namespace value_decoder_fuzz
