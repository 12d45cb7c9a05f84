/*
 * Keeps an entity's values, its two dirty flags, its update batches, its listeners and a weak link
 * to its parent. A value goes to the published property of that name if there is one, else to the
 * model attribute list. A changed value marks the entity dirty inside a batch, and closing the
 * outermost batch clears that flag and tells the listeners. CreateEmptyEntity has to run before
 * attributes are used, since it creates the lists they are kept in.
 */
#include "entity/impl/entity_impl.h"

#include <set>

#include "core/text/pattern_match.h"
#include "core/variant/variant_utils.h"
#include "entity/attributes/attribute_value_list.h"
#include "entity/base/published_values.h"
#include "entity/entity_log.h"
#include "entity/registry/attributes_properties_registry.h"

namespace kov::entity {

namespace {

// The model identifiers whose classes have registered their validators.
bool FirstValidatorRegistration(const std::string& modelIdentifier) {
  static std::mutex lock;
  static std::set<std::string> registered;
  std::lock_guard<std::mutex> guard(lock);
  // The second member of the insert result is true just for the first call with an identifier, so
  // many instances of a class lead to one registration. The set is shared by the whole process,
  // hence the lock.
  return registered.insert(modelIdentifier).second;
}

}  // namespace

const TEntityClass& TEntityImpl::StaticClass() {
  static const TEntityClass cls = TEntityClass::Abstract<TEntityImpl>(
      "TEntityImpl", &TEntity::StaticClass(), [](core::TPropertyTableBuilder<TEntityImpl>&) {});
  return cls;
}

TEntityImpl::TEntityImpl() = default;
TEntityImpl::~TEntityImpl() = default;

void TEntityImpl::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TEntity::CreateEmptyEntity(AParentEntity);
  // Both lists are null until here, and the attribute methods dereference them without a check.
  F_ModelAttributeValues = std::make_unique<TAttributeValueListImpl>();
  F_NonModelAttributeValues = std::make_unique<TAttributeValueListImpl>();
  FUpdatingCount = 0;
  setDirty(true);
  if (FirstValidatorRegistration(getModelIdentifier())) RegisterValidators();
}

// ---------------------------------------------------------------- flags

void TEntityImpl::setDirty(bool AIsDirty) {
  FDirty = AIsDirty;
  // A new change also has to reach the repository. The reverse does not hold: clearing the dirty
  // flag after a notification leaves the repository flag set, because the change still waits to be
  // stored.
  if (AIsDirty && !FRepositoryDirty) setRepositoryDirty(true);
  if (!AIsDirty) setDependentEntitiesDirty(false);
}

bool TEntityImpl::isDirty() { return FDirty || isAnyDependentEntityDirty(); }

void TEntityImpl::setRepositoryDirty(bool AIsDirty) {
  FRepositoryDirty = AIsDirty;
  EntityLogTrace(getModelIdentifier() + " " + std::to_string(getId()) + " " +
                 (AIsDirty ? "True" : "False"));
  if (!AIsDirty) setDependentEntitiesRepositoryDirty(false);
}

bool TEntityImpl::isRepositoryDirty() {
  return FRepositoryDirty || isAnyDependentEntityRepositoryDirty();
}

// With no dependents at this level the call lands on the entity's own flag, which setDirty(false)
// has cleared just before. A class with dependents overrides it to pass the flag on.
void TEntityImpl::setDependentEntitiesDirty(bool AIsDirty) { FDirty = AIsDirty; }

void TEntityImpl::setDependentEntitiesRepositoryDirty(bool AIsDirty) {
  FRepositoryDirty = AIsDirty;
}

// ---------------------------------------------------------------- text

core::HeaderEntries TEntityImpl::getHeaderEntities(core::WriteMode) { throw EAbstractError(); }

std::string TEntityImpl::getText() { return core::formatGetText(getHeaderEntities(core::WM_Text)); }

std::string TEntityImpl::getXml() { return core::formatGetXml(getHeaderEntities(core::WM_Xml)); }

// ---------------------------------------------------------------- attributes

bool TEntityImpl::isAttributeObjectProperty(const std::string& name) const {
  std::string typeName;
  return isAttributeObjectProperty(name, typeName);
}

bool TEntityImpl::isAttributeObjectProperty(const std::string& name, std::string& TypeName) const {
  const core::TPropertyInfo* info = PublishedProperties().Find(name);
  if (info == nullptr || info->Kind == core::TPropertyKind::DynArray) return false;
  TypeName = info->TypeName;
  return true;
}

core::Variant TEntityImpl::getAttributeValue(const std::string& attribute_name) {
  const core::TPropertyInfo* info = PublishedProperties().Find(attribute_name);
  // A published property hides a model attribute of the same name.
  if (info != nullptr && info->Kind != core::TPropertyKind::DynArray)
    return ReadPublishedValue(*info, *this);
  return F_ModelAttributeValues->getAttributeValue(attribute_name);
}

