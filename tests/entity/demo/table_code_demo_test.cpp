// Table codes as they come from outside, in any letter case, through the
// stand-in server over the demonstration database, in process and over
// TCP: each binds the schema's table, with its class, its verb logic and
// its validators; rows are read back with the sqlite3 command-line tool.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "demo/feature_demo_fixture.h"
#include "entity/command/repository_commands.h"
#include "entity/feature/notebook_node.h"
#include "entity/feature/shared_notebook.h"
#include "entity/json/entity_json_serializer.h"
#include "entity/list/entity_list.h"
#include "entity/registry/attributes_properties_registry.h"
#include "entity/registry/entity_factories.h"

namespace kov::entity::testing {
namespace {

class TableCodeTest : public FeatureDemoTest {};

TEST_P(TableCodeTest, ACodeInAnyCaseBindsTheSchemasTableAndItsClass) {
  LogOn("jsmith", kUserPassword);
  for (const char* code : {"res", "Res", "rES"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(TTableEntity::findTableEntity(code, 2)->getTable(), "RES");
    EXPECT_EQ(TTableEntity::CreateTableEntity(code, -1)->getTable(), "RES");
    EXPECT_EQ(getNewEntityFromTable(code)->getTable(), "RES");
  }
  EXPECT_NE(TSharedNoteBook::GetNoteBook(TTableEntity::findTableEntity("ntb", 57)), nullptr);
  EXPECT_NE(TNotebookNode::GetNoteBookNode(getNewEntityFromTable("Ntn")), nullptr);
  std::shared_ptr<IKovaniEntityCollection> listed =
      TEntityList::findTableEntities("ntb", "NTB_ID = 57", nullptr, core::q3oAsc, false, nullptr);
  ASSERT_EQ(listed->getCount(), 1);
  EXPECT_NE(TSharedNoteBook::GetNoteBook(listed->getItem(0)), nullptr);
  TEntityJsonSerializer serializer;
  IKovaniEntityRef read = serializer.Deserialize(R"({"nTb": {"NTB_DESCR": "Read"}})");
  EXPECT_NE(TSharedNoteBook::GetNoteBook(read), nullptr);
  // A table whose name is longer than three letters binds its own
  // spelling too, whatever the letter case it came in.
  for (const char* name : {"bkg_log", "Bkg_Log"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(getNewEntityFromTable(name)->getTable(), "BKG_LOG");
    EXPECT_EQ(TTableEntity::CreateTableEntity(name, -1)->getTable(), "BKG_LOG");
    auto named = std::dynamic_pointer_cast<IKovaniTableEntity>(
        serializer.Deserialize(std::string(R"({")") + name + R"(": {}})"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getTable(), "BKG_LOG");
  }
  // A code no table has stays as it came.
  std::shared_ptr<TTableEntity> unknown = NewEntity<TTableEntity>(nullptr);
  unknown->setTable("qqq", false);
  EXPECT_EQ(unknown->getTable(), "qqq");
}

// As jsmith, each change below passes the server's row rules (the rows are
// its own or the table has none), so only the table's verb logic and the
// class's validators stand in the way.
TEST_P(TableCodeTest, ACodeInLowerCaseIsRefusedByTheTablesLogicAndChecks) {
  Sqlite3Write(
      "INSERT INTO EVL (EVL_ID, EVL_ROL_ID, EVL_ENTITY, EVL_VERB, EVL_LOGIC) VALUES "
      "(10, 2, 'NTN', 'Delete', 'FALSE')");
  LogOn("jsmith", kUserPassword);
  const std::string rows = Sqlite3(
      "SELECT (SELECT RES_OFFICE || RES_CHANGE_COUNT FROM RES WHERE RES_ID = 2) || '|' || "
      "(SELECT NTB_PUBLISHED_TO FROM NTB WHERE NTB_ID = 57) || '|' || "
      "(SELECT COUNT(*) FROM NTN WHERE NTN_ID = 5)");
  struct Attempt {
    const char* what;
    std::function<IKOCommandRef()> make;
  };
  const std::vector<Attempt> attempts = {
      {"a change of its own resource, which RES.Update refuses",
       [] {
         auto res = TTableEntity::findTableEntity("res", 2);
         res->setAttributeValue("RES_OFFICE", core::Variant("Nowhere"), false);
         return std::make_shared<TCmdTableEntitySaveToRepository>(res);
       }},
      {"its private notebook published to everyone, which the notebook checks refuse",
       [] {
         auto notebook = TTableEntity::findTableEntity("ntb", 57);
         notebook->setAttributeValue("NTB_PUBLISHED_TO", core::Variant(int32_t{pGlobal}), false);
         return std::make_shared<TCmdTableEntitySaveToRepository>(notebook);
       }},
      {"a delete of its own folder, which NTN.Delete refuses",
       [] {
         return std::make_shared<TCmdTableEntityDeleteFromRepository>(
             TTableEntity::findTableEntity("ntn", 5));
       }},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    try {
      EXPECT_GE(attempt.make()->execute(true, true)->getOutcome(), CVO_error);
    } catch (const ETableSecurityViolation&) {
    }
  }
  EXPECT_EQ(Sqlite3("SELECT (SELECT RES_OFFICE || RES_CHANGE_COUNT FROM RES WHERE RES_ID = 2) || "
                    "'|' || (SELECT NTB_PUBLISHED_TO FROM NTB WHERE NTB_ID = 57) || '|' || "
                    "(SELECT COUNT(*) FROM NTN WHERE NTN_ID = 5)"),
            rows);
}

// The attribute metadata is kept for the schema's tables only: codes of no
// table, or a table's code in other letter cases, leave the cache as it is.
TEST_P(TableCodeTest, CodesOfNoTableDoNotGrowTheAttributeCache) {
  LogOn("Administrator", kAdminPassword);
  TTableEntity::CreateTableEntity("RES", -1)->getAttributesProperties();
  const size_t kept = GetAttributesPropertiesRegistry().Count();
  // As a request naming a table by its code would ask for them.
  for (int i = 0; i < 50; ++i) {
    const std::string code = std::string("Q").append(std::to_string(10 + i));
    EXPECT_ANY_THROW(TTableEntity::findTableEntity(code, 1)) << code;
    std::shared_ptr<TTableEntity> entity = NewEntity<TTableEntity>(nullptr);
    entity->setTable(code, false);
    EXPECT_EQ(entity->getAttributesProperties()->getAttributeCount(), 0) << code;
    entity->getFunctionAttributesProperties();
  }
  for (const char* code : {"res", "rEs", "RES"})
    EXPECT_GT(TTableEntity::CreateTableEntity(code, -1)->getAttributesProperties()->getAttributeCount(), 0)
        << code;
  EXPECT_EQ(GetAttributesPropertiesRegistry().Count(), kept);
}

INSTANTIATE_TEST_SUITE_P(Transports, TableCodeTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
