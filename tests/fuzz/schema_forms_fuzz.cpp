// libFuzzer target for the schema's stream forms: table information (with
// its stored and calculated column lists), a stored column, a calculated
// column and a value-rule collection. The first input byte picks the decoder
// (low two bits) and the structure version (next three bits); the rest is
// the stream. A decoder must answer an object or raise kov::Exception; what
// it decoded must write back, and reading that back must write the same
// bytes again.
// Built by scripts/build-fuzz.sh; not part of the default test run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "schema/fields/field_value_security.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace schema_forms_fuzz {

using namespace kov::schema;

namespace {

template <class T>
std::vector<uint8_t> Write(T& object, int32_t version) {
  kov::core::TMemoryStream out;
  out.SetStructureVersion(version);
  object.WriteToStream(out);
  return out.Bytes();
}

template <class T>
void RoundTrip(kov::core::TMemoryStream& in, int32_t version) {
  T first;
  first.ReadFromStream(in);
  const std::vector<uint8_t> written = Write(first, version);
  kov::core::TMemoryStream again(written);
  again.SetStructureVersion(version);
  T second;
  try {
    second.ReadFromStream(again);
  } catch (const kov::Exception&) {
    __builtin_trap();  // what was written must read back
  }
  if (again.Remaining() != 0 || Write(second, version) != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int32_t kVersions[] = {120, 121, 122, 123, 125, 127, 128, 129};
  const int32_t version = kVersions[(data[0] >> 2) & 7];
  kov::core::TMemoryStream in(std::vector<uint8_t>(data + 1, data + size));
  in.SetStructureVersion(version);
  try {
    switch (data[0] & 3) {
      case 0:
        RoundTrip<TTableInfo>(in, version);
        break;
      case 1:
        RoundTrip<TTableFieldInfo>(in, version);
        break;
      case 2:
        RoundTrip<TTableFunctionFieldInfo>(in, version);
        break;
      default:
        RoundTrip<TFieldSecurityCollection>(in, version);
        break;
    }
  } catch (const kov::Exception&) {
  }
  return 0;
}

}  // namespace schema_forms_fuzz
