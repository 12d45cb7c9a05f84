// The entity root: published properties by name, the logic language's field
// access, verb checks against the reason stack, and the verb registry.

#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/logic/reason_stack.h"
#include "core/stream/slp_interaction.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "entity/base/verb_registry.h"
#include "entity_test_support.h"

namespace kov::entity {
namespace {

using testing::TTestChild;
using testing::TTestEntity;

// Reaches entities the way outside callers do, by names given as text: property names, paths of
// names, class objects and verbs registered per class. Path builds the name list that
// getFieldValue follows from left to right, one link at a time. Most tests make fresh entities and
// share nothing. The verb registry and the reason stack outlive a single entity, so the tests that
// touch them put them back through a fixture or a guard.
core::TStringList Path(std::initializer_list<const char*> parts) {
  core::TStringList path;
  for (const char* part : parts) path.Add(part);
  return path;
}

TEST(EntityProperties, AreReadAndWrittenByNameInAnyLetterCase) {
  auto entity = NewEntity<TTestEntity>();
  entity->setAttributeValue("nAmE", core::Variant("Ada"), false);
  EXPECT_EQ(entity->Name(), "Ada");
  EXPECT_EQ(entity->getAttributeValue("NAME").AsString(), "Ada");
  EXPECT_TRUE(entity->HasProperty("colour"));
  EXPECT_FALSE(entity->HasProperty("Colours"));
}

TEST(EntityProperties, EnumerationsTravelAsTheirNames) {
  auto entity = NewEntity<TTestEntity>();
  // The name is matched without regard to case, but reading gives back the declared spelling,
  // "clBlue".
  entity->setAttributeValue("Colour", core::Variant("CLBLUE"), false);
  EXPECT_EQ(entity->Colour(), testing::TTestColour::Blue);
  EXPECT_EQ(entity->getAttributeValue("Colour").AsString(), "clBlue");
  EXPECT_EQ(entity->GetExtendedPropValue("colour").AsString(), "clBlue");
  // An ordinal is still accepted.
  entity->setAttributeValue("Colour", core::Variant(int32_t{1}), false);
  // Ordinal 1 reads back as "clGreen": the reader gets the name however the value was set. An
  // unknown name raises an error and does not fall back to a default.
  EXPECT_EQ(entity->getAttributeValue("Colour").AsString(), "clGreen");
  EXPECT_THROW(entity->setAttributeValue("Colour", core::Variant("clPink"), false), EEntityError);
}

TEST(EntityProperties, DateTimePropertiesReadAsDates) {
  auto entity = NewEntity<TTestEntity>();
  // Adding 0.5 makes it noon, so the check also covers the time of day and not just the date.
  const core::TDateTime start = core::EncodeDate(2026, 12, 14) + 0.5;
  entity->setAttributeValue("Start", core::Variant::Date(start), false);
  const core::Variant read = entity->getAttributeValue("start");
  // The type is checked apart from the value, because a plain double could hold the same number
  // without being a date.
  EXPECT_EQ(read.VarType(), core::varDate);
  EXPECT_DOUBLE_EQ(read.AsDate(), start);
  EXPECT_EQ(entity->GetExtendedPropValue("Start").VarType(), core::varDate);
  EXPECT_TRUE(entity->GetExtendedPropValue("NoSuchProperty").IsNull());
}

TEST(EntityFieldAccess, FollowsEntityLinksAlongThePath) {
  auto partner = NewEntity<TTestEntity>();
  partner->SetName("Grace");
  auto entity = NewEntity<TTestEntity>();
  entity->SetPartner(partner);
  EXPECT_EQ(entity->getFieldValue(Path({"Partner", "Name"})).AsString(), "Grace");
  // A path that ends at the link answers the linked entity itself.
  const core::Variant linked = entity->getFieldValue(Path({"PARTNER"}));
  ASSERT_TRUE(core::isSLPInteractionVariant(linked));
  // This compares pointers: the variant must hold the very same partner object, not a copy with
  // equal fields.
  EXPECT_EQ(core::getISLPInteractionFromVar(linked), std::shared_ptr<core::ISLPInteraction>(partner));
  // A name that is no property is an attribute: the model list's null here.
  EXPECT_TRUE(entity->getFieldValue(Path({"Unknown", "Deeper"})).IsNull());
}

TEST(EntityFieldAccess, RefusesLinksToObjectsTheLogicCannotRead) {
  // Opaque implements the base interface but not ISLPInteraction, so a path cannot continue
  // through it.
  struct Opaque : core::IInterface {};
  auto entity = NewEntity<TTestEntity>();
  entity->SetForeign(std::make_shared<Opaque>());
  // A try block is used in place of EXPECT_THROW so that the message can be checked too; FAIL ends
  // the test if nothing is thrown.
  try {
    entity->getFieldValue(Path({"Foreign", "X"}));
    FAIL() << "no error";
  } catch (const EEntityError& e) {
    EXPECT_STREQ(e.what(), "SLP Error Entities can only link to SLP aware interfaces");
  }
  // An empty link is refused the same way.
  EXPECT_THROW(entity->getFieldValue(Path({"Partner", "Name"})), EEntityError);
}

TEST(ReasonResults, FollowTheLogicsValue) {
  struct Case {
    core::Variant value;
    ReasonResult expected;
  };
  // The number 2 means accept all, whether it comes as an integer or as 2.0. Text counts as false
  // even when it reads "yes", and so do null and an empty variant.
  const Case cases[] = {
      {core::Variant(int32_t{2}), rrTrueAcceptAll}, {core::Variant(2.0), rrTrueAcceptAll},
      {core::Variant(true), rrTrue},                {core::Variant(false), rrFalse},
      {core::Variant(int32_t{0}), rrFalse},         {core::Variant("yes"), rrFalse},
      {core::Variant::Null(), rrFalse},             {core::Variant(), rrFalse},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VarToReasonResult(c.value), c.expected) << core::VarToStr(c.value);
}

TEST(EntityStatuses, OnlyTheLivedScenarioStatusesAreLived) {
  // The lived statuses are a set and not a range: 112 lies between 111 and 113 and is not one of
  // them.
  for (int32_t status : {-111, 0, 1, 101, 110, 112, 115})
    EXPECT_FALSE(IsLivedScenario(status)) << status;
  for (int32_t status : {111, 113, 114}) EXPECT_TRUE(IsLivedScenario(status)) << status;
}

// Without a session there is no logic, so every verb is allowed; the pushed
// reason carries the class name and leaves with its guard.
TEST(EntityVerbs, AnEntityWithoutLogicIsAllowedAndPushesItsReason) {
  testing::EnsureSecurityLogic();
  auto entity = NewEntity<TTestChild>();
  EXPECT_EQ(entity->CheckReason("LiveScenario", ""), rrTrue);
  {
    // The guard must be kept in a named variable. As an unnamed temporary it would be destroyed at
    // the end of the statement, and the reason would be gone before the next line reads it.
    std::shared_ptr<core::ICleaner> guard = entity->PushReason("LiveScenario", "");
    EXPECT_EQ(core::FullReason(), "|TTestChild.LiveScenario|");
    EXPECT_FALSE(core::ReasonStackByPassSLPSecurityQueries());
  }
  // With the guard gone at the closing brace, the stack's text is back to its bare separator.
  EXPECT_EQ(core::FullReason(), "|");
}

class VerbRegistryTest : public ::testing::Test {
 protected:
  // Remembers how many verbs were registered before the test, so that the destructor can release
  // what was added from that position on and leave earlier registrations in place.
  VerbRegistryTest() : saved_(VerbActionCount()) {}
  ~VerbRegistryTest() override { ReleaseVerbActionsFrom(saved_); }
  size_t saved_;
};

TEST_F(VerbRegistryTest, ListsTheClassesOwnVerbsBeforeTheirAncestors) {
  RegisterEntityVerbActions(&TTestEntity::StaticClass(), "Approve", "Approve it");
  RegisterEntityVerbActions(&TTestChild::StaticClass(), "Split", "Split it");
  // The same class and action again: the registry adds a second entry and does not replace the
  // first, so the count is 2.
  RegisterEntityVerbActions(&TTestEntity::StaticClass(), "Approve", "Again");
  EXPECT_EQ(getPotentialVerbActionCount(&TTestEntity::StaticClass()), 2);
  // One verb of its own plus two from the parent class make 3. Valid positions are therefore 0 to
  // 2, and both 3 and -1 answer nullptr.
  ASSERT_EQ(getPotentialVerbActionCount(&TTestChild::StaticClass()), 3);
  std::vector<std::string> verbs;
  for (int32_t i = 0; i < 3; ++i)
    verbs.push_back(getPotentialVerbAction(&TTestChild::StaticClass(), i)->LongDescription);
  EXPECT_EQ(verbs, (std::vector<std::string>{"Split it", "Approve it", "Again"}));
  EXPECT_EQ(getPotentialVerbAction(&TTestChild::StaticClass(), 3), nullptr);
  EXPECT_EQ(getPotentialVerbAction(&TTestChild::StaticClass(), -1), nullptr);

  const nlohmann::ordered_json json = getPotentialVerbAction(&TTestChild::StaticClass(), 0)->ToJson();
  EXPECT_EQ(json, nlohmann::ordered_json::parse(
                      R"({"IntroductionClass":"TTestChild","Action":"Split",)"
                      R"("LongDescription":"Split it","Debug":false})"));
}

TEST(EntityClasses, KnowTheirChainAndMakeEntitiesOfTheirOwnKind) {
  const TEntityClass& child = TTestChild::StaticClass();
  EXPECT_TRUE(child.InheritsFrom(TEntity::StaticClass()));
  EXPECT_FALSE(TTestEntity::StaticClass().InheritsFrom(child));
  // The entity is made through a class object held as a TEntityClass reference, yet it comes out
  // as the subclass.
  std::shared_ptr<TEntity> made = child.CreateEmptyEntity(nullptr);
  EXPECT_EQ(made->ClassName(), "TTestChild");
  EXPECT_EQ(made->getModelIdentifier(), "TTestChild");
  // Abstract classes make nothing.
  EXPECT_THROW(TEntityImpl::StaticClass().CreateEmptyEntity(nullptr), EAbstractError);
  // Published properties come through the subclass, the ancestors' first.
  EXPECT_EQ(child.Properties().Properties().front()->Name, "Name");
}

}  // namespace
}  // namespace kov::entity