void TEntityImpl::setAttributeValue(const std::string& attribute_name,
                                    const core::Variant& attribute_value, bool AIsDelta) {
  beginUpdate();
  try {
    // The old value serves both as the base of a delta and for the comparison. Adding 3 to 10
    // writes 13; adding 0 gives an equivalent value, so nothing is written and no flag changes.
    const core::Variant old = getAttributeValue(attribute_name);
    const core::Variant value =
        AIsDelta ? core::VarBinaryOp(old, attribute_value, core::TVarOp::Add) : attribute_value;
    if (!core::equivalentVariants(old, value)) {
      setDirty(true);
      if (const core::TPropertyInfo* info = PublishedProperties().Find(attribute_name))
        WritePublishedValue(*info, *this, value);
      else
        F_ModelAttributeValues->setAttributeValue(attribute_name, value);
    }
  } catch (...) {
    // The batch is closed on failure too. Otherwise the count would stay above 0 and
    // fireModelChanged would hold back later notifications.
    endUpdate();
    throw;
  }
  endUpdate();
}

bool TEntityImpl::isAttributeValueSet(const std::string& attribute_name) {
  const core::Variant value = getAttributeValue(attribute_name);
  if (value.IsNull() || value.IsEmpty()) return false;
  const core::TVarType type = value.BaseType();
  const bool numeric = core::VarTypeIsInteger(type) || type == core::varSingle ||
                       type == core::varDouble || type == core::varCurrency ||
                       type == core::varBoolean;
  // An id has to be a number above 0 to count as set, so -1 and 0 mean "no reference", whereas 0
  // in another numeric attribute counts as a value.
  if (core::PatternMatch(std::string_view(attribute_name), std::string_view("*_ID"), false, u'*',
                        u'?', u'\\'))
    return numeric && value.AsDouble() > 0;
  if (type == core::varDate) return value.AsDouble() > 0;
  if (numeric) return true;
  if (value.IsString()) return !value.AsString().empty();
  // Values of other types, such as collections, count as not set.
  return false;
}

bool TEntityImpl::AttributeExists(const std::string& Name) {
  std::shared_ptr<IEntityAttributesProperties> properties = getAttributesProperties();
  return properties && properties->getAttributeIndex(Name) >= 0;
}

std::shared_ptr<IEntityAttributesProperties> TEntityImpl::getAttributesProperties() {
  return GetAttributesPropertiesRegistry().getEntityAttributesProperties(ClassName(), false);
}

// ---------------------------------------------------------------- non-model attributes

void TEntityImpl::SetNonModelAttribute(const std::string& AttributeName,
                                       const core::Variant& AttributeValue) {
  F_NonModelAttributeValues->setAttributeValue(AttributeName, AttributeValue);
}

core::Variant TEntityImpl::GetNonModelAttribute(const std::string& AttributeName) {
  return F_NonModelAttributeValues->getAttributeValue(AttributeName);
}

bool TEntityImpl::HasNonmodelAttribute(const std::string& AttributeName) {
  return F_NonModelAttributeValues->hasAttributeSet(AttributeName);
}

core::Variant TEntityImpl::GetNonModelEntityAttribute(const std::string& Name) {
  return GetNonModelAttribute(Name);
}

bool TEntityImpl::HasNonModelEntityAttribute(const std::string& Name) {
  return HasNonmodelAttribute(Name);
}

void TEntityImpl::SetNonModelEntityAttribute(const std::string& Name, const core::Variant& Value) {
  SetNonModelAttribute(Name, Value);
}

IAttributeValueList& TEntityImpl::getNonModelAttributeValues() {
  return *F_NonModelAttributeValues;
}

// ---------------------------------------------------------------- batches and listeners

void TEntityImpl::beginUpdate() { ++FUpdatingCount; }

void TEntityImpl::endUpdate() {
  --FUpdatingCount;
  fireModelChanged();
}

