// A record block read from bytes where they lie answers as the stream read
// of the same bytes does: the same result, block, refusal and bytes taken
// (but for bytes too few for a length, which are left as they are).

#include "schema/records/record_block_bytes.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "containers/objlib/objlib_memory_stream.h"
#include "core/stream/stream.h"
#include "support/error_of.h"
#include "support/hex.h"

namespace kov::schema {
namespace record_block_bytes_test {

TEST(RecordBlockBytes, ReadsAsTheStreamReadsTheSameBytes) {
  const char* const kCases[] = {
      // A block of two columns, "AB" in the second, then a byte after it.
      "0e 00 00 00  0c 00 00 00  0e 00 00 00  41 42  99",
      // The empty block of a row that is gone, then a byte after it.
      "00 00 00 00  99",
      // Too few bytes for the length: the block kept.
      "16 00",
      "",
      // Refused: cut short, an impossible length, corrupt offsets.
      "16 00 00 00  14 00 00 00  14 00 00 00  16 00 00 00  16 00 00 00  41",
      "06 00 00 00  06 00",
      "0c 00 00 00  0d 00 00 00  0c 00 00 00",
      "ff ff ff 7f",
  };
  const TRecordBlock before = test_support::Hex("0c 00 00 00  0c 00 00 00  0c 00 00 00");
  for (const char* hex : kCases) {
    SCOPED_TRACE(hex);
    const std::vector<uint8_t> bytes = test_support::Hex(hex);

    core::TMemoryStream stream(bytes);
    TRecordBlock streamed = before;
    bool streamedFound = false;
    const std::string streamError =
        test_support::ErrorOf([&] { streamedFound = DeStreamTableData(stream, streamed, 4); });

    std::span<const uint8_t> rest(bytes);
    TRecordBlock read = before;
    bool readFound = false;
    const std::string readError =
        test_support::ErrorOf([&] { readFound = ReadTableData(rest, read, 4); });

    EXPECT_EQ(readError, streamError);
    if (streamError != test_support::kNoError) continue;
    EXPECT_EQ(readFound, streamedFound);
    EXPECT_EQ(read, streamed);
    // Bytes too few for a length are left where they are (the stream's
    // read took what it could of them).
    if (bytes.size() < 4)
      EXPECT_EQ(rest.size(), bytes.size());
    else
      EXPECT_EQ(static_cast<int64_t>(bytes.size() - rest.size()), stream.Position());
  }
}

}  // namespace record_block_bytes_test
}  // namespace kov::schema
