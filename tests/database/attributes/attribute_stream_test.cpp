// The catalogue's stream form: its documented layout, the members each
// stream structure version carries, and the refusal of hostile streams.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "database/attributes/attribute_core.h"
#include "support/hex.h"

namespace kov::database {
namespace {

using test_support::Hex;

// A one-of-each catalogue written at version 129 (the example in
// formats.md): one attribute with a security property, a class with one
// field, one field type, a level group with one level and one set, then the
// details block.
const std::string kCatalogue129Blocks = (
    "01000000"                              // attributes: 1
    "03000000 01000000"                     //   ID 3, class 1
    "01000000 04000000"                     //   1 child: 4
    "01000000 4300"                         //   "C"
    "01"                                    //   top level
    "00000000"                              //   info ""
    "01000000 01000000 4B00"                //   1 property "K"
    "01000000 01000000 7600"                //     1 value "v"
    "01000000"                              // classes: 1
    "01000000 5300 01000000"                //   "S", ID 1
    "01000000"                              //   1 field
    "05000000 02000000 01000000 5200"       //     ID 5, level group 2, "R"
    "07000000"                              //     field type 7
    "01000000 4500 00000000 01"             //     edit "E", request "", interest
    "01000000"                              // field types: 1
    "01000000 5400 03000000 4100 5600 5400" //   "T", "AVT"
    "01 07000000"                           //   ftString, ID 7
    "01000000"                              // level groups: 1
    "01000000 5000 02000000"                //   "P", ID 2
    "01000000 03000000 01000000 4200"       //   1 level: 3, "B"
    "01000000"                              // sets: 1
    "09000000 02000000 5300 6B00"           //   ID 9, "Sk"
    "03000000 5200 4500 5300 0A000000");    //   "RES", request set 10
const std::string kDetails =
    "01"                                    // attribute 3 an achievement
    "01000000 4900 01000000"                // field 5: type "I", order 1
    "01000000 7500 01000000 4700"           //   units "u", group "G"
    "01 00 01"                              // group 2: drop-down, single pick, info
    "06000000 05000000 02000000"            //   level 3: ID 6, next 5, level 2
    "01000000 7300 01000000 6900";          //   short info "s", info "i"
const std::vector<uint8_t> kOlderWriter129 = Hex(kCatalogue129Blocks);
const std::vector<uint8_t> kCatalogue129 = Hex(kCatalogue129Blocks + "32000000" + kDetails);

std::vector<uint8_t> Written(const TAttributeCollectionCore& core, int32_t version) {
  core::TMemoryStream stream;
  stream.SetStructureVersion(version);
  core.WriteToStream(stream);
  return stream.Bytes();
}

void Read(TAttributeCollectionCore& core, const std::vector<uint8_t>& bytes, int32_t version) {
  core::TMemoryStream stream(bytes);
  stream.SetStructureVersion(version);
  core.ReadfromStream(stream);
}

TEST(AttributeCatalogueStream, ReadsTheDocumentedLayoutAndWritesItBackUnchanged) {
  TAttributeCollectionCore core;
  Read(core, kCatalogue129, 129);
  const RAttr attr = core.GetAttr(3);
  EXPECT_EQ(attr.Description, "C");
  EXPECT_TRUE(attr.TopLevel);
  ASSERT_EQ(attr.ChildNodes, std::vector<int32_t>{4});
  ASSERT_EQ(attr.SecurityProperties.size(), 1u);
  EXPECT_EQ(attr.SecurityProperties[0].Key, "K");
  EXPECT_EQ(attr.SecurityProperties[0].Values, std::vector<std::string>{"v"});
  const RAttrField field = core.GetAttrClass("s").fields.at(0);
  EXPECT_EQ(field.ID, 5);
  EXPECT_EQ(field.EditRule, "E");
  EXPECT_TRUE(field.IsInterest);
  EXPECT_EQ(core.GetAttrFieldType(7).Table, "AVT");
  EXPECT_EQ(core.GetAttrFieldType("t").FieldType, core::ftString);
  EXPECT_EQ(core.GetLevelGroup("p").Levels.at(0).Description, "B");
  EXPECT_EQ(core.GetAttrSet("SK").RequestSetID, 10);
  // The details block.
  EXPECT_TRUE(attr.IsAchievement);
  EXPECT_EQ(field.TypeName + field.Units + field.Group + field.Rules, "IuGE");
  EXPECT_EQ(field.Order, 1);
  const RLevelGroup group = core.GetLevelGroup("p");
  EXPECT_TRUE(group.UseDD && !group.MultiPick && group.HasInfoBit);
  const RLevel level = group.Levels.at(0);
  EXPECT_EQ(std::to_string(level.ID) + "/" + std::to_string(level.NextValue) + "/" +
                std::to_string(level.Level) + level.ShortInfo + level.Info,
            "6/5/2si");
  EXPECT_EQ(Written(core, 129), kCatalogue129);
}

// An older writer sends no details block; a later one may append members
// to it, which this reader skips.
TEST(AttributeCatalogueStream, TheDetailsBlockMayBeAbsentOrLonger) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool details;
  };
  const Case cases[] = {
      {"older writer", kOlderWriter129, false},
      {"later writer", Hex(kCatalogue129Blocks + "36000000" + kDetails + "AABBCCDD"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAttributeCollectionCore core;
    Read(core, c.bytes, 129);
    EXPECT_EQ(core.GetAttrSetCount(), 1);
    EXPECT_EQ(core.GetAttr(3).IsAchievement, c.details);
    EXPECT_EQ(core.GetAttrClass(1).fields.at(0).Units, c.details ? "u" : "");
    EXPECT_EQ(core.GetLevelGroup(2).Levels.at(0).ID, c.details ? 6 : 0);
    if (c.details) {
      EXPECT_EQ(Written(core, 129), kCatalogue129);
    }
  }
}

TEST(AttributeCatalogueStream, OlderVersionsLeaveOutTheirLaterMembers) {
  TAttributeCollectionCore full;
  Read(full, kCatalogue129, 129);
  struct Case {
    int32_t version;
    bool topLevel, rules, sets;
  };
  for (const Case c : {Case{47, false, false, false}, Case{48, true, false, false},
                       Case{127, true, false, false}, Case{128, true, true, true}}) {
    const std::vector<uint8_t> bytes = Written(full, c.version);
    // A reader that already holds sets keeps them below version 128.
    TAttributeCollectionCore back;
    Read(back, kCatalogue129, 129);
    Read(back, bytes, c.version);
    EXPECT_EQ(back.GetAttr(3).TopLevel, c.topLevel) << c.version;
    EXPECT_EQ(back.GetAttr(3).SecurityProperties.size(), c.rules ? 1u : 0u) << c.version;
    EXPECT_EQ(back.GetAttrClass(1).fields.at(0).EditRule, c.rules ? "E" : "") << c.version;
    EXPECT_EQ(back.GetAttrSetCount(), 1) << c.version;
    EXPECT_EQ(back.GetAttr(3).IsAchievement, c.rules) << c.version;
    EXPECT_EQ(Written(back, c.version), bytes) << c.version;
  }
}

TEST(AttributeCatalogueStream, TruncatedStreamsRaiseAndLeaveTheCatalogueAsItWas) {
  for (size_t length = 0; length < kCatalogue129.size(); ++length) {
    // Cut exactly before the details block it is an older writer's stream.
    if (length == kOlderWriter129.size()) continue;
    TAttributeCollectionCore core;
    Read(core, kCatalogue129, 129);
    const std::vector<uint8_t> cut(kCatalogue129.begin(),
                                   kCatalogue129.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_THROW(Read(core, cut, 129), kov::Exception) << length;
    EXPECT_EQ(Written(core, 129), kCatalogue129) << length;
  }
}

TEST(AttributeCatalogueStream, CountsBeyondTheBytesLeftAreRefusedBeforeAnythingIsSized) {
  struct Case {
    size_t offset;  // where the count to corrupt starts
    const char* count;
  };
  // The attribute count, the child count, the class count, a negative
  // one, the details length too long and negative.
  for (const Case c : {Case{0, "FFFFFF7F"}, Case{12, "00000010"}, Case{51, "FFFFFF7F"},
                       Case{0, "FEFFFFFF"}, Case{181, "33000000"}, Case{181, "FFFFFFFF"}}) {
    std::vector<uint8_t> bytes = kCatalogue129;
    const std::vector<uint8_t> count = Hex(c.count);
    std::copy(count.begin(), count.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
    TAttributeCollectionCore core;
    try {
      Read(core, bytes, 129);
      ADD_FAILURE() << "offset " << c.offset << " read";
    } catch (const EAttributeCatalogueError& e) {
      EXPECT_NE(std::string(e.what()).find("Malformed attribute catalogue stream"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(core.GetAttrCount(), 0);
  }
}

// A details length shorter than the members it holds is refused.
TEST(AttributeCatalogueStream, DetailsThatOverrunTheirLengthAreRefused) {
  const std::vector<uint8_t> bytes = Hex(kCatalogue129Blocks + "31000000" + kDetails + "00");
  TAttributeCollectionCore core;
  EXPECT_THROW(Read(core, bytes, 129), EAttributeCatalogueError);
  EXPECT_EQ(core.GetAttrCount(), 0);
}

}  // namespace
}  // namespace kov::database
