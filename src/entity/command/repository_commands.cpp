/*
 * Runs the stored changes of entities as commands on the entity held in F_Model, with helpers at
 * the top that check the target's type and put a stored version back. Saving and deleting one
 * entity share one execute and undo pair, and the subclasses supply just the write and the test
 * for whether it writes. Execute has to come before undo, because it reads the previous version
 * and sets the flag that undo goes by. The load command works in two steps: preProcessInputData
 * turns the ids and conditions into a query and keeps the result, and internalExecute merges that
 * result into the target. RegisterRepositoryCommands ties the classes to their interface pairs by
 * name.
 */
#include "entity/command/repository_commands.h"

#include "database/session.h"
#include "database/thread_state.h"
#include "entity/base/entity.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/impl/table_entity.h"
#include "entity/list/entity_list.h"
#include "entity/registry/entity_factories.h"
#include "entity/registry/table_codes.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::entity {
namespace {

const char kNoUndoInformation[] = "Unable to perform undo operation, no undo information found";
const char kOnlyTableEntities[] = "This command operates only on table entities";
const char kNotAList[] = "TCmdEntityListSaveToRepository.internalExecute: not a list entity model";
const char kListMembers[] =
    "TCmdEntityListSaveToRepository.internalUndo: All the elements should be table entities";

// Casts the model to a table entity or refuses the command. A null model fails the cast as well,
// so the caller gets a usable target or an exception. The class name goes into the log line, while
// the exception carries the general text.
std::shared_ptr<IKovaniTableEntity> TableTarget(const IKovaniEntityRef& model,
                                                const std::string& className) {
  auto table = std::dynamic_pointer_cast<IKovaniTableEntity>(model);
  if (!table) {
    EntityLogWarning(className + ".internalExecute: operation available only for table entities");
    throw EOperationNotPermitted(kOnlyTableEntities);
  }
  return table;
}

// The stored version of a stored target (id above 0), or null.
IKovaniEntityRef StoredVersion(IKovaniTableEntity& target) {
  // An id of 0 or below means the entity has no row yet, so no query is made and null tells the
  // caller that there is nothing to put back.
  if (target.getId() <= 0) return nullptr;
  return TTableEntity::findTableEntity(target.getTable(), target.getId());
}

// Writes a stored version back as it is: marked changed, since a version
// just read would otherwise be taken as having nothing to store.
void WriteBack(const IKovaniEntityRef& version) {
  version->getImplementingObject()->setDirty(true);
  // The argument asks for a transaction of the entity's own. Undo does so whatever
  // FStartTransaction was when the command ran.
  version->storeToRepository(true);
}

// The undo shared by save and delete: an entity the command created is
// deleted, a stored one gets its previous version back.
void UndoTableEntityChange(const std::string& className, const IKovaniEntityRef& model,
                           const IKovaniEntityRef& original, IKovaniEntityRef& previous) {
  // The original's id is what tells a created entity from a changed one, so without an original
  // neither way of undoing can be chosen.
  if (!original) {
    EntityLogDebug(className + ".internalUndo: Empty entity, no undo possible");
    throw Exception(kNoUndoInformation);
  }
  // Both casts are checked before anything is written. The target must be a table entity for the
  // delete below, and the original must be one for its id to say whether a row existed.
  auto target = std::dynamic_pointer_cast<IKovaniTableEntity>(model);
  if (!target || !std::dynamic_pointer_cast<IKovaniTableEntity>(original)) {
    EntityLogWarning("This command is meant to be used only with TTableEntity entities");
    throw EOperationNotPermitted(kOnlyTableEntities);
  }
  // The id before the command decides. If the original had id 0 and the model now has id 57, the
  // command created row 57 and undo deletes it. If the original already had id 57, the previous
  // version is written back instead, which also covers a deleted row.
  if (original->getId() <= 0) {
    target->deleteFromRepository(true);
    return;
  }
  // The version is dropped after it was written, so it can't be written back a second time. It
  // stays in place if the write throws.
  if (previous) {
    WriteBack(previous);
    previous = nullptr;
    return;
  }
  // Reached when the original had an id but execute found no stored version for it, for example
  // because the row was already gone by then.
  EntityLogWarning(className + ".internalUndo: unable to find original entity");
  throw Exception(kNoUndoInformation);
}

// Serves both execute and undo of the list save. A null model is refused like one that is not a
// collection.
std::shared_ptr<IKovaniEntityCollection> ListTarget(const IKovaniEntityRef& model) {
  auto list = std::dynamic_pointer_cast<IKovaniEntityCollection>(model);
  if (!list) {
    EntityLogWarning(kNotAList);
    throw EOperationNotPermitted(kNotAList);
  }
  return list;
}

// Used when a command is copied. Null stays null, which is the state before the first execute and
// after an undo.
IKovaniEntityRef CloneOrNull(const IKovaniEntityRef& entity) {
  return entity ? entity->clone(true) : nullptr;
}

}  // namespace

