// Entity lists over the stand-in server's demonstration database, in
// process and over TCP: loading a table's rows as a list, storing and
// deleting a list's items and removed entities, refreshing; the server's
// database is read back with the sqlite3 command-line tool.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "database/session.h"
#include "demo/entity_demo_fixture.h"
#include "entity/impl/table_entity.h"
#include "entity/list/entity_list.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::entity::testing {
namespace {

// A resource whose dependents are named by CRI rows: CRI_OPERATOR holds the
// owner's id, CRI_TBL_ID and CRI_TBL the dependent's id and table code.
class TResourceWithCriteria : public TTableEntity {
  KOV_ENTITY_CLASS(TResourceWithCriteria)
 public:
  // Supplies the query by which getDependentEntities finds this owner's dependents: each row gives
  // a dependent's id and its table code. For owner 3 the condition becomes CRI_OPERATOR=_PRM(3,i).
  void setSqlForDerivedEntity(sql::Tq3SQL& sql, const std::string&) override {
    sql.AddSQLTable("CRI");
    sql.AddSQLField("CRI", "CRI_TBL_ID");
    sql.AddSQLField("CRI", "CRI_TBL");
    sql.SetCondition("CRI_OPERATOR=_PRM(" + std::to_string(getId()) + ",i)");
    // Dependents come in the order of their CRI rows, not of their own ids.
    sql.AddSQLSortField("CRI", "CRI_ID");
  }
};

// Adds no properties to the base class; the type exists only for its override.
const TEntityClass& TResourceWithCriteria::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TResourceWithCriteria>(
      "TResourceWithCriteria", TTableEntity::StaticClass());
  return cls;
}

class EntityListDemoTest : public RestoringEntityDemoTest {
 protected:
  // Joins the ids in list order, in the same form as SQLite's group_concat, so a list can be
  // compared directly with a query's result. An empty list gives an empty string.
  static std::string Ids(const std::shared_ptr<IKovaniEntityCollection>& list) {
    std::string ids;
    for (int32_t i = 0; i < list->getCount(); ++i) {
      if (i) ids += ',';
      ids += std::to_string(list->getItem(i)->getId());
    }
    return ids;
  }
  // The entity has id -1 and exists only in memory until it is stored.
  static std::shared_ptr<TTableEntity> NewResource(const std::string& name) {
    auto entity = TTableEntity::CreateTableEntity("RES", -1);
    entity->setAttributeValue("RES_DESCR", core::Variant(name), false);
    return entity;
  }
  // Passes no order-by list. The tests count on the rows coming in ascending RES_ID when they
  // address items by index.
  static std::shared_ptr<IKovaniEntityCollection> Resources(const std::string& condition) {
    return TEntityList::findTableEntities("RES", condition, nullptr, core::q3oAsc, false, nullptr);
  }
  // Counts in the server's own database through the sqlite3 tool, past the entity layer, so it
  // shows what was really written. The result is text, hence comparisons with "0" or "1".
  std::string Count(const std::string& where) const {
    return Sqlite3("SELECT COUNT(*) FROM RES WHERE " + where);
  }
};

TEST_P(EntityListDemoTest, AnOrderByAForeignKeySortsByTheMastersDescriptionThenTheKeyThenTheId) {
  LogOn("Administrator", kAdminPassword);
  core::TStringList orderby;
  orderby.Add("RES_GRD_ID");
  // The direction applies to the grade's description and key; the final RES_ID stays ascending in
  // both runs.
  for (const core::TSQLOrder order : {core::q3oAsc, core::q3oDesc}) {
    const std::string dir = order == core::q3oAsc ? "ASC" : "DESC";
    std::shared_ptr<IKovaniEntityCollection> list =
        TEntityList::findTableEntities("RES", "RES_ID < 100", &orderby, order, false, nullptr);
    // The left join keeps resources without a grade in the expected list.
    const std::string expected = Sqlite3(
        "SELECT group_concat(RES_ID) FROM (SELECT RES_ID FROM RES LEFT JOIN GRD ON GRD_ID = "
        "RES_GRD_ID WHERE RES_ID < 100 ORDER BY GRD_DESCR " + dir + ", RES_GRD_ID " + dir +
        ", RES_ID)");
    EXPECT_EQ(Ids(list), expected) << dir;
  }
  // The seed's grades sort by name unlike their ids.
  std::shared_ptr<IKovaniEntityCollection> byGrade =
      TEntityList::findTableEntities("RES", "RES_ID < 100", &orderby, core::q3oAsc, false, nullptr);
  // A fixed list, so the test does not rest only on two queries agreeing with each other.
  EXPECT_EQ(Ids(byGrade), "2,5,7,1,6,3,4,8");
}

