#pragma once

// Small pieces the need entities share: the object of one class behind an
// entity reference, and a field change that marks its entity dirty.

#include <memory>
#include <string>

#include "entity/contract/entity_interfaces.h"
#include "entity/impl/entity_impl.h"

namespace kov::entity {

// The entity as a C, or null for null or an entity of another class.
template <class C>
std::shared_ptr<C> EntityAs(const IKovaniEntityRef& entity) {
  return std::dynamic_pointer_cast<C>(entity);
}

// Sets field to value when they differ and then marks the entity dirty, in
// one update batch so that its listeners hear of it.
template <class T>
void ChangeField(TEntityImpl& entity, T& field, const T& value) {
  if (field == value) return;
  entity.beginUpdate();
  field = value;
  entity.setDirty(true);
  entity.endUpdate();
}

// The copy of an entity of another class fails with this text (logged as
// an error and raised as a conversion error).
[[noreturn]] void FailCopyFromOtherClass(const std::string& text);

}  // namespace kov::entity
