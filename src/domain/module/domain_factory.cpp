/*
 * Makes a new entity by looking the table code up in a map from code to maker function and running
 * the maker found; a code with no maker falls through to the framework's generic table entity. The
 * map holds functions, not entities, so each request runs its maker again.
 */
#include "domain/module/domain_factory.h"

#include <functional>
#include <map>

#include "domain/booking/booking.h"
#include "domain/group/gre_table.h"
#include "domain/group/grn_table.h"
#include "domain/request/booking_request.h"
#include "domain/resource/job.h"
#include "domain/resource/resource.h"
#include "domain/scenario/scenario.h"
#include "domain/status/entity_status.h"
#include "entity/need/entity_transition.h"
#include "entity/need/link_type.h"
#include "entity/need/need_link.h"
#include "entity/need/need_table.h"

namespace kov::domain {

namespace {

using NewEntity = std::function<std::shared_ptr<entity::IKovaniTableEntity>()>;

const std::map<std::string, NewEntity>& NewEntityByTable() {
  // Built on the first call, under the language's thread-safe initialisation of local statics, and
  // const afterwards, so several threads may look codes up without a lock.
  static const std::map<std::string, NewEntity> makers = {
      {"STA", [] { return TEntityStatus::getNewStatus("", ""); }},
      {"NED", [] { return entity::TNeedTable::GetNewNeedTable("", 0); }},
      {"TRN", &entity::TEntityTransition::getNewEntityTransition},
      {"RES", &TResource::getNewResource},
      {"NLK", [] { return entity::TNeedLink::getNewNeedLink(); }},
      {"BKG", &TBooking::getNewBooking},
      {"GRN", &TGRNTable::getNewGRNTable},
      {"GRE", &TGRETable::getNewGRETable},
      {"LTY", &entity::TKOLinkType::getNewLinkType},
      {"JOB", &TJob::getNewJob},
      {"SCN", &TScenario::getNewScenario},
      {"BRQ", &TBookingRequestEntity::NewInstance},
  };
  return makers;
}

}  // namespace

std::shared_ptr<entity::IKovaniTableEntity> getNewEntityFromTable(const std::string& table) {
  const auto& makers = NewEntityByTable();
  // For example, "BKG" runs TBooking::getNewBooking, while "bkg" finds no maker and goes on to
  // CreateTableEntity.
  if (auto it = makers.find(table); it != makers.end()) return it->second();
  return entity::TTableEntity::CreateTableEntity(table, -1);
}

}  // namespace kov::domain