// ---- save and delete

TCmdTableEntityRepositoryChange::TCmdTableEntityRepositoryChange(const IKovaniEntityRef& AEntity,
                                                                 std::string AClassName,
                                                                 CKOCommandType ACommandType)
    : TBaseCmdEntity(AEntity, std::move(AClassName)) {
  getCommandFeedback()->setCommandType(ACommandType);
}

// The copy takes a clone of the previous version together with the written flag, so it can be
// undone on its own without sharing the version with the command it came from.
TCmdTableEntityRepositoryChange::TCmdTableEntityRepositoryChange(
    const TCmdTableEntityRepositoryChange& ACommand)
    : IInterface(ACommand),
      TBaseCmdEntity(ACommand),
      FStartTransaction(ACommand.FStartTransaction),
      FRepositoryPreviousEntity(CloneOrNull(ACommand.FRepositoryPreviousEntity)),
      FWritten(ACommand.FWritten) {}

void TCmdTableEntityRepositoryChange::internalExecute() {
  std::shared_ptr<IKovaniTableEntity> target = TableTarget(F_Model, GetIdentifier());
  // Both fields are reset before anything can fail. If reading the stored version throws, a later
  // undo finds neither the flag nor a version from an earlier run.
  FWritten = false;
  FRepositoryPreviousEntity = nullptr;
  // The version has to be read before Apply, because afterwards the row holds the new values or is
  // gone.
  FRepositoryPreviousEntity = StoredVersion(*target);
  // Asked before Apply, since the answer rests on the target's dirty state or id, and the store or
  // delete may change these.
  const bool writes = Writes(*target);
  Apply(*target);
  // Set after Apply has returned. When Apply throws, the flag stays false and undo leaves the
  // database alone.
  FWritten = writes;
}

void TCmdTableEntityRepositoryChange::internalUndo() {
  // Writing the version read before a store that never happened would bump
  // the row's change count, and could put back a value another session
  // stored since.
  if (!FWritten) {
    FRepositoryPreviousEntity = nullptr;
    return;
  }
  // Cleared before the undo starts, so a second call does nothing, even when the first one threw
  // partway.
  FWritten = false;
  UndoTableEntityChange(GetIdentifier(), F_Model, getOriginalEntity(), FRepositoryPreviousEntity);
}

TCmdTableEntitySaveToRepository::TCmdTableEntitySaveToRepository(const IKovaniEntityRef& AEntity)
    : TCmdTableEntityRepositoryChange(AEntity, "TCmdTableEntitySaveToRepository",
                                      CT_REP_SaveToRepository) {}

// Goes through the copy constructor, so the clone carries the transaction setting, the previous
// version and the written flag along.
IKOCommandRef TCmdTableEntitySaveToRepository::clone() {
  return std::make_shared<TCmdTableEntitySaveToRepository>(*this);
}

void TCmdTableEntitySaveToRepository::Apply(IKovaniTableEntity& target) {
  target.storeToRepository(FStartTransaction);
}

// An entity with nothing new is not written by its store.
bool TCmdTableEntitySaveToRepository::Writes(IKovaniTableEntity& target) {
  // Without an implementing object there is no dirty state to ask for. The store then counts as a
  // write, which keeps undo possible.
  TEntity* object = target.getImplementingObject();
  return object == nullptr || object->isRepositoryDirty();
}

