#pragma once

// TEntityList, the entity collection: an ordered list of entities that is
// itself an entity. Besides its items it keeps one row of per-item
// attributes for each item (the selection flag "SELECTED" among them),
// attributes of the whole list, and the entities removed from it with
// ownership, which are deleted from the database when the list is stored.
//
// Every change of the items runs in one update batch of the list, so its
// listeners hear of it once. A list counts as dirty (or repository-dirty)
// when its own flag or any item's flag is set; clearing a flag on the list
// clears it on every item.
//
// Storage grows by doubling and shrinks by halves (see AdjustCapacity), so
// appending costs constant time on average.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/sql_order.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "entity/impl/dependent_queries.h"
#include "entity/impl/entity_impl.h"

namespace kov::core {
class TDataSet;
}
namespace kov::database {
class TQ3Database;
}
namespace kov::sql {
class Tq3SQL;
}

namespace kov::entity {

class IKovaniTableEntity;
class TTableEntity;

// Not thread-safe: a list belongs to the request or task that made it.
class TEntityList : public TEntityImpl, public ISelectableCollection {
  KOV_ENTITY_CLASS(TEntityList)
 public:
  using TAttributeRow = std::vector<RAttributeValue>;

  TEntityList();
  ~TEntityList() override;

  // The parent given here is not kept: a list has no owner of its own.
  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;

  // ---- class functions
  static std::shared_ptr<IKovaniEntityCollection> getEmptyCollection();
  static std::shared_ptr<ISelectableCollection> getEmptySelectableCollection();
  // The selectable collection behind an entity, or null (with a debug line).
  static std::shared_ptr<ISelectableCollection> getSelectableCollection(
      const IKovaniEntityRef& AEntity);
  // The TEntityList behind an entity, or null (with a debug line).
  static TEntityList* getEntityList(const IKovaniEntityRef& entity);

  // ---- items and membership
  int32_t getCount() override { return F_Count; }
  // The number of item slots (never below the count).
  int32_t Capacity() const { return static_cast<int32_t>(F_Entities.size()); }
  // Null for an index outside 0..Count-1.
  IKovaniEntityRef getItem(int32_t index) override;
  // A null compare function is the default equality (equalEntities).
  int32_t indexOf(const IKovaniEntityRef& entity, TEntityCompareFunction ACompareFunction) override;
  bool contains(const IKovaniEntityRef& entity) override;
  // Table codes compare exactly (letter case counts).
  int32_t getTableEntityIndex(const std::string& AEntityTable, int32_t AEntityId) override;
  std::shared_ptr<IEntityIterator> getIterator() override;
  // Walks a new list of the removed entities, in order of removal.
  std::shared_ptr<IEntityIterator> getPopedIterator() override;
  // Not available: always raises.
  std::vector<int32_t> GetIDArray() override;
  void setDefaultItemClass(CEntity AClass) override { F_DefaultItemClass = AClass; }
  CEntity getDefaultItemClass() override { return F_DefaultItemClass; }

  // ---- changing the items
  // Items that enter the list are selected.
  int32_t addEntity(const IKovaniEntityRef& entity) override;
  // index may be 0..Count (Count appends).
  int32_t insertEntity(const IKovaniEntityRef& entity, int32_t index) override;
  // Removes the last item; with ownership it is kept for deletion and the
  // list becomes repository-dirty. The list is not marked dirty.
  IKovaniEntityRef popEntity(bool ownership) override;
  IKovaniEntityRef popEntity(int32_t index, bool ownership) override;
  // The slot keeps its row of per-item attributes.
  void replaceEntity(int32_t index, const IKovaniEntityRef& entity) override;
  // Empties the items and their rows; the removed entities, the list-wide
  // attributes and the capacity stay.
  void clear() override;
  // The number of items added; the other list's removed entities are taken
  // over as well.
  int32_t mergeList(const std::shared_ptr<IKovaniEntityCollection>& entity_list,
                    bool ASkipDuplicates, TEntityCompareFunction ACompareFunction) override;
  // Removes (with ownership) each item the other list holds; the change of
  // the count, so zero or negative.
  int32_t subtractList(const std::shared_ptr<IKovaniEntityCollection>& entity_list,
                       TEntityCompareFunction ACompareFunction) override;
  // Clones of the source's items and removed entities, copies of its rows.
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  IKovaniEntityRef clone(bool copy_ids) override;
  std::shared_ptr<IKovaniEntityCollection> cloneCollection(bool copy_ids) override;

  // ---- JSON: the array of the items' entity objects
  std::string getJson() override { return getAsJsonString(false); }
  // With AAddCalcFields every item's calculated fields as well.
  std::string getAsJsonString(bool AAddCalcFields);
  nlohmann::ordered_json getJsonAsSuperObject() override;

