// Numbers out of range for an Integer field (resource 2's SQL years,
// attribute 4, field 2, set 1), sent by jsmith as a change request of the
// skill values entity: each is refused by name, and the stored value stays.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/json/json.h"
#include "domain/skills/skill_value_hooks.h"
#include "domain/skills/skill_values.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/json/entity_json_serializer.h"
#include "structsql/entities/entity_updaters.h"
#include "support/error_of.h"

namespace kov::domain::testing {
namespace {

class SkillValuesHostileValueTest : public RestoringDomainDemoTest {
 protected:
  SkillValuesHostileValueTest() { previousSets_ = SetSkillValueSets({1, 2}); }
  ~SkillValuesHostileValueTest() override { SetSkillValueSets(previousSets_); }

 private:
  TSkillValueSets previousSets_;
};

TEST_P(SkillValuesHostileValueTest, AnIntegerFieldRefusesNumbersOutOfItsRange) {
  LogOn("jsmith", kUserPassword);
  const std::string years =
      "SELECT coalesce(AVI_VALUE, 'null') FROM AVI WHERE AVI_TBL_ID = 2 AND AVI_ATR_ID = 4 AND "
      "AVI_ACF_ID = 2 AND AVI_ATB_ID = 1";
  const char* const values[] = {
      "1e300",       // whole, but far outside any integer column
      "4294967296",  // just outside 32 bits
  };
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const std::string before = Sqlite3(years);
    core::Json body = core::Json::parse(
        std::string(R"({"entity":{"SKLVALUES":{"ResId":2,"SetId":1,"SkillValues":[)"
                    R"({"AttrId":4,"Fields":[{"FieldId":2,"Value":)") +
        value + "}]}]}}}");
    structsql::TStructuredSQLEntityUpdater updater(
        "SKLVALUES", -1, std::make_shared<entity::TEntityJsonSerializer>(), false);
    updater.SetUpdateData(&body);
    EXPECT_NE(test_support::ErrorOf([&] { updater.Execute(); }), test_support::kNoError);
    EXPECT_EQ(Sqlite3(years), before);
  }
}

KOV_DOMAIN_TRANSPORTS(SkillValuesHostileValueTest);

}  // namespace
}  // namespace kov::domain::testing
