/*
 * Builds class values and answers from them: ancestry by following the parent links, and new
 * entities by calling the factory and then the entity's own CreateEmptyEntity.
 */
#include "entity/base/entity_class.h"

#include "entity/base/entity.h"

namespace kov::entity {

TEntityClass::TEntityClass(std::string name, const TEntityClass* parent, TFactory create,
                           std::unique_ptr<const core::TPropertyTable> properties,
                           TNewInstance newInstance)
    : name_(std::move(name)),
      parent_(parent),
      create_(std::move(create)),
      properties_(std::move(properties)),
      newInstance_(std::move(newInstance)) {}

bool TEntityClass::InheritsFrom(const TEntityClass& other) const {
  // The walk starts at this class, so a class inherits from itself.
  for (CEntity c = this; c != nullptr; c = c->parent_)
    if (c == &other) return true;
  return false;
}

std::shared_ptr<TEntity> TEntityClass::CreateEmptyEntity(
    const std::shared_ptr<IKovaniEntity>& AParentEntity) const {
  if (!create_) throw EAbstractError();
  std::shared_ptr<TEntity> entity = create_();
  // A virtual call inside a C++ constructor would not reach a subclass's override, so this step
  // waits until the factory has finished.
  entity->CreateEmptyEntity(AParentEntity);
  return entity;
}

}  // namespace kov::entity
