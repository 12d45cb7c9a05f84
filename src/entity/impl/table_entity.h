#pragma once

// TTableEntity: the entity bound to one row of one table, named by its
// three-letter table code and the id in the column <T>_ID. Entities that are
// only a table row are plain TTableEntity objects bound to their table;
// domain entities derive from it.
//
// This holds the binding, construction, loading a row through the table's
// record cache, lookup by table code and id, attribute access (stored,
// calculated and linked fields), the verb-logic keys of the table, equality,
// copying and cloning.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entity/impl/dependent_queries.h"
#include "entity/impl/entity_impl.h"
#include "entity/registry/table_codes.h"

namespace kov::schema {
class TQ3DataSet;
class TTableInfo;
class TFieldInfo;
}  // namespace kov::schema

namespace kov::sql {
class Tq3SQL;
}
namespace kov::database {
class TQ3Database;
}

namespace kov::entity {

class TAttributeFunctionValueList;
class TAttributeLinkedValueList;

// Not thread-safe: one thread at a time, on the thread whose session made
// it (the session of the calling thread is read at construction and by
// every load).
class TTableEntity : public TEntityImpl, public virtual IKovaniTableEntity {
  KOV_ENTITY_CLASS(TTableEntity)
 public:
  TTableEntity();
  ~TTableEntity() override;

  // The class-level GetNewInstance: a new, empty entity without a table;
  // subclasses answer one of their own class bound to their table.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  // A new entity of this class bound to ATable with id AID (the parent is
  // not attached); an id above 0 is loaded at once, so a missing row fails
  // with EEntityNotFound.
  template <class C = TTableEntity>
  static std::shared_ptr<C> CreateTableEntity(const std::string& ATable, int32_t AID,
                                              const IKovaniEntityRef& AParentEntity = nullptr) {
    auto entity = std::make_shared<C>();
    entity->FEntityTable = SchemaTableCode(ATable);
    entity->CreateEmptyEntity(AParentEntity);
    entity->setId(AID);
    if (AID > 0) entity->fillEntity(AID);
    return entity;
  }
  // The loaded entity of the class registered for the table code (a plain
  // table entity for a code no class claims), repository-clean.
  static std::shared_ptr<IKovaniTableEntity> findTableEntity(const std::string& table, int32_t id);
  // The TTableEntity behind an entity reference, or null.
  static TTableEntity* getTableEntity(const IKovaniEntityRef& entity);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;

  // ---- binding
  // With AFireChange inside an update batch.
  virtual void setTable(const std::string& table, bool AFireChange);
  std::string getTable() override { return FEntityTable; }
  // Sets <T>_ID in an update batch.
  virtual void setId(int32_t id);
  // -1 without a table; else <T>_ID as an integer.
  int32_t getId() override;
  EntityDbIdentity getEntityIdentity() override { return {getId(), getTable()}; }
  // The table's information in the calling thread's session, or null.
  schema::TTableInfo* getTableInfo();
  // The stored or calculated field of that name, or null.
  schema::TFieldInfo* getFieldInfo(const std::string& name);

  // ---- loading
  // Reads row id (and the dependents); the number of values that changed.
  virtual int32_t fillEntity(int32_t id);
  bool refreshFromRepository() override;
  // The id from the dataset's <T>_ID: 1 when it changed.
  virtual int32_t populateFromDataset(schema::TQ3DataSet* ds);
  // The queries selecting the dependents of the rows of table that satisfy
  // condition (an SQL macro condition), one per dependent set; none here.
  virtual TDependentQueries prepareDependentEntitiesQueries(const std::string& condition,
                                                            const std::string& table);
  // Fills the dependents from those opened queries; the number of changes.
  virtual int32_t populateDependentEntities(TDependentQueries& queries);
  // Fills an SQL object selecting this entity's dependents of one kind.
  virtual void setSqlForDerivedEntity(sql::Tq3SQL& sql, const std::string& dependentEntityType);
  // The entity's dependent entities, a list the subclasses fill.
  std::shared_ptr<IKovaniEntityCollection> getDependentEntities() const { return FDependentEntities; }
  // The table's stored attributes the class does not publish itself.
  virtual int32_t populatePropertyAttributesFromDataset(schema::TQ3DataSet& ds);
  // The calculated fields whose columns the dataset has, kept as cached.
  virtual int32_t populateFunctionPropertyAttributesFromDataset(schema::TQ3DataSet& ds);

