// The entity serializer over plain entities: dependents to a depth, the
// placeholder at the limit, single dependents and classes without
// registered dependents.

#include "entity/json/entity_json_serializer.h"

#include <gtest/gtest.h>

#include "core/json/json.h"
#include "entity/contract/entity_errors.h"
#include "entity/json/json_writer.h"
#include "entity/list/entity_list.h"
#include "entity/registry/entity_registries.h"
#include "entity_test_support.h"

namespace kov::entity::testing {
namespace {

using core::Json;

// A plain entity with a list of children and one single partner.
class TTestParent : public TEntityImpl {
  KOV_ENTITY_CLASS(TTestParent)
 public:
  const std::string& Name() const { return name_; }
  void SetName(const std::string& value) { name_ = value; }
  std::shared_ptr<IKovaniEntityCollection> Children() const { return children_; }
  void SetChildren(std::shared_ptr<IKovaniEntityCollection> value) { children_ = std::move(value); }
  std::shared_ptr<IKovaniEntity> Partner() const { return partner_; }

  // Each parent starts with a list of its own, never null, so children can be added straight away.
  std::shared_ptr<IKovaniEntityCollection> children_ = TEntityList::getEmptyCollection();
  std::shared_ptr<IKovaniEntity> partner_;

 private:
  std::string name_;
};

// The descriptor is built on the first call and kept for the process; its base descriptor is
// fetched first, as an argument of Of.
const TEntityClass& TTestParent::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TTestParent>(
      "TTestParent", TEntityImpl::StaticClass(), [](core::TPropertyTableBuilder<TTestParent>& p) {
        p.String("Name", &TTestParent::Name, &TTestParent::SetName);
        p.Interface<IKovaniEntityCollection>("Children", "IKovaniEntityCollection",
                                             &TTestParent::Children, &TTestParent::SetChildren);
        // Registered without a setter, so the property is read-only and the tests assign partner_
        // directly.
        p.Interface<IKovaniEntity>("Partner", "IKovaniEntity", &TTestParent::Partner);
      });
  return cls;
}

std::shared_ptr<TTestParent> Parent(const std::string& name) {
  auto entity = NewEntity<TTestParent>(nullptr);
  entity->SetName(name);
  return entity;
}

// Registers the test class and names Children and Partner as its dependents; the serializer
// follows these registered names, not every published link. The fixture is built anew for each
// test.
class EntityJsonSerializerTest : public ::testing::Test {
 protected:
  EntityJsonSerializerTest() {
    RegisterEntityIdentifier("TESTPARENT", "TTestParent", &TTestParent::StaticClass());
    RegisterEntityProperty("TESTPARENT", "Children");
    RegisterEntityProperty("TESTPARENT", "Partner");
  }
  ~EntityJsonSerializerTest() override {
    // The registry outlives the fixture, so the name is taken out again before the next test
    // registers it.
    GetEntityMappingRegistry().UnregisterEntityName("TESTPARENT");
  }

  // Three generations: root, two children, the first with a grandchild.
  std::shared_ptr<TTestParent> Family() {
    auto root = Parent("root");
    auto first = Parent("first");
    first->children_->addEntity(Parent("grandchild"));
    root->children_->addEntity(first);
    root->children_->addEntity(Parent("second"));
    return root;
  }

