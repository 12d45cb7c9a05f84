#pragma once

// The entity contract: the interfaces through which controllers, commands,
// the structured SQL engine and the JSON code reach business entities. All
// are abstract classes held by std::shared_ptr; "supports" is
// std::dynamic_pointer_cast. Owning links run parent to child; the links
// back (a child's parent, an entity's listeners) are weak.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/field_type.h"
#include "core/stream/slp_interaction.h"
#include "entity/contract/entity_types.h"

namespace kov::core {
class TStringList;
}
namespace kov::platform {
class TStream;
}
namespace kov::database {
class TKODataEvent;
}

namespace kov::entity {

class TEntity;
class IKovaniEntity;
class IEntityAttributesProperties;
class IKOEntityChangeListener;

using IKovaniEntityRef = std::shared_ptr<IKovaniEntity>;

// An entity: something the security logic reads fields from, with
// attributes, update batches, change listeners and repository operations.
class IKovaniEntity : public core::ISLPInteraction {
 public:
  // Id of the entity; -1 for an entity without one.
  virtual int32_t getId() = 0;
  // Model identifier, by default the implementing class's name.
  virtual std::string getModelIdentifier() = 0;
  virtual bool Equals(const IKovaniEntityRef& entity) = 0;
  // Plain-text and XML renderings of the header entries.
  virtual std::string getText() = 0;
  virtual std::string getXml() = 0;
  // Reloads from the database; whether anything changed.
  virtual bool refreshFromRepository() = 0;
  virtual void storeToRepository(bool startTransaction) = 0;
  // Stores as part of a larger store: one line per table code with an open
  // query of that table as the line's object.
  virtual void storeToRepository(core::TStringList& qryList) = 0;
  virtual void deleteFromRepository(bool startTransaction) = 0;
  virtual void deleteFromRepository(core::TStringList& qryList) = 0;
  // The object behind the interface.
  virtual TEntity* getImplementingObject() = 0;
  virtual void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) = 0;
  // With AIsDelta the value is added to the current one.
  virtual void setAttributeValue(const std::string& attribute_name,
                                 const core::Variant& attribute_value, bool AIsDelta) = 0;
  virtual core::Variant getAttributeValue(const std::string& attribute_name) = 0;
  virtual bool isAttributeValueSet(const std::string& attribute_name) = 0;
  virtual bool AttributeExists(const std::string& Name) = 0;
  // Update batches nest; the last endUpdate notifies the change listeners.
  virtual void beginUpdate() = 0;
  virtual void endUpdate() = 0;
  virtual IKovaniEntityRef clone(bool copy_ids) = 0;
  virtual std::shared_ptr<IEntityAttributesProperties> getAttributesProperties() = 0;
  // The owning entity; held weakly, so the owner must be kept alive by others.
  virtual void setParentEntity(const IKovaniEntityRef& AEntity) = 0;
  virtual IKovaniEntityRef getParentEntity() = 0;
  // Listeners are held weakly: a listener that has gone is skipped.
  virtual void registerModelListener(const std::shared_ptr<IKOEntityChangeListener>& AListener) = 0;
  virtual void unregisterModelListener(
      const std::shared_ptr<IKOEntityChangeListener>& AListener) = 0;
  virtual bool IsRegisteredModelListener(
      const std::shared_ptr<IKOEntityChangeListener>& AListener) = 0;
  virtual void setJson(const std::string& AJson) = 0;
  virtual std::string getJson() = 0;
  virtual nlohmann::ordered_json getJsonAsSuperObject() = 0;
  virtual void SetNonModelAttribute(const std::string& AttributeName,
                                    const core::Variant& AttributeValue) = 0;
  virtual core::Variant GetNonModelAttribute(const std::string& AttributeName) = 0;
  virtual bool HasNonmodelAttribute(const std::string& AttributeName) = 0;
  virtual bool GetSatisfiesUpdate() = 0;
  virtual bool GetSatisfiesUpdatable() = 0;
  virtual bool GetSatisfiesAppend() = 0;
  virtual bool GetSatisfiesDelete() = 0;
  // On refusal ErrorMsg says why.
  virtual bool HasSecurityToStore(std::string& ErrorMsg) = 0;
  virtual bool HasSecurityToDelete(std::string& ErrorMsg) = 0;
  virtual core::Variant GetNonModelEntityAttribute(const std::string& Name) = 0;
  virtual bool HasNonModelEntityAttribute(const std::string& Name) = 0;
  virtual void SetNonModelEntityAttribute(const std::string& Name, const core::Variant& Value) = 0;
  // Records a data event for the entity's next commit; the entity owns it.
  virtual void recordDataEvent(std::unique_ptr<database::TKODataEvent> ADataEvent) = 0;
};

