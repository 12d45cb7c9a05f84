// The registries by table code, class name and entity name, the cache of
// attribute metadata, and the small shared functions.

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "core/time/date_time.h"
#include "entity/registry/attributes_properties_registry.h"
#include "entity/registry/entity_factories.h"
#include "entity/registry/entity_registries.h"
#include "entity_test_support.h"

namespace kov::entity {
namespace {

using testing::TTestChild;
using testing::TTestEntity;

// Registers the test classes and takes them out again.
class RegistryTest : public ::testing::Test {
 protected:
  // The initializer list runs before the body, so savedClasses_ holds the class count from before
  // the two test classes are added.
  RegistryTest() : savedClasses_(EntityClassCount()) {
    RegisterEntityClass("ZTA", &TTestEntity::StaticClass());
    RegisterEntityClass("ZTB", &TTestChild::StaticClass());
  }
  // Both steps are needed because the registries outlive the fixture: the table mapping is cleared
  // by key, the class list is cut back to the saved count. If ZTA or ZTB stayed registered, the
  // next test's constructor would be refused as a duplicate.
  ~RegistryTest() override {
    GetTableMappingRegistry().UnregisterEntityClass("ZTA");
    GetTableMappingRegistry().UnregisterEntityClass("ZTB");
    ReleaseEntityClassesFrom(savedClasses_);
  }
  size_t savedClasses_;
};

// Table codes match by exact case, so "zta" finds nothing, while class names match in any case. A
// failed lookup answers null rather than raising.
TEST_F(RegistryTest, FindsClassesByTableCodeAndByClassNameInAnyCase) {
  EXPECT_EQ(getEntityClassFromTable("ZTA"), &TTestEntity::StaticClass());
  EXPECT_EQ(getEntityClassFromTable("zta"), nullptr);
  EXPECT_EQ(getEntityClassFromClass("TestChild"), &TTestChild::StaticClass());
  EXPECT_EQ(getEntityClassFromClass("tTESTchild"), &TTestChild::StaticClass());
  EXPECT_EQ(getEntityClassFromClass("Nobody"), nullptr);
}

// A refused registration, by table code or by class name, leaves the class
// list and both mappings exactly as they were.
TEST_F(RegistryTest, ARefusedRegistrationLeavesTheRegistriesAsTheyWere) {
  struct Case {
    const char* table;
    const TEntityClass* cls;
  };
  // ZTC is a free table code, but its class is already registered under ZTA; in the second pair
  // the table code ZTA itself is taken.
  const Case cases[] = {{"ZTC", &TTestEntity::StaticClass()}, {"ZTA", &TTestChild::StaticClass()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    core::TStringList before;
    getEntityClassNames(before, false);
    try {
      RegisterEntityClass(c.table, c.cls);
      // FAIL returns from the test instead of throwing, so the catch below cannot swallow it.
      FAIL() << "a key registered twice";
    } catch (const EEntityError& e) {
      EXPECT_STREQ(e.what(), "Already present in tree");
    }
    core::TStringList after;
    getEntityClassNames(after, false);
    EXPECT_EQ(after.Text(), before.Text());
    // The 2 stands for the fixture's own classes; a refused class left in the list would make it
    // 3.
    EXPECT_EQ(EntityClassCount(), savedClasses_ + 2);
    // Catches a table code that was entered before the class name was refused and then not taken
    // back.
    EXPECT_EQ(getEntityClassFromTable("ZTC"), nullptr);
    EXPECT_EQ(getEntityClassFromTable("ZTA"), &TTestEntity::StaticClass());
    EXPECT_EQ(getEntityClassFromClass("TestChild"), &TTestChild::StaticClass());
  }
}

TEST_F(RegistryTest, ListsClassNamesInRegistrationOrder) {
  core::TStringList names;
  getEntityClassNames(names, true);
  // Stops the test here, since the indexes below would be negative with fewer than two names. They
  // count from the end because other classes may have been registered earlier.
  ASSERT_GE(names.Count(), 2);
  EXPECT_EQ(names[names.Count() - 2], "TestEntity");
  EXPECT_EQ(names[names.Count() - 1], "TestChild");
  EXPECT_EQ(names.GetObject(names.Count() - 1).get(), &TTestChild::StaticClass());
}

TEST_F(RegistryTest, AClassWithoutATableInstanceIsNotMadeForItsTable) {
  // The test classes are not table entities: they have no new instance.
  try {
    // ZTA is registered, so the lookup succeeds and the failure comes from making the instance.
    // "Unknown" below already fails at the lookup, with a different message.
    getNewEntityFromTable("ZTA");
    FAIL() << "no error";
  } catch (const EEntityNotFound& e) {
    EXPECT_STREQ(e.what(), "getNewEntityFromTable: No constructor defined for table ZTA");
  }
  try {
    getNewEntityFromClass("Unknown");
    FAIL() << "no error";
  } catch (const EEntityError& e) {
    EXPECT_STREQ(e.what(), "Unregistered Class: Unknown");
  }
}

TEST(EntityMappingRegistry, KeepsEntityNamesTablesPropertiesAndIdentifiers) {
  TEntityMappingRegistry registry;
  registry.RegisterEntityTable("BOOKING", "BKG");
  registry.RegisterEntityTable("BOOKING", "BKX");
  registry.RegisterEntityProperty("BOOKING", "Transitions");
  registry.RegisterEntityProperty("BOOKING", "Transitions");
  registry.RegisterEntityIdentifier("BOOKING", "TBooking", &TTestEntity::StaticClass());
  // The second table registered for an entity replaces the first, whereas a property registered
  // twice is kept twice, hence the count of 2 below.
  EXPECT_EQ(registry.GetEntityTable("BOOKING"), "BKX");
  ASSERT_NE(registry.GetEntityProperties("BOOKING"), nullptr);
  EXPECT_EQ(registry.GetEntityProperties("BOOKING")->Count(), 2);
  // Entity names are case-sensitive here, and an unknown one answers null, not an empty list.
  EXPECT_EQ(registry.GetEntityProperties("booking"), nullptr);
  EXPECT_EQ(registry.GetEntityName("TBooking"), "BOOKING");
  EXPECT_EQ(registry.GetEntityClass("BOOKING"), &TTestEntity::StaticClass());
  EXPECT_EQ(registry.GetEntityName("TNothing"), "");
}

// The cache has no cap (a cap of 100 keys would fail every later table for
// the life of the process), and every thread gets the one shared object.
TEST(AttributesPropertiesRegistry, KeepsEveryKeyAndSharesOneObjectPerKey) {
  TEntityAttributesPropertiesRegistry registry;
  for (int i = 0; i < 150; ++i) registry.getEntityAttributesProperties(std::string("T").append(std::to_string(i)), false);
  EXPECT_EQ(registry.Count(), 150u);
  // The flag is part of the key: T1 with false exists from the loop, so only this call adds an
  // entry, taking the count from 150 to 151.
  auto function = registry.getEntityAttributesProperties("T1", true);
  EXPECT_NE(function, registry.getEntityAttributesProperties("T1", false));
  EXPECT_EQ(registry.Count(), 151u);

  // Sized before the threads start, so each one writes only its own element and the vector never
  // reallocates.
  std::vector<std::shared_ptr<IEntityAttributesProperties>> seen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] { seen[t] = registry.getEntityAttributesProperties("SHARED", false); });
  // All threads must have finished before seen is read.
  for (std::thread& thread : threads) thread.join();
  // shared_ptr orders by address, so a set of size 1 means all eight threads got the same object.
  EXPECT_EQ(std::set<std::shared_ptr<IEntityAttributesProperties>>(seen.begin(), seen.end()).size(),
            1u);
  // Without a session a key has no attributes.
  EXPECT_EQ(seen[0]->getAttributeCount(), 0);
  EXPECT_EQ(seen[0]->getAttributeIndex("X"), -1);
  EXPECT_EQ(seen[0]->getAttributeType(0), core::ftUnknown);
}

TEST(EntityFunctions, NullTextsAndIdConditions) {
  // Zero counts as no value, for integers and for dates alike.
  EXPECT_EQ(IntToNullStr(0), "NULL");
  EXPECT_EQ(IntToNullStr(-12), "-12");
  EXPECT_EQ(DateToNullStr(0), "NULL");
  EXPECT_EQ(DateToNullStr(core::EncodeDate(2026, 3, 5) + core::EncodeTime(9, 7, 0, 0)),
            "5-Mar-2026 09:07");
  // 1=0 holds for no row, so a query with this condition selects nothing.
  EXPECT_EQ(getIdArrayCondString("NED", ""), "1=0");
  std::string ids;
  // The text grows as "7", "7,9", "7,9,12"; the condition then puts it in parentheses unchanged.
  for (int32_t id : {7, 9, 12}) appendIdToCondString(ids, id);
  EXPECT_EQ(getIdArrayCondString("NED", ids), "NED_ID IN _IDARRAY(7,9,12)");
}

TEST(EntityFunctions, DatesWithinATenthOfAThousandthOfADayAreEqual) {
  const core::TDateTime noon = core::EncodeDate(2026, 12, 14) + 0.5;
  // TDateTime counts in days: 60 seconds are about 0.00069 and still equal, 100 seconds are about
  // 0.00116 and are not. The last check swaps the arguments, so a negative difference must count
  // too.
  EXPECT_TRUE(DateEquals(noon, noon + 60.0 / 86400));
  EXPECT_FALSE(DateEquals(noon, noon + 100.0 / 86400));
  EXPECT_FALSE(DateEquals(noon + 100.0 / 86400, noon));
}

TEST(EntityFunctions, EqualityHelpersTreatMissingEntities) {
  auto entity = NewEntity<TTestEntity>();
  EXPECT_FALSE(equalEntities(entity, nullptr));
  // The two helpers differ on a pair of nulls: equalEntities answers false, nullEquals true.
  EXPECT_FALSE(equalEntities(nullptr, nullptr));
  EXPECT_TRUE(nullEquals(nullptr, nullptr));
  EXPECT_FALSE(nullEquals(entity, nullptr));
  EXPECT_FALSE(sameRepositoryItems(entity, entity));  // not a table entity
  EXPECT_TRUE(EntityDbEquals({3, "RES"}, {3, "RES"}));
  EXPECT_FALSE(EntityDbEquals({3, "RES"}, {3, "res"}));
}

}  // namespace
}  // namespace kov::entity
