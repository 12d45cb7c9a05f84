#pragma once

// TEntity, the abstract root of every entity class. It fixes the operations
// all entities share, answers the security logic's field access
// (ISLPInteraction), runs a verb's security logic against the entity and
// pushes checked verbs onto the thread's reason stack, and collects data
// events until the entity is stored. Everything else is supplied by
// TEntityImpl and its descendants; the operations TEntity leaves abstract
// raise EAbstractError, so a class that needs only the verb checks and the
// logic field access may derive from TEntity directly.
//
// Entities are made through their class (TEntityClass::CreateEmptyEntity or
// NewEntity<C>), never by a bare constructor: the two-step construction runs
// the virtual CreateEmptyEntity, which subclasses extend.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/logic/reason_stack.h"
#include "core/objects/property_table.h"
#include "core/text/format_utils.h"
#include "entity/base/entity_class.h"
#include "entity/contract/entity_errors.h"
#include "entity/contract/entity_interfaces.h"

namespace kov::database {
class TKODataEventList;
}

namespace kov::entity {

// VarToReasonResult: rrTrueAcceptAll for the number 2, rrTrue for a value
// equal to true, rrFalse otherwise.
ReasonResult VarToReasonResult(const core::Variant& AVar);

// Not thread-safe: one thread at a time, the request or task thread that
// made or loaded the entity.
class TEntity : public virtual IKovaniEntity,
                public core::TPublishedObject,
                public std::enable_shared_from_this<TEntity> {
 public:
  TEntity();
  ~TEntity() override;
  TEntity(const TEntity&) = delete;
  TEntity& operator=(const TEntity&) = delete;

  // The class of TEntity (abstract, no published properties).
  static const TEntityClass& StaticClass();
  // The entity's own class; every entity class overrides it through
  // KOV_ENTITY_CLASS.
  virtual const TEntityClass& ClassType() const { return StaticClass(); }
  const core::TPropertyTable& PublishedProperties() const override {
    return StaticClass().Properties();
  }
  const std::string& ClassName() const { return ClassType().ClassName(); }
  // This entity as a shared interface reference.
  IKovaniEntityRef Self() { return shared_from_this(); }

  // ---- the virtual constructor, run once right after the C++ one
  virtual void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity);

  // ---- security logic
  // Custom functions of the logic language: none here, the result is empty.
  virtual core::Variant customfnHandler(const std::string& customfnName,
                                        const std::vector<core::Variant>& PrmsArray);
  // The logic of the verb under the class name and ".", AType, from this
  // class up to (not including) TEntity; FullyExpandedReason stays empty.
  virtual std::string GetTypeLogic(const std::string& AType, std::string& FullyExpandedReason);
  // The logic of the verb, else of the verb "Action"; may be empty.
  std::string GetReasonSLPCheck(const std::string& ReasonString, std::string& FullyExpandedReason);
  // Runs the verb's logic; a refusal raises EEntitySecurityViolation with
  // the logic's return message, else DefaultError, else "Security
  // Restriction doing <verb> on a <class>". Skipped (rrTrue) while an
  // accept-all verb runs on the thread.
  virtual ReasonResult CheckReason(const std::string& ReasonString,
                                   const std::string& DefaultError);
  // Checks the verb, then pushes "<class>.<verb>" onto the thread's reason
  // stack (skipping nested checks for an accept-all answer); the caller
  // holds the guard for the length of the verb's operation.
  virtual std::shared_ptr<core::ICleaner> PushReason(const std::string& ReasonString,
                                                     const std::string& DefaultError);

  // ---- flags (abstract here)
  virtual void setDirty(bool AIsDirty);
  virtual bool isDirty();
  virtual void setRepositoryDirty(bool AIsDirty);
  virtual bool isRepositoryDirty();

