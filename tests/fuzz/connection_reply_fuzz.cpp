// libFuzzer target for the parts of the server's logon and schema replies
// that the connection decodes itself. The first byte picks the decoder: even
// for the delegate list of the logon trailer, odd for the string list of
// table definitions; the rest is the stream. Each must answer or raise
// kov::Exception; a delegate list it accepts must write the same form again.
// Built by scripts/build-fuzz.sh; not part of the default test run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "appclient/connection/delegates_list.h"
#include "appclient/connection/structure_cache.h"
#include "core/stream/stream.h"
#include "schema/tables/table_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kov::core::TMemoryStream in(std::vector<uint8_t>(data + 1, data + size));
  if (data[0] % 2 == 1) {
    // Where each definition lies must be inside the stream, in order: the
    // schema cache hashes those bytes in place.
    kov::appclient::TDefinitionSpans spans;
    try {
      const auto tables = kov::appclient::ReadTableDefinitions(in, &spans);
      if (spans.size() != tables.size()) std::abort();
    } catch (const kov::Exception&) {
    }
    int64_t last = 0;
    for (const auto& [start, end] : spans) {
      if (start < last || end < start || end > in.Size()) std::abort();
      last = end;
    }
    return 0;
  }
  kov::appclient::TDelegatesList list;
  try {
    list.ReadFromStream(in);
  } catch (const kov::Exception&) {
    if (list.NumberOfDelegates() != 0) std::abort();
    return 0;
  }
  kov::core::TMemoryStream out;
  list.writeToStream(out);
  out.SetPosition(0);
  kov::appclient::TDelegatesList again;
  again.ReadFromStream(out);
  kov::core::TMemoryStream out2;
  again.writeToStream(out2);
  if (again.NumberOfDelegates() != list.NumberOfDelegates() || out2.Bytes() != out.Bytes())
    std::abort();
  return 0;
}
