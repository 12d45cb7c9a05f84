// The entity serializer over table entities of the demonstration database,
// in process and over TCP: reading entities back by their table codes,
// dependents included, and writing query rows as JSON.

#include <gtest/gtest.h>

#include "core/json/json.h"
#include "demo/feature_demo_fixture.h"
#include "entity/contract/entity_errors.h"
#include "entity/feature/most_recently_used.h"
#include "entity/json/dataset_json.h"
#include "entity/json/entity_json_serializer.h"
#include "entity/list/entity_list.h"
#include "sql/sql_object.h"

namespace kov::entity::testing {
namespace {

using core::Json;

// A tag row holding a list of dependents, readable and writable.
class TTagHolder : public TTableEntity {
  // The macro declares the StaticClass that is defined below, outside the class.
  KOV_ENTITY_CLASS(TTagHolder)
 public:
  TTagHolder() { FEntityTable = "TAG"; }
  // The id -1 marks an entity that has no row in the database yet.
  static std::shared_ptr<IKovaniTableEntity> NewInstance() {
    return CreateTableEntity<TTagHolder>("TAG", -1);
  }
  std::shared_ptr<IKovaniEntityCollection> Children() const { return children_; }
  void SetChildren(std::shared_ptr<IKovaniEntityCollection> value) { children_ = std::move(value); }

 private:
  // Each holder starts with an empty list of its own, not null, so the tests can add through
  // Children() at once and an entity read without dependents reports a count of 0.
  std::shared_ptr<IKovaniEntityCollection> children_ = TEntityList::getEmptyCollection();
};

// The class description is built once, on the first call. It publishes Children through the getter
// and setter, which lets the serializer reach the list by name.
const TEntityClass& TTagHolder::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TTagHolder>(
      "TTagHolder", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<TTagHolder>& p) {
        // This name must match the one given to RegisterEntityProperty, and it is also the key of
        // the list in the JSON.
        p.Interface<IKovaniEntityCollection>("Children", "IKovaniEntityCollection",
                                             &TTagHolder::Children, &TTagHolder::SetChildren);
      });
  return cls;
}

// Adds TTagHolder to the feature entities that the base fixture registers. Its destructor runs
// before the base's, so the registrations are undone in reverse order.
class SerializerDemoTest : public FeatureDemoTest {
 protected:
  // The count is taken before anything is registered here, so the destructor can release just the
  // classes added from this point on.
  SerializerDemoTest() : classes_(EntityClassCount()) {
    RegisterEntityClass("TAG", &TTagHolder::StaticClass());
    // The entity name TAGHOLDER is a second way to the same class. The Children list is registered
    // under this name, not under the table code TAG.
    RegisterEntityIdentifier("TAGHOLDER", "TTagHolder", &TTagHolder::StaticClass());
    RegisterEntityProperty("TAGHOLDER", "Children");
  }
  // The mappings go before the classes, so that neither registry still names a class that has been
  // released.
  ~SerializerDemoTest() override {
    GetEntityMappingRegistry().UnregisterEntityName("TAGHOLDER");
    GetTableMappingRegistry().UnregisterEntityClass("TAG");
    ReleaseEntityClassesFrom(classes_);
  }

  // Builds a most-recently-used entry for the NTB row with the given id, in memory only: nothing
  // is stored.
  static std::shared_ptr<TKovMostRecentlyUsed> Use(int32_t id) {
    auto use = TKovMostRecentlyUsed::GetMostRecentlyUsedInstance(TKovMostRecentlyUsed::NewInstance());
    use->setUsedEntityTbl("NTB");
    use->setUsedEntityTblId(id);
    return use;
  }

  TEntityJsonSerializer serializer_;

 private:
  // Number of entity classes known before this fixture added its own.
  size_t classes_;
};

