// An entity class registered for a table code: the registry makes it for
// the table, the logic language's custom functions find its stored rows, and
// its verbs are checked under its own class name before the table's.

#include <gtest/gtest.h>

#include "demo/entity_demo_fixture.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/impl/table_entity.h"
#include "entity/list/entity_list.h"
#include "entity/registry/entity_factories.h"
#include "entity/registry/entity_registries.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::entity::testing {
namespace {

// Puts a class in the registry for the RES table and checks what follows from it: lookups by id
// and by class name, a refusal that carries the class's name, the verb stack, and lists of its
// rows. The fixture registers the class before each test body and withdraws it afterwards, so that
// registration is the state the tests share. A second class stays out of the registry; it is
// created by its C++ type and records the condition that a load hands it. Stored values to compare
// with are read by separate SQL.
class TTestResource : public TTableEntity {
  KOV_ENTITY_CLASS(TTestResource)
 public:
  // An id of -1 stands for an entity with no stored row; the first test expects a fresh entity to
  // carry this id and the RES table.
  static std::shared_ptr<IKovaniTableEntity> NewInstance() {
    return CreateTableEntity<TTestResource>("RES", -1);
  }
};

const TEntityClass& TTestResource::StaticClass() {
  // The local static is built once, on the first call, and keeps its address, which matters
  // because the fixture registers a pointer to it.
  static const TEntityClass cls =
      TEntityClass::Of<TTestResource>("TTestResource", TTableEntity::StaticClass());
  return cls;
}

// A resource whose dependents are selected by a query of its own table
// under the load's condition: one dependent entity holding the row's name.
class TResourceWithDependents : public TTableEntity {
  KOV_ENTITY_CLASS(TResourceWithDependents)
 public:
  TDependentQueries prepareDependentEntitiesQueries(const std::string& condition,
                                                    const std::string& table) override {
    // Kept so that the test can compare the whole vector, which proves both the text of the
    // condition and that one load asks only once.
    conditions.push_back(condition);
    database::TQ3Database& session = *database::CurrentSession();
    std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
    select->Clear();
    select->AddSQLTable(table);
    // The column name is derived from the table code, so RES gives RES_DESCR.
    select->AddSQLField(table, table + "_DESCR");
    select->SetCondition(condition);
    TDependentQueries queries;
    // populateDependentEntities looks the query up under this same key; the two strings must stay
    // equal.
    queries.Add("names", session, *select);
    return queries;
  }
  int32_t populateDependentEntities(TDependentQueries& queries) override {
    sql::Tq3Query* names = queries.Find("names");
    // A missing query or an empty result leaves the collection as it was and reports 0.
    if (names == nullptr || names->DS().Eof()) return 0;
    // Clearing first keeps a repeated load from piling up dependents.
    FDependentEntities->clear();
    std::shared_ptr<TTableEntity> name = CreateTableEntity("RES", -1);
    name->setAttributeValue("RES_DESCR", names->DS().FieldValue(0), false);
    FDependentEntities->addEntity(name);
    return 1;
  }
  std::vector<std::string> conditions;
};

const TEntityClass& TResourceWithDependents::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TResourceWithDependents>(
      "TResourceWithDependents", TTableEntity::StaticClass());
  return cls;
}

class RegisteredClassTest : public RestoringEntityDemoTest {
 protected:
  // The count is taken in the initialiser list, before the body registers anything, so it marks
  // where this test's own classes begin.
  RegisteredClassTest() : savedClasses_(EntityClassCount()) {
    RegisterEntityClass("RES", &TTestResource::StaticClass());
  }
  // Runs even when an assertion ends the test early. The table mapping goes first, then the
  // classes added since the saved count.
  ~RegisteredClassTest() override {
    GetTableMappingRegistry().UnregisterEntityClass("RES");
    ReleaseEntityClassesFrom(savedClasses_);
  }
  size_t savedClasses_;
};

TEST_P(RegisteredClassTest, TheRegistryMakesAndFindsEntitiesOfTheClass) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<IKovaniTableEntity> res = TTableEntity::findTableEntity("RES", 2);
  EXPECT_EQ(res->getModelIdentifier(), "TTestResource");
  EXPECT_EQ(core::VarToStr(res->getAttributeValue("RES_DESCR")),
            Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 2"));
  // The class is found without its leading T and in lower case.
  std::shared_ptr<IKovaniTableEntity> fresh = getNewEntityFromClass("testresource");
  EXPECT_EQ(fresh->getTable(), "RES");
  EXPECT_EQ(fresh->getId(), -1);

  // Two parameters mean class and id; the three-parameter form below puts the table between them.
  IKovaniEntityRef byClass = getEntityForFnParams({core::Variant("TestResource"), core::Variant(3)});
  EXPECT_EQ(byClass->getId(), 3);
  EXPECT_EQ(byClass->getModelIdentifier(), "TTestResource");
  IKovaniEntityRef byTable =
      getEntityForFnParams({core::Variant("TTestResource"), core::Variant("RES"), core::Variant(4)});
  EXPECT_EQ(byTable->getId(), 4);
  // Two entities of one row are the same repository item.
  EXPECT_TRUE(sameRepositoryItems(TTableEntity::findTableEntity("RES", 4), byTable));
}

