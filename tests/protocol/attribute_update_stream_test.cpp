// The attribute updater's update stream: its documented layout, the
// members each stream version carries, and hostile streams.

#include "protocol/attribute_update_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/stream/stream.h"
#include "protocol/protocol_errors.h"
#include "support/hex.h"

namespace kov::protocol {
namespace {

using test_support::Hex;

// The int32_t values make the variants integers, which the expected bytes show as type 3. The sort
// order's seven numbers take 28 bytes when written.
TAttributeUpdateStream OneOfEach() {
  TAttributeUpdateStream content;
  TAttributeUpdateEntry u;
  u.FieldTypeID = 2;
  u.TblID = 7;
  u.SetID = 1;
  u.AttrID = 3;
  u.FieldID = 2;
  u.Value = core::Variant(int32_t{5});
  u.BaseID = 40;
  u.BaseChangeCount = 3;
  u.IsRequest = true;
  u.Note = "N";
  u.OriginalValue = core::Variant(int32_t{4});
  content.updates.push_back(u);
  content.sortOrders.push_back({7, 1, 1, 3, 2, 0, 0});
  return content;
}

std::vector<uint8_t> Written(const TAttributeUpdateStream& content, int32_t version) {
  core::TMemoryStream stream;
  // The version has to be set before writing, because the writer takes it from the stream.
  stream.SetStructureVersion(version);
  WriteAttributeUpdateStream(content, stream);
  return stream.Bytes();
}

// The bytes do not carry their version, so the caller must pass the one they were written at.
TAttributeUpdateStream Read(const std::vector<uint8_t>& bytes, int32_t version) {
  core::TMemoryStream stream(bytes);
  stream.SetStructureVersion(version);
  return ReadAttributeUpdateStream(stream);
}

// Integers are little-endian, so base ID 40 is 28000000. A string's length counts characters, not
// bytes: the note has length 1 and takes two bytes.
TEST(AttributeUpdateStream, HasTheDocumentedLayoutAtVersion129) {
  EXPECT_EQ(Written(OneOfEach(), 129),
            Hex("01"                                          // an update
                "02000000 07000000 01000000 03000000 02000000"  // type, record, set, attr, field
                "00"                                          // not null
                "00 03000000 05000000"                        // integer 5
                "28000000 03000000"                           // base ID 40, change count 3
                "01 00 00"                                    // request
                "01000000 4E00"                               // note "N"
                "00 03000000 04000000"                        // original 4
                "00"                                          // end of updates
                "01 07000000 01000000 01000000 03000000 02000000 00000000 00000000"
                "00"));                                       // end of sort orders
}

TEST(AttributeUpdateStream, RoundTripsAndOlderVersionsCarryLess) {
  struct Case {
    int32_t version;
    bool base, requests;
  };
  // The versions sit around the changes in layout: 50 has the base ID that 49 lacks, and 128 has
  // the request members and sort orders. At 50 the entry reads back with base ID 40, IsRequest
  // false and no sort orders.
  for (const Case c : {Case{49, false, false}, Case{50, true, false}, Case{128, true, true},
                       Case{129, true, true}}) {
    const std::vector<uint8_t> bytes = Written(OneOfEach(), c.version);
    const TAttributeUpdateStream back = Read(bytes, c.version);
    ASSERT_EQ(back.updates.size(), 1u) << c.version;
    EXPECT_EQ(back.updates[0].Value.AsInteger(), 5);
    EXPECT_EQ(back.updates[0].BaseID, c.base ? 40 : 0) << c.version;
    EXPECT_EQ(back.updates[0].IsRequest, c.requests) << c.version;
    EXPECT_EQ(back.sortOrders.size(), c.requests ? 1u : 0u) << c.version;
    // Members left out read back as defaults, and writing them again at the same version must give
    // identical bytes.
    EXPECT_EQ(Written(back, c.version), bytes) << c.version;
  }
  // Nothing staged: only the end markers travel.
  EXPECT_EQ(Written({}, 129), Hex("00 00"));
  // Version 127 has no list of sort orders, so one end marker is enough.
  EXPECT_EQ(Written({}, 127), Hex("00"));
}

TEST(AttributeUpdateStream, HostileStreamsRaiseAClearError) {
  const std::vector<uint8_t> good = Written(OneOfEach(), 129);
  // Tries every proper prefix, from no bytes to all but the last end marker, and none may pass as
  // a complete stream.
  for (size_t length = 0; length < good.size(); ++length) {
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_THROW(Read(cut, 129), kov::Exception) << length;
  }
  try {
    // The byte before an entry is 1 for an entry or 0 for the end, so 2 is malformed.
    Read(Hex("02"), 129);
    ADD_FAILURE() << "a marker of 2 was read";
  } catch (const EMessageFormatError& e) {
    EXPECT_NE(std::string(e.what()).find("Malformed attribute update stream"), std::string::npos);
  }
  // An endless list of sort orders stops at the entry limit.
  std::vector<uint8_t> many = Hex("00");
  // Each entry is a marker and 28 zero bytes, the seven integers of a sort order. The stream is
  // complete and properly ended, so it is the limit of 4 that refuses the fifth entry, not missing
  // data.
  for (int i = 0; i < 5; ++i) {
    many.push_back(1);
    many.insert(many.end(), 28, 0);
  }
  many.push_back(0);
  core::TMemoryStream stream(many);
  stream.SetStructureVersion(129);
  EXPECT_THROW(ReadAttributeUpdateStream(stream, 4), EMessageFormatError);
}

}  // namespace
}  // namespace kov::protocol