  // ---- IKovaniEntity
  int32_t getId() override { return -1; }
  std::string getModelIdentifier() override;
  virtual void committed();
  virtual void rolledBack();
  std::string getText() override;
  std::string getXml() override;
  bool Equals(const IKovaniEntityRef& entity) override;
  void storeToRepository(bool startTransaction) override;
  void storeToRepository(core::TStringList& qryList) override;
  bool refreshFromRepository() override;
  void deleteFromRepository(bool startTransaction) override;
  void deleteFromRepository(core::TStringList& qryList) override;
  TEntity* getImplementingObject() override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  core::Variant getAttributeValue(const std::string& attribute_name) override;
  // The path elements joined with "." into one name, then its attribute.
  virtual core::Variant getFieldListAttributeValue(const core::TStringList& AFieldList);
  // The entity itself; the filter values are ignored.
  std::shared_ptr<core::ISLPInteraction> getFilteredVersion(
      const core::TFilterParams* Params) override;
  // Field access for the logic language: a published property first
  // (entity links followed along the path), else the attribute.
  core::Variant getFieldValue(const core::TStringList& AFieldList) override;
  bool isAttributeValueSet(const std::string& attribute_name) override;
  bool AttributeExists(const std::string& Name) override;
  void setAttributeValue(const std::string& attribute_name, const core::Variant& attribute_value,
                         bool AIsDelta) override;
  void beginUpdate() override;
  void endUpdate() override;
  IKovaniEntityRef clone(bool copy_ids) override;
  std::shared_ptr<IEntityAttributesProperties> getAttributesProperties() override;
  void setParentEntity(const IKovaniEntityRef& AEntity) override;
  IKovaniEntityRef getParentEntity() override;
  void registerModelListener(const std::shared_ptr<IKOEntityChangeListener>& AListener) override;
  void unregisterModelListener(const std::shared_ptr<IKOEntityChangeListener>& AListener) override;
  bool IsRegisteredModelListener(
      const std::shared_ptr<IKOEntityChangeListener>& AListener) override;
  void setJson(const std::string& AJson) override;
  std::string getJson() override;
  nlohmann::ordered_json getJsonAsSuperObject() override;
  void SetNonModelAttribute(const std::string& AttributeName,
                            const core::Variant& AttributeValue) override;
  core::Variant GetNonModelAttribute(const std::string& AttributeName) override;
  bool HasNonmodelAttribute(const std::string& AttributeName) override;
  bool GetSatisfiesUpdate() override { return true; }
  bool GetSatisfiesUpdatable() override { return true; }
  bool GetSatisfiesAppend() override { return true; }
  bool GetSatisfiesDelete() override { return true; }
  bool HasSecurityToStore(std::string& ErrorMsg) override;
  bool HasSecurityToDelete(std::string& ErrorMsg) override;
  core::Variant GetNonModelEntityAttribute(const std::string& Name) override;
  bool HasNonModelEntityAttribute(const std::string& Name) override;
  void SetNonModelEntityAttribute(const std::string& Name, const core::Variant& Value) override;
  // Creates the data-event list on first use; the list owns the event.
  void recordDataEvent(std::unique_ptr<database::TKODataEvent> ADataEvent) override;

  // ---- published properties
  // Whether the class publishes a property of that name (any letter case).
  bool HasProperty(const std::string& APropName) const;
  // The property's value: null when there is none; a date-time for a
  // "TDateTime" property; enumerations and sets as their names.
  core::Variant GetExtendedPropValue(const std::string& propName) const;

  // The data events recorded so far, or null.
  database::TKODataEventList* DataEvents() const { return FDataEvents.get(); }

 protected:
  // Checks the verb, then pushes APushedName onto the thread's reason stack;
  // a refusal raises and pushes nothing.
  std::shared_ptr<core::ICleaner> CheckAndPushReason(const std::string& APushedName,
                                                     const std::string& ReasonString,
                                                     const std::string& DefaultError);

  // The parent as the constructor was given it; none for a top-level
  // entity. Held weakly: a child never keeps its owner alive.
  std::weak_ptr<IKovaniEntity> FParentEntity;
  std::unique_ptr<database::TKODataEventList> FDataEvents;
};

// A new entity of class C made empty through its virtual constructor.
template <class C>
std::shared_ptr<C> NewEntity(const IKovaniEntityRef& AParentEntity = nullptr) {
  auto entity = std::make_shared<C>();
  entity->CreateEmptyEntity(AParentEntity);
  return entity;
}

}  // namespace kov::entity