TCmdTableEntityDeleteFromRepository::TCmdTableEntityDeleteFromRepository(
    const IKovaniEntityRef& AEntity)
    : TCmdTableEntityRepositoryChange(AEntity, "TCmdTableEntityDeleteFromRepository",
                                      CT_REP_DeleteFromRepository) {}

IKOCommandRef TCmdTableEntityDeleteFromRepository::clone() {
  return std::make_shared<TCmdTableEntityDeleteFromRepository>(*this);
}

void TCmdTableEntityDeleteFromRepository::Apply(IKovaniTableEntity& target) {
  target.deleteFromRepository(FStartTransaction);
}

// A target never stored has no row to delete.
bool TCmdTableEntityDeleteFromRepository::Writes(IKovaniTableEntity& target) {
  return target.getId() > 0;
}

// ---- refresh

TCmdRefreshFromRepository::TCmdRefreshFromRepository(const IKovaniEntityRef& AEntity)
    : TBaseCmdEntity(AEntity, "TCmdRefreshFromRepository") {
  getCommandFeedback()->setCommandType(CT_REP_RefreshFromRepository);
}

IKOCommandRef TCmdRefreshFromRepository::clone() {
  return std::make_shared<TCmdRefreshFromRepository>(*this);
}

void TCmdRefreshFromRepository::internalExecute() {
  // The model's own refresh does the work, so one class serves single entities and collections
  // alike. Without a model the command does nothing.
  if (F_Model) F_Model->refreshFromRepository();
}

// ---- list save

TCmdEntityListSaveToRepository::TCmdEntityListSaveToRepository(const IKovaniEntityRef& AEntity)
    : TBaseCmdEntity(AEntity, "TCmdEntityListSaveToRepository"),
      FRepositoryPreviousEntries(TEntityList::getEmptyCollection()) {
  getCommandFeedback()->setCommandType(CT_REP_SaveToRepository);
}

// IInterface is a virtual base, so the most derived class has to initialise it. If it were not
// named here, it would be default-constructed instead of copied. The previous entries start as an
// empty collection rather than null, so they can be cloned before the first execute.
TCmdEntityListSaveToRepository::TCmdEntityListSaveToRepository(
    const TCmdEntityListSaveToRepository& ACommand)
    : IInterface(ACommand),
      TBaseCmdEntity(ACommand),
      FRepositoryPreviousEntries(ACommand.FRepositoryPreviousEntries->cloneCollection(true)),
      FStoredToRespository(ACommand.FStoredToRespository) {}

IKOCommandRef TCmdEntityListSaveToRepository::clone() {
  return std::make_shared<TCmdEntityListSaveToRepository>(*this);
}

// Checks the whole list and reads the previous versions before the store, so a list that is
// refused has had nothing written.
void TCmdEntityListSaveToRepository::internalExecute() {
  auto list = ListTarget(F_Model);
  // Undo switches the description to its _UNDO key, so a run after an undo has to begin by
  // resetting it.
  ResetDescription();
  std::string table;
  std::string ids;
  std::shared_ptr<IEntityIterator> walk = list->getIterator();
  while (walk->hasNext()) {
    auto member = std::dynamic_pointer_cast<IKovaniTableEntity>(walk->next());
    if (!member) throw EOperationNotPermitted(kListMembers);
    // A new member has no previous version to read. It is also left out of the table comparison
    // below, which covers stored members.
    if (member->getId() < 1) continue;
    // The first stored member sets the table. The others must match it, because the previous
    // versions are read with a single query on that table's id column.
    if (table.empty()) {
      table = member->getTable();
    } else if (member->getTable() != table) {
      throw EOperationNotPermitted(
          "TCmdEntityListSaveToRepository.internalExecute: different types of table entities in "
          "the list");
    }
    appendIdToCondString(ids, member->getId());
  }
  // Skipped when the list has no stored member, as there is nothing to read. For table BKG the
  // condition has the form (BKG_ID IN _IDARRAY(...)) with the collected ids inside.
  if (!table.empty())
    FRepositoryPreviousEntries = TEntityList::findTableEntities(
        table, "(" + table + "_ID IN _IDARRAY(" + ids + "))", nullptr, core::q3oAsc, false,
        nullptr);
  // False during the store and true once it has returned, so undo does nothing after a store that
  // threw.
  FStoredToRespository = false;
  list->storeToRepository(true);
  FStoredToRespository = true;
}

