/*
 * Three separate aids for the entity classes, with no state between them: the text of an id
 * condition, the log lines for a class mismatch, and a tolerant comparison with the setter built
 * on it.
 */
#include "domain/module/domain_helpers.h"

#include "core/text/text_utils.h"
#include "entity/entity_log.h"
#include "entity/need/need_helpers.h"

namespace kov::domain {

std::string IdListCondition(const std::string& field, const std::vector<int32_t>& ids) {
  if (ids.size() == 1) return field + " = _PRM(" + std::to_string(ids[0]) + ",i)";
  std::string list;
  // Ids keep their order and duplicates: 4, 7, 4 gives "4,7,4".
  for (int32_t id : ids) {
    if (!list.empty()) list += ",";
    list += std::to_string(id);
  }
  return field + " IN _IDARRAY(" + list + ")";
}

void LogSameTableOtherClass(const std::string& className, entity::IKovaniEntity& self,
                            const entity::IKovaniEntityRef& other) {
  // A cast of a null pointer gives null, so a null other returns below before its getText is
  // reached.
  auto* otherTable = dynamic_cast<entity::IKovaniTableEntity*>(other.get());
  auto* selfTable = dynamic_cast<entity::IKovaniTableEntity*>(&self);
  if (otherTable == nullptr || selfTable == nullptr ||
      otherTable->getTable() != selfTable->getTable())
    return;
  entity::EntityLogWarning(className + ".Equals: Same table but different classes");
  entity::EntityLogDebug("First Entity: " + self.getText());
  entity::EntityLogDebug("Second Entity: " + other->getText());
}

bool FloatUnchanged(double oldValue, double newValue) {
  return core::DoubleEqual(oldValue, newValue, 1e-6);
}

void ChangeFloatField(entity::TEntityImpl& entity, double& field, double value) {
  // Leaves the old value in place: setting 2.0000005 over 2.0 neither changes the field nor marks
  // the entity dirty.
  if (FloatUnchanged(field, value)) return;
  entity::ChangeField(entity, field, value);
}

}  // namespace kov::domain
