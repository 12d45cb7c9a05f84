/*
 * Fixes the byte form of a TDelegatesList in both directions and its behaviour on bad input.
 * Hand-written hex goes through FromHex into a memory stream and from there into the list; the
 * first test also writes the list back and expects the same bytes.
 */
#include <gtest/gtest.h>

#include "appclient/connection/delegates_list.h"
#include "core/stream/stream.h"
#include "platform/stream_errors.h"
#include "support/error_of.h"
#include "support/hex.h"

using namespace kov;
using namespace kov::appclient;

namespace {

void FromHex(core::TMemoryStream& stream, const std::string& hex) {
  const std::vector<uint8_t> bytes = test_support::Hex(hex);
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing leaves the position at the end, where a read would find nothing.
  stream.SetPosition(0);
}

}  // namespace

TEST(DelegatesList, StreamFormWrittenByHand) {
  // Two delegates: 31 "Ann", then 32 "Bo", names in UTF-16 with a unit count.
  const std::string hex =
      "02000000 | 1F000000 03000000 4100 6E00 6E00 | 20000000 02000000 4200 6F00";
  core::TMemoryStream in;
  FromHex(in, hex);
  TDelegatesList list;
  list.ReadFromStream(in);
  ASSERT_EQ(list.NumberOfDelegates(), 2);
  EXPECT_EQ(list.DelegateID(0), 31);
  EXPECT_EQ(list.DelegateName(0), "Ann");
  EXPECT_EQ(list.DelegateName(1), "Bo");
  EXPECT_TRUE(list.ContainsDelegateID(32));
  EXPECT_FALSE(list.ContainsDelegateID(33));

  core::TMemoryStream out;
  list.writeToStream(out);
  const std::vector<uint8_t> expected = test_support::Hex(hex);
  ASSERT_EQ(out.Size(), static_cast<int64_t>(expected.size()));
  std::vector<uint8_t> written(expected.size());
  out.SetPosition(0);
  out.ReadBuffer(written.data(), static_cast<int64_t>(written.size()));
  EXPECT_EQ(written, expected);
}

TEST(DelegatesList, EmptyAndDamagedLists) {
  TDelegatesList list;
  list.Add({"Kept", 7});
  core::TMemoryStream empty;
  FromHex(empty, "00000000");
  list.ReadFromStream(empty);
  EXPECT_EQ(list.NumberOfDelegates(), 0);

  // The empty list just read removed the entry, so it is added again.
  list.Add({"Kept", 7});
  // A count of -1; a count of 1000000 (hex 0F4240) with four bytes behind it; and a name that
  // claims three units but has one.
  for (const char* hex : {"FFFFFFFF", "40420F00 01000000", "01000000 05000000 03000000 4100"}) {
    SCOPED_TRACE(hex);
    core::TMemoryStream damaged;
    FromHex(damaged, hex);
    EXPECT_THROW(list.ReadFromStream(damaged), platform::EStreamError);
    ASSERT_EQ(list.NumberOfDelegates(), 1);  // unchanged
    EXPECT_EQ(list.DelegateName(0), "Kept");
  }
  // With one entry, index 1 is the first one out of range.
  EXPECT_EQ(test_support::ErrorOf<Exception>([&] { list.Delegate(1); }),
            "Delegate index out of bounds (1)");
}
