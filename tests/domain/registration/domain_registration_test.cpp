// The registries of the entity framework after the domain's registration:
// every table code, entity name, model identifier, property and verb it
// registers is answered.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "domain/booking/booking.h"
#include "domain/group/gre_table.h"
#include "domain/group/grn_table.h"
#include "domain/group/grouped_need.h"
#include "domain/registration/domain_registration.h"
#include "domain/request/booking_request.h"
#include "domain/resource/job.h"
#include "domain/resource/resource.h"
#include "domain/scenario/scenario.h"
#include "domain/status/entity_status.h"
#include "entity/base/verb_registry.h"
#include "entity/impl/table_entity.h"
#include "entity/need/entity_transition.h"
#include "entity/need/link_type.h"
#include "entity/need/need_link.h"
#include "entity/need/need_table.h"
#include "entity/registry/entity_registries.h"

namespace kov::domain::testing {
namespace {

// Checks the entity framework's lookup tables once the domain has registered itself. The fixture
// runs the registration, and each lookup test then walks a table of expected rows and asks the
// registry functions for the same facts by table code, class name, entity name, model identifier
// or verb position. The registries live outside the fixture and nothing here clears them, so tests
// run in one process share them. The last test therefore pins down that a repeated registration
// adds nothing.
class DomainRegistrationTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so this call runs again before every
  // test body. It has to come first, as the bodies only read the registries.
  DomainRegistrationTest() { RegisterDomainEntities(); }
};

TEST_F(DomainRegistrationTest, EveryTableCodeGivesItsClass) {
  struct Case {
    const char* table;
    // A pointer to the class descriptor, so the comparisons below are by identity: another
    // descriptor with the same class name would not pass.
    entity::CEntity cls;
  };
  const Case cases[] = {
      {"STA", &TEntityStatus::StaticClass()},
      {"SCN", &TScenario::StaticClass()},
      {"GRE", &TGRETable::StaticClass()},
      {"GRN", &TGRNTable::StaticClass()},
      {"BKG", &TBooking::StaticClass()},
      {"RES", &TResource::StaticClass()},
      {"JOB", &TJob::StaticClass()},
      {"BRQ", &TBookingRequestEntity::StaticClass()},
      // The framework's own, registered before the domain's.
      {"NED", &entity::TNeedTable::StaticClass()},
      {"NLK", &entity::TNeedLink::StaticClass()},
      {"TRN", &entity::TEntityTransition::StaticClass()},
      {"LTY", &entity::TKOLinkType::StaticClass()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entity::getEntityClassFromTable(c.table), c.cls) << c.table;
    // Round trip: the name is taken from the descriptor itself, and looking it up must lead back
    // to that same descriptor.
    EXPECT_EQ(entity::getEntityClassFromClass(c.cls->ClassName()), c.cls) << c.table;
  }
  // Table codes are exact.
  EXPECT_EQ(entity::getEntityClassFromTable("bkg"), nullptr);

  // The domain's classes stand in the class list in their registration
  // order.
  core::TStringList names;
  entity::getEntityClassNames(names, false);
  std::vector<std::string> domainOrder;
  // The outer loop follows the registry's list, so the names are collected in its order and not in
  // that of the inner list. Framework classes are skipped. Were TJob listed before TResource, the
  // two would come out swapped and the comparison would fail; a class listed twice would appear
  // twice.
  for (int32_t i = 0; i < names.Count(); ++i)
    for (const char* name : {"TEntityStatus", "TScenario", "TGRETable", "TGRNTable", "TBooking",
                             "TResource", "TJob", "TBookingRequestEntity"})
      if (names[i] == name) domainOrder.push_back(names[i]);
  EXPECT_EQ(domainOrder,
            (std::vector<std::string>{"TEntityStatus", "TScenario", "TGRETable", "TGRNTable",
                                      "TBooking", "TResource", "TJob", "TBookingRequestEntity"}));
}

TEST_F(DomainRegistrationTest, EveryEntityNameAnswersItsTableIdentifierClassAndProperties) {
  struct Case {
    const char* name;
    const char* table;
    const char* identifier;
    entity::CEntity cls;
    std::vector<std::string> properties;
  };
  const Case cases[] = {
      {"SCENARIO", "SCN", "TScenario", &TScenario::StaticClass(), {"Transitions", "Needs"}},
      {"BOOKING", "BKG", "TBooking", &TBooking::StaticClass(),
       {"Transitions", "Links", "TargetLinks"}},
      {"RESOURCE", "RES", "TResource", &TResource::StaticClass(), {}},
      {"JOB", "JOB", "TJob", &TJob::StaticClass(), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entity::GetEntityTable(c.name), c.table) << c.name;
    // The opposite direction to the other lookups: the identifier "TBooking" gives the name
    // "BOOKING".
    EXPECT_EQ(entity::GetEntityName(c.identifier), c.name) << c.name;
    EXPECT_EQ(entity::GetEntityClass(c.name), c.cls) << c.name;
    std::vector<std::string> properties;
    // A null list leaves the vector empty, so RESOURCE and JOB, which expect no properties, pass
    // with either a null or an empty list.
    if (const core::TStringList* list = entity::GetEntityProperties(c.name))
      for (int32_t i = 0; i < list->Count(); ++i) properties.push_back((*list)[i]);
    EXPECT_EQ(properties, c.properties) << c.name;
    // Each property is a published list of the class.
    for (const std::string& property : c.properties)
      EXPECT_NE(c.cls->Properties().Find(property), nullptr) << c.name << "." << property;
  }
}

TEST_F(DomainRegistrationTest, EveryClassAnswersItsVerbsOwnFirst) {
  // The table entity's four, which every table entity offers after its own.
  const std::vector<std::string> tableEntityVerbs = {"Update", "Append", "Delete", "Updatable"};
  struct Case {
    entity::CEntity cls;
    // The order matters: entry i is compared with the verb the registry gives at position i.
    std::vector<std::pair<std::string, std::string>> own;  // verb, long description
  };
  const Case cases[] = {
      {&TScenario::StaticClass(),
       {{"LiveScenario", "Live Scenario"}, {"RollbackScenario", "Rollback Scenario"}}},
      {&TBookingRequestEntity::StaticClass(),
       {{"LiveRequest", "Live Request"},
        {"RejectRequest", "Reject Request"},
        {"GhostRequest", "Ghost Request"}}},
      {&TBooking::StaticClass(), {}},
      {&TGroupedNeed::StaticClass(), {}},
      {&TResource::StaticClass(), {}},
      {&TJob::StaticClass(), {}},
      {&TEntityStatus::StaticClass(), {}},
  };
  for (const Case& c : cases) {
    const std::string name = c.cls->ClassName();
    // A class's own verbs followed by the four shared ones: TBookingRequestEntity expects 3 + 4 =
    // 7, TScenario 2 + 4 = 6 and TBooking just the 4.
    std::vector<std::string> expected;
    for (const auto& [verb, description] : c.own) expected.push_back(verb);
    expected.insert(expected.end(), tableEntityVerbs.begin(), tableEntityVerbs.end());
    std::vector<std::string> verbs;
    const int32_t count = entity::getPotentialVerbActionCount(c.cls);
    for (int32_t i = 0; i < count; ++i) {
      const entity::TEntityVerbAction* action = entity::getPotentialVerbAction(c.cls, i);
      // ASSERT rather than EXPECT, because the next line dereferences the pointer; a null ends the
      // whole test, later classes included.
      ASSERT_NE(action, nullptr) << name << " " << i;
      verbs.push_back(action->Action);
      // Positions past the class's own verbs hold the shared ones, which have no entry in own to
      // index; those are compared by name only, after the loop.
      if (static_cast<size_t>(i) < c.own.size()) {
        EXPECT_EQ(action->IntroductionClass, c.cls) << name << "." << action->Action;
        EXPECT_EQ(action->LongDescription, c.own[i].second) << name << "." << action->Action;
        EXPECT_FALSE(action->Debug) << name << "." << action->Action;
      }
    }
    EXPECT_EQ(verbs, expected) << name;
    // The count is one past the last valid index, so for TBooking position 4 must answer null.
    EXPECT_EQ(entity::getPotentialVerbAction(c.cls, count), nullptr) << name;
  }
}

TEST_F(DomainRegistrationTest, ARegistrationRunsOnce) {
  // The constructor has already registered everything, so these counts are the baseline and the
  // call below is a repeat.
  const size_t classes = entity::EntityClassCount();
  const size_t verbs = entity::VerbActionCount();
  RegisterDomainEntities();
  EXPECT_EQ(entity::EntityClassCount(), classes);
  EXPECT_EQ(entity::VerbActionCount(), verbs);
  // The table entity's four verbs are the ones a booking offers today.
  EXPECT_EQ(entity::getPotentialVerbActionCount(&TBooking::StaticClass()), 4);
}

}  // namespace
}  // namespace kov::domain::testing
