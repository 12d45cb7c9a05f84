// The skill structure of the demonstration catalogue, built through the
// portal session over the stand-in server: its JSON against a golden text
// and against a Python oracle that works the structure out from the
// database itself, the cache key, and the entity's registration.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/json/json.h"
#include "datapath/attribute_fixture.h"
#include "domain/skills/skill_structure.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/registry/entity_registries.h"
#include "support/run_command.h"

namespace kov::domain::testing {
namespace {

constexpr const char* kGoldenAttributes =
    R"({"ATR_ID":1,"ATR_ACL_ID":0,"ATR_DESCR":"Skills","ATR_TOPLEVEL":1,"ATR_INFO":"","ATR_ISACHIEVEMENT_BIT":0,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":-1,"paths":[]}
{"ATR_ID":2,"ATR_ACL_ID":0,"ATR_DESCR":"Technical","ATR_TOPLEVEL":0,"ATR_INFO":"","ATR_ISACHIEVEMENT_BIT":0,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":-1,"paths":[0]}
{"ATR_ID":3,"ATR_ACL_ID":1,"ATR_DESCR":"C++","ATR_TOPLEVEL":0,"ATR_INFO":"","ATR_ISACHIEVEMENT_BIT":0,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":0,"paths":[0,1]}
{"ATR_ID":4,"ATR_ACL_ID":1,"ATR_DESCR":"SQL","ATR_TOPLEVEL":0,"ATR_INFO":"","ATR_ISACHIEVEMENT_BIT":0,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":0,"paths":[0,1]}
{"ATR_ID":5,"ATR_ACL_ID":1,"ATR_DESCR":"Project Management","ATR_TOPLEVEL":0,"ATR_INFO":"","ATR_ISACHIEVEMENT_BIT":0,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":0,"paths":[0,1]}
{"ATR_ID":950,"ATR_ACL_ID":1,"ATR_DESCR":"Data Analysis","ATR_TOPLEVEL":0,"ATR_INFO":"Reading data for decisions","ATR_ISACHIEVEMENT_BIT":1,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":0,"paths":[0,1]}
{"ATR_ID":6,"ATR_ACL_ID":0,"ATR_DESCR":"Languages","ATR_TOPLEVEL":0,"ATR_INFO":"","ATR_ISACHIEVEMENT_BIT":0,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":-1,"paths":[0]}
{"ATR_ID":7,"ATR_ACL_ID":1,"ATR_DESCR":"French","ATR_TOPLEVEL":0,"ATR_INFO":"","ATR_ISACHIEVEMENT_BIT":0,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":0,"paths":[0,6]}
{"ATR_ID":8,"ATR_ACL_ID":1,"ATR_DESCR":"German","ATR_TOPLEVEL":0,"ATR_INFO":"","ATR_ISACHIEVEMENT_BIT":0,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":0,"paths":[0,6]}
{"ATR_ID":12,"ATR_ACL_ID":3,"ATR_DESCR":"Spanish","ATR_TOPLEVEL":0,"ATR_INFO":"","ATR_ISACHIEVEMENT_BIT":0,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":2,"paths":[0,6]}
{"ATR_ID":9,"ATR_ACL_ID":0,"ATR_DESCR":"Qualifications","ATR_TOPLEVEL":1,"ATR_INFO":"","ATR_ISACHIEVEMENT_BIT":0,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":-1,"paths":[]}
{"ATR_ID":10,"ATR_ACL_ID":2,"ATR_DESCR":"Safety Certificate","ATR_TOPLEVEL":0,"ATR_INFO":"","ATR_ISACHIEVEMENT_BIT":0,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":1,"paths":[10]}
{"ATR_ID":11,"ATR_ACL_ID":2,"ATR_DESCR":"First Aid","ATR_TOPLEVEL":0,"ATR_INFO":"","ATR_ISACHIEVEMENT_BIT":0,"ATR_CHANGE_COUNT":0,"ATR_DUMBED":0,"ATR_PROTECTEDFIELDS":"","class_index":1,"paths":[10]}
)";

// "Data Analysis" (position 5) hangs under Technical (1) and Qualifications
// (10): one pair each.
constexpr const char* kGoldenHierarchy =
    "[[0,1],[0,6],[1,2],[1,3],[1,4],[1,5],[6,7],[6,8],[6,9],[10,11],[10,12],[10,5]]";

class SkillStructureDemoTest : public RestoringDomainDemoTest {
 protected:
  std::shared_ptr<TSkillStructure> Refreshed() {
    auto structure = std::make_shared<TSkillStructure>();
    structure->CreateEmptyEntity(nullptr);
    EXPECT_TRUE(structure->refreshFromRepository());
    return structure;
  }

  // A second session of Administrator's, logged on after the visibility
  // rule of every role was set to Rule, current on the thread while the
  // returned scope lives.
  struct TRuleSession {
    std::unique_ptr<database::TQ3Database> session;
    std::unique_ptr<database::CurrentSessionScope> scope;
  };
  TRuleSession WithVisibleRule(const std::string& rule) {
    std::string quoted;
    for (char c : rule) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    EXPECT_EQ(Sqlite3("UPDATE SKS SET SKS_CLOB = '" + quoted +
                      "', SKS_CHANGE_COUNT = SKS_CHANGE_COUNT + 1 WHERE SKS_SFT_ID = 1"), "");
    TRuleSession result;
    result.session = appserver::datapath_test::LogOnSession(server_->Group(), "Administrator",
                                                            kAdminPassword);
    result.scope = std::make_unique<database::CurrentSessionScope>(result.session.get());
    return result;
  }

  // Python's json module reads the text; the oracle compares it with what
  // the catalogue tables give.
  std::string Oracle(const std::string& json) {
    const std::string file = folder_ / "structure.json";
    test_support::TempFolder::Write(file, json);
    std::string out = test_support::RunCommand(
        "python3 " + test_support::ShellQuoted(KOV_SKILL_ORACLE) + " " +
        test_support::ShellQuoted(server_->DatabasePath()) + " " +
        test_support::ShellQuoted(file) + " 2>&1");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

TEST_P(SkillStructureDemoTest, TheStructureMatchesTheCatalogueWithTheSharedChildListedOnce) {
  const std::string json = Refreshed()->getJson();
  EXPECT_EQ(Oracle(json), "ok");

  // The walk order, class positions, trimmed info and the paths, with
  // "Data Analysis" (950) under Technical first and Qualifications second.
  const core::Json parsed = core::Json::parse(json);
  std::string attributes;
  for (const core::Json& item : parsed["structure"]["attributes"])
    attributes += item["ATR"].dump() + "\n";
  EXPECT_EQ(attributes, kGoldenAttributes);
  EXPECT_EQ(parsed["structure"]["hierarchy_nodes"].dump(), kGoldenHierarchy);

  // A class carries its fields inside its table member, each field the
  // position and id of its level group; a level group its levels.
  const core::Json& language = parsed["structure"]["classes"][2]["ACL"];
  EXPECT_EQ(language["ACL_DESCR"], "Language");
  ASSERT_EQ(language["fields"].size(), 1u);
  const core::Json& level = language["fields"][0]["ACF"];
  EXPECT_EQ(level["ACF_ID"].dump() + level["level_index"].dump() + level["level"].dump() +
                level["name"].dump() + level["ACF_INTEREST"].dump(),
            "512\"Level\"1");
  const core::Json& group = parsed["structure"]["field_levels"][1]["ALG"];
  std::string levels;
  for (const core::Json& value : group["values"])
    levels += value["ALV"]["name"].get<std::string>() + "=" + value["ALV"]["value"].dump() + ";";
  EXPECT_EQ(group["name"].get<std::string>() + ":" + levels,
            "Language Level:Elementary=0;Conversational=3;Fluent=5;");
}

// Values the demonstration rows leave empty (units, group, level texts, a
// group's multi-pick flag), set before the server first loads its
// catalogue, reach the structure as the rows hold them. Over TCP only: the
// in-process server's own session still reads the rows as they were when
// the fixture opened it.
TEST_P(SkillStructureDemoTest, EveryCatalogueValueOfTheRowsReachesTheStructure) {
  if (GetParam() == Transport::InProcess)
    GTEST_SKIP() << "the in-process server session reads the rows as the fixture opened them";
  EXPECT_EQ(Sqlite3("UPDATE ACF SET ACF_UNITS = 'years', ACF_GROUP = 'Experience' "
                    "WHERE ACF_ID = 2; "
                    "UPDATE ALV SET ALV_SHORT_INFO = 'A2', ALV_INFO = 'Orders a meal' "
                    "WHERE ALV_ID = 5; "
                    "UPDATE ALG SET ALG_MULTI_PICK_BIT = 1 WHERE ALG_ID = 1"),
            "");
  // Server and client keep the catalogue they loaded first; a new logon
  // after forgetting it loads the changed rows. The changed catalogue is
  // forgotten again at the test's end, so that the next test, whose rows
  // are the starting ones again, does not read it.
  const appserver::datapath_test::SharedCatalogueReset reset;
  const std::unique_ptr<database::TQ3Database> session =
      appserver::datapath_test::LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  const database::CurrentSessionScope scope(session.get());
  const std::string json = Refreshed()->getJson();
  EXPECT_EQ(Oracle(json), "ok");
  const core::Json parsed = core::Json::parse(json);
  const core::Json& years = parsed["structure"]["classes"][0]["ACL"]["fields"][1]["ACF"];
  EXPECT_EQ(years["units"].dump() + years["ACF_GROUP"].dump() + years["type"].dump() +
                years["order"].dump() + years["rules"].dump(),
            R"("years""Experience""Integer"2"Edit")");
  const core::Json& elementary = parsed["structure"]["field_levels"][1]["ALG"]["values"][0]["ALV"];
  EXPECT_EQ(elementary["short_info"].dump() + elementary["info"].dump() +
                elementary["next_value"].dump() + elementary["level"].dump(),
            R"("A2""Orders a meal"31)");
}

// The key holds the rule with the user's own values expanded and, for any
// rule at all, the user's identity: a rule may read any field of the
// user's resource row, so two users never share a catalogue by accident.
TEST_P(SkillStructureDemoTest, TheCacheKeyHoldsEveryUserDependentInput) {
  TSkillStructure structure;
  structure.CreateEmptyEntity(nullptr);
  const std::string identity = "|USR=" + Sqlite3("SELECT RES_USR_ID FROM RES WHERE RES_USR_ID = 2") +
                               "|RES=" + Sqlite3("SELECT RES_ID FROM RES WHERE RES_USR_ID = 2");
  const std::string office = Sqlite3("SELECT RES_OFFICE FROM RES WHERE RES_USR_ID = 2");
  struct TKeyCase {
    const char* rule;
    int32_t id;
    std::string key;
  };
  const TKeyCase cases[] = {
      {"", -1, "1=1"},
      {"", 7, ""},
      {"True", -1, "True" + identity},
      {"_OWNLINE(RES.RES_OFFICE) = 'London' and _ownline( [RES_OFFICE] )<>''", -1,
       " " + office + " = 'London' and  " + office + "<>''" + identity},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.rule);
    const TRuleSession rule = WithVisibleRule(c.rule);
    EXPECT_EQ(structure.GetCacheKey(c.id), c.key);
  }
}

TEST_P(SkillStructureDemoTest, TheStructureIsRegisteredAndMapsIdsToPositions) {
  const entity::CEntity cls = entity::GetEntityMappingRegistry().GetEntityClass("SKILLSTRUCTURE");
  ASSERT_EQ(cls, &TSkillStructure::StaticClass());
  EXPECT_EQ(entity::GetEntityMappingRegistry().GetEntityName("TSkillStructure"), "SKILLSTRUCTURE");
  EXPECT_EQ(entity::getEntityClassFromTable("ATR"), &TSkillAttributeEntity::StaticClass());

  std::shared_ptr<TSkillStructure> structure = Refreshed();
  EXPECT_TRUE(structure->IsCacheable());
  EXPECT_EQ(structure->GetAttributeIndexFromID(950), 5);
  EXPECT_EQ(structure->GetAttributeIndexFromID(9999), -1);
  EXPECT_EQ(structure->GetClassIndexFromID(3), 2);
  EXPECT_EQ(structure->GetLevelIndexFromID(0), -1);
  // The structure's own values: the maps and pairs as compact JSON texts.
  EXPECT_EQ(structure->getAttributeValue("hirarchy_nodes").AsString(), kGoldenHierarchy);
  EXPECT_EQ(structure->getAttributeValue("class_map").AsString(), R"({"1":0,"2":1,"3":2})");
}

KOV_DOMAIN_TRANSPORTS(SkillStructureDemoTest);

}  // namespace
}  // namespace kov::domain::testing
