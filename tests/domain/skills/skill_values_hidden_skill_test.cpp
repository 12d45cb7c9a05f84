// Skill values of skills the user may not see. jsmith's role sees only the
// parent nodes of the skills tree (its visibility rule), so none of the
// skills that hold values (C++, SQL, Safety Certificate, ...) is in its
// skill structure; the values of those skills must not reach it through
// the skill values entity either, in a list or one file alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/json/json.h"
#include "domain/skills/skill_structure.h"
#include "domain/skills/skill_value_hooks.h"
#include "domain/skills/skill_values.h"
#include "domain_demo_fixture.h"
#include "entity/json/entity_json_serializer.h"
#include "structsql/entities/entity_updaters.h"
#include "support/error_of.h"

namespace kov::domain::testing {
namespace {

class SkillValuesHiddenSkillTest : public ::testing::TestWithParam<Transport>,
                                   protected DomainDemoServer {
 protected:
  SkillValuesHiddenSkillTest()
      : DomainDemoServer(GetParam(),
                         {"UPDATE SKS SET SKS_CLOB = '_ISPARENTNODE() = TRUE' "
                          "WHERE SKS_ROL_ID = 2 AND SKS_SFT_ID = 1"},
                         ServerUse::Suite) {
    previousSets_ = SetSkillValueSets({1, 2});
    previousCreator_ = SetTempFileCreator(nullptr);
    LogOn("jsmith", kUserPassword);
  }
  static void TearDownTestSuite() { StopSuiteServers(); }
  ~SkillValuesHiddenSkillTest() override {
    SetSkillValueSets(previousSets_);
    SetTempFileCreator(previousCreator_);
  }

  // The attribute ids of jsmith's skill structure.
  static std::string VisibleAttributes() {
    auto structure = std::make_shared<TSkillStructure>();
    structure->CreateEmptyEntity(nullptr);
    structure->refreshFromRepository();
    const core::Json parsed = core::Json::parse(structure->getJson());
    std::string ids;
    for (const core::Json& attr : parsed["structure"]["attributes"]) {
      if (!ids.empty()) ids += ",";
      ids += attr["ATR"]["ATR_ID"].dump();
    }
    return ids;
  }

 private:
  TSkillValueSets previousSets_;
  TSkillTempFileCreator previousCreator_;
};

// The list of jsmith's own values holds only skills its structure shows.
TEST_P(SkillValuesHiddenSkillTest, ValuesOfSkillsTheUserCannotSeeAreNotRead) {
  ASSERT_EQ(VisibleAttributes(), "1,2,6,9");
  auto values = std::make_shared<TSkillValuesEntity>();
  values->SetResId(2);
  values->SetSetId(1);
  std::string error;
  error = test_support::ErrorOf([&] { values->refreshFromRepository(); });
  std::string read;
  for (const auto& skill : values->SkillValues()) {
    if (!read.empty()) read += ",";
    read += std::to_string(skill->AttrId());
  }
  EXPECT_EQ(read, "") << "values of hidden skills read: " << values->getJson() << " " << error;
}

// One file value alone, asked for by its ids, is refused the same way.
TEST_P(SkillValuesHiddenSkillTest, AFileOfASkillTheUserCannotSeeIsNotRead) {
  auto blob = std::make_shared<TSkillFieldBlobValueEntity>();
  blob->SetResId(2);
  blob->SetSetId(1);
  blob->SetAttrId(10);
  blob->SetFieldId(3);
  EXPECT_NE(test_support::ErrorOf([&] { blob->refreshFromRepository(); }),
            test_support::kNoError);
  EXPECT_TRUE(blob->Value().IsNull()) << blob->Value().AsString().substr(0, 40);
}

// The refusal names a hidden skill by its id only: its name is hidden too.
TEST_P(SkillValuesHiddenSkillTest, TheRefusedFileDoesNotNameTheHiddenSkill) {
  auto blob = std::make_shared<TSkillFieldBlobValueEntity>();
  blob->SetResId(2);
  blob->SetSetId(1);
  blob->SetAttrId(10);
  blob->SetFieldId(3);
  const std::string error = test_support::ErrorOf([&] { blob->refreshFromRepository(); });
  EXPECT_THAT(error, ::testing::HasSubstr("10"));
  EXPECT_THAT(error, ::testing::Not(::testing::HasSubstr("Safety Certificate")));
}

// Nor are they written: not a value, a clear or a place in the list, even
// where the edit rule alone would allow it; the refusal names the skill by
// its id only. The change request goes through the entity updater.
TEST_P(SkillValuesHiddenSkillTest, ValuesOfSkillsTheUserCannotSeeAreNotWritten) {
  const std::string written =
      "SELECT group_concat(AVI_ATR_ID || '/' || AVI_ACF_ID || '/' || AVI_ATB_ID || '=' || "
      "coalesce(AVI_VALUE, 'null'), ',') FROM AVI WHERE AVI_TBL_ID = 2; SELECT COUNT(*) FROM "
      "ATS; SELECT COUNT(*) FROM ATH";
  const std::string before = Sqlite3(written);
  const char* const skills[] = {
      R"({"AttrId":4,"Fields":[{"FieldId":2,"Value":5}]})",
      R"({"AttrId":4,"Deleted":true})",
      R"({"AttrId":4,"SortOrder":3})",
  };
  for (const char* skill : skills) {
    SCOPED_TRACE(skill);
    core::Json body = core::Json::parse(
        std::string(R"({"entity":{"SKLVALUES":{"ResId":2,"SetId":1,"SkillValues":[)") + skill +
        "]}}}");
    structsql::TStructuredSQLEntityUpdater updater(
        "SKLVALUES", -1, std::make_shared<entity::TEntityJsonSerializer>(), false);
    updater.SetUpdateData(&body);
    EXPECT_THAT(test_support::ErrorOf([&] { updater.Execute(); }),
                ::testing::HasSubstr("No right to view the skill 4"));
    EXPECT_EQ(Sqlite3(written), before);
  }
}

KOV_DOMAIN_TRANSPORTS(SkillValuesHiddenSkillTest);

}  // namespace
}  // namespace kov::domain::testing
