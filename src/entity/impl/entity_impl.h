#pragma once

// TEntityImpl, the working base of every entity: the entity contract over
// three stores (the class's published properties, a list of model
// attributes and a list of non-model attributes), the dirty and
// repository-dirty flags, update batches with one change notification per
// outermost batch, copying and cloning, and the parent link. Storing,
// loading, deleting, equality, the commit reactions and the header entries
// come from subclasses.
//
// Flags of an entity without a parent: new entities are dirty and
// repository-dirty; the outermost endUpdate of a dirty entity clears the
// dirty flag and notifies the listeners; only subclasses clear the
// repository-dirty flag (after a load, store or commit). A dependent entity
// (one with a parent) never notifies: its parent sees it through
// isAnyDependentEntityDirty.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "entity/base/entity.h"

namespace kov::entity {

class TAttributeValueListImpl;

// Not thread-safe: one thread at a time. The listener list takes its own
// short lock for each add, remove and look.
class TEntityImpl : public TEntity {
  KOV_ENTITY_CLASS(TEntityImpl)
 public:
  TEntityImpl();
  ~TEntityImpl() override;

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;

  // ---- flags
  void setDirty(bool AIsDirty) override;
  bool isDirty() override;
  void setRepositoryDirty(bool AIsDirty) override;
  bool isRepositoryDirty() override;

  // ---- identity and text
  std::string getModelIdentifier() override { return ClassName(); }
  std::string getText() override;
  std::string getXml() override;
  TEntity* getImplementingObject() override { return this; }

  // ---- model attributes
  // A published property (not a dynamic array) first, "TDateTime" ones as
  // date-times; else the model list (null when absent).
  core::Variant getAttributeValue(const std::string& attribute_name) override;
  // In its own update batch; stores only when the new value is not
  // equivalent to the old one (AIsDelta adds it to the old value).
  void setAttributeValue(const std::string& attribute_name, const core::Variant& attribute_value,
                         bool AIsDelta) override;
  bool isAttributeValueSet(const std::string& attribute_name) override;
  bool AttributeExists(const std::string& Name) override;
  // The registry's properties under the class name (none for a class that
  // is not a table); table entities use their table code.
  std::shared_ptr<IEntityAttributesProperties> getAttributesProperties() override;

  // ---- non-model attributes: no batch, no flag, no notification
  void SetNonModelAttribute(const std::string& AttributeName,
                            const core::Variant& AttributeValue) override;
  core::Variant GetNonModelAttribute(const std::string& AttributeName) override;
  bool HasNonmodelAttribute(const std::string& AttributeName) override;
  core::Variant GetNonModelEntityAttribute(const std::string& Name) override;
  bool HasNonModelEntityAttribute(const std::string& Name) override;
  void SetNonModelEntityAttribute(const std::string& Name, const core::Variant& Value) override;

  // ---- batches and listeners
  void beginUpdate() override;
  void endUpdate() override;
  void registerModelListener(const std::shared_ptr<IKOEntityChangeListener>& AListener) override;
  void unregisterModelListener(const std::shared_ptr<IKOEntityChangeListener>& AListener) override;
  bool IsRegisteredModelListener(
      const std::shared_ptr<IKOEntityChangeListener>& AListener) override;

  // ---- parent
  void setParentEntity(const IKovaniEntityRef& AEntity) override;
  IKovaniEntityRef getParentEntity() override;

  // ---- copy and clone
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  IKovaniEntityRef clone(bool copy_ids) override;

  // ---- JSON (entity/json/entity_json.h): the entity object in the
  // HTML-escaped form, without calculated fields
  void setJson(const std::string& AJson) override;
  std::string getJson() override;
  nlohmann::ordered_json getJsonAsSuperObject() override;

  // ---- operations TEntityImpl adds
  // Registers the class's validators; nothing here.
  virtual void RegisterValidators() {}
  virtual void setDependentEntitiesDirty(bool AIsDirty);
  virtual void setDependentEntitiesRepositoryDirty(bool AIsDirty);
  virtual bool isAnyDependentEntityDirty() { return false; }
  virtual bool isAnyDependentEntityRepositoryDirty() { return false; }
  // The name/value pairs of the text and XML forms; abstract here.
  virtual core::HeaderEntries getHeaderEntities(core::WriteMode AMode);
  virtual void fireModelChanged();
  virtual void FireModelCommitedEvent() {}
  virtual bool IsCacheable() { return false; }
  virtual std::string GetCacheKey(int32_t id) {
    (void)id;
    return std::string();
  }

  // The non-model attribute list itself (the JSON forms write it).
  IAttributeValueList& getNonModelAttributeValues();
  // Whether the class publishes a property of that name that is not a
  // dynamic array; the second form also gives its type name.
  bool isAttributeObjectProperty(const std::string& name) const;
  bool isAttributeObjectProperty(const std::string& name, std::string& TypeName) const;

  int32_t UpdatingCount() const { return FUpdatingCount; }

 protected:
  std::unique_ptr<IAttributeValueList> F_ModelAttributeValues;
  std::unique_ptr<IAttributeValueList> F_NonModelAttributeValues;
  int32_t FUpdatingCount = 0;
  bool FDirty = false;
  bool FRepositoryDirty = false;

 private:
  // Listeners in registration order, held weakly (a listener that holds its
  // entity forms no cycle); one that has gone is skipped.
  std::mutex listenersLock_;
  std::vector<std::weak_ptr<IKOEntityChangeListener>> F_ModelChangeListeners;
};

// The object behind an entity reference, or null (with a debug line) for
// null or a reference without one.
TEntity* getNilOrEntity(const IKovaniEntityRef& entity);

}  // namespace kov::entity
