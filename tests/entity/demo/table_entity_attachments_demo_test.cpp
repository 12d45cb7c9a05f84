// The files attached to a table entity's row through the stand-in server
// over the demonstration database, in process and over TCP: stored with the
// row, read on demand, and removed with it; ATT is read back with the
// sqlite3 command-line tool.

#include <gtest/gtest.h>

#include <string>

#include "containers/objlib/objlib_memory_stream.h"
#include "core/text/string_list.h"
#include "database/session.h"
#include "demo/entity_demo_fixture.h"
#include "entity/impl/dependent_queries.h"
#include "entity/impl/table_entity.h"
#include "entity/list/entity_list.h"
#include "sql/sql_object.h"

namespace kov::entity::testing {
namespace {

class EntityAttachmentTest : public RestoringEntityDemoTest {
 protected:
  std::string Files(int32_t id) const {
    return Sqlite3("SELECT group_concat(ATT_FILENAME || ':' || length(ATT_VALUE), ',') FROM ATT "
                   "WHERE ATT_TBL = 'RES' AND ATT_TBL_ID = " + std::to_string(id));
  }
  static void Add(TTableEntity& entity, const std::string& name, const std::string& bytes) {
    containers::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    entity.addAttachment(name, stream);
  }
};

TEST_P(EntityAttachmentTest, FilesAreStoredWithTheirRowAndRemovedWithIt) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> res = TTableEntity::CreateTableEntity("RES", -1);
  res->setAttributeValue("RES_DESCR", core::Variant("Attached, New"), false);
  Add(*res, "cv.txt", "curriculum");
  EXPECT_EQ(res->getAttachmentCount(), 1);
  res->storeToRepository(true);
  const int32_t id = res->getId();
  ASSERT_GT(id, 0);
  EXPECT_EQ(Files(id), "cv.txt:10");

  // A stored row reads its files on demand; a change of them is a change
  // of the entity, stored with it.
  std::shared_ptr<IKovaniTableEntity> stored = TTableEntity::findTableEntity("RES", id);
  TTableEntity& object = *TTableEntity::getTableEntity(stored);
  EXPECT_EQ(stored->getAttachmentCount(), 1);
  EXPECT_FALSE(object.isRepositoryDirty());
  Add(object, "photo.png", "png");
  stored->deleteAttachment("cv.txt");
  EXPECT_TRUE(object.isRepositoryDirty());
  stored->storeToRepository(true);
  EXPECT_EQ(Files(id), "photo.png:3");

  // A delete takes the row's files with it, read or not.
  TTableEntity::findTableEntity("RES", id)->deleteFromRepository(true);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = " + std::to_string(id)), "0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM ATT WHERE ATT_TBL = 'RES' AND ATT_TBL_ID = " +
                    std::to_string(id)),
            "0");
}

// jsmith reads resource 3, may change its own resource 2 (and so its
// files), and may delete neither: the refused delete, whether the entity
// runs its own transaction or the caller's, keeps the row and every file
// attached to it.
TEST_P(EntityAttachmentTest, ARefusedDeleteKeepsTheRowsFiles) {
  Sqlite3Write(
      "INSERT INTO ATT (ATT_ID, ATT_TBL, ATT_TBL_ID, ATT_FILENAME, ATT_FILESIZE, ATT_VALUE) "
      "VALUES (900, 'RES', 3, 'kept.txt', 4, 'kept'), (901, 'RES', 2, 'kept.txt', 4, 'kept')");
  LogOn("jsmith", kUserPassword);
  for (int32_t id : {3, 2}) {
    for (bool ownTransaction : {true, false}) {
      SCOPED_TRACE(std::to_string(id) + (ownTransaction ? " in its own transaction" : " alone"));
      std::shared_ptr<IKovaniTableEntity> resource = TTableEntity::findTableEntity("RES", id);
      EXPECT_ANY_THROW(resource->deleteFromRepository(ownTransaction));
      EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = " + std::to_string(id)), "1");
      EXPECT_EQ(Files(id), "kept.txt:4");
    }
  }
}

// The same refusal when the delete runs in a caller's batch (a query of the
// table the rows are deleted through) with no transaction open: whether one
// entity or a list is deleted, the refused row keeps its files.
TEST_P(EntityAttachmentTest, ARefusedBatchedDeleteKeepsTheRowsFiles) {
  Sqlite3Write(
      "INSERT INTO ATT (ATT_ID, ATT_TBL, ATT_TBL_ID, ATT_FILENAME, ATT_FILESIZE, ATT_VALUE) "
      "VALUES (901, 'RES', 2, 'kept.txt', 4, 'kept')");
  database::TQ3Database& session = LogOn("jsmith", kUserPassword);
  for (bool asList : {false, true}) {
    SCOPED_TRACE(asList ? "a list" : "one entity");
    std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
    select->AddSQLTableandAllFields("RES", "", false, "", false, "", "");
    select->SetCondition("RES_ID=_PRM(2,i)");
    TDependentQueries queries;
    queries.Add("RES", session, *select);
    queries.OpenAll();
    core::TStringList batch;
    queries.ListInto(batch);
    std::shared_ptr<IKovaniTableEntity> resource = TTableEntity::findTableEntity("RES", 2);
    ASSERT_FALSE(session.GetInTransaction());
    if (asList) {
      std::shared_ptr<IKovaniEntityCollection> list = TEntityList::getEmptyCollection();
      list->addEntity(resource);
      EXPECT_ANY_THROW(list->deleteFromRepository(batch));
    } else {
      EXPECT_ANY_THROW(resource->deleteFromRepository(batch));
    }
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM RES WHERE RES_ID = 2"), "1");
    EXPECT_EQ(Files(2), "kept.txt:4");
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, EntityAttachmentTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
