// Storing and deleting table entities through the stand-in server over the
// demonstration database, in process and over TCP; the server's database is
// read back with the sqlite3 command-line tool.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "database/session.h"
#include "demo/entity_demo_fixture.h"
#include "entity/impl/table_entity.h"
#include "entity/list/entity_list.h"
#include "entity/registry/entity_factories.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::entity::testing {
namespace {

// A resource whose dependents are other resources, added by the test.
class TResourceWithNamesakes : public TTableEntity {
  KOV_ENTITY_CLASS(TResourceWithNamesakes)
 public:
  void AddDependent(const std::shared_ptr<TTableEntity>& dependent) {
    FDependentEntities->addEntity(dependent);
  }
};

const TEntityClass& TResourceWithNamesakes::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TResourceWithNamesakes>(
      "TResourceWithNamesakes", TTableEntity::StaticClass());
  return cls;
}

// A caller's batch: an open query of RES over the rows of a condition,
// named by its table code in the batch list.
class ResourceBatch {
 public:
  ResourceBatch(database::TQ3Database& session, const std::string& condition)
      : query_(session.GetQuery()), release_(query_) {
    std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
    select->Clear();
    select->AddSQLTableandAllFields("RES", "", false, "", false, "", "");
    select->SetCondition(condition);
    query_->GenerateSQLFromSqlObject(*select);
    query_->Open();
    list_.AddObject("RES", core::Unowned(query_.get()));
  }
  ~ResourceBatch() { query_->Close(); }
  core::TStringList& List() { return list_; }
  schema::TQ3DataSet& DS() { return dynamic_cast<schema::TQ3DataSet&>(query_->DS()); }

 private:
  std::unique_ptr<sql::Tq3Query> query_;
  sql::TQueryReturn release_;
  core::TStringList list_;
};

class EntityStoreTest : public RestoringEntityDemoTest {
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
  using appserver::datapath_test::gMessagesThisThread;
  std::string message;
  res->HasSecurityToStore(message);
  int64_t before = gMessagesThisThread;
  res->HasSecurityToStore(message);
  const int64_t check = gMessagesThisThread - before;
  before = gMessagesThisThread;
  res->storeToRepository(true);
  EXPECT_EQ(gMessagesThisThread - before, check);

