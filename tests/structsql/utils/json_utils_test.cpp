// The id-list condition and the typed JSON reads, which need no schema.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/time/date_time.h"
#include "platform/convert_error.h"
#include "structsql/utils/db_utils.h"
#include "structsql/utils/json_utils.h"

namespace kov::structsql {
namespace {

// An empty list must still give a valid condition: 1=0 matches no row, and its negation 1=1
// matches every row. One id is compared directly through _PRM, while two or more go into _IDARRAY.
TEST(InArrayStringTest, NoneOneAndManyIdsInBothSenses) {
  struct Case {
    std::vector<int32_t> ids;
    bool negate;
    const char* text;
  } cases[] = {
      {{}, false, " 1=0 "},
      {{}, true, " 1=1 "},
      {{7}, false, "BKG_ID = _PRM(7,i)"},
      {{7}, true, "BKG_ID <> _PRM(7,i)"},
      {{5, 9}, false, "BKG_ID IN _IDARRAY(5,9)"},
      {{5, -9, 11}, true, "BKG_ID NOT IN _IDARRAY(5,-9,11)"},
  };
  for (const Case& c : cases) EXPECT_EQ(inArrayString("BKG_ID", c.ids, c.negate), c.text);
}

TEST(JsonUtilsTest, DatesAreWrittenAndReadInTheEngineForm) {
  // A date-time is a day value plus a time of day, so a date alone, as in the next check but one,
  // is written as midnight.
  const core::TDateTime when = core::EncodeDate(2024, 3, 5) + core::EncodeTime(14, 7, 9, 0);
  EXPECT_EQ(DateToJsonString(when), "2024-03-05T14:07:09Z");
  EXPECT_EQ(DateToJsonString(core::EncodeDate(2024, 3, 5)), "2024-03-05T00:00:00Z");
  for (const char* text : {"2024-03-05T14:07:09Z", "2024-03-05 14:07:09"}) {
    EXPECT_DOUBLE_EQ(GetJSonDateFromString(text), when) << text;
  }
  EXPECT_DOUBLE_EQ(GetJSonDateFromString("2024-03-05"), core::EncodeDate(2024, 3, 5));
  // A time alone, another field order, month 13, empty text and a broken time part each throw in
  // the strict read and give the caller's 42 in the other.
  for (const char* text : {"14:07:09", "05/03/2024", "2024-13-05", "", "2024-03-05Tx"}) {
    EXPECT_THROW(GetJSonDateFromString(text), EConvertError) << text;
    EXPECT_EQ(GetJSonDateFromStringDefault(text, 42), 42) << text;
  }
}

TEST(JsonUtilsTest, TypedReadsFallBackToTheirDefaults) {
  const core::Json o = core::Json::parse(
      R"({"b": true, "sb": "true", "i": 12, "si": "12", "sx": "x", "big": 5000000000,
          "f": 1.5, "a": [1], "o": {"k": 1}, "d": "2024-03-05", "s": "t"})");
  EXPECT_TRUE(GetBooleanFromJsonObject(o, "b", false));
  // The text "true" is not taken as a boolean, whereas the integer read below does accept the text
  // "12".
  EXPECT_FALSE(GetBooleanFromJsonObject(o, "sb", false));
  EXPECT_FALSE(GetBooleanFromJsonObject(o, "missing", false));
  struct IntCase {
    const char* key;
    // 5000000000 is beyond the int32_t maximum of 2147483647, so it gives the default instead of
    // wrapping. 1.5 is not truncated and true does not count as 1.
    int32_t value;
  } ints[] = {{"i", 12}, {"si", 12}, {"sx", -1}, {"big", -1}, {"f", -1}, {"b", -1}, {"no", -1}};
  for (const IntCase& c : ints) EXPECT_EQ(GetIntegerFromJsonObject(o, c.key, -1), c.value) << c.key;
  struct TextCase {
    const char* key;
    // Values that are not strings come back as compact JSON text, so the blank in {"k": 1} is
    // gone.
    const char* text;
  } texts[] = {{"s", "t"}, {"i", "12"}, {"b", "true"}, {"a", "[1]"}, {"o", "{\"k\":1}"},
               {"missing", "def"}};
  for (const TextCase& c : texts) {
    EXPECT_EQ(GetStringFromJsonObject(o, c.key, "def"), c.text) << c.key;
  }
  EXPECT_NE(GetSuperArrayFromJsonObject(o, "a"), nullptr);
  EXPECT_EQ(GetSuperArrayFromJsonObject(o, "o"), nullptr);
  EXPECT_EQ(GetSuperArrayFromJsonObject(core::Json::array(), "a"), nullptr);
  EXPECT_EQ(GetDateFromJsonObject(o, "d", 0), core::EncodeDate(2024, 3, 5));
  // Unreadable text falls back just as a missing key does.
  EXPECT_EQ(GetDateFromJsonObject(o, "s", 7), 7);
  EXPECT_EQ(GetDateFromJsonObject(o, "missing", 8), 8);
}

}  // namespace
}  // namespace kov::structsql
