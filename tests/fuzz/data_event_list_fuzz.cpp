// libFuzzer target for the data-event list reader. The input is the stream.
// The reader must answer a list or raise kov::Exception; a list it accepts
// must write a form that reads back to the same list.
// Built by scripts/build-fuzz.sh; not part of the default test run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/stream/stream.h"
#include "database/changes/data_event.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kov::core::TMemoryStream in(std::vector<uint8_t>(data, data + size));
  kov::database::TKODataEventList list;
  try {
    list.ReadFromStream(in);
  } catch (const kov::Exception&) {
    if (list.count() != 0) std::abort();
    return 0;
  }
  // What it accepted writes a form that reads back to the same list: the
  // second writing equals the first (the input itself may differ, in text
  // that is not valid UTF-16).
  kov::core::TMemoryStream out;
  list.WriteToStream(out);
  out.SetPosition(0);
  kov::database::TKODataEventList again;
  again.ReadFromStream(out);
  if (again.count() != list.count()) std::abort();
  kov::core::TMemoryStream out2;
  again.WriteToStream(out2);
  if (out2.Bytes() != out.Bytes()) std::abort();
  return 0;
}
