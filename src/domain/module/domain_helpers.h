#pragma once

// Small pieces the domain entity classes share: the equality lines for
// another class of the same table, and a setter of a floating-point field
// with the setters' tolerance.

#include <cstdint>
#include <string>
#include <vector>

#include "entity/contract/entity_interfaces.h"
#include "entity/impl/entity_impl.h"

namespace kov::domain {

// The id-list condition on a column, for the SQL generator: "<field> =
// _PRM(id,i)" for one id, "<field> IN _IDARRAY(ids)" for several.
std::string IdListCondition(const std::string& field, const std::vector<int32_t>& ids);

// The lines of an equality asked of an entity of the same table but of
// another class: "<className>.Equals: Same table but different classes" as
// a warning, then both entities' texts at debug level.
void LogSameTableOtherClass(const std::string& className, entity::IKovaniEntity& self,
                            const entity::IKovaniEntityRef& other);

// The setters' tolerance for floating-point attributes: values at most
// 1e-6 apart count as unchanged.
bool FloatUnchanged(double oldValue, double newValue);

// Sets a floating-point field unless FloatUnchanged, marking the entity
// dirty in one update batch.
void ChangeFloatField(entity::TEntityImpl& entity, double& field, double value);

}  // namespace kov::domain