TEST_P(EntityListDemoTest, OnlyTheTablesFieldsAndCalculatedFieldsReachTheQuery) {
  LogOn("jsmith", kUserPassword);
  // Takes plain fields and calculated fields as separate lists, since each is checked against its
  // own set of names.
  auto find = [](const core::TStringList* fields, const core::TStringList* calcs) {
    return TEntityList::findTableEntities("RES", fields, "RES_ID=5", nullptr, core::q3oAsc, false,
                                          calcs, 0, 0, nullptr);
  };
  core::TStringList calc;
  calc.Add("ResOverallocationThreshold");
  EXPECT_EQ(Ids(find(nullptr, &calc)), "5");
  // A name that is not one of the table's calculated fields never becomes
  // query text: here it would cut the condition off and select every row.
  for (const char* name : {"0 AS Z FROM RES RES --", "RES_DESCR", "NoSuchField"}) {
    core::TStringList calcs;
    calcs.Add(name);
    // RES_DESCR is a real column of the table, yet it is refused here because it is not a
    // calculated field.
    EXPECT_THROW(find(nullptr, &calcs), EAttributeNotFound) << name;
  }
  // The reverse case: the calculated field accepted above is refused when it is named as a plain
  // field.
  for (const char* name : {"RES_DESCR FROM RES RES --", "ResOverallocationThreshold"}) {
    core::TStringList fields;
    fields.Add("RES_ID");
    fields.Add(name);
    EXPECT_THROW(find(&fields, nullptr), EAttributeNotFound) << name;
  }
}

TEST_P(EntityListDemoTest, ALoadedListIsCleanSelectedAndHoldsTheRowsValues) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<IKovaniEntityCollection> list = Resources("RES_OFFICE = 'London'");
  EXPECT_EQ(Ids(list), Sqlite3("SELECT group_concat(RES_ID) FROM (SELECT RES_ID FROM RES WHERE "
                               "RES_OFFICE = 'London' ORDER BY RES_ID)"));
  // The dirty flags, the selection and the removed entities are reached through the implementation
  // class, not through the collection interface.
  auto* impl = TEntityList::getEntityList(list);
  ASSERT_NE(impl, nullptr);
  // Filling the items from the rows must not count as a change, or a list that was only loaded
  // would have something to store.
  EXPECT_FALSE(impl->isRepositoryDirty());
  EXPECT_FALSE(impl->isDirty());
  for (int32_t i = 0; i < list->getCount(); ++i) {
    EXPECT_TRUE(impl->isEntitySelected(i));
    EXPECT_EQ(core::VarToStr(list->getItem(i)->getAttributeValue("RES_OFFICE")), "London");
  }
  // No matching rows give an empty list, not null.
  EXPECT_EQ(Resources("1=0")->getCount(), 0);
  // The condition is passed on to the database, so an unknown column there fails as a repository
  // error and not as EAttributeNotFound.
  EXPECT_THROW(Resources("NO_SUCH_COLUMN = 1"), ERepositoryError);
}

TEST_P(EntityListDemoTest, AStoreWritesItemsAndDeletesRemovedEntitiesInOneTransaction) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<IKovaniEntityCollection> list = Resources("RES_ID IN (5, 6)");
  ASSERT_EQ(list->getCount(), 2);
  list->setEntityAttribute(0, "RES_OFFICE", core::Variant("Bristol"), false);
  // Takes row 6 out of the list and keeps it among the Deleted() entities; its row stays in the
  // database until the list is stored.
  IKovaniEntityRef removed = list->popEntity(1, true);
  std::shared_ptr<TTableEntity> fresh = NewResource("List, New");
  list->addEntity(fresh);
  // One call covers all three kinds of work: the update of row 5, the insert of the new resource
  // and the delete of row 6. The argument true asks for a transaction of the list's own.
  list->storeToRepository(true);
  EXPECT_GT(fresh->getId(), 0);
  // Once its row is deleted, the entity is back to the id of an unstored one.
  EXPECT_EQ(removed->getId(), -1);
  EXPECT_EQ(Sqlite3("SELECT RES_OFFICE FROM RES WHERE RES_ID = 5"), "Bristol");
  EXPECT_EQ(Count("RES_ID = 6"), "0");
  EXPECT_EQ(Count("RES_DESCR = 'List, New'"), "1");
  EXPECT_TRUE(TEntityList::getEntityList(list)->Deleted().empty());
  EXPECT_FALSE(TEntityList::getEntityList(list)->isRepositoryDirty());
}