  res->setAttributeValue("RES_OFFICE", core::Variant("York"), false);
  res->storeToRepository(true);
  EXPECT_GT(gMessagesThisThread - before, check);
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

// The demonstration data's row rule on resources: jsmith's entity logic
// lets it add any resource and delete its own, but the server lets it
// change only its own record and add or delete none.
TEST_P(EntityStoreTest, JsmithAddsAndDeletesNoResource) {
  LogOn("jsmith", kUserPassword);
  const std::string resources = "SELECT group_concat(RES_ID || RES_DESCR) FROM RES";
  const std::string before = Sqlite3(resources);
  std::shared_ptr<TTableEntity> fresh = NewResource("Added, By Smith");
  EXPECT_ANY_THROW(fresh->storeToRepository(true));
  EXPECT_EQ(fresh->getId(), -1);
  std::shared_ptr<TTableEntity> own = TTableEntity::CreateTableEntity("RES", 2);
  EXPECT_ANY_THROW(own->deleteFromRepository(true));
  EXPECT_EQ(own->getId(), 2);
  EXPECT_EQ(Sqlite3(resources), before);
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

TEST_P(EntityStoreTest, ABatchedStoreWritesIntoTheCallersQueryAndTheCallerSettlesTheIds) {
  database::TQ3Database& session = LogOn("Administrator", kAdminPassword);
  session.StartTransaction(true);
  std::shared_ptr<TTableEntity> fresh = NewResource("Batch, New");
  std::shared_ptr<TTableEntity> four = TTableEntity::CreateTableEntity("RES", 4);
  four->setAttributeValue("RES_OFFICE", core::Variant("Hull"), false);
  {
    ResourceBatch batch(session, "RES_ID IN (2, 4)");
    four->storeToRepository(batch.List());
    fresh->storeToRepository(batch.List());
  }
  EXPECT_GT(fresh->getId(), 0);
  EXPECT_FALSE(four->isRepositoryDirty());
  session.Commit();
  fresh->committed();
  four->committed();
  EXPECT_EQ(Stored("RES_OFFICE", 4), "Hull");
  EXPECT_EQ(Stored("RES_DESCR", fresh->getId()), "Batch, New");
  EXPECT_NE(Stored("RES_OFFICE", 2), "Hull");

  // The caller's rollback gives the new row its -1 back.
  session.StartTransaction(true);
  std::shared_ptr<TTableEntity> undone = NewResource("Batch, Undone");
  {
    ResourceBatch batch(session, "1=0");
    undone->storeToRepository(batch.List());
  }
  session.Rollback();
  undone->rolledBack();
  EXPECT_EQ(undone->getId(), -1);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_DESCR = 'Batch, Undone'"), "0");
}

TEST_P(EntityStoreTest, ARowTheBatchDoesNotHoldIsNeitherStoredOverAnotherNorTakenAsDeleted) {
  database::TQ3Database& session = LogOn("Administrator", kAdminPassword);
  const std::string office2 = Stored("RES_OFFICE", 2);
  std::shared_ptr<TTableEntity> five = TTableEntity::CreateTableEntity("RES", 5);
  five->setAttributeValue("RES_OFFICE", core::Variant("Elsewhere"), false);
  session.StartTransaction(true);
  {
    ResourceBatch batch(session, "RES_ID = 2");
    EXPECT_FALSE(five->positionToDatasetRecord(batch.DS()));
    EXPECT_THROW(five->storeToRepository(batch.List()), EEntityNotFound);
    EXPECT_THROW(five->deleteFromRepository(batch.List()), EEntityNotFound);
    // A batch without a query of the table is refused as well.
    core::TStringList none;
    EXPECT_THROW(five->storeToRepository(none), ERepositoryError);
  }
  session.Commit();
  EXPECT_EQ(five->getId(), 5);
  EXPECT_EQ(Stored("RES_OFFICE", 2), office2);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = 5"), "1");
}

TEST_P(EntityStoreTest, ABatchedDeleteRemovesTheRowAndAStoreAndDeleteOfANewRowKeepTwoChanges) {
  database::TQ3Database& session = LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> gone = TTableEntity::CreateTableEntity("RES", 6);
  std::shared_ptr<TTableEntity> brief = NewResource("Batch, Brief");
  session.StartTransaction(true);
  {
    ResourceBatch batch(session, "RES_ID IN (4, 5, 6)");
    // Standing on another row, the delete moves to its own.
    batch.DS().First();
    ASSERT_TRUE(gone->positionToDatasetRecord(batch.DS()));
    EXPECT_EQ(batch.DS().FieldByName("RES_ID").AsInteger(), 6);
    batch.DS().First();
    gone->deleteFromRepository(batch.List());
    brief->storeToRepository(batch.List());
    brief->deleteFromRepository(batch.List());
  }
  EXPECT_EQ(gone->getId(), -1);
  EXPECT_EQ(brief->getId(), -1);
  session.Rollback();
  gone->rolledBack();
  brief->rolledBack();
  EXPECT_EQ(gone->getId(), 6);
  EXPECT_EQ(brief->getId(), -1);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID IN (4, 5, 6)"), "3");

  session.StartTransaction(true);
  {
    ResourceBatch batch(session, "RES_ID = 6");
    gone->deleteFromRepository(batch.List());
  }
  session.Commit();
  gone->committed();
  EXPECT_EQ(gone->getId(), -1);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = 6"), "0");
}

TEST_P(EntityStoreTest, DependentsStoreWithTheirOwnerAndAreDeletedFirst) {
  LogOn("Administrator", kAdminPassword);
  auto owner = TTableEntity::CreateTableEntity<TResourceWithNamesakes>("RES", 4);
  const std::string stamp = Stored("RES_UPDATED_ON", 4);
  std::shared_ptr<TTableEntity> first = NewResource("Dependent, First");
  std::shared_ptr<TTableEntity> second = NewResource("Dependent, Second");
  owner->AddDependent(first);
  owner->AddDependent(second);
  ASSERT_TRUE(owner->isRepositoryDirty());
  // Only the dependents changed: they are written, the owner's row is not.
  owner->storeToRepository(true);
  ASSERT_GT(first->getId(), 0);
  ASSERT_GT(second->getId(), 0);
  EXPECT_EQ(Stored("RES_DESCR", first->getId()), "Dependent, First");
  EXPECT_EQ(Stored("RES_UPDATED_ON", 4), stamp);
  EXPECT_FALSE(owner->isRepositoryDirty());

  const int32_t firstId = first->getId();
  const int32_t secondId = second->getId();
  owner->deleteFromRepository(true);
  EXPECT_EQ(owner->getId(), -1);
  EXPECT_EQ(first->getId(), -1);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID IN (4, " + std::to_string(firstId) +
                    ", " + std::to_string(secondId) + ")"),
            "0");
}

TEST_P(EntityStoreTest, ADependentsRefusedDeleteRollsTheWholeDeleteBack) {
  // The demonstration data lets jsmith delete no resource; here its row
  // rule allows every delete, so that the entity logic alone decides:
  // jsmith may delete only rows named "Smith, John".
  Sqlite3Write("UPDATE TAC SET TAC_LEVEL = 15 WHERE TAC_ROL_ID = 8 AND TAC_TBL = 'RES'");
  LogOn("Administrator", kAdminPassword);
  std::vector<int32_t> ids;
  for (const char* name : {"Smith, John", "Smith, John", "Refused, Dependent"}) {
    std::shared_ptr<TTableEntity> row = NewResource(name);
    row->storeToRepository(true);
    ids.push_back(row->getId());
  }
  const std::string count = "SELECT COUNT(*) FROM RES WHERE RES_ID IN (" +
                            std::to_string(ids[0]) + ", " + std::to_string(ids[1]) + ", " +
                            std::to_string(ids[2]) + ")";

  LogOn("jsmith", kUserPassword);
  auto owner = TTableEntity::CreateTableEntity<TResourceWithNamesakes>("RES", ids[0]);
  auto allowed = TTableEntity::CreateTableEntity("RES", ids[1]);
  auto refused = TTableEntity::CreateTableEntity("RES", ids[2]);
  owner->AddDependent(allowed);
  owner->AddDependent(refused);
  try {
    owner->deleteFromRepository(true);
    FAIL() << "no error";
  } catch (const ETableSecurityViolation& e) {
    EXPECT_STREQ(e.what(), kDeleteRefusal);
  }
  // The allowed dependent's delete was rolled back with the rest.
  EXPECT_EQ(owner->getId(), ids[0]);
  EXPECT_EQ(allowed->getId(), ids[1]);
  EXPECT_EQ(refused->getId(), ids[2]);
  EXPECT_EQ(Sqlite3(count), "3");
}

// A batched delete outside any transaction runs in one of the entity's
// own: the server's refusal of the owner's row rolls back its dependents'
// deletes too, and gives every id back.
TEST_P(EntityStoreTest, ABatchedDeleteRefusedForItsOwnRowKeepsItsDependents) {
  Sqlite3Write(
      "CREATE TRIGGER KEEP_OWNER BEFORE DELETE ON RES WHEN OLD.RES_DESCR = 'Kept, Owner' "
      "BEGIN SELECT RAISE(ABORT, 'The owner stays'); END");
  database::TQ3Database& session = LogOn("Administrator", kAdminPassword);
  std::vector<int32_t> ids;
  for (const char* name : {"Kept, Owner", "Dependent, One", "Dependent, Two"}) {
    std::shared_ptr<TTableEntity> row = NewResource(name);
    row->storeToRepository(true);
    ids.push_back(row->getId());
  }
  const std::string idList =
      std::to_string(ids[0]) + ", " + std::to_string(ids[1]) + ", " + std::to_string(ids[2]);
  auto owner = TTableEntity::CreateTableEntity<TResourceWithNamesakes>("RES", ids[0]);
  auto one = TTableEntity::CreateTableEntity("RES", ids[1]);
  auto two = TTableEntity::CreateTableEntity("RES", ids[2]);
  owner->AddDependent(one);
  owner->AddDependent(two);
  ASSERT_FALSE(session.GetInTransaction());
  {
    ResourceBatch batch(session, "RES_ID IN (" + idList + ")");
    EXPECT_ANY_THROW(owner->deleteFromRepository(batch.List()));
  }
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID IN (" + idList + ")"), "3");
  EXPECT_EQ(owner->getId(), ids[0]);
  EXPECT_EQ(one->getId(), ids[1]);
  EXPECT_EQ(two->getId(), ids[2]);
  EXPECT_FALSE(session.GetInTransaction());
}

// A batched delete that committed in its own transaction is settled: a
// later failed store of the same object rolls back to the id the object
// had after the delete, not to the deleted row's.
TEST_P(EntityStoreTest, ABatchedDeleteInItsOwnTransactionIsSettledAtItsCommit) {
  database::TQ3Database& session = LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> entity = NewResource("Deleted, In A Batch");
  entity->storeToRepository(true);
  const int32_t id = entity->getId();
  ASSERT_GT(id, 0);
  {
    ResourceBatch batch(session, "RES_ID = " + std::to_string(id));
    entity->deleteFromRepository(batch.List());
  }
  EXPECT_EQ(entity->getId(), -1);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = " + std::to_string(id)), "0");

  // jsmith may add no resource: the store is refused by the server.
  LogOn("jsmith", kUserPassword);
  entity->setAttributeValue("RES_DESCR", core::Variant("Added, Again"), false);
  EXPECT_ANY_THROW(entity->storeToRepository(true));
  EXPECT_EQ(entity->getId(), -1);
  EXPECT_TRUE(entity->isRepositoryDirty());
}

// Another session changes or deletes the owner after the batch read it:
// the owner's delete is refused at the server, and the dependents' deletes
// that went before it in the entity's own transaction are rolled back too.
TEST_P(EntityStoreTest, ABatchedDeleteOfAnOwnerAnotherSessionChangedKeepsItsDependents) {
  struct Case {
    const char* what;
    const char* otherSession;
    const char* ownerLeft;
  };
  const Case cases[] = {
      {"changed", "UPDATE RES SET RES_DESCR = 'Changed, Elsewhere', "
                  "RES_CHANGE_COUNT = RES_CHANGE_COUNT + 1 WHERE RES_ID = ",
       "1"},
      {"deleted", "DELETE FROM RES WHERE RES_ID = ", "0"},
  };
  database::TQ3Database& session = LogOn("Administrator", kAdminPassword);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> ids;
    for (const char* name : {"Stale, Owner", "Stale, One", "Stale, Two"}) {
      std::shared_ptr<TTableEntity> row = NewResource(name);
      row->storeToRepository(true);
      ids.push_back(row->getId());
    }
    const std::string dependents = std::to_string(ids[1]) + ", " + std::to_string(ids[2]);
    auto owner = TTableEntity::CreateTableEntity<TResourceWithNamesakes>("RES", ids[0]);
    auto one = TTableEntity::CreateTableEntity("RES", ids[1]);
    auto two = TTableEntity::CreateTableEntity("RES", ids[2]);
    owner->AddDependent(one);
    owner->AddDependent(two);
    {
      ResourceBatch batch(session, "RES_ID IN (" + std::to_string(ids[0]) + ", " + dependents + ")");
      Sqlite3Write(c.otherSession + std::to_string(ids[0]));
      EXPECT_ANY_THROW(owner->deleteFromRepository(batch.List()));
    }
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID IN (" + dependents + ")"), "2");
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = " + std::to_string(ids[0])),
              c.ownerLeft);
    EXPECT_EQ(owner->getId(), ids[0]);
    EXPECT_EQ(one->getId(), ids[1]);
    EXPECT_EQ(two->getId(), ids[2]);
    EXPECT_FALSE(session.GetInTransaction());
  }
}