  TEntityJsonSerializer serializer_;
};

// The attributes of the entity at the path of child indexes below the root.
Json At(const Json& root, std::initializer_list<int> path) {
  Json node = root.at("TTestParent");
  // Every entity sits inside an object keyed by its class name, so each step passes through
  // Children, an index and that wrapper. The path {0, 0} leads from root over first to grandchild.
  for (int index : path) node = node.at("Children").at(index).at("TTestParent");
  return node;
}

// An entity's dependents are written when its distance from the root is below the depth. At depth
// 2 root (0) and its children (1) are expanded, while the grandchild (2) gets null; -1 sets no
// limit.
TEST_F(EntityJsonSerializerTest, DependentsAreExpandedBelowTheDepthAndNullAtIt) {
  struct Case {
    int32_t depth;
    bool rootExpanded, childExpanded, grandchildExpanded;
  };
  for (const Case& c : {Case{0, false, false, false}, Case{1, true, false, false},
                        Case{2, true, true, false}, Case{-1, true, true, true}}) {
    SCOPED_TRACE(c.depth);
    const Json json = Json::parse(serializer_.Serialize(Family(), c.depth));
    EXPECT_EQ(At(json, {}).at("Name"), "root");
    EXPECT_EQ(At(json, {}).at("Children").is_array(), c.rootExpanded);
    EXPECT_EQ(At(json, {}).at("Partner").is_array(), c.rootExpanded);
    // At depth 0 Children is null, so there are no items for the checks below to index.
    if (!c.rootExpanded) {
      EXPECT_TRUE(At(json, {}).at("Children").is_null());
      continue;
    }
    EXPECT_EQ(At(json, {}).at("Children").size(), 2u);
    EXPECT_EQ(At(json, {0}).at("Children").is_array(), c.childExpanded);
    EXPECT_EQ(At(json, {1}).at("Children").is_array(), c.childExpanded);
    if (c.childExpanded) {
      EXPECT_EQ(At(json, {0, 0}).at("Name"), "grandchild");
      EXPECT_EQ(At(json, {0, 0}).at("Children").is_array(), c.grandchildExpanded);
      // The second child has no children of its own: an empty array means there are none, whereas
      // null means the depth ended here.
      EXPECT_EQ(At(json, {1}).at("Children"), Json::array());
    }
  }
}

// A single link has the same array form as a list, so a reader handles both alike: one item when
// it is set, no items when it is not.
TEST_F(EntityJsonSerializerTest, ASingleDependentIsAnArrayOfOneAndNoneAnEmptyArray) {
  auto root = Parent("root");
  root->partner_ = Parent("partner");
  Json json = Json::parse(serializer_.Serialize(root, 1));
  ASSERT_EQ(At(json, {}).at("Partner").size(), 1u);
  EXPECT_EQ(At(json, {}).at("Partner")[0].at("TTestParent").at("Name"), "partner");
  root->partner_.reset();
  json = Json::parse(serializer_.Serialize(root, 1));
  EXPECT_EQ(At(json, {}).at("Partner"), Json::array());
}

TEST_F(EntityJsonSerializerTest, CollectionsAreArraysAtTheSameDepth) {
  auto list = TEntityList::getEmptyCollection();
  EXPECT_EQ(serializer_.Serialize(list, -1), "[]");
  list->addEntity(Family());
  list->addEntity(Parent("other"));
  // The depth counts from each item, not from the list around it: at depth 1 the family's two
  // children are written and their own Children are null.
  const Json json = serializer_.SerializeToSuperObject(list, 1);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0].at("TTestParent").at("Children").size(), 2u);
  EXPECT_TRUE(json[0].at("TTestParent").at("Children")[0].at("TTestParent").at("Children").is_null());
  EXPECT_EQ(json[1].at("TTestParent").at("Name"), "other");
}

TEST_F(EntityJsonSerializerTest, AnEntityWithoutRegisteredDependentsIsWrittenAsItsOwnObject) {
  auto plain = NewEntity<TTestEntity>(nullptr);
  plain->SetName("plain");
  // TTestEntity has no registration here, so the serializer's text must match the entity's own
  // JSON byte for byte.
  EXPECT_EQ(serializer_.Serialize(plain, -1), WriteJsonText(plain->getJsonAsSuperObject()));
}

TEST_F(EntityJsonSerializerTest, ARegisteredPropertyTheClassLacksIsReported) {
  // Registering a property the class does not publish is accepted; the error comes only when an
  // entity of that class is written, and it names both the property and the class.
  RegisterEntityProperty("TESTPARENT", "Missing");
  try {
    serializer_.Serialize(Parent("root"), 1);
    // Reached only if nothing was thrown; without it the test would pass silently.
    FAIL() << "no error";
  } catch (const EEntityError& e) {
    EXPECT_STREQ(e.what(), "Missing does not exist for TTestParent");
  }
}

// The refusals differ in kind: text that does not parse, a valid value that is no entity object,
// and an object or key that leads to no known entity class.
TEST_F(EntityJsonSerializerTest, ReadingRefusesTextsThatDescribeNoEntity) {
  EXPECT_ANY_THROW(serializer_.Deserialize("{not json"));
  EXPECT_THROW(serializer_.Deserialize("5"), EEntityError);
  EXPECT_THROW(serializer_.Deserialize("{}"), EEntityNotFound);
  // No session, so no table of the schema: an unregistered key is unknown.
  EXPECT_THROW(serializer_.Deserialize(R"([{"QQQ":{}}])"), EEntityNotFound);
}

}  // namespace
}  // namespace kov::entity::testing