  // ---- attributes
  // A stored attribute (converted to its field type), else a calculated
  // field, else a linked field; else EAttributeNotFound.
  core::Variant getAttributeValue(const std::string& name) override;
  // Stored attributes only (EAttributeNotFound otherwise); null takes the
  // field type's default.
  void setAttributeValue(const std::string& name, const core::Variant& value,
                         bool AIsDelta) override;
  // False for a name that is not a stored attribute.
  bool HasAttributeSet(const std::string& name, core::Variant& value);
  // "entity" answers the class name without its first letter; other paths
  // are resolved through the table's links.
  core::Variant getFieldListAttributeValue(const core::TStringList& fieldList) override;
  core::Variant getFirstFieldAttributeValue(const core::TStringList& fieldList);
  core::Variant GetCalculatedFieldValue(const std::string& name);
  virtual bool CanPopulateChildFunctionField(const std::string& table, const std::string& fieldName,
                                             int32_t childId);
  virtual void OnChildrenFunctionFieldEvaluationRequested(const std::string& table,
                                                          const std::string& fieldName);
  // The id is ignored.
  core::Variant getFieldValueCallback(const std::string& fieldName, int32_t id);
  virtual core::Variant getTranslatedValue(const std::string& name, const core::Variant& value);
  std::shared_ptr<IEntityAttributesProperties> getAttributesProperties() override;
  std::shared_ptr<IEntityAttributesProperties> getFunctionAttributesProperties();

  // ---- security logic: the class names, then "<table>.<verb>"
  std::string GetTypeLogic(const std::string& AType, std::string& FullyExpandedReason) override;
  // Pushes "TTableEntity.<verb>" whatever the entity's own class: the
  // logics that read the reason stack know table entities by that name.
  std::shared_ptr<core::ICleaner> PushReason(const std::string& ReasonString,
                                             const std::string& DefaultError) override;

  // ---- the dependents' flags, kept by the dependent list
  void setDependentEntitiesDirty(bool AIsDirty) override;
  void setDependentEntitiesRepositoryDirty(bool AIsDirty) override;
  bool isAnyDependentEntityDirty() override;
  bool isAnyDependentEntityRepositoryDirty() override;

  // ---- store and delete
  // In a transaction of its own (committed, or rolled back with the ids
  // restored on failure) or inside the caller's; checked by the verb logic
  // first. An unchanged entity writes nothing.
  void storeToRepository(bool startTransaction) override;
  // Into the caller's batch: qryList names, per table code, an open query
  // (sql::Tq3Query) of that table; a stored row must be in its dataset
  // (EEntityNotFound otherwise). The caller owns the transaction and settles
  // the ids with committed or rolledBack.
  void storeToRepository(core::TStringList& qryList) override;
  // Deletes the dependents, then the row; the id becomes -1.
  void deleteFromRepository(bool startTransaction) override;
  // Deletes from the caller's batch without a check of its own (the batch's
  // owner checks first); a row the batch does not hold raises
  // EEntityNotFound.
  void deleteFromRepository(core::TStringList& qryList) override;
  // Settle the id-change log after the transaction ends: committed keeps the
  // newest ids, rolledBack gives back the ids from before the first change
  // and marks a row written in the transaction repository-dirty again.
  void committed() override;
  void rolledBack() override;
  // Writes the entity's own columns: here only "<T>_UPDATED_ON".
  virtual void populateDataset(schema::TQ3DataSet& DS);
  // Writes every model attribute into the column of that name.
  virtual void populatePropertyAttributes(schema::TQ3DataSet& DS);
  // Each dependent stores itself without a transaction of its own.
  virtual void storeDependentEntities();
  // The dependents' part of a batched store: none here; entities whose
  // dependents join the batch override it.
  virtual void storeDependentEntities(core::TStringList& qryList);
  // Moves the dataset to the row of the entity's id; false (and a debug
  // line) when the dataset does not hold it.
  bool positionToDatasetRecord(schema::TQ3DataSet& DS);
  void saveDataEvents(database::TQ3Database& session);
  void clearDataEvents();

  // ---- write security: each verb's logic on the current or original values
  bool HasSecurityToStore(std::string& ErrorMsg) override;
  bool HasSecurityToDelete(std::string& ErrorMsg) override;
  bool GetSatisfiesUpdate() override;
  bool GetSatisfiesUpdatable() override;
  bool GetSatisfiesAppend() override;
  bool GetSatisfiesDelete() override;
  std::string GetUpdateLogic();
  std::string GetUpdatableLogic();
  std::string GetAppendLogic();
  std::string GetDeleteLogic();
  // Runs a logic text against the entity (against its stored row when
  // BaseonOriginalVals); true while an accept-all verb runs on the thread.
  bool satisfiesSecurity(const std::string& secString, std::string& ErrorMsg,
                         bool BaseonOriginalVals);
  // The stored row: the entity itself while it has nothing unstored, else a
  // fresh load of its class, table and id kept until releaseOriginal.
  std::shared_ptr<IKovaniTableEntity> GetOriginal();
  void releaseOriginal() { FOriginal.reset(); }
  // For a caller that checked a client's version against this entity as
  // read, or decided what to write from what it read: the store and the
  // delete then refuse (EEntityStale) a row another session changed since
  // the read, instead of writing over that change or deleting it. Off by
  // default: an undo or a retry stores an entity read earlier on purpose.
  void SetCheckReadVersion(bool ACheck) { FCheckReadVersion = ACheck; }
  core::Variant getOriginalFieldValue(const core::TStringList& fieldList);
  // "tableEntity" (the entity the parameters name) and "setValue" (name,
  // value); any other name answers empty.
  core::Variant customfnHandler(const std::string& customfnName,
                                const std::vector<core::Variant>& PrmsArray) override;

