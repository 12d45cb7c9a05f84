// The working base: dirty flags, update batches and their one notification,
// listeners, non-model attributes, copy and clone.

#include <gtest/gtest.h>

#include "entity_test_support.h"

namespace kov::entity {
namespace {

using testing::CountingListener;
using testing::LogCapture;
using testing::TTestEntity;

// Drives single TTestEntity objects through attribute writes, update batches, listener
// registration and cloning, then reads the outcome from the dirty flags, a listener's call count
// and captured log lines. Watched pairs an entity with the listener registered on it; the entity
// refers to listeners weakly, so the struct's own shared pointer is what keeps the listener alive
// for the test. A new entity starts out dirty, so tests that need a clean one first run an empty
// batch, and that batch already counts as one call. A LogCapture has to exist before the action
// whose lines it counts.
struct Watched {
  std::shared_ptr<TTestEntity> entity = NewEntity<TTestEntity>();
  std::shared_ptr<CountingListener> listener = std::make_shared<CountingListener>();
  Watched() { entity->registerModelListener(listener); }
};

// The initial dirty flag alone is enough for a notification: closing the empty batch makes one
// call and clears the flag.
TEST(EntityFlags, ANewEntityIsDirtyAndItsFirstBatchNotifiesOnceEvenWithoutAChange) {
  Watched w;
  EXPECT_TRUE(w.entity->isDirty());
  EXPECT_TRUE(w.entity->isRepositoryDirty());
  w.entity->beginUpdate();
  w.entity->endUpdate();
  EXPECT_EQ(w.listener->calls, 1);
  EXPECT_EQ(w.listener->last, std::shared_ptr<IKovaniEntity>(w.entity));
  EXPECT_FALSE(w.entity->isDirty());
  // The notification clears only the model flag; the repository flag has its own life and its own
  // setter.
  EXPECT_TRUE(w.entity->isRepositoryDirty());
  // A batch that changes nothing on a clean entity says nothing.
  w.entity->setAttributeValue("Name", core::Variant(""), false);
  EXPECT_EQ(w.listener->calls, 1);
}

TEST(EntityFlags, ABatchOfChangesNotifiesOnceWhenItsOutermostBatchCloses) {
  Watched w;
  // This empty pair spends the notification a new entity owes, so the counts below start from 1
  // and a clean flag.
  w.entity->beginUpdate();
  w.entity->endUpdate();
  w.entity->beginUpdate();
  w.entity->beginUpdate();
  w.entity->setAttributeValue("Name", core::Variant("a"), false);
  w.entity->setAttributeValue("Colour", core::Variant("clGreen"), false);
  // The depth goes from 2 to 1, so both changes stay pending: no call yet, and the entity is still
  // dirty.
  w.entity->endUpdate();
  EXPECT_EQ(w.listener->calls, 1);
  EXPECT_TRUE(w.entity->isDirty());
  w.entity->endUpdate();
  EXPECT_EQ(w.listener->calls, 2);
  EXPECT_FALSE(w.entity->isDirty());
  // Outside a batch each change is a batch of its own.
  w.entity->setAttributeValue("Name", core::Variant("b"), false);
  // Two writes outside a batch make two notifications, taking the count from 2 to 4.
  w.entity->setAttributeValue("Name", core::Variant("c"), false);
  EXPECT_EQ(w.listener->calls, 4);
}

TEST(EntityFlags, DeltasAddAndEquivalentValuesChangeNothing) {
  Watched w;
  w.entity->setAttributeValue("Amount", core::Variant(int32_t{10}), false);
  // With true as the last argument the value is added to the stored one, 10 + 5 = 15; with false,
  // as two lines further down, it replaces it and leaves 5. The three spellings of the name reach
  // the same attribute.
  w.entity->setAttributeValue("amount", core::Variant(int32_t{5}), true);
  EXPECT_EQ(w.entity->getAttributeValue("AMOUNT").AsInteger(), 15);
  w.entity->setAttributeValue("Amount", core::Variant(int32_t{5}), false);
  EXPECT_EQ(w.entity->getAttributeValue("Amount").AsInteger(), 5);
  w.entity->setAttributeValue("Rate", core::Variant(1.0), false);
  const int before = w.listener->calls;
  // The two doubles differ by only 0.0000001 and count as equal, so the old 1.0 stays, nobody is
  // notified and the entity remains clean.
  w.entity->setAttributeValue("Rate", core::Variant(1.0000001), false);
  EXPECT_DOUBLE_EQ(w.entity->getAttributeValue("Rate").AsDouble(), 1.0);
  EXPECT_EQ(w.listener->calls, before);
  EXPECT_FALSE(w.entity->isDirty());
}

TEST(EntityFlags, ADependentEntityNeverNotifiesItsOwnListeners) {
  auto parent = NewEntity<TTestEntity>();
  Watched w;
  w.entity->setParentEntity(parent);
  EXPECT_EQ(w.entity->getParentEntity(), std::shared_ptr<IKovaniEntity>(parent));
  // Each write is a real change and would make a call on an entity without a parent. Here the
  // count stays 0, and as no notification runs, nothing clears the dirty flag.
  for (const char* name : {"a", "b", "c"}) w.entity->setAttributeValue("Name", core::Variant(name), false);
  EXPECT_EQ(w.listener->calls, 0);
  EXPECT_TRUE(w.entity->isDirty());
  // The link to the parent is weak: the parent's end ends it.
  parent.reset();
  EXPECT_EQ(w.entity->getParentEntity(), nullptr);
}

TEST(EntityFlags, AnUnmatchedEndUpdateIsReportedAndTheCounterReset) {
  LogCapture log;
  Watched w;
  // The counter drops below zero here. The entity logs the error, puts the counter back to 0 and
  // skips the notification, although a new entity is dirty.
  w.entity->endUpdate();
  // Count compares the whole text, so the spelling of the message is part of what is checked.
  EXPECT_EQ(log.Count(TEntityLogLevel::Error,
                      "TEntityImpl.fireModelChanged: FUpdatingCound is negative!"),
            1);
  EXPECT_EQ(w.listener->calls, 0);
  EXPECT_EQ(w.entity->UpdatingCount(), 0);
  // After the reset an ordinary write opens and closes its batch at zero again and notifies as
  // usual.
  w.entity->setAttributeValue("Name", core::Variant("x"), false);
  EXPECT_EQ(w.listener->calls, 1);
}

TEST(EntityListeners, AreCalledPerRegistrationAndAFailingOneStopsNoOther) {
  LogCapture log;
  Watched w;
  auto failing = std::make_shared<CountingListener>();
  failing->fail = true;
  w.entity->registerModelListener(failing);
  // The same listener is now registered twice, on either side of the failing one. One change
  // therefore calls it twice, and its second call shows that the exception in between did not end
  // the round.
  w.entity->registerModelListener(w.listener);
  EXPECT_TRUE(w.entity->IsRegisteredModelListener(w.listener));
  w.entity->setAttributeValue("Name", core::Variant("x"), false);
  EXPECT_EQ(w.listener->calls, 2);
  EXPECT_EQ(failing->calls, 1);
  EXPECT_EQ(log.Count(TEntityLogLevel::Debug,
                      "Exception raised while handling model change: listener failed"),
            1);
  // Removes one registration, not both: the next change adds a single call, 2 + 1 = 3, and only
  // the second removal makes the listener unknown to the entity.
  w.entity->unregisterModelListener(w.listener);
  w.entity->setAttributeValue("Name", core::Variant("y"), false);
  EXPECT_EQ(w.listener->calls, 3);
  w.entity->unregisterModelListener(w.listener);
  EXPECT_FALSE(w.entity->IsRegisteredModelListener(w.listener));
}

TEST(EntityListeners, AreHeldWeaklySoAListenerThatHoldsItsEntityLeaksNothing) {
  LogCapture log;
  std::weak_ptr<TTestEntity> watchedEntity;
  {
    // The listener owns the entity through its last field. Were the entity to own the listener in
    // turn, the two would keep each other alive after this block and the weak pointer would not
    // expire.
    Watched w;
    w.listener->last = w.entity;  // the listener holds its entity
    watchedEntity = w.entity;
  }
  EXPECT_TRUE(watchedEntity.expired());
  // A listener gone before the notification is skipped.
  auto entity = NewEntity<TTestEntity>();
  // The temporary pointer is the listener's only owner, so it dies at the end of this statement
  // while its entry stays in the list; the next notification meets the dead entry and warns once.
  entity->registerModelListener(std::make_shared<CountingListener>());
  entity->setAttributeValue("Name", core::Variant("x"), false);
  EXPECT_EQ(log.Count(TEntityLogLevel::Warning,
                      "TEntityImpl.fireModelChanged: Non listener interface in listeners list, "
                      "skipping"),
            1);
}

TEST(EntityAttributes, IsSetFollowsTheKindOfValue) {
  struct Case {
    const char* name;
    core::Variant value;
    bool set;
  };
  const Case cases[] = {
      {"RES_ID", core::Variant(int32_t{0}), false},
      {"RES_ID", core::Variant(int32_t{7}), true},
      {"res_id", core::Variant("7"), false},
      {"NAME", core::Variant(""), false},
      {"NAME", core::Variant("x"), true},
      {"FLAG", core::Variant(false), true},
      {"WHEN", core::Variant::Date(0), false},
      {"WHEN", core::Variant::Date(46000), true},
      {"NOTHING", core::Variant::Null(), false},
      {"RATE", core::Variant(0.0), true},
  };
  for (const Case& c : cases) {
    // A fresh entity for each case, as names repeat and a value left from an earlier row could
    // decide the answer.
    auto entity = NewEntity<TTestEntity>();
    entity->setAttributeValue(c.name, c.value, false);
    EXPECT_EQ(entity->isAttributeValueSet(c.name), c.set) << c.name << " " << core::VarToStr(c.value);
  }
}

TEST(EntityAttributes, NonModelValuesIgnoreLetterCaseAndTouchNoFlag) {
  Watched w;
  w.entity->beginUpdate();
  w.entity->endUpdate();
  w.entity->SetNonModelAttribute("a", core::Variant(int32_t{1}));
  EXPECT_EQ(w.entity->GetNonModelEntityAttribute("A").AsInteger(), 1);
  EXPECT_TRUE(w.entity->HasNonModelEntityAttribute("A"));
  // Writing null takes the attribute away, so asking for it afterwards under the other letter case
  // finds nothing.
  w.entity->SetNonModelEntityAttribute("A", core::Variant::Null());
  EXPECT_FALSE(w.entity->HasNonmodelAttribute("a"));
  EXPECT_FALSE(w.entity->isDirty());
  EXPECT_EQ(w.listener->calls, 1);
}

TEST(EntityCopies, ANonTableEntityClonesItsNonModelValuesAndComesOutDirty) {
  auto entity = NewEntity<TTestEntity>();
  entity->SetName("kept out");  // no attribute properties: not copied
  entity->SetNonModelAttribute("Note", core::Variant("n"));
  // Cleared on the source so that the copies show what copyIds does: a copy without the ids is
  // dirty for the repository, a copy with them takes over the clean state.
  entity->setRepositoryDirty(false);
  for (bool copyIds : {false, true}) {
    IKovaniEntityRef copy = entity->clone(copyIds);
    // The raw pointer does not own the object; copy has to stay in scope while it is used.
    auto* object = dynamic_cast<TTestEntity*>(copy->getImplementingObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Name(), "");
    EXPECT_EQ(copy->GetNonModelAttribute("note").AsString(), "n");
    EXPECT_TRUE(object->isDirty());
    EXPECT_EQ(object->isRepositoryDirty(), !copyIds);
  }
  LogCapture log;
  // A null source is logged as an error and does not throw.
  entity->copyDataFrom(nullptr, false);
  EXPECT_EQ(log.Count(TEntityLogLevel::Error, "Copying from an empty entity"), 1);
}

TEST(EntityCopies, GetNilOrEntityFindsTheObjectBehindAReference) {
  LogCapture log;
  auto entity = NewEntity<TTestEntity>();
  // The result is the very object behind the reference, as a plain pointer without ownership; null
  // gives null and a debug line.
  EXPECT_EQ(getNilOrEntity(entity), entity.get());
  EXPECT_EQ(getNilOrEntity(nullptr), nullptr);
  EXPECT_EQ(log.Count(TEntityLogLevel::Debug, "getNilOrEntity: Passed nil parameter"), 1);
}

}  // namespace
}  // namespace kov::entity