void TCmdEntityListSaveToRepository::internalUndo() {
  if (!FStoredToRespository) return;
  auto list = ListTarget(F_Model);
  // Called for its check alone: undo is refused when the original entity is not a collection.
  ListTarget(getOriginalEntity());
  // Walks from the end because popEntity shortens the list, and the positions still to be visited
  // must not shift. With previous versions for ids 12 and 15 and a list now holding 12, 15 and 31,
  // member 31 is popped first, then 15 and 12 are replaced.
  for (int32_t i = list->getCount() - 1; i >= 0; --i) {
    auto member = std::dynamic_pointer_cast<IKovaniTableEntity>(list->getItem(i));
    if (!member) throw EOperationNotPermitted(kListMembers);
    const int32_t at = FRepositoryPreviousEntries->getTableEntityIndex(member->getTable(),
                                                                        member->getId());
    // No previous version under this table and id means that the member had no row when execute
    // looked, so the save created it.
    if (at < 0) {
      list->popEntity(i, true);
    } else {
      IKovaniEntityRef previous = FRepositoryPreviousEntries->getItem(at);
      list->replaceEntity(i, previous);
      // Needed for the same reason as in WriteBack: the store below would otherwise take the
      // version as unchanged.
      previous->getImplementingObject()->setDirty(true);
    }
  }
  SetDescriptionKey("_UNDO");
  list->storeToRepository(true);
  FRepositoryPreviousEntries->clear();
}

// ---- load

TCmdLoadFromRepository::TCmdLoadFromRepository(const IKovaniEntityRef& AEntity)
    : TBaseCmdEntity(AEntity, "TCmdLoadFromRepository"),
      FToLoadEntities(TEntityList::getEmptyCollection()) {
  getCommandFeedback()->setCommandType(CT_REP_LoadFromRepository);
}

// The copy takes over the search criteria but not the entities found. Its own collection starts
// empty, so the two commands do not share results.
TCmdLoadFromRepository::TCmdLoadFromRepository(const TCmdLoadFromRepository& ACommand)
    : IInterface(ACommand),
      TBaseCmdEntity(ACommand),
      FIdEntities(ACommand.FIdEntities),
      FTableFields(ACommand.FTableFields),
      FCalcFields(ACommand.FCalcFields),
      FConditions(ACommand.FConditions),
      FSortFields(ACommand.FSortFields),
      FSortOrder(ACommand.FSortOrder),
      FCleanPreviusEntries(ACommand.FCleanPreviusEntries),
      FTargetModelTable(ACommand.FTargetModelTable),
      FToLoadEntities(TEntityList::getEmptyCollection()) {}

IKOCommandRef TCmdLoadFromRepository::clone() {
  return std::make_shared<TCmdLoadFromRepository>(*this);
}

// Appends without looking for duplicates. Marking the input dirty makes the next getToLoadEntities
// run the query again.
void TCmdLoadFromRepository::addEntityIds(const std::vector<int32_t>& AEntityIdList) {
  FIdEntities.insert(FIdEntities.end(), AEntityIdList.begin(), AEntityIdList.end());
  setInputDirty();
}

void TCmdLoadFromRepository::addEntityId(int32_t AEntityId) {
  FIdEntities.push_back(AEntityId);
  setInputDirty();
}

int32_t TCmdLoadFromRepository::getEntityId(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= getEntityIdCount()) {
    EntityLogDebug("TCmdLoadFromRepository.getEntityId: index out of range - " +
                   std::to_string(AIndex));
    return -1;
  }
  return FIdEntities[static_cast<size_t>(AIndex)];
}