TEST_P(EntityListDemoTest, AFailedStoreRollsBackAndGivesEveryItemItsIdBack) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<IKovaniEntityCollection> list = Resources("RES_ID IN (7, 8)");
  std::shared_ptr<TTableEntity> fresh = NewResource("List, Undone");
  // The list is now new, 7, 8. Removing index 1 takes out row 7 and leaves new, 8, so index 1
  // below means row 8.
  list->insertEntity(fresh, 0);
  IKovaniEntityRef removed = list->popEntity(1, true);  // row 7
  // Row 8 vanishes behind the list's back: its store fails.
  TTableEntity::CreateTableEntity("RES", 8)->deleteFromRepository(true);
  list->setEntityAttribute(1, "RES_OFFICE", core::Variant("Gone"), false);
  EXPECT_THROW(list->storeToRepository(true), EEntityError);
  // The ids must follow the rollback: the new entity would otherwise name a row that does not
  // exist, and the removed one would have lost the id of a row that is still there.
  EXPECT_EQ(fresh->getId(), -1);
  EXPECT_EQ(removed->getId(), 7);
  EXPECT_EQ(Count("RES_DESCR = 'List, Undone'"), "0");
  EXPECT_EQ(Count("RES_ID = 7"), "1");
  // The removed entity waits for a retried store.
  EXPECT_EQ(TEntityList::getEntityList(list)->Deleted().size(), 1U);
}

TEST_P(EntityListDemoTest, AStoreRefusedBySecurityWritesNothing) {
  LogOn("jsmith", kUserPassword);
  // One string of ids, names and offices, compared again after each case to show that no row was
  // added, changed or deleted.
  const std::string before = Sqlite3("SELECT group_concat(RES_ID || RES_DESCR || RES_OFFICE) FROM RES");
  struct Case {
    const char* name;
    bool changeStored;   // RES.Update is refused for jsmith
    bool removeOther;    // RES.Delete refused for rows not named "Smith, John"
  };
  // Without a transaction of the list's own a late refusal would leave the
  // earlier writes in place: the checks come before any write.
  for (const bool own : {true, false})
  for (const Case& c : {Case{"update refused", true, false}, Case{"delete refused", false, true}}) {
    // With the new item put in front, the list is new, 2, 3, so index 2 in both cases is row 3.
    std::shared_ptr<IKovaniEntityCollection> list = Resources("RES_ID IN (2, 3)");
    // Appends pass: a new item alone would be written.
    list->insertEntity(NewResource("Refused, Batch"), 0);
    if (c.changeStored) list->setEntityAttribute(2, "RES_OFFICE", core::Variant("Nowhere"), false);
    if (c.removeOther) list->popEntity(2, true);
    EXPECT_THROW(list->storeToRepository(own), EEntitySecurityViolation) << c.name;
    // The new item was allowed by itself, but it must not have received an id when the batch is
    // refused.
    EXPECT_EQ(list->getItem(0)->getId(), -1) << c.name;
    EXPECT_EQ(Sqlite3("SELECT group_concat(RES_ID || RES_DESCR || RES_OFFICE) FROM RES"), before)
        << c.name;
  }
}

// Covers two ways a list's delete fails: a refusal found before anything is deleted, and a row
// that turns out to be missing once the delete is under way.
TEST_P(EntityListDemoTest, ADeleteChecksEveryItemFirstAndAFailedOneRollsBack) {
  LogOn("Administrator", kAdminPassword);
  std::vector<int32_t> ids;
  // The role's Delete logic accepts only rows described as "Smith, John", so jsmith may delete the
  // first two rows but not the third.
  for (const char* name : {"Smith, John", "Smith, John", "Other, Person"}) {
    std::shared_ptr<TTableEntity> row = NewResource(name);
    row->storeToRepository(true);
    ids.push_back(row->getId());
  }
  const std::string in = "RES_ID IN (" + std::to_string(ids[0]) + ", " + std::to_string(ids[1]) +
                         ", " + std::to_string(ids[2]) + ")";
  // A new logon ends the previous session. Only the ids are carried over, and the list is loaded
  // afresh under jsmith.
  LogOn("jsmith", kUserPassword);
  std::shared_ptr<IKovaniEntityCollection> list = Resources(in);
  ASSERT_EQ(list->getCount(), 3);
  // The refused row is the last one. Had each item been checked just before its own delete, the
  // first two would already have been deleted.
  EXPECT_THROW(list->deleteFromRepository(true), ETableSecurityViolation);
  EXPECT_EQ(Count(in), "3");
  EXPECT_EQ(Ids(list), std::to_string(ids[0]) + "," + std::to_string(ids[1]) + "," +
                           std::to_string(ids[2]));

  // Allowed items, one of them gone meanwhile: the other's delete is rolled
  // back and its id given back.
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<IKovaniEntityCollection> pair =
      Resources("RES_ID IN (" + std::to_string(ids[0]) + ", " + std::to_string(ids[1]) + ")");
  // Deletes the second row through a separate entity, so the loaded pair still holds its old id.
  TTableEntity::CreateTableEntity("RES", ids[1])->deleteFromRepository(true);
  EXPECT_THROW(pair->deleteFromRepository(true), EEntityNotFound);
  // Item 0 could be deleted, but it shares the transaction with the missing row and so keeps both
  // its row and its id.
  EXPECT_EQ(pair->getItem(0)->getId(), ids[0]);
  EXPECT_EQ(Count("RES_ID = " + std::to_string(ids[0])), "1");

  // Moves the vanished row's entity out of the items, so the next delete covers item 0 alone and
  // succeeds.
  pair->popEntity(1, true);
  pair->deleteFromRepository(true);
  EXPECT_EQ(Count("RES_ID = " + std::to_string(ids[0])), "0");
  // A delete of the items leaves the removed entities waiting for a store.
  EXPECT_EQ(TEntityList::getEntityList(pair)->Deleted().size(), 1U);
}

