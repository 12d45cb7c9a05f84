// libFuzzer target for the record cache-file reader. The first input byte
// picks the structure version (bit 0: 129, with compressed batches, or 16,
// rows one after another); the rest is the file. The check value is taken
// from the file itself so that the reader goes past it. The reader must
// answer or raise kov::Exception, and every row it hands over must have a
// block that the block reader accepts and that streams as those bytes.
// Built by scripts/build-fuzz.sh; not part of the default test run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/stream/stream_version.h"
#include "schema/records/cache/cache_file.h"
#include "schema/records/row_block.h"

namespace record_cache_fuzz {

using namespace kov::schema;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int32_t version = (data[0] & 1) ? 129 : 16;
  kov::core::SetStreamStructureVersion(version);
  std::vector<uint8_t> file(data + 1, data + size);
  uint32_t check;
  std::memcpy(&check, file.data(), 4);
  kov::core::TMemoryStream in(file);
  in.SetStructureVersion(version);
  try {
    // The table's column count comes from the first byte as well.
    LoadRecordCache(
        in, check, (data[0] >> 1) & 15, 1000,
        [] { return MakeRecord<TTableRecord>(nullptr, false); },
        [&](TRecordRef<TTableRecord> row, int32_t) {
          // The row's block, in whatever form the row holds it, leaves as a
          // block the reader accepts; a rejected one is a fault, not an
          // answer.
          const TRecordBlock wire = row->Data.ToBlock();
          try {
            CheckRecordBlock(wire.data(), wire.size(), OffsetWidthFor(version));
          } catch (const kov::Exception&) {
            std::abort();
          }
          kov::core::TMemoryStream out;
          StreamTableData(row->Data, out);
          if (out.Bytes() != wire) std::abort();
          return true;
        });
  } catch (const kov::Exception&) {
  }
  return 0;
}

}  // namespace record_cache_fuzz