std::string TCmdLoadFromRepository::getSqlCondition(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= getSqlConditionCount()) {
    EntityLogDebug("TCmdLoadFromRepository.getSqlCondition: Out of range index - " +
                   std::to_string(AIndex));
    return {};
  }
  return FConditions.Get(AIndex);
}

// The text is kept as given. BuildCondition puts it in parentheses and joins it to the rest with
// AND, so more conditions narrow the result.
void TCmdLoadFromRepository::addSqlCondition(const std::string& ASqlCondition) {
  FConditions.Add(ASqlCondition);
  setInputDirty();
}

void TCmdLoadFromRepository::setCleanPreviousEntries(bool ACleanPreviousEntries) {
  FCleanPreviusEntries = ACleanPreviousEntries;
  setInputDirty();
}

// Joins the ids and the conditions into one text. Table BKG with id 7 and the condition "BKG_X =
// 1" gives "( BKG_ID = _PRM(7,i) ) AND ( BKG_X = 1 )". The id column is built from the table name
// as it is currently spelled.
std::string TCmdLoadFromRepository::BuildCondition() const {
  std::string condition;
  if (!FIdEntities.empty()) {
    const std::string column = FTargetModelTable + "_ID";
    std::string idCondition;
    // A single id becomes a plain comparison with a parameter, and two or more go into one id
    // array.
    if (FIdEntities.size() == 1) {
      idCondition = column + " = _PRM(" + std::to_string(FIdEntities.front()) + ",i)";
    } else {
      std::string ids;
      for (int32_t id : FIdEntities) appendIdToCondString(ids, id);
      idCondition = column + " IN _IDARRAY(" + ids + ")";
    }
    condition = "( " + idCondition + " )";
  }
  // The parentheses keep an OR inside one condition from reaching over the AND to its neighbours.
  // Without ids the first condition starts the text, so it gets no AND in front.
  for (int32_t i = 0; i < FConditions.Count(); ++i) {
    if (!condition.empty()) condition += " AND ";
    condition += "( " + FConditions.Get(i) + " )";
  }
  return condition;
}

void TCmdLoadFromRepository::preProcessInputData() {
  // The table's own spelling, so that what is read for a table (the roles
  // of bookings) does not depend on the letter case it was named in.
  FTargetModelTable = SchemaTableCode(FTargetModelTable);
  // Built after the table name was normalised, because the name becomes the prefix of the id
  // column.
  const std::string condition = BuildCondition();
  // With neither ids nor conditions no query runs, so the command loads nothing rather than the
  // whole table.
  if (!condition.empty())
    FToLoadEntities = TEntityList::findTableEntities(
        FTargetModelTable, FTableFields.Count() > 0 ? &FTableFields : nullptr, condition,
        &FSortFields, FSortOrder, false, FCalcFields.Count() > 0 ? &FCalcFields : nullptr, 0, 0,
        nullptr);
  ReadBookingRoles();
}

void TCmdLoadFromRepository::ReadBookingRoles() {
  // The comparison is exact, so it relies on the spelling that preProcessInputData has just set.
  // Leaving early on an empty result also avoids a query with an empty id array.
  if (FToLoadEntities->getCount() == 0 || FTargetModelTable != "BKG") return;
  std::string ids;
  // Collects the ids of the loaded bookings, so that one query reads the roles for the whole
  // result instead of one query per booking.
  for (int32_t i = 0; i < FToLoadEntities->getCount(); ++i)
    if (IKovaniEntityRef item = FToLoadEntities->getItem(i)) appendIdToCondString(ids, item->getId());
  database::TQ3Database& session = *database::CurrentSession();
  std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
  select->Clear();
  select->AddSQLTableandAllFields("BRL", "", false, "", false, "", "");
  select->SetCondition("BRL_BKG_ID in _IDARRAY(" + ids + ")");
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  // Built on query and declared after it, so it is destroyed first, while query still exists, also
  // when opening or reading throws.
  sql::TQueryReturn release(query);
  query->GenerateSQLFromSqlObject(*select);
  query->Open();
  // The cast is to a reference, so a data set of another type raises std::bad_cast instead of
  // giving null.
  auto& ds = dynamic_cast<schema::TQ3DataSet&>(query->DS());
  for (ds.First(); !ds.Eof(); ds.Next()) {
    // Finds the loaded booking a role row belongs to. A row without a match gives a negative index
    // and is passed over.
    const int32_t at =
        FToLoadEntities->getTableEntityIndex("BKG", ds.FieldByName("BRL_BKG_ID").AsInteger());
    if (at >= 0)
      FToLoadEntities->getItem(at)->SetNonModelAttribute(
          "ROLE_ID", core::Variant(ds.FieldByName("BRL_TRO_ID").AsInteger()));
  }
  query->Close();
}

