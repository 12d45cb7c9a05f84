// The one JSON model: Variant values to JSON and back, and JSON text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/json/json_text.h"
#include "core/json/variant_json.h"

namespace kov::core {
namespace {

// The json text is the exact dump, so quoting, escapes and number format are compared, not just
// the value.
struct ToJsonCase {
  Variant value;
  std::string json;
};

// The integer cases sit on the edges of their types: the lowest int32, and 18446744073709551615,
// which no signed 64-bit value can hold. Currency counts in steps of 1/10000, so the scaled 12345
// prints as 1.2345.
TEST(VariantJson, EveryScalarTypeHasOneJsonForm) {
  const std::vector<ToJsonCase> cases = {
      {Variant(), "null"},
      {Variant::Null(), "null"},
      {Variant(true), "true"},
      {Variant::Byte(200), "200"},
      {Variant::Smallint(-7), "-7"},
      {Variant(int32_t{-2147483647 - 1}), "-2147483648"},
      {Variant(int64_t{1} << 40), "1099511627776"},
      {Variant::UInt64(18446744073709551615u), "18446744073709551615"},
      {Variant(2.5), "2.5"},
      {Variant(Currency::FromScaled(12345)), "1.2345"},
      {Variant::Date(45000.5), "45000.5"},
      {Variant("naïve \"quoted\""), "\"naïve \\\"quoted\\\"\""},
      {Variant::NarrowStr("x"), "\"x\""},
  };
  for (const ToJsonCase& c : cases) EXPECT_EQ(VariantToJson(c.value).dump(), c.json) << c.json;
}

TEST(VariantJson, ArraysKeepTheirElementsInOrder) {
  // SetAt takes flat positions from 0 although the bounds given here start with 1.
  Variant array = Variant::Array(varVariant, {{1, 3}});
  array.MutableArrayData().SetAt(0, Variant(1));
  array.MutableArrayData().SetAt(1, Variant("two"));
  array.MutableArrayData().SetAt(2, Variant::Null());
  EXPECT_EQ(VariantToJson(array).dump(), R"([1,"two",null])");

  const Variant back = JsonToVariant(Json::parse(R"([1,"two",null])"));
  ASSERT_TRUE(back.IsArray());
  const VariantArray& elements = back.ArrayData();
  ASSERT_EQ(elements.ElementCount(), 3);
  // JSON has no lower bound to carry, so an array read back starts at 0.
  EXPECT_EQ(elements.Bounds().front().LowBound, 0);
  EXPECT_EQ(elements.At(0).VarType(), varInteger);
  EXPECT_EQ(elements.At(1).AsString(), "two");
  EXPECT_TRUE(elements.At(2).IsNull());
}

// Size decides the type: 2147483648 is one more than int32 holds and becomes varInt64, and 2^64-1
// goes past int64 and becomes varUInt64. Digits in quotes stay text.
TEST(VariantJson, JsonNumbersTakeTheNarrowestVariantThatHoldsThem) {
  const struct {
    const char* json;
    TVarType type;
  } cases[] = {{"7", varInteger},     {"-2147483648", varInteger},
               {"2147483648", varInt64}, {"18446744073709551615", varUInt64},
               {"0.5", varDouble},    {"true", varBoolean},
               {"\"7\"", varUString}, {"null", varNull}};
  for (const auto& c : cases) EXPECT_EQ(JsonToVariant(Json::parse(c.json)).VarType(), c.type) << c.json;
}

TEST(VariantJson, WhatHasNoFormOnTheOtherSideRaises) {
  EXPECT_THROW(JsonToVariant(Json::parse(R"({"a":1})")), EVariantError);
  EXPECT_THROW(VariantToJson(Variant::Interface(nullptr)), EVariantTypeCastError);
}

// An unsuitable member gives Null instead of an exception, as the array read as an integer shows.
// Text is returned without quotes, while an object comes back as its JSON text. 0.5 reads as true,
// so the number is not cut to an integer 0 first.
TEST(VariantJson, MembersReadForAWantedType) {
  EXPECT_EQ(JsonAsText(Json::parse(R"({"b":[1]})")).AsString(), R"({"b":[1]})");
  EXPECT_EQ(JsonAsText(Json("plain")).AsString(), "plain");
  EXPECT_EQ(JsonAsInteger(Json(true)).AsInt64(), 1);
  EXPECT_EQ(JsonAsInteger(Json("42")).AsInt64(), 42);
  EXPECT_TRUE(JsonAsInteger(Json::array()).IsNull());
  EXPECT_TRUE(JsonAsBoolean(Json(0.5)).AsBoolean());
  EXPECT_TRUE(JsonAsBoolean(Json(nullptr)).IsNull());
}

TEST(JsonText, QuotedTextParsesBackToItself) {
  const std::string text = "a\"b\\c\nd\x01 é";
  const std::string quoted = JsonQuoted(text);
  EXPECT_EQ(quoted, "\"a\\\"b\\\\c\\nd\\u0001 é\"");
  EXPECT_EQ(Json::parse(quoted).get<std::string>(), text);
  EXPECT_EQ(StringToJson(""), "{}");
  EXPECT_EQ(StringToJson("[1]"), "[1]");
}

// A model that sorted its keys would dump "a" first.
TEST(JsonText, ObjectsKeepTheOrderTheirMembersWereAddedIn) {
  Json object;
  object["z"] = 1;
  object["a"] = 2;
  EXPECT_EQ(object.dump(), R"({"z":1,"a":2})");
}

}  // namespace
}  // namespace kov::core
