// The rights read by name, as logic texts read them: each kind of property
// answers in its own form, names in any case, and a name no property has
// is refused.
#include <gtest/gtest.h>

#include "security/user_security.h"
#include "security/user_security_properties.h"

namespace kov::security::user_security_properties_test {

TEST(UserSecurityProperties, EachKindAnswersInItsForm) {
  TUserSecurity rights(7);  // the rights a new object starts with
  rights.SetSecUser("Smith, John");
  const struct {
    const char* name;
    core::TVarType type;
    std::string text;
  } cases[] = {
      {"ResID", core::varInteger, "7"},
      {"secuser", core::varUString, "Smith, John"},
      {"FuncScheduleEdit", core::varInt64, "2"},      // fnSchedEditOwn
      {"FUNCSCHEDULEVIEW", core::varInt64, "2"},      // fnSchedViewAll
      {"FuncReportEmail", core::varInt64, "0"},       // fnRepEmailNo: a level, not a yes/no
      {"FuncForecastEditWeek", core::varBoolean, "True"},
      {"FuncExcelImport", core::varBoolean, "False"},
      {"FuncKovaniEdit", core::varBoolean, "True"},
      {"ReportFnNumber", core::varInteger, "1"},
  };
  for (const auto& c : cases) {
    const core::Variant v = UserSecurityProperty(rights, c.name);
    EXPECT_EQ(v.VarType(), c.type) << c.name;
    EXPECT_EQ(v.AsString(), c.text) << c.name;
  }
  EXPECT_THROW(UserSecurityProperty(rights, "FuncNoSuchRight"), EUnknownRightsProperty);
  EXPECT_THROW(UserSecurityProperty(rights, ""), EUnknownRightsProperty);
}

TEST(UserSecurityProperties, LevelNamesGiveTheirOrdinal) {
  const struct {
    const char* name;
    int32_t ordinal;
  } cases[] = {{"fnSchedEditAll", 3}, {"FNSCHEDEDITOWNBKGRULE", 1}, {"fndetViewAll", 2},
               {"fn4", 4},           {"fnError", 2},              {"fnTeamRequestorRequest", 1},
               {"fnNoSuchLevel", -1}, {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(UserRightsLevelOrdinal(c.name), c.ordinal) << c.name;
}

}  // namespace kov::security::user_security_properties_test
