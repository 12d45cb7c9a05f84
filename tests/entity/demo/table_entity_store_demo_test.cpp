// Storing and deleting table entities through the stand-in server over the
// demonstration database, in process and over TCP; the server's database is
// read back with the sqlite3 command-line tool.

#include <gtest/gtest.h>

#include "database/session.h"
#include "demo/entity_demo_fixture.h"
#include "entity/impl/table_entity.h"
#include "entity/registry/entity_factories.h"

namespace kov::entity::testing {
namespace {

class EntityStoreTest : public EntityDemoTest {
 protected:
  // A new, unstored resource with a name and an office.
  static std::shared_ptr<TTableEntity> NewResource(const std::string& name) {
    auto entity = TTableEntity::CreateTableEntity("RES", -1);
    entity->setAttributeValue("RES_DESCR", core::Variant(name), false);
    entity->setAttributeValue("RES_OFFICE", core::Variant("Leeds"), false);
    return entity;
  }
  std::string Stored(const std::string& column, int32_t id) const {
    return Sqlite3("SELECT " + column + " FROM RES WHERE RES_ID = " + std::to_string(id));
  }
};

TEST_P(EntityStoreTest, ANewEntityGetsAnIdAndARollbackGivesItsOldIdBack) {
  database::TQ3Database& session = LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> entity = NewResource("Rolled, Back");
  session.StartTransaction(true);
  entity->storeToRepository(false);
  const int32_t given = entity->getId();
  EXPECT_GT(given, 0);
  session.Rollback();
  entity->rolledBack();
  EXPECT_EQ(entity->getId(), -1);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_DESCR = 'Rolled, Back'"), "0");

  entity->storeToRepository(true);
  ASSERT_GT(entity->getId(), 0);
  EXPECT_EQ(Stored("RES_DESCR", entity->getId()), "Rolled, Back");
  EXPECT_EQ(Stored("RES_OFFICE", entity->getId()), "Leeds");
  EXPECT_FALSE(entity->isRepositoryDirty());
}

TEST_P(EntityStoreTest, AnUnchangedEntityWritesNothingAndAChangedOneWritesItsRow) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> res = TTableEntity::CreateTableEntity("RES", 5);
  // The store logic is checked first whatever the entity holds; beyond that
  // an unchanged entity sends nothing: no transaction, no row.
  using appserver::datapath_test::gMessages;
  std::string message;
  res->HasSecurityToStore(message);
  int64_t before = gMessages;
  res->HasSecurityToStore(message);
  const int64_t check = gMessages - before;
  before = gMessages;
  res->storeToRepository(true);
  EXPECT_EQ(gMessages - before, check);

  res->setAttributeValue("RES_OFFICE", core::Variant("York"), false);
  res->storeToRepository(true);
  EXPECT_GT(gMessages - before, check);
  EXPECT_EQ(Stored("RES_OFFICE", 5), "York");
  EXPECT_FALSE(res->isRepositoryDirty());
}

TEST_P(EntityStoreTest, AStoreRefusedByItsLogicWritesNothing) {
  LogOn("jsmith", kUserPassword);
  const std::string office = Stored("RES_OFFICE", 2);
  std::shared_ptr<TTableEntity> res = TTableEntity::CreateTableEntity("RES", 2);
  res->setAttributeValue("RES_OFFICE", core::Variant("Nowhere"), false);
  EXPECT_THROW(res->storeToRepository(true), EEntitySecurityViolation);
  EXPECT_EQ(Stored("RES_OFFICE", 2), office);
  EXPECT_TRUE(res->isRepositoryDirty());
}

TEST_P(EntityStoreTest, ADeleteRemovesTheRowAndADeletedRowIsNotFound) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> entity = NewResource("Deleted, Soon");
  entity->storeToRepository(true);
  const int32_t id = entity->getId();
  ASSERT_GT(id, 0);
  std::shared_ptr<TTableEntity> again = TTableEntity::CreateTableEntity("RES", id);
  entity->deleteFromRepository(true);
  EXPECT_EQ(entity->getId(), -1);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = " + std::to_string(id)), "0");
  try {
    again->deleteFromRepository(true);
    FAIL() << "no error";
  } catch (const EEntityNotFound& e) {
    EXPECT_EQ(e.what(), "Entity from table RES with ID " + std::to_string(id) + " not found");
  }
  // The failed delete rolled back and left the id as it was.
  EXPECT_EQ(again->getId(), id);
  // A store of the vanished row fails and rolls back.
  again->setAttributeValue("RES_OFFICE", core::Variant("Gone"), false);
  try {
    again->storeToRepository(true);
    FAIL() << "no error";
  } catch (const EEntityError& e) {
    EXPECT_STREQ(e.what(), "Assertion failure");
  }
}

TEST_P(EntityStoreTest, ADeleteRefusedByItsLogicDeletesNothing) {
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<TTableEntity> res = TTableEntity::CreateTableEntity("RES", 3);
  try {
    res->deleteFromRepository(true);
    FAIL() << "no error";
  } catch (const ETableSecurityViolation& e) {
    EXPECT_STREQ(e.what(), kDeleteRefusal);
  }
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = 3"), "1");
  EXPECT_EQ(res->getId(), 3);
}

INSTANTIATE_TEST_SUITE_P(Transports, EntityStoreTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
