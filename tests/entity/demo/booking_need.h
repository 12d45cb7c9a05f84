#pragma once

// A need over the booking table, as the domain's booking entity is one, for
// the tests that store needs.

#include <memory>

#include "entity/need/need.h"

namespace kov::entity::testing {

// A need over the booking table, as the domain's booking entity is one.
class TBookingNeed : public TNeed {
  KOV_ENTITY_CLASS(TBookingNeed)
 public:
  static std::shared_ptr<IKovaniTableEntity> NewInstance() {
    return CreateTableEntity<TBookingNeed>("BKG", -1);
  }
};

inline const TEntityClass& TBookingNeed::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TBookingNeed>("TBookingNeed", TNeed::StaticClass());
  return cls;
}

}  // namespace kov::entity::testing
