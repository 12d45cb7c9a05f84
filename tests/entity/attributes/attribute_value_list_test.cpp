// The plain list of named values behind model and non-model attributes.

#include <gtest/gtest.h>

#include "entity/attributes/attribute_value_list.h"
#include "entity_test_support.h"

namespace kov::entity {
namespace {

// Exercises the list by name and by position: names match in any letter case, entries keep the
// order in which they were added, and storage grows in fixed steps.
TEST(AttributeValueList, KeepsTheFirstLetterCaseOfANameAndItsLatestValue) {
  TAttributeValueListImpl list;
  list.setAttributeValue("Abc", core::Variant(int32_t{1}));
  list.setAttributeValue("ABC", core::Variant(int32_t{2}));
  ASSERT_EQ(list.getAttributeCount(), 1);
  EXPECT_EQ(list.getAttributeName(0), "Abc");
  EXPECT_EQ(list.getAttributeValue("abc").AsInteger(), 2);
}

// The first entry raises the capacity from 0 to 10, the tenth still fits, and the eleventh, n10 at
// index 10, raises it to 20.
TEST(AttributeValueList, GrowsTenEntriesAtATime) {
  TAttributeValueListImpl list;
  EXPECT_EQ(list.Capacity(), 0);
  list.setAttributeValue("n0", core::Variant(int32_t{0}));
  EXPECT_EQ(list.Capacity(), 10);
  for (int i = 1; i < 10; ++i) list.setAttributeValue(std::string("n").append(std::to_string(i)), core::Variant(i));
  EXPECT_EQ(list.Capacity(), 10);
  list.setAttributeValue("n10", core::Variant(int32_t{10}));
  EXPECT_EQ(list.Capacity(), 20);
  EXPECT_EQ(list.getAttributeIndex("N10"), 10);
}

TEST(AttributeValueList, AnswersAbsentNamesAndPositionsWithNothing) {
  testing::LogCapture log;
  TAttributeValueListImpl list;
  // A name stored with null takes up index 0 but does not count as set.
  list.setAttributeValue("Gone", core::Variant::Null());
  EXPECT_EQ(list.getAttributeIndex("gone"), 0);
  EXPECT_FALSE(list.hasAttributeSet("gone"));
  EXPECT_EQ(list.getAttributeName(-1), "");
  // Index 1 is one past the single entry; it answers null instead of raising.
  EXPECT_TRUE(list.getAttributeValue(1).IsNull());
  EXPECT_TRUE(list.getAttributeValue("Missing").IsNull());
  EXPECT_EQ(log.Count(TEntityLogLevel::Trace,
                      "TAttributeValueListImpl.getAttribtueValue: Attribute not in the list: "
                      "Missing"),
            1);
}

}  // namespace
}  // namespace kov::entity