  // ---- equality, copy, clone
  // The stored attributes but change counters and update stamps, then the
  // dependent lists.
  bool Equals(const IKovaniEntityRef& entity) override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  std::shared_ptr<IKovaniTableEntity> cloneTableEntity(bool copy_ids) override;

  // ---- output
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

  // ---- attachments, store and delete: not part of the binding
  int32_t getAttachmentCount() override;
  std::shared_ptr<IAttachmentList> getAttachments() override;
  void setAttachments(const std::shared_ptr<IAttachmentList>& AAttachmentList) override;
  void releaseAttachments() override;
  int32_t addAttachment(const std::string& fileName, platform::TStream& Data) override;
  void replaceAttachment(const std::string& fileName, platform::TStream& Data) override;
  void deleteAttachment(const std::string& fileName) override;

 protected:
  // The store's and the delete's part: the attachment list's changes saved
  // under the row's table and id, then the list dropped; a delete first
  // marks every file of the row deleted (reading the list if need be).
  void StoreAttachments();
  void DeleteAttachments();

  std::string FEntityTable;
  std::shared_ptr<IKovaniEntityCollection> FDependentEntities;
  std::unique_ptr<TAttributeFunctionValueList> FFunctionFieldsValues;
  std::unique_ptr<TAttributeLinkedValueList> FLinkedFieldsValues;
  bool FUseCachedFunctionFieldsValues = false;
  std::shared_ptr<IAttachmentList> FAttachmentsListImpl;
  std::shared_ptr<IKovaniTableEntity> FOriginal;
  bool FCheckReadVersion = false;

  // One id change of a store or delete still inside an open transaction.
  struct idchange {
    int32_t fromId;
    int32_t toId;
  };
  std::vector<idchange> FIdChanges;
  // A store or delete inside a transaction not yet settled cleared the own
  // row's repository-dirty flag: rolledBack sets it again, so that a retry
  // writes the row the rolled-back transaction lost.
  bool FRowCleanedUnsettled = false;

  // Work between beginUpdate and endUpdate, on every path.
  void InUpdate(const std::function<void()>& work);

 private:
  struct ReleaseOriginalAtEnd {
    TTableEntity& entity;
    ~ReleaseOriginalAtEnd() { entity.releaseOriginal(); }
  };
  std::string NotFoundText(int32_t id) const;
  // The protection fields "<T>_DUMBED" and "<T>_PROTECTEDFIELDS": the
  // schema adds them to every table, a new row gets 0 in both, and the
  // database never stores them, so the entity does not take them from a
  // dataset (a stored row read back would hold what a load never gives).
  bool IsUnstoredField(const std::string& name) const;
  // The dataset of the batch's query of the entity's table.
  schema::TQ3DataSet& BatchDataset(core::TStringList& qryList) const;
  // Appends (id below 1) or edits the dataset's current row with the
  // entity's values, posts it and reads it back.
  void WriteRow(schema::TQ3DataSet& ds, int32_t id);
  void StoreOwnRow(database::TQ3Database& session);
  // With SetCheckReadVersion: the row as read inside the store's or the
  // delete's transaction against the version the entity was read at; a change
  // committed by another session since then raises EEntityStale rather
  // than being written over (the caller's version check saw only the older
  // read). A row gone since the read (deleted, or changed out of the
  // user's sight) is refused the same way.
  void CheckRowVersion(schema::TQ3DataSet& ds);
  std::string StaleText();
  // The writes, in a transaction of the entity's own when startTransaction:
  // committed then, or rolled back (with rolledBack) and raised again.
  void InOwnTransaction(database::TQ3Database& session, bool startTransaction,
                        const std::function<void()>& writes, const char* rollbackLine);
  // The verb's logic on the current or original values.
  bool SatisfiesVerb(const std::string& AVerb, std::string& ErrorMsg, bool BaseonOriginalVals);
  bool SatisfiesVerb(const std::string& AVerb, bool BaseonOriginalVals);
};

}  // namespace kov::entity