// A round trip: a holder with two dependents is written to JSON, read back and compared, first
// without a depth limit and then at depth 0.
TEST_P(SerializerDemoTest, DependentsAreReadBackUnderTheClassesEntityName) {
  LogOn("Administrator", kAdminPassword);
  auto holder = std::dynamic_pointer_cast<TTagHolder>(TTableEntity::findTableEntity("TAG", 1));
  ASSERT_NE(holder, nullptr);
  holder->Children()->addEntity(Use(57));
  holder->Children()->addEntity(Use(59));
  // A depth of -1 sets no limit, so the dependents are written in full.
  const std::string text = serializer_.Serialize(holder, -1);
  const Json json = Json::parse(text);
  EXPECT_EQ(json.at("TAG").at("TAG_DESCR"), "Finance");
  ASSERT_EQ(json.at("TAG").at("Children").size(), 2u);
  // Each dependent is wrapped in an object keyed by its own table code. Finding 59 at index 1
  // shows that the list's order is kept.
  EXPECT_EQ(json.at("TAG").at("Children")[1].at("MRU").at("MRU_TBL_ID"), 59);

  // The cast gives null unless the key TAG was resolved to the registered class, so it checks the
  // class as well as the values.
  auto read = std::dynamic_pointer_cast<TTagHolder>(serializer_.Deserialize(text));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->getAttributeValue("TAG_DESCR").AsString(), "Finance");
  ASSERT_EQ(read->Children()->getCount(), 2);
  auto second = TKovMostRecentlyUsed::GetMostRecentlyUsedInstance(read->Children()->getItem(1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->UsedEntityTbl(), "NTB");
  EXPECT_EQ(second->UsedEntityTblId(), 59);

  // At depth 0 the dependents are only a placeholder: nothing to read.
  const Json shallow = Json::parse(serializer_.Serialize(holder, 0));
  EXPECT_TRUE(shallow.at("TAG").at("Children").is_null());
  auto bare = std::dynamic_pointer_cast<TTagHolder>(serializer_.Deserialize(shallow.dump()));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Children()->getCount(), 0);
}

// A class without an entity name takes the lists registered under its
// table code, whatever the letter case of the key the JSON names it by.
TEST_P(SerializerDemoTest, ListsOfAClassWithoutAnEntityNameAreFoundInAnyCase) {
  LogOn("Administrator", kAdminPassword);
  // From here on the class is known by its table code alone, and the list registered under
  // TAGHOLDER no longer applies to it.
  GetEntityMappingRegistry().UnregisterEntityName("TAGHOLDER");
  RegisterEntityProperty("TAG", "Children");
  for (const char* key : {"TAG", "tag", "Tag"}) {
    SCOPED_TRACE(key);
    const Json json = {{key,
                        {{"TAG_DESCR", "Finance"},
                         {"Children", Json::array({Json{{"MRU", {{"MRU_TBL", "NTB"},
                                                                 {"MRU_TBL_ID", 57}}}}})}}}};
    auto read = std::dynamic_pointer_cast<TTagHolder>(serializer_.Deserialize(json.dump()));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getTable(), "TAG");
    EXPECT_EQ(read->Children()->getCount(), 1);
  }
  // The fixture's destructor removes only TAGHOLDER from this registry, so the test takes out the
  // name it added itself.
  GetEntityMappingRegistry().UnregisterEntityName("TAG");
}

// Rows 1 and 2 hold each other, so a walk without a limit would never end; it has to raise
// instead.
TEST_P(SerializerDemoTest, AGraphLeadingBackToItselfIsRefusedWithoutALimit) {
  LogOn("Administrator", kAdminPassword);
  auto first = std::dynamic_pointer_cast<TTagHolder>(TTableEntity::findTableEntity("TAG", 1));
  auto second = std::dynamic_pointer_cast<TTagHolder>(TTableEntity::findTableEntity("TAG", 2));
  first->Children()->addEntity(second);
  second->Children()->addEntity(first);
  EXPECT_THROW(serializer_.Serialize(first, -1), EEntityError);
  // With a limit the walk ends on its own.
  const Json json = Json::parse(serializer_.Serialize(first, 3));
  // Limit 3 is used up one level at a time: row 1 at 3, row 2 at 2, row 1 at 1, row 2 at 0, where
  // Children is null as in any depth 0 result.
  EXPECT_TRUE(json.at("TAG").at("Children")[0].at("TAG").at("Children")[0].at("TAG").at("Children")[0]
                  .at("TAG").at("Children").is_null());
  // Breaks the ring of shared pointers; otherwise the two holders would keep each other alive
  // after the test.
  second->Children()->clear();
}