void TEntityImpl::fireModelChanged() {
  // A dependent returns before its flag is cleared, so the parent can still find it dirty.
  if (!FParentEntity.expired()) return;
  if (FUpdatingCount < 0) {
    // An endUpdate without its beginUpdate: the count goes back to 0 so that the next batch
    // balances again, and nobody is notified.
    EntityLogError("TEntityImpl.fireModelChanged: FUpdatingCound is negative!");
    FUpdatingCount = 0;
    return;
  }
  // With two nested batches the inner end leaves the count at 1 and returns here; the outer one
  // brings it to 0 and notifies once for both.
  if (FUpdatingCount > 0 || !isDirty()) return;
  // Cleared before the listeners run. A listener that changes the entity makes it dirty again and
  // so causes a notification of its own, which clearing the flag afterwards would lose.
  setDirty(false);
  std::vector<std::weak_ptr<IKOEntityChangeListener>> listeners;
  {
    // The listeners are called from a copy, outside the lock, so that one may register or
    // unregister during the call; std::mutex cannot be locked twice by the same thread.
    std::lock_guard<std::mutex> guard(listenersLock_);
    listeners = F_ModelChangeListeners;
  }
  if (listeners.empty()) return;
  const IKovaniEntityRef self = Self();
  for (const auto& weak : listeners) {
    std::shared_ptr<IKOEntityChangeListener> listener = weak.lock();
    if (!listener) {
      EntityLogWarning("TEntityImpl.fireModelChanged: Non listener interface in listeners list, "
                       "skipping");
      continue;
    }
    try {
      // An Exception thrown by one listener is logged and the next one still gets its call.
      listener->handleModelChanged(self);
    } catch (const Exception& e) {
      EntityLogWarning("Exception raised while handling model change: TEntityImpl.fireModelChanged");
      EntityLogDebug(std::string("Exception raised while handling model change: ") + e.what());
    }
  }
}

void TEntityImpl::registerModelListener(const std::shared_ptr<IKOEntityChangeListener>& AListener) {
  std::lock_guard<std::mutex> guard(listenersLock_);
  F_ModelChangeListeners.push_back(AListener);
}

void TEntityImpl::unregisterModelListener(
    const std::shared_ptr<IKOEntityChangeListener>& AListener) {
  std::lock_guard<std::mutex> guard(listenersLock_);
  for (auto it = F_ModelChangeListeners.begin(); it != F_ModelChangeListeners.end(); ++it) {
    // Removes the first match and stops, so a listener registered twice stays registered once.
    if (it->lock() == AListener) {
      F_ModelChangeListeners.erase(it);
      return;
    }
  }
}

bool TEntityImpl::IsRegisteredModelListener(
    const std::shared_ptr<IKOEntityChangeListener>& AListener) {
  std::lock_guard<std::mutex> guard(listenersLock_);
  for (const auto& weak : F_ModelChangeListeners)
    if (weak.lock() == AListener) return true;
  return false;
}

// ---------------------------------------------------------------- parent

void TEntityImpl::setParentEntity(const IKovaniEntityRef& AEntity) { FParentEntity = AEntity; }

// Null for an entity without a parent and also once the parent is gone; from then on the entity
// notifies its own listeners.
IKovaniEntityRef TEntityImpl::getParentEntity() { return FParentEntity.lock(); }

// ---------------------------------------------------------------- copy and clone

void TEntityImpl::copyDataFrom(const IKovaniEntityRef& entity, bool) {
  if (!entity) {
    EntityLogError("Copying from an empty entity");
    return;
  }
  if (std::shared_ptr<IEntityAttributesProperties> properties = getAttributesProperties()) {
    for (int32_t i = 0; i < properties->getAttributeCount(); ++i) {
      const std::string name = properties->getAttributeName(i);
      // Going through setAttributeValue means that equal values leave the flags alone. Each call
      // is a batch of its own unless the caller has opened one around the copy.
      setAttributeValue(name, entity->getAttributeValue(name), false);
    }
  }
  // Non-model values are added to those already here; names the source lacks keep their value.
  if (auto* other = dynamic_cast<TEntityImpl*>(entity->getImplementingObject())) {
    IAttributeValueList& values = other->getNonModelAttributeValues();
    for (int32_t i = 0; i < values.getAttributeCount(); ++i)
      SetNonModelAttribute(values.getAttributeName(i), values.getAttributeValue(i));
  }
}

IKovaniEntityRef TEntityImpl::clone(bool copy_ids) {
  std::shared_ptr<TEntity> copy = ClassType().CreateEmptyEntity(nullptr);
  copy->copyDataFrom(Self(), copy_ids);
  // Set after the copy, because the batches closed while copying clear the dirty flag.
  copy->setDirty(true);
  // Has to follow setDirty(true), which turns the repository flag on. A copy with ids stands for
  // the same row and takes over its state; one without ids is a new row that still has to be
  // stored.
  copy->setRepositoryDirty(copy_ids ? isRepositoryDirty() : true);
  return copy;
}

TEntity* getNilOrEntity(const IKovaniEntityRef& entity) {
  if (!entity) {
    EntityLogDebug("getNilOrEntity: Passed nil parameter");
    return nullptr;
  }
  TEntity* object = entity->getImplementingObject();
  if (object == nullptr)
    EntityLogDebug("getNilOrEntity: The entity passed doesn't implement the IKovaniEntityInterface");
  return object;
}

}  // namespace kov::entity