TEST_P(RegisteredClassTest, ARefusalNamesTheEntitysOwnClass) {
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<IKovaniTableEntity> res = TTableEntity::findTableEntity("RES", 2);
  TTableEntity* object = TTableEntity::getTableEntity(res);
  ASSERT_NE(object, nullptr);
  try {
    object->CheckReason("Update", "");
    // Reached only if CheckReason returns normally, so a missing refusal cannot pass unnoticed.
    FAIL() << "no error";
  } catch (const EEntitySecurityViolation& e) {
    EXPECT_STREQ(e.what(), "Security Restriction doing Update on a TTestResource");
  }
}

// Whatever the class, a table entity's verb is pushed under TTableEntity.
TEST_P(RegisteredClassTest, AVerbIsPushedUnderTheTableEntityName) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<IKovaniTableEntity> res = TTableEntity::findTableEntity("RES", 2);
  TTableEntity* object = TTableEntity::getTableEntity(res);
  ASSERT_NE(object, nullptr);
  {
    // The verb stays pushed for as long as the guard lives; leaving the block takes it off, and
    // the reason is back to a bare bar.
    std::shared_ptr<core::ICleaner> guard = object->PushReason("LiveScenario", "");
    EXPECT_EQ(core::FullReason(), "|TTableEntity.LiveScenario|");
  }
  EXPECT_EQ(core::FullReason(), "|");
}

// A list of loaded rows: the selected rows' common value, a list-wide
// edit of the selected rows only, and a common entity of the rows' class.
TEST_P(RegisteredClassTest, AListOfRowsSharesTheSelectedRowsValues) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TEntityList> list = NewEntity<TEntityList>();
  list->setDefaultItemClass(&TTestResource::StaticClass());
  for (int32_t id : {2, 5, 3}) list->addEntity(TTableEntity::findTableEntity("RES", id));
  // The argument is a position, not an id: rows 2, 5 and 3 sit at 0, 1 and 2, so this deselects
  // row 3.
  list->setEntitySelected(2, false);
  const std::string london = Sqlite3("SELECT RES_OFFICE FROM RES WHERE RES_ID = 5");
  EXPECT_EQ(core::VarToStr(list->getAttributeValue("RES_OFFICE")), london);
  // Rows 2 and 5 differ in this column, so the list has no common value to give.
  EXPECT_TRUE(list->getAttributeValue("RES_DESCR").IsEmpty());
  EXPECT_EQ(list->getTableEntityIndex("RES", 3), 2);
  // The table code is compared with its letter case here, and no match gives -1.
  EXPECT_EQ(list->getTableEntityIndex("res", 3), -1);

  IKovaniEntityRef common = list->getSelectedCommonEntity();
  EXPECT_EQ(common->getModelIdentifier(), "TTestResource");
  EXPECT_EQ(core::VarToStr(common->getAttributeValue("RES_OFFICE")), london);
  EXPECT_EQ(core::VarToStr(common->getAttributeValue("RES_DESCR")), "");

  list->setAttributeValue("RES_OFFICE", core::Variant("Leeds"), false);
  EXPECT_EQ(core::VarToStr(list->getEntityAttribute(0, "RES_OFFICE")), "Leeds");
  EXPECT_EQ(core::VarToStr(list->getEntityAttribute(1, "RES_OFFICE")), "Leeds");
  EXPECT_EQ(core::VarToStr(list->getEntityAttribute(2, "RES_OFFICE")),
            Sqlite3("SELECT RES_OFFICE FROM RES WHERE RES_ID = 3"));
  EXPECT_TRUE(list->isRepositoryDirty());
}

// A load reads the dependents through queries under the row's condition,
// leaves them repository-clean, and compares them in the entity's equality.
TEST_P(RegisteredClassTest, ALoadFillsTheDependentsThroughTheirQueries) {
  LogOn("Administrator", kAdminPassword);
  const auto load = [] {
    auto entity = TTableEntity::CreateTableEntity<TResourceWithDependents>("RES", 4);
    EXPECT_EQ(entity->conditions, std::vector<std::string>{"RES_ID=_PRM(4,i)"});
    return entity;
  };
  // Two separate loads of row 4 give distinct objects, so the equality below has to compare
  // contents.
  std::shared_ptr<TResourceWithDependents> a = load();
  std::shared_ptr<TResourceWithDependents> b = load();
  ASSERT_EQ(a->getDependentEntities()->getCount(), 1);
  EXPECT_EQ(core::VarToStr(a->getDependentEntities()->getEntityAttribute(0, "RES_DESCR")),
            Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 4"));
  EXPECT_FALSE(a->isRepositoryDirty());
  EXPECT_TRUE(a->Equals(b));
  // Only a dependent is edited, yet its owner must become dirty and stop being equal.
  b->getDependentEntities()->setEntityAttribute(0, "RES_DESCR", core::Variant("other"), false);
  EXPECT_TRUE(b->isRepositoryDirty());
  EXPECT_FALSE(a->Equals(b));
}

INSTANTIATE_TEST_SUITE_P(Transports, RegisteredClassTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