// The attachment list of a row, as an interface.
class IAttachmentList : public core::IInterface {
 public:
  // The attachment list object behind the interface.
  virtual void* GetAttachmentClass() = 0;
};

// An entity bound to one row of one table.
class IKovaniTableEntity : public virtual IKovaniEntity {
 public:
  virtual std::string getTable() = 0;
  virtual EntityDbIdentity getEntityIdentity() = 0;
  virtual std::shared_ptr<IKovaniTableEntity> cloneTableEntity(bool copy_ids) = 0;
  virtual int32_t getAttachmentCount() = 0;
  virtual std::shared_ptr<IAttachmentList> getAttachments() = 0;
  virtual void setAttachments(const std::shared_ptr<IAttachmentList>& AAttachmentList) = 0;
  virtual void releaseAttachments() = 0;
  // The new file's index.
  virtual int32_t addAttachment(const std::string& fileName, platform::TStream& Data) = 0;
  virtual void replaceAttachment(const std::string& fileName, platform::TStream& Data) = 0;
  virtual void deleteAttachment(const std::string& fileName) = 0;
};

// Iterator over a collection's entities.
class IEntityIterator {
 public:
  virtual ~IEntityIterator() = default;
  virtual bool hasNext() = 0;
  virtual void resetIterator() = 0;
  virtual IKovaniEntityRef next() = 0;
};

// An ordered collection of entities that is itself an entity.
class IKovaniEntityCollection : public virtual IKovaniEntity {
 public:
  using IKovaniEntity::storeToRepository;
  // The batched store of a list of needs of that table: every affected
  // row of the five tables read with one query each, every new id reserved
  // in one call.
  virtual void storeToRepository(const std::string& table, bool startTransaction) = 0;
  virtual int32_t addEntity(const IKovaniEntityRef& entity) = 0;
  virtual int32_t insertEntity(const IKovaniEntityRef& entity, int32_t index) = 0;
  // With ownership the removed entity is remembered as deleted, to be
  // deleted when the collection is stored.
  virtual IKovaniEntityRef popEntity(bool ownership) = 0;
  virtual IKovaniEntityRef popEntity(int32_t index, bool ownership) = 0;
  virtual int32_t getCount() = 0;
  // Null for an index outside 0..getCount()-1.
  virtual IKovaniEntityRef getItem(int32_t index) = 0;
  virtual std::shared_ptr<IEntityIterator> getIterator() = 0;
  virtual std::shared_ptr<IEntityIterator> getPopedIterator() = 0;
  virtual void clear() = 0;
  virtual void replaceEntity(int32_t index, const IKovaniEntityRef& entity) = 0;
  virtual int32_t indexOf(const IKovaniEntityRef& entity, TEntityCompareFunction ACompareFunction) = 0;
  virtual bool contains(const IKovaniEntityRef& entity) = 0;
  virtual int32_t mergeList(const std::shared_ptr<IKovaniEntityCollection>& entity_list,
                            bool ASkipDuplicates, TEntityCompareFunction ACompareFunction) = 0;
  virtual int32_t subtractList(const std::shared_ptr<IKovaniEntityCollection>& entity_list,
                               TEntityCompareFunction ACompareFunction) = 0;
  virtual std::shared_ptr<IKovaniEntityCollection> cloneCollection(bool copy_ids) = 0;
  virtual void setNonModelAttribute(int32_t AIndex, const std::string& AAttributeName,
                                    const core::Variant& AAttributeValue) = 0;
  virtual core::Variant getNonModelAttribute(int32_t AIndex, const std::string& AAttributeName) = 0;
  virtual bool hasNonModelAttribute(int32_t AIndex, const std::string& AAttributeName) = 0;
  virtual void setEntityAttribute(int32_t AIndex, const std::string& AAttributeName,
                                  const core::Variant& AValue, bool AIsDeltaValue) = 0;
  virtual core::Variant getEntityAttribute(int32_t AIndex, const std::string& AAttributeName) = 0;
  virtual core::Variant getCommonAttributeValue(const std::string& attribute_name) = 0;
  // A Boolean value: whether all entities share one value.
  virtual core::Variant isSameAttributeValue(const std::string& attribute_name) = 0;
  virtual void setDefaultItemClass(CEntity AClass) = 0;
  virtual CEntity getDefaultItemClass() = 0;
  virtual int32_t getTableEntityIndex(const std::string& AEntityTable, int32_t AEntityId) = 0;
  virtual std::vector<int32_t> GetIDArray() = 0;
  virtual void SetListWideAttribute(const std::string& Key, const core::Variant& Value) = 0;
  // Null when absent.
  virtual core::Variant GetListWideAttribute(const std::string& Key) = 0;
};