// An entity whose caller checked a version against it as read is refused
// when another session changed its row since: writing it would put its
// values over that change. Read again, it stores, and stores again after
// its own change.
TEST_P(EntityStoreTest, AnEntityReadBeforeAnotherSessionsChangeIsRefusedAndLosesNothing) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> made = NewResource("Read, Before");
  made->storeToRepository(true);
  const int32_t id = made->getId();
  const std::string key = std::to_string(id);
  std::shared_ptr<TTableEntity> stale = TTableEntity::CreateTableEntity("RES", id);
  stale->SetCheckReadVersion(true);
  Sqlite3Write(
      "UPDATE RES SET RES_DESCR = 'Changed, Elsewhere', "
      "RES_CHANGE_COUNT = RES_CHANGE_COUNT + 1 WHERE RES_ID = " +
      key);
  const std::string version = Stored("RES_CHANGE_COUNT", id);
  stale->setAttributeValue("RES_DESCR", core::Variant("Written, Over"), false);
  stale->setAttributeValue("RES_OFFICE", core::Variant("York"), false);
  EXPECT_THROW(stale->storeToRepository(true), EEntityStale);
  EXPECT_EQ(Stored("RES_DESCR", id), "Changed, Elsewhere");
  EXPECT_EQ(Stored("RES_OFFICE", id), "Leeds");
  EXPECT_EQ(Stored("RES_CHANGE_COUNT", id), version);

  std::shared_ptr<TTableEntity> fresh = TTableEntity::CreateTableEntity("RES", id);
  fresh->SetCheckReadVersion(true);
  fresh->setAttributeValue("RES_OFFICE", core::Variant("York"), false);
  fresh->storeToRepository(true);
  EXPECT_EQ(Stored("RES_OFFICE", id), "York");
  EXPECT_EQ(Stored("RES_DESCR", id), "Changed, Elsewhere");
  fresh->setAttributeValue("RES_OFFICE", core::Variant("Hull"), false);
  fresh->storeToRepository(true);
  EXPECT_EQ(Stored("RES_OFFICE", id), "Hull");
}

