// Role options and role option values as JSON, written and read back.

#include <gtest/gtest.h>

#include <string>

#include "core/json/json.h"
#include "entity/json/json_writer.h"
#include "gateway/models/role_options.h"

namespace kov::gateway {
namespace {

// The expected texts are compared character by character, so they pin the order of the keys and
// the lack of spaces as well as the values.
TEST(RoleOptionJson, WritesEveryFieldUnderItsKey) {
  const TRoleOption option{7, "Shift", "Works <nights>", "Day"};
  EXPECT_EQ(entity::WriteJsonText(RoleOptionToJson(option)),
            R"({"optionId":7,"optionName":"Shift","optionDescr":"Works <nights>",)"
            R"("optionDefault":"Day"})");
  // The slash in "Night/late" comes out as \/, while the angle brackets of the option above pass
  // through unescaped.
  const TRoleOptionValue value{12, 7, 3, "Shift", "Works nights", "Night/late"};
  EXPECT_EQ(entity::WriteJsonText(RoleOptionValueToJson(value)),
            R"({"valueId":12,"optionId":7,"roleId":3,"optionName":"Shift",)"
            R"("optionDescr":"Works nights","optionValue":"Night\/late"})");
}

TEST(RoleOptionJson, ReadingSetsOnlyTheKeysPresent) {
  const TRoleOptionValue start{12, 7, 3, "Shift", "Works nights", "Night"};
  // A value that does not convert leaves its field alone: roleId "abc" keeps 3, and 99999999999,
  // too large for 32 bits, keeps valueId 12. A number given for a text field is taken as text, 5
  // becoming "5". An array, malformed text and empty text change nothing and must not throw.
  struct Case {
    const char* json;
    TRoleOptionValue expected;
  } cases[] = {
      {R"({"optionValue":"Day"})", {12, 7, 3, "Shift", "Works nights", "Day"}},
      {R"({"valueId":40,"optionId":8,"roleId":9,"optionName":"N","optionDescr":"D",)"
       R"("optionValue":"V"})",
       {40, 8, 9, "N", "D", "V"}},
      {R"({"roleId":"abc","optionValue":5})", {12, 7, 3, "Shift", "Works nights", "5"}},
      {R"({"valueId":99999999999})", start},
      {R"(["optionValue","Day"])", start},
      {"not json", start},
      {"", start},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh copy, so no value carries over from the case before.
    TRoleOptionValue value = start;
    UpdateRoleOptionValueFromJson(value, c.json);
    // Comparing the written forms checks all six fields at once.
    EXPECT_EQ(entity::WriteJsonText(RoleOptionValueToJson(value)),
              entity::WriteJsonText(RoleOptionValueToJson(c.expected)))
        << c.json;
  }
  // What is written reads back whole.
  TRoleOptionValue copy;
  UpdateRoleOptionValueFromJson(copy, entity::WriteJsonText(RoleOptionValueToJson(start)));
  EXPECT_EQ(RoleOptionValueToJson(copy), RoleOptionValueToJson(start));
}

}  // namespace
}  // namespace kov::gateway