  // ---- per-item and list-wide attributes
  // AIndex -1 sets it on every item.
  void setNonModelAttribute(int32_t AIndex, const std::string& AAttributeName,
                            const core::Variant& AAttributeValue) override;
  core::Variant getNonModelAttribute(int32_t AIndex, const std::string& AAttributeName) override;
  bool hasNonModelAttribute(int32_t AIndex, const std::string& AAttributeName) override;
  // AIndex -1 sets it on every item; the list itself is not marked dirty.
  void setEntityAttribute(int32_t AIndex, const std::string& AAttributeName,
                          const core::Variant& AValue, bool AIsDeltaValue) override;
  core::Variant getEntityAttribute(int32_t AIndex, const std::string& AAttributeName) override;
  void SetListWideAttribute(const std::string& Key, const core::Variant& Value) override;
  core::Variant GetListWideAttribute(const std::string& Key) override;

  // ---- selection and common values
  void setEntitySelected(int32_t AIndex, bool ASelected) override;
  bool isEntitySelected(int32_t AIndex) override;
  int32_t getSelectedCount() override;
  // Whether the (selected) items share one value of the attribute; the value
  // when they do, else unassigned. True with no item taken.
  virtual bool hasSameAttributeValue(const std::string& AAttributeName,
                                     core::Variant& ACommonValue, bool AOnlySelected);
  core::Variant getCommonAttributeValue(const std::string& attribute_name) override;
  core::Variant isSameAttributeValue(const std::string& attribute_name) override;
  core::Variant getCommonSelectedAttributeValue(const std::string& AAttribute) override;
  bool isSameCommonSelectedAttributeValue(const std::string& AAttribute) override;
  // Every item's value in one collection variant.
  virtual core::Variant getSetAttributeValue(const std::string& attribute_name);
  IKovaniEntityRef getCommonEntity() override;
  IKovaniEntityRef getSelectedCommonEntity() override;
  // ExcludedAttributes is searched without regard to letter case.
  IKovaniEntityRef getSelectedCommonEntityExcluding(
      const core::TStringList& ExcludedAttributes) override;

  // ---- the list as an entity
  // The selected items' common value.
  core::Variant getAttributeValue(const std::string& attribute_name) override;
  // Sets the value on each selected item whose value differs.
  void setAttributeValue(const std::string& attribute_name, const core::Variant& attribute_value,
                         bool AIsDelta) override;
  // Every item's value of the logic field path, in one collection variant.
  core::Variant getFieldListAttributeValue(const core::TStringList& FieldsList) override;
  // One filter value selects the item at that index (null outside the
  // list); more than one selects nothing.
  std::shared_ptr<core::ISLPInteraction> getFilteredVersion(
      const core::TFilterParams* Params) override;
  // Membership only: order and duplicates are not compared.
  bool Equals(const IKovaniEntityRef& entity) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;
  void setDependentEntitiesDirty(bool AIsDirty) override;
  void setDependentEntitiesRepositoryDirty(bool AIsDirty) override;
  bool isAnyDependentEntityDirty() override;
  bool isAnyDependentEntityRepositoryDirty() override;

  // Passed on to every item and removed entity; a commit also forgets the
  // removed entities, a rollback keeps them for a retried store.
  void committed() override;
  void rolledBack() override;

  // ---- store and delete (the loads are below)
  // Stores every item, then deletes every removed entity, after every
  // item's store check and every removed entity's delete check passed
  // (EEntitySecurityViolation otherwise, nothing written); when
  // startTransaction in one transaction of its own, rolled back with the
  // ids given back on failure. A list that is not repository-dirty writes
  // nothing.
  void storeToRepository(bool startTransaction) override;
  // The same into the caller's batch of open queries.
  void storeToRepository(core::TStringList& qryList) override;
  // The batched store of a list of needs (every item and removed entity a
  // TNeed of that table): one query per table (the table, NED, TRN, NLK,
  // LTY) over the affected rows, the new ids of all five reserved in one
  // call, then the existing rows, the new rows and the deletions written
  // through those queries. The checks come first, as in the plain store; a
  // stored or removed need whose row the queries do not hold raises
  // EEntityNotFound.
  void storeToRepository(const std::string& table, bool startTransaction) override;
  // "<name>=<condition>" for the table, NED, TRN, NLK and LTY, in this
  // order; tablesIdCounts gets "<name>=<new rows>" for the same names.
  core::TStringList getNeedStoreQueriesConditions(const std::string& table,
                                                  core::TStringList& tablesIdCounts);
  // A query over every field of each table under its condition, named by
  // the table code.
  static TDependentQueries prepareNeedStoreQueries(const std::string& table,
                                                   const core::TStringList& tablesConditions);
  // One reservation call for every table with new rows; none when no table
  // has any.
  static void makeTablesIdsReservations(const core::TStringList& tablesIdCounts);
  // Deletes every item (not the removed ones) once every item's delete
  // check passed (ETableSecurityViolation otherwise, nothing deleted).
  void deleteFromRepository(bool startTransaction) override;
  void deleteFromRepository(core::TStringList& qryList) override;
  // Refreshes every item; whether any changed (the list is then dirty).
  bool refreshFromRepository() override;
  // The data events of the table-entity items, then of the removed ones.
  void saveDataEvents(database::TQ3Database& adb);
  // Empties the data events of the items and of the removed ones, once the
  // list's own commit carried them.
  void clearDataEvents();

