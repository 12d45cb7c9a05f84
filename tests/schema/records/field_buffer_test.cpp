/*
 * Turns values into field bytes and reads them back with the column reader, expecting the value it
 * started from. For each type, FieldValueLength, ValueBytesInto and FieldBufferOf must agree on
 * the length and the bytes. Null, empty text and a column type that takes no value are checked as
 * well.
 */
#include "schema/records/field_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "schema/fields/field_value.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test_support::ErrorOf;

// The column reader is the oracle: what is put into a buffer reads back.
TEST(FieldBuffer, ReadsBackAsTheValueItWasMadeFrom) {
  struct Case {
    core::TFieldType type;
    core::Variant value;
    // Length in bytes without a terminator. The wide case has 4 characters and so 8 bytes,
    // although its UTF-8 input has 5.
    int32_t length;
  } cases[] = {
      {core::ftString, core::Variant(std::string("cafe")), 4},
      {core::ftWideString, core::Variant(std::string("caf\xC3\xA9")), 8},
      {core::ftSmallint, core::Variant::Smallint(-3), 2},
      {core::ftWord, core::Variant::Word(65000), 2},
      {core::ftInteger, core::Variant(-70000), 4},
      {core::ftLargeint, core::Variant(int64_t{1} << 40), 8},
      {core::ftBoolean, core::Variant(true), 2},
      {core::ftFloat, core::Variant(2.25), 8},
      {core::ftDate, core::Variant::Date(45000), 4},
      {core::ftTime, core::Variant::Date(0.75), 4},
      {core::ftDateTime, core::Variant::Date(45000.25), 8},
  };
  // One buffer for every case, as a writer of many values reuses it: each
  // value's bytes replace the last, however long those were.
  std::vector<uint8_t> reused(64, 0xEE);
  for (const Case& c : cases) {
    const auto buffer = FieldBufferOf(c.type, c.value, 10);
    // The buffer is larger than the 10 asked for: at least 24 bytes, whatever the type.
    EXPECT_GE(buffer.size(), 24u);
    EXPECT_EQ(FieldValueLength(c.type, c.value), c.length) << c.type;
    EXPECT_EQ(ValueBytesInto(c.type, c.value, reused), c.length) << c.type;
    // Comparing whole vectors also checks the size: after an 8-byte value, a 2-byte one must leave
    // exactly 2 bytes.
    EXPECT_EQ(reused, std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.length)) << c.type;
    // The reader is given the size of the whole buffer, so text has to end at its terminator and
    // not at the buffer's end.
    const core::Variant back =
        ReadFieldValue(c.type, buffer.data(), static_cast<int32_t>(buffer.size()));
    EXPECT_TRUE(core::VarEqual(back, c.value)) << c.type << ": " << core::VarToStr(back);
  }
  // A null takes no bytes and empties the reused buffer, so nothing of the previous value stays
  // behind.
  EXPECT_EQ(FieldValueLength(core::ftInteger, core::Variant::Null()), 0);
  EXPECT_EQ(ValueBytesInto(core::ftInteger, core::Variant::Null(), reused), 0);
  EXPECT_TRUE(reused.empty());
  EXPECT_EQ(ErrorOf([&reused] { ValueBytesInto(core::ftBlob, core::Variant(1), reused); }),
            "A value cannot be put into a column of type 15");
  EXPECT_EQ(ErrorOf([] { FieldBufferOf(core::ftBlob, core::Variant(1), 4); }),
            "A value cannot be put into a column of type 15");
}

TEST(FieldBuffer, EmptyTextIsOnlyItsTerminator) {
  for (core::TFieldType type : {core::ftString, core::ftWideString}) {
    EXPECT_EQ(FieldValueLength(type, core::Variant(std::string())), 0) << type;
    const auto buffer = FieldBufferOf(type, core::Variant(std::string()), 3);
    // Every byte must be zero, the padding after the terminator included.
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(buffer.size()));
  }
}

}  // namespace
}  // namespace kov::schema