TEST_P(EntityListDemoTest, ARefreshReadsEveryItemAndTellsWhetherAnyChanged) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<IKovaniEntityCollection> list = Resources("RES_ID IN (3, 4)");
  // Nothing has changed since the load, so the refresh reports false.
  EXPECT_FALSE(list->refreshFromRepository());
  // A second entity for row 4, independent of the list's item, so its store leaves the list with
  // an outdated value.
  std::shared_ptr<IKovaniTableEntity> other = TTableEntity::findTableEntity("RES", 4);
  other->setAttributeValue("RES_OFFICE", core::Variant("Cardiff"), false);
  other->storeToRepository(true);
  EXPECT_TRUE(list->refreshFromRepository());
  EXPECT_EQ(core::VarToStr(list->getEntityAttribute(1, "RES_OFFICE")), "Cardiff");
  // Values taken over by a refresh count as the stored state, not as changes waiting to be
  // written.
  EXPECT_FALSE(TEntityList::getEntityList(list)->isRepositoryDirty());
}

// Checks both overloads of getDependentEntities: one runs the owner's own query, the other reads
// from a dataset the caller has already opened.
TEST_P(EntityListDemoTest, DependentEntitiesAreFoundByTheOwnersQueryOrByItsRows) {
  database::TQ3Database& session = LogOn("Administrator", kAdminPassword);
  // Owner 3 names resources 5 and 2, owner 4 names resource 6.
  for (const auto& [owner, id] : std::vector<std::pair<int, int>>{{3, 5}, {3, 2}, {4, 6}}) {
    auto row = TTableEntity::CreateTableEntity("CRI", -1);
    row->setAttributeValue("CRI_OPERATOR", core::Variant(owner), false);
    row->setAttributeValue("CRI_TBL_ID", core::Variant(id), false);
    row->setAttributeValue("CRI_TBL", core::Variant("RES"), false);
    row->storeToRepository(true);
  }
  // The owner is made from its id alone. The template argument matters, because only this class
  // supplies the query for the dependents.
  auto owner = TTableEntity::CreateTableEntity<TResourceWithCriteria>("RES", 3);
  std::shared_ptr<IKovaniEntityCollection> found =
      TEntityList::getDependentEntities(owner, "RES");
  // The order is that of the CRI rows as stored above, 5 before 2; sorting by resource id would
  // give "2,5".
  EXPECT_EQ(Ids(found), "5,2");
  EXPECT_EQ(core::VarToStr(found->getItem(0)->getAttributeValue("RES_DESCR")), "Okafor, Chidi");
  // A null owner is accepted and has no dependents.
  EXPECT_EQ(TEntityList::getDependentEntities(nullptr, "RES")->getCount(), 0);

  std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
  select->Clear();
  select->AddSQLTable("CRI");
  // The owner's id comes first, then the dependent's id and table code; the FieldValue(0) check
  // below reads the owner from this position.
  for (const char* field : {"CRI_OPERATOR", "CRI_TBL_ID", "CRI_TBL"}) select->AddSQLField("CRI", field);
  select->SetCondition("CRI_TBL = 'RES'");
  // Sorting by owner first keeps each owner's rows together. The walk ends where the owner
  // changes, so scattered rows would be missed.
  select->AddSQLSortField("CRI", "CRI_OPERATOR");
  select->AddSQLSortField("CRI", "CRI_ID");
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn release(query);
  query->GenerateSQLFromSqlObject(*select);
  query->Open();
  // Owner by owner: the walk stops on the next owner's first row.
  EXPECT_EQ(Ids(TEntityList::getDependentEntities(3, query->DS())), "5,2");
  EXPECT_EQ(query->DS().FieldValue(0).AsInteger(), 4);
  // Continues from the row where the first walk stopped, with no reopening, and reaches the end of
  // the dataset.
  EXPECT_EQ(Ids(TEntityList::getDependentEntities(4, query->DS())), "6");
  EXPECT_TRUE(query->DS().Eof());
  query->Close();
}

INSTANTIATE_TEST_SUITE_P(Transports, EntityListDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