// Only adding ids or conditions and setting the clean flag mark the input dirty in this class.
// Table, field and sort settings take effect with the next query, so they belong before this call.
std::shared_ptr<IKovaniEntityCollection> TCmdLoadFromRepository::getToLoadEntities() {
  if (isInputDirty()) {
    preProcessInputData();
    // Marked clean after the query has succeeded. If it throws, the input stays dirty and the next
    // call tries again.
    setInputClean();
  }
  return FToLoadEntities;
}

// Merges what preProcessInputData has put into FToLoadEntities and runs no query itself, so the
// preprocessing must have come first.
void TCmdLoadFromRepository::internalExecute() {
  auto target = std::dynamic_pointer_cast<IKovaniEntityCollection>(F_Model);
  if (!target) {
    EntityLogError(
        "KOCmdLoadFromRepository.internalExecute: the target model is not a collection");
    throw Exception(
        "KOCmdLoadFromRepository.internalExecute: the target model is not a collection");
  }
  if (FCleanPreviusEntries) target->clear();
  auto selectable = std::dynamic_pointer_cast<ISelectableCollection>(target);
  // The old selection is dropped before the merge, so that afterwards the selection shows what
  // this load brought. A target that is not selectable is merged all the same.
  if (selectable)
    for (int32_t i = 0; i < selectable->getCount(); ++i) selectable->setEntitySelected(i, false);
  target->mergeList(FToLoadEntities, true, sameRepositoryItems);
  if (!selectable) return;
  for (int32_t i = 0; i < FToLoadEntities->getCount(); ++i) {
    IKovaniEntityRef loaded = FToLoadEntities->getItem(i);
    if (!loaded) continue;
    // Looks for the loaded object first and then for its table and id. The second lookup matters
    // when the merge kept an entity the target already had: if loaded id 12 is represented by
    // another object at index 3, indexOf finds nothing and the lookup by id gives 3. Id -1 is left
    // out, as it identifies no row.
    int32_t at = selectable->indexOf(loaded, nullptr);
    if (at < 0)
      if (auto table = std::dynamic_pointer_cast<IKovaniTableEntity>(loaded); table &&
                                                                              table->getId() != -1)
        at = selectable->getTableEntityIndex(table->getTable(), table->getId());
    if (at >= 0) selectable->setEntitySelected(at, true);
  }
}

// The pair of command and entity interface picks the class. The same save command thus leads to
// the single save for a table entity and to the list save for a collection, while load is bound to
// collections and delete to table entities.
void RegisterRepositoryCommands() {
  registerCmdIntf4EntityIntf("IKOCmdSaveToRepository", "IKovaniTableEntity",
                             "TCmdTableEntitySaveToRepository");
  registerCmdIntf4EntityIntf("IKOCmdSaveToRepository", "IKovaniEntityCollection",
                             "TCmdEntityListSaveToRepository");
  registerCmdIntf4EntityIntf("IKOCmdLoadFromRepository", "IKovaniEntityCollection",
                             "TCmdLoadFromRepository");
  registerCmdIntf4EntityIntf("IKOCmdRefreshFromRepository", "IKovaniTableEntity",
                             "TCmdRefreshFromRepository");
  registerCmdIntf4EntityIntf("IKOCmdRefreshFromRepository", "IKovaniEntityCollection",
                             "TCmdRefreshFromRepository");
  registerCmdIntf4EntityIntf("IKOCmdDeleteFromRepository", "IKovaniTableEntity",
                             "TCmdTableEntityDeleteFromRepository");
}

}  // namespace kov::entity