// Each element's key chooses its class: MRU has a registered one, CLR becomes a plain table
// entity, and the unknown code QQQ raises.
TEST_P(SerializerDemoTest, AnArrayBecomesAListOfTheRegisteredOrPlainClasses) {
  LogOn("Administrator", kAdminPassword);
  IKovaniEntityRef value = serializer_.Deserialize(
      R"([{"MRU":{"MRU_TBL":"NTB","MRU_TBL_ID":57}},{"CLR":{"CLR_DESCR":"Blue"}}])");
  auto list = std::dynamic_pointer_cast<IKovaniEntityCollection>(value);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->getCount(), 2);
  EXPECT_NE(TKovMostRecentlyUsed::GetMostRecentlyUsedInstance(list->getItem(0)), nullptr);
  auto plain = std::dynamic_pointer_cast<IKovaniTableEntity>(list->getItem(1));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->getTable(), "CLR");
  EXPECT_EQ(plain->getAttributeValue("CLR_DESCR").AsString(), "Blue");
  EXPECT_THROW(serializer_.Deserialize(R"({"QQQ":{}})"), EEntityNotFound);
}

TEST_P(SerializerDemoTest, QueryRowsAreWrittenByTheirFieldTypes) {
  LogOn("Administrator", kAdminPassword);
  std::unique_ptr<sql::Tq3SQL> select = session_->GetSQLObject();
  select->Clear();
  select->AddSQLTable("NTB", "NTB");
  select->AddSQLField("NTB", "NTB_ID", "NTB_ID");
  select->AddSQLField("NTB", "NTB_DESCR", "NTB_DESCR");
  select->AddSQLField("NTB", "NTB_CODE", "NTB_CODE");
  select->SetCondition("NTB_ID = _PRM(1, i) OR NTB_ID = _PRM(57, i)");
  // The sort fixes the order of the rows, which the indexes and the single-record check below
  // depend on.
  select->AddSQLSortField("NTB", "NTB_ID", core::q3oAsc);
  // A table name wraps each row in an object under that name, while an empty one leaves the row
  // flat. The last argument decides how the empty NTB_CODE is written: "" for false, null for
  // true.
  EXPECT_EQ(SqlObjToJSON(*select, "NTB", false),
            Json::parse(R"([{"NTB":{"NTB_ID":1,"NTB_DESCR":"Team planning","NTB_CODE":"TEAMPLAN"}},)"
                        R"({"NTB":{"NTB_ID":57,"NTB_DESCR":"Ideas","NTB_CODE":""}}])"));
  EXPECT_EQ(SqlObjToJSON(*select, "", true)[1],
            Json::parse(R"({"NTB_ID":57,"NTB_DESCR":"Ideas","NTB_CODE":null})"));
  // Two rows match, and the first in sort order, id 1, is the one written.
  EXPECT_EQ(SqlObjToSingleRecJSON(*select, "", true).at("NTB_ID"), 1);
  select->SetCondition("1=0");
  // Without rows the list form gives an empty array and the single-record form gives null.
  EXPECT_EQ(SqlObjToJSON(*select, "NTB", false), Json::array());
  EXPECT_TRUE(SqlObjToSingleRecJSON(*select, "NTB", false).is_null());
}

INSTANTIATE_TEST_SUITE_P(Transports, SerializerDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
