// The domain's factory of new entities by table code and the highest
// transition order, over a session of the demonstration database (the
// entities take their columns from its schema).

#include <gtest/gtest.h>

#include <string>

#include "domain/booking/booking.h"
#include "domain/module/domain_factory.h"
#include "domain/resource/job.h"
#include "domain/resource/resource.h"
#include "domain/status/entity_status.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/contract/entity_errors.h"
#include "entity/list/entity_list.h"
#include "entity/need/entity_transition.h"
#include "entity/need/link_type.h"
#include "entity/need/need_link.h"
#include "entity/need/need_table.h"

namespace kov::domain::testing {
namespace {

class DomainFactoryTest : public RestoringDomainDemoTest {};

TEST_P(DomainFactoryTest, EachCodeGivesItsClassNewAndUnsaved) {
  struct Case {
    const char* table;
    const char* className;
    int32_t id;
  };
  const Case cases[] = {
      {"STA", "TEntityStatus", -1}, {"NED", "TNeedTable", -1},  {"TRN", "TEntityTransition", -1},
      {"RES", "TResource", -1},    {"NLK", "TNeedLink", -1},   {"BKG", "TBooking", -1},
      {"LTY", "TKOLinkType", -1},  {"JOB", "TJob", -1},       {"GRN", "TGRNTable", -1},
      {"GRE", "TGRETable", -1},
      // A booking request, new and unsaved as the others.
      {"BRQ", "TBookingRequestEntity", -1},
      // A table without a class of the domain's own: a plain table entity.
      {"CLT", "TTableEntity", -1},
  };
  for (const Case& c : cases) {
    std::shared_ptr<IKovaniTableEntity> made = getNewEntityFromTable(c.table);
    auto* object = entity::TTableEntity::getTableEntity(made);
    ASSERT_NE(object, nullptr) << c.table;
    EXPECT_EQ(object->ClassName(), c.className) << c.table;
    EXPECT_EQ(made->getTable(), c.table) << c.table;
    EXPECT_EQ(made->getId(), c.id) << c.table;
  }
  // The need record names no row yet.
  auto record = entity::TNeedTable::getNeedTable(getNewEntityFromTable("NED"));
  EXPECT_EQ(record->NeedTable(), "");
  EXPECT_EQ(record->NeedTableId(), 0);
}

TEST_P(DomainFactoryTest, CodesAreComparedExactly) {
  // "sta" is no status: it falls to the plain table entity, which the
  // schema does not know under that code.
  std::shared_ptr<IKovaniTableEntity> made;
  try {
    made = getNewEntityFromTable("sta");
  } catch (const entity::EAttributeNotFound&) {
  }
  EXPECT_EQ(TEntityStatus::getEntityStatus(made), nullptr);
}

TEST_P(DomainFactoryTest, TheHighestTransitionOrderOfACollection) {
  auto transitions = [](std::initializer_list<int32_t> orders) {
    auto list = entity::TEntityList::getEmptyCollection();
    for (int32_t order : orders) {
      auto transition = entity::TEntityTransition::getEntityTransition(
          entity::TEntityTransition::getNewEntityTransition());
      transition->setTransitionOrder(order);
      list->addEntity(transition);
    }
    return list;
  };
  EXPECT_EQ(entity::getMaxTransitionOrder(*transitions({})), 0);
  EXPECT_EQ(entity::getMaxTransitionOrder(*transitions({1, 3, 2})), 3);
  EXPECT_EQ(entity::getMaxTransitionOrder(*transitions({0})), 0);

  auto mixed = transitions({1});
  mixed->addEntity(TEntityStatus::getNewStatus("New", "NED"));
  LogCapture log;
  try {
    entity::getMaxTransitionOrder(*mixed);
    ADD_FAILURE() << "a status among transitions was accepted";
  } catch (const entity::EEntityError& e) {
    EXPECT_STREQ(e.what(),
                 "getMaxTransitionOrder: can not cast from IKovaniEntity to TEntityTransition");
  }
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Warning,
                      "getMaxTransitionOrder: can not cast from IKovaniEntity to TEntityTransition"));
}

KOV_DOMAIN_TRANSPORTS(DomainFactoryTest);

}  // namespace
}  // namespace kov::domain::testing