// The same for a delete: an entity read before another session changed its
// row is refused rather than deleting the row that other session left.
TEST_P(EntityStoreTest, AnEntityReadBeforeAnotherSessionsChangeIsNotDeleted) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> made = NewResource("Read, Before");
  made->storeToRepository(true);
  const int32_t id = made->getId();
  const std::string key = std::to_string(id);
  std::shared_ptr<TTableEntity> stale = TTableEntity::CreateTableEntity("RES", id);
  stale->SetCheckReadVersion(true);
  Sqlite3Write(
      "UPDATE RES SET RES_DESCR = 'Changed, Elsewhere', "
      "RES_CHANGE_COUNT = RES_CHANGE_COUNT + 1 WHERE RES_ID = " +
      key);
  EXPECT_THROW(stale->deleteFromRepository(true), EEntityStale);
  EXPECT_EQ(Stored("RES_DESCR", id), "Changed, Elsewhere");

  std::shared_ptr<TTableEntity> fresh = TTableEntity::CreateTableEntity("RES", id);
  fresh->SetCheckReadVersion(true);
  fresh->deleteFromRepository(true);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = " + key), "0");
}

// An entity read before another session deleted its row: with the read
// version checked, its store and its delete are refused as stale (the row
// was changed since the read), not raised as an assertion or a plain
// "not found".
TEST_P(EntityStoreTest, AnEntityReadBeforeAnotherSessionDeletedItsRowIsRefusedAsStale) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> made = NewResource("Read, Then Deleted");
  made->storeToRepository(true);
  const int32_t id = made->getId();
  std::shared_ptr<TTableEntity> stored = TTableEntity::CreateTableEntity("RES", id);
  std::shared_ptr<TTableEntity> deleted = TTableEntity::CreateTableEntity("RES", id);
  stored->SetCheckReadVersion(true);
  deleted->SetCheckReadVersion(true);
  made->deleteFromRepository(true);
  stored->setAttributeValue("RES_OFFICE", core::Variant("Gone"), false);
  const std::string stale = "Entity from table RES with ID " + std::to_string(id) +
                            " was changed by another user since it was read";
  for (const auto& write : {std::function<void()>([&] { stored->storeToRepository(true); }),
                            std::function<void()>([&] { deleted->deleteFromRepository(true); })}) {
    try {
      write();
      ADD_FAILURE() << "no error";
    } catch (const EEntityStale& e) {
      EXPECT_EQ(e.what(), stale);
    }
  }
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = " + std::to_string(id)), "0");
}

INSTANTIATE_TEST_SUITE_P(Transports, EntityStoreTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