  // ---- loads: a new, clean list of entities of the class registered for
  // the table code, in row order, every item selected
  static std::shared_ptr<IKovaniEntityCollection> findTableEntities(
      const std::string& table, const std::string& condition, const core::TStringList* orderby,
      core::TSQLOrder sortOrder, bool AAddAllCalcFields, const core::TStringList* ACalcFieldsToAdd);
  // With a chosen field list (null: every field), the dates of history
  // and date-ranged calculated fields, and name=parameters of calculated
  // fields. An order by a foreign key sorts by the master's description,
  // then the key; the table's id always sorts last.
  static std::shared_ptr<IKovaniEntityCollection> findTableEntities(
      const std::string& table, const core::TStringList* AFieldsList, const std::string& condition,
      const core::TStringList* orderby, core::TSQLOrder sortOrder, bool AAddAllCalcFields,
      const core::TStringList* ACalcFieldsToAdd, core::TDateTime AStart, core::TDateTime AEnd,
      const core::TStringList* ACalcFieldParams);
  static std::shared_ptr<IKovaniEntityCollection> findTableEntities(const std::string& table,
                                                                   sql::Tq3SQL& ASQL,
                                                                   bool AAddCalcFields);
  // The entities of dependentEntityType that depend on the entity, found
  // through its setSqlForDerivedEntity; empty for null or a non-table
  // entity.
  static std::shared_ptr<IKovaniEntityCollection> getDependentEntities(
      const std::shared_ptr<IKovaniTableEntity>& entity, const std::string& dependentEntityType);
  // The entities named by the dataset's consecutive rows of the owner
  // (owner id, entity id, table code), from its current row on; the first
  // row of another owner stays current.
  static std::shared_ptr<IKovaniEntityCollection> getDependentEntities(int32_t entityId,
                                                                      core::TDataSet& DS);

  // The removed entities, in order of removal.
  const std::vector<IKovaniEntityRef>& Deleted() const { return F_Deleted; }

 protected:
  // Raises ERangeError (nothing changed) unless 0 <= index < Count, or
  // <= Count when AInsert.
  void checkInRange(int32_t index, bool AInsert = false) const;
  // Resizes the item and row storage for n items: doubles past the
  // capacity; with AMayShrink (removals and copies, never adds) halves while
  // n is below half of it, keeping at least 5 slots.
  void AdjustCapacity(int32_t n, bool AMayShrink);
  // A new entity of the default item class holding the items' common
  // values; excluded attributes are null.
  IKovaniEntityRef createCommonEntity(const core::TStringList* ExcludedAttributes,
                                      bool AOnlySelectedEntities);
  // Runs body in one update batch of the list.
  template <class Body>
  auto InBatch(Body body) -> decltype(body());

  int32_t F_Count = 0;
  std::vector<TAttributeRow> F_NonModelAttributes;
  std::vector<IKovaniEntityRef> F_Entities;
  std::vector<IKovaniEntityRef> F_Deleted;
  CEntity F_DefaultItemClass = nullptr;
  std::map<std::string, core::Variant> fListWideAttributes;

 private:
  IKovaniEntityRef RemoveAt(int32_t index, bool ownership);
  // Every item's store check and every removed entity's delete check, the
  // first refusal raised as EEntitySecurityViolation.
  void CheckStoreSecurity();
  // Runs writes (in a transaction of the list's own when startTransaction,
  // then settle after the commit) and clears the repository-dirty flag; a
  // failure is logged after failureText and raised again.
  void WriteAll(bool startTransaction, const std::string& failureText,
                const std::function<void()>& writes, const std::function<void()>& settle);
  // committed on every item, not on the removed entities.
  void CommitItems();
  // Work on each table-entity item, then on each removed table entity.
  void ForEachTableEntity(const std::function<void(TTableEntity&)>& work);
};

template <class Body>
inline auto TEntityList::InBatch(Body body) -> decltype(body()) {
  beginUpdate();
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      endUpdate();
    } else {
      auto result = body();
      endUpdate();
      return result;
    }
  } catch (...) {
    endUpdate();
    throw;
  }
}

// Walks a collection through its interface; the count is read at every
// step, so items added while walking are reached.
class TEntityIterator : public IEntityIterator {
 public:
  explicit TEntityIterator(std::shared_ptr<IKovaniEntityCollection> collection);
  bool hasNext() override;
  void resetIterator() override { F_IterationIndex = -1; }
  IKovaniEntityRef next() override;

 private:
  std::shared_ptr<IKovaniEntityCollection> F_EntityList;
  int32_t F_IterationIndex = -1;
};

}  // namespace kov::entity
