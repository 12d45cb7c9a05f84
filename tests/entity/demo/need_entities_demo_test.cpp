// The need entities in memory, bound to the schema of a session logged on
// to the stand-in server: equality, copies between classes, header entries
// and the order of new transitions.

#include <gtest/gtest.h>

#include <string>

#include "core/time/date_time.h"
#include "demo/entity_demo_fixture.h"
#include "entity/list/entity_list.h"
#include "entity/need/entity_transition.h"
#include "entity/need/link_type.h"
#include "entity/need/need.h"
#include "entity/need/need_link.h"
#include "entity/need/need_table.h"
#include "platform/convert_error.h"

namespace kov::entity::testing {
namespace {

// Builds transitions, links, need tables and needs in memory and checks how they compare, copy and
// turn into header entries; no test here stores a row. The constructor logs on before each test
// body runs, so every entity a body creates finds the session already open. Transition() supplies
// a filled baseline, and most tests then vary one field of it so that a changed result has a
// single cause.
class NeedEntitiesTest : public RestoringEntityDemoTest {
 protected:
  NeedEntitiesTest() { LogOn("Administrator", kAdminPassword); }
};

// Only the date and the order vary. The fixed values are relied on below: the header test expects
// 101 and "Made live" back, and the dirty test sets "Made live" again as an unchanged value.
std::shared_ptr<TEntityTransition> Transition(core::TDateTime when, int32_t order) {
  auto transition = TEntityTransition::getEntityTransition(TEntityTransition::NewInstance());
  transition->setTransitionToStaId(101);
  transition->setTransitionTable("NED");
  transition->setTranstionEntityId(7);
  transition->setTransitionWhy("Made live");
  transition->setTransitionWho(3);
  transition->setTransitionWhen(when);
  transition->setTransitionOrder(order);
  return transition;
}

TEST_P(NeedEntitiesTest, TransitionsAreEqualWithinAMinuteAndWhateverTheirOrder) {
  const core::TDateTime noon = core::EncodeDate(2026, 12, 1) + 0.5;
  // A TDateTime counts days, so half a day makes noon and one minute is 1/1440.
  const double minute = 1.0 / (24 * 60);
  auto first = Transition(noon, 1);
  // The tolerance includes a full minute and ends before two. The orders 1 and 2 differ here as
  // well, which must not matter.
  EXPECT_TRUE(first->Equals(Transition(noon + minute, 2)));
  EXPECT_FALSE(first->Equals(Transition(noon + 2 * minute, 1)));
  auto otherReason = Transition(noon, 1);
  otherReason->setTransitionWhy("Rolled back");
  EXPECT_FALSE(first->Equals(otherReason));
  // A null or an entity of another class compares as unequal and does not raise.
  EXPECT_FALSE(first->Equals(nullptr));
  EXPECT_FALSE(first->Equals(TNeedLink::getNewNeedLink()));
}

TEST_P(NeedEntitiesTest, LinksOfDifferentRowsDifferWhateverTheyHold) {
  // Everything except the id is held constant, so the id alone can make two links differ.
  auto link = [](int32_t id) {
    auto made = TNeedLink::getNeedLink(TNeedLink::getNewNeedLink());
    made->setId(id);
    made->setSourceNedId(1);
    made->setTargetNedId(2);
    made->setNote("Same note");
    made->setAuthorResId(3);
    made->setCreateDate(core::EncodeDate(2026, 12, 1));
    return made;
  };
  EXPECT_TRUE(link(5)->Equals(link(5)));
  EXPECT_FALSE(link(5)->Equals(link(6)));
}

TEST_P(NeedEntitiesTest, ASetterMarksDirtyOnlyWhenTheValueChanges) {
  auto transition = Transition(0, 1);
  // Filling the transition has already gone through the setters, so both flags are cleared to give
  // the next calls a known start.
  transition->setDirty(false);
  transition->setRepositoryDirty(false);
  transition->setTransitionWhy("Made live");
  transition->setTransitionOrder(1);
  EXPECT_FALSE(transition->isRepositoryDirty());
  transition->setTransitionOrder(2);
  EXPECT_TRUE(transition->isRepositoryDirty());
  // The value set through the typed setter is also readable under its column name.
  EXPECT_EQ(transition->getAttributeValue("TRN_ORDER").AsInteger(), 2);
}

TEST_P(NeedEntitiesTest, ACopyFromAnotherClassRaisesWithItsClassText) {
  struct Case {
    std::shared_ptr<IKovaniTableEntity> target;
    const char* text;
  };
  const IKovaniEntityRef foreign = TNeedTable::NewInstance();
  const Case cases[] = {
      {TKOLinkType::getNewLinkType(), "Trying to copy data from non TLinkType object"},
      {TEntityTransition::getNewEntityTransition(),
       "Trying to copy date from non TEntityTransition object"},
      {TNeedLink::getNewNeedLink(), "Trying to copy data from non TNeedLink object"},
      {TNeedTable::NewInstance(), "Trying to copy data from non TNeedTable object"},
  };
  for (const Case& c : cases) {
    // The shared foreign source is itself a need table, which would be a legitimate source for the
    // NED target. That one case takes a link type instead.
    const IKovaniEntityRef source = c.target->getTable() == "NED"
                                        ? IKovaniEntityRef(TKOLinkType::getNewLinkType())
                                        : foreign;
    try {
      c.target->copyDataFrom(source, true);
      // Reached only when the copy did not raise. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << "no error: " << c.text;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST_P(NeedEntitiesTest, HeaderEntriesWriteNullForZeroIdsAndDates) {
  auto transition = Transition(0, 1);
  transition->setTransitionWho(0);
  const core::HeaderEntries entries = transition->getHeaderEntities(core::WM_Text);
  // Asserted rather than expected, because the indexing below would run past the end of a shorter
  // list.
  ASSERT_EQ(entries.size(), 5U);
  EXPECT_EQ(entries[0].name, "transition");
  EXPECT_EQ(entries[1].value, "101");
  EXPECT_EQ(entries[2].value, "NULL");
  EXPECT_EQ(entries[3].value, "NULL");
  EXPECT_EQ(entries[4].value, "Made live");

  auto link = TNeedLink::getNeedLink(TNeedLink::getNewNeedLink());
  link->setCreateDate(core::EncodeDate(2026, 12, 1) + 0.5);
  link->setTargetNedId(12);
  const core::HeaderEntries linkEntries = link->getHeaderEntities(core::WM_Text);
  ASSERT_EQ(linkEntries.size(), 8U);
  EXPECT_EQ(linkEntries[3].value, "12");
  EXPECT_EQ(linkEntries[4].value, " ");  // no link type
  // The half day added to the date comes out as 12:00, and the day has no leading zero.
  EXPECT_EQ(linkEntries[7].value, "1-Dec-2026 12:00");
}

TEST_P(NeedEntitiesTest, ANewNeedHoldsItsDependentsInOrderAndOrdersItsTransitions) {
  auto need = TTableEntity::CreateTableEntity<TNeed>("BKG", -1);
  std::shared_ptr<IKovaniEntityCollection> dependents = need->getDependentEntities();
  ASSERT_EQ(dependents->getCount(), 3);
  // The position in the collection is part of the contract: transitions, then links, then the NED
  // record.
  EXPECT_EQ(dependents->getItem(0), need->Transitions());
  EXPECT_EQ(dependents->getItem(1), need->Links());
  EXPECT_EQ(dependents->getItem(2), need->NEDRecord());
  EXPECT_EQ(TNeedTable::getNeedTable(need->NEDRecord())->NeedTable(), "BKG");
  need->addTransition(1, "Created");
  need->addTransition(101, "Made live");
  auto second = TEntityTransition::getEntityTransition(need->Transitions()->getItem(1));
  // Orders are given out from 1 as transitions are added, while the collection counts from 0, so
  // item 1 has order 2.
  EXPECT_EQ(second->Order(), 2);
  // The parent is the need's NED record, not its own BKG table.
  EXPECT_EQ(second->ParentEntity().EntityTable, "NED");
  // A need with transitions writes them in its header entries.
  const core::HeaderEntries entries = need->getHeaderEntities(core::WM_Text);
  ASSERT_EQ(entries.size(), 5U);
  EXPECT_EQ(entries[4].name, "transitions");
  // A copy clones the dependents rather than sharing them.
  auto copy = std::dynamic_pointer_cast<TNeed>(need->clone(false));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Transitions()->getCount(), 2);
  EXPECT_NE(copy->Transitions(), need->Transitions());
  // The copy's dependents must lead to its own transitions, or work done through that collection
  // would touch the original need.
  EXPECT_EQ(copy->getDependentEntities()->getItem(0), copy->Transitions());
}

// Nothing here reaches the server beyond the schema: one transport is
// enough.
INSTANTIATE_TEST_SUITE_P(InProcess, NeedEntitiesTest, ::testing::Values(Transport::InProcess));

}  // namespace
}  // namespace kov::entity::testing
