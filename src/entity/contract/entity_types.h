#pragma once

// The small records, enumerations and constants that travel with entities.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/variant/variant.h"

namespace kov::entity {

class IKovaniEntity;
class TEntityClass;

// The identity of a stored row: its id and three-letter table code.
struct EntityDbIdentity {
  int32_t EntityId = -1;
  std::string EntityTable;
};
using EntityDbIdentities = std::vector<EntityDbIdentity>;

// One named value of an attribute list.
struct RAttributeValue {
  std::string FAttributeName;
  core::Variant FAttributeValue;
};

// The answer of a verb's security logic.
enum ReasonResult : uint8_t {
  rrFalse = 0,          // refused
  rrTrue = 1,           // allowed
  rrTrueAcceptAll = 2,  // allowed, and every check nested inside the verb is skipped
};

// A class of TEntity or one of its descendants (see base/entity_class.h).
using CEntity = const TEntityClass*;

// Whether two entities are to be taken as the same (collections find, merge
// and subtract with it).
using TEntityCompareFunction = bool (*)(const std::shared_ptr<IKovaniEntity>& AEntity1,
                                        const std::shared_ptr<IKovaniEntity>& AEntiti2);

// The known entity status ids (table STA).
enum EntityStatusId : int32_t {
  ES_CreatedLiveBooking = 1,
  ES_DeletedLiveBooking = 2,
  ES_ModifiedLiveBooking = 3,
  ES_ActiveScenarioBooking = 100,
  ES_LivedScenarioBooking = 101,
  ES_RolleBackScenarioBooking = 102,
  ES_ArchivedScenarioBooking = 103,
  ES_ActiveScenario = 110,
  ES_LivedScenario = 111,
  ES_ArchivedScenario = 112,
  ES_LivedScenarioGhost = 113,
  ES_LivedScenarioRequest = 114,
};

// The known link type ids (table LTY).
enum LinkTypeId : int32_t {
  LT_LivedFromScenario = 100,
  LT_DeletionRequest = 110,
  LT_LivedFromRequest = 111,
  LT_DoNotStartBefore = 200,
};

// True exactly for the lived-scenario statuses 111, 113 and 114.
bool IsLivedScenario(int32_t AEntityStatusID);

}  // namespace kov::entity