// A collection whose entities can each be marked selected.
class ISelectableCollection : public IKovaniEntityCollection {
 public:
  virtual void setEntitySelected(int32_t AIndex, bool ASelected) = 0;
  virtual bool isEntitySelected(int32_t AIndex) = 0;
  virtual int32_t getSelectedCount() = 0;
  virtual IKovaniEntityRef getCommonEntity() = 0;
  virtual IKovaniEntityRef getSelectedCommonEntity() = 0;
  virtual IKovaniEntityRef getSelectedCommonEntityExcluding(
      const core::TStringList& ExcludedAttributes) = 0;
  virtual bool isSameCommonSelectedAttributeValue(const std::string& AAttribute) = 0;
  virtual core::Variant getCommonSelectedAttributeValue(const std::string& AAttribute) = 0;
};

// The booking-request workflow, implemented by the booking-request entity.
// A partial operation answers the request that carried it out on the given
// bookings (this one or one split off from it).
class IBookingRequestEntity : public virtual IKovaniTableEntity {
 public:
  using TableEntityRef = std::shared_ptr<IKovaniTableEntity>;
  virtual TableEntityRef AddCreation(int32_t ABkgID) = 0;
  virtual TableEntityRef AddCreation(const IKovaniEntityRef& ABkg) = 0;
  virtual TableEntityRef AddDeletion(int32_t ABkgID) = 0;
  virtual TableEntityRef AddDeletion(const IKovaniEntityRef& ABkg) = 0;
  virtual std::shared_ptr<IKovaniEntityCollection> GetBookingRequestLines() = 0;
  virtual void liveRequest(bool AStartTransaction) = 0;
  virtual IKovaniEntityRef liveRequestPartial(const std::vector<int32_t>& ABkgIds,
                                              bool AStartTransaction) = 0;
  virtual void sendRequestToGhost(bool AStartTransaction) = 0;
  virtual IKovaniEntityRef sendRequestToGhostPartial(const std::vector<int32_t>& ABkgIds,
                                                     bool AStartTransaction) = 0;
  virtual void rejectRequest(const std::string& ANote, bool AStartTransaction) = 0;
  virtual void rejectRequestAndGetLoggedRejection(const std::string& ANote,
                                                  int32_t& ALogedRejectionID,
                                                  bool AStartTransaction) = 0;
  virtual IKovaniEntityRef rejectRequestPartial(const std::string& ANote,
                                                const std::vector<int32_t>& ABkgIds,
                                                bool AStartTransaction) = 0;
  virtual IKovaniEntityRef rejectRequestPartialAndGetLoggedRejection(
      const std::string& ANote, const std::vector<int32_t>& ABkgIds, int32_t& ALogedRejectionID,
      bool AStartTransaction) = 0;
  virtual void resubmitRequest(bool AStartTransaction) = 0;
  virtual IKovaniEntityRef resubmitRequestPartial(const std::vector<int32_t>& ABkgIds,
                                                  bool AStartTransaction) = 0;
};

// The attribute metadata of one entity class or table.
class IEntityAttributesProperties {
 public:
  virtual ~IEntityAttributesProperties() = default;
  virtual int32_t getAttributeCount() = 0;
  // -1 when none.
  virtual int32_t getAttributeIndex(const std::string& AAttributeName) = 0;
  virtual std::string getAttributeName(int32_t AIndex) = 0;
  virtual std::string getAttributeAlias(int32_t AIndex) = 0;
  virtual core::TFieldType getAttributeType(int32_t AIndex) = 0;
  virtual std::string GetAttributeDefaultValue(int32_t AIndex) = 0;
};

// Told when an entity's last open update batch closes with changes.
class IKOEntityChangeListener {
 public:
  virtual ~IKOEntityChangeListener() = default;
  virtual void handleModelChanged(const IKovaniEntityRef& entity) = 0;
  // Nothing in the system calls it; answers the listener itself.
  virtual IKOEntityChangeListener* getListenerInterface() { return this; }
};

// A list of named values behind model attributes, non-model attributes,
// calculated-field values and linked description fields.
class IAttributeValueList {
 public:
  virtual ~IAttributeValueList() = default;
  virtual bool hasAttributeSet(const std::string& AAttributeName) = 0;
  virtual void setAttributeValue(const std::string& AAttributeName,
                                 const core::Variant& AAttributeValue) = 0;
  virtual core::Variant getAttributeValue(const std::string& AAttributeName) = 0;
  // -1 when absent.
  virtual int32_t getAttributeIndex(const std::string& AAttributeName) = 0;
  virtual int32_t getAttributeCount() = 0;
  virtual std::string getAttributeName(int32_t AIndex) = 0;
  virtual core::Variant getAttributeValue(int32_t AIndex) = 0;
};

}  // namespace kov::entity
