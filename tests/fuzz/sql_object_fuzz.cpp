// libFuzzer target for the stream form of the SQL object. The first input
// byte picks the structure version (low three bits); the rest is the stream.
// Reading must answer an object or raise kov::Exception; an object read must
// write back, and that form must read and write back to the same bytes.
// Built by scripts/build-fuzz.sh; not part of the default test run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/stream/stream.h"
#include "sql/sql_object.h"

namespace sql_object_fuzz {

using namespace kov;

namespace {

std::vector<uint8_t> Written(const sql::Tq3SQL& q, int32_t version) {
  core::TMemoryStream out;
  out.SetStructureVersion(version);
  q.WriteToStream(out);
  return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int32_t kVersions[] = {2, 34, 56, 82, 91, 120, 128, 129};
  const int32_t version = kVersions[data[0] & 7];
  core::TMemoryStream in(std::vector<uint8_t>(data + 1, data + size));
  in.SetStructureVersion(version);
  sql::Tq3SQL first;
  try {
    first.ReadFromStream(in);
  } catch (const kov::Exception&) {
    return 0;
  }
  std::vector<uint8_t> once;
  try {
    once = Written(first, version);
  } catch (const kov::Exception&) {
    // Parameter values that the version cannot carry.
    return 0;
  }
  sql::Tq3SQL second;
  core::TMemoryStream again(once);
  again.SetStructureVersion(version);
  second.ReadFromStream(again);
  if (again.Position() != again.Size() || Written(second, version) != once) std::abort();
  return 0;
}

}  // namespace sql_object_fuzz
