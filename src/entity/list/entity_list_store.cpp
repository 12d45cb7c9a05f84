// TEntityList: storing, deleting and refreshing the items, and the commit
// and rollback reactions passed on to items and removed entities.

#include <exception>

#include "core/text/string_list.h"
#include "database/session.h"
#include "entity/entity_log.h"
#include "entity/impl/table_entity.h"
#include "entity/list/entity_list.h"
#include "entity/store/own_transaction.h"

namespace kov::entity {

// Kept apart from committed() because a delete settles the items alone and must leave F_Deleted as
// it is.
void TEntityList::CommitItems() {
  for (int32_t i = 0; i < F_Count; ++i)
    if (TEntity* item = getNilOrEntity(F_Entities[static_cast<size_t>(i)])) item->committed();
}

void TEntityList::committed() {
  CommitItems();
  for (const IKovaniEntityRef& removed : F_Deleted)
    if (TEntity* entity = getNilOrEntity(removed)) entity->committed();
  // Emptied only once each removed entity has had its committed() call. Left filled, the list
  // would ask the next store to delete the same entities again.
  F_Deleted.clear();
}

// Runs as the undo step of a transaction that WriteAll() opened. Items and removed entities alike
// are told, and F_Deleted keeps its content, unlike in committed().
void TEntityList::rolledBack() {
  auto rollBack = [](const IKovaniEntityRef& entity) {
    TEntity* impl = entity ? entity->getImplementingObject() : nullptr;
    if (impl == nullptr) {
      EntityLogWarning("TEntityList.rolledBack: the list contains a nil entity");
      // Leaves the lambda only, so the loops below go on to the next entity.
      return;
    }
    impl->rolledBack();
  };
  for (int32_t i = 0; i < F_Count; ++i) rollBack(F_Entities[static_cast<size_t>(i)]);
  for (const IKovaniEntityRef& removed : F_Deleted) rollBack(removed);
  // The removed entities are still to be deleted by a retried store.
  if (!F_Deleted.empty()) setRepositoryDirty(true);
}

// Asks for the right to store each item and the right to delete each removed entity. The callers
// run it before WriteAll(), so the first refusal throws before anything is written.
void TEntityList::CheckStoreSecurity() {
  std::string message;
  for (int32_t i = 0; i < F_Count; ++i) {
    const IKovaniEntityRef& item = F_Entities[static_cast<size_t>(i)];
    if (item && !item->HasSecurityToStore(message)) throw EEntitySecurityViolation(message);
  }
  for (const IKovaniEntityRef& removed : F_Deleted)
    if (removed && !removed->HasSecurityToDelete(message)) throw EEntitySecurityViolation(message);
}

void TEntityList::WriteAll(bool startTransaction, const std::string& failureText,
                           const std::function<void()>& writes,
                           const std::function<void()>& settle) {
  InBatch([&] {
    try {
      // A null session means that the caller holds the transaction. Its outcome is still open
      // then, so neither settle nor the commit event runs here, and the owner has to pass on
      // committed() or rolledBack().
      database::TQ3Database* session = startTransaction ? &ThreadSession() : nullptr;
      if (session == nullptr) {
        writes();
      } else {
        RunInOwnTransaction(*session, true, writes, "Rolling back performed actions",
                            [this] { rolledBack(); });
        settle();
        FireModelCommitedEvent();
      }
    } catch (const std::exception& e) {
      EntityLogDebug(failureText + e.what());
      throw;
    }
    setRepositoryDirty(false);
  });
}

void TEntityList::storeToRepository(bool startTransaction) {
  if (!isRepositoryDirty()) return;
  CheckStoreSecurity();
  WriteAll(startTransaction, "Error while storing collection to the repository: ", [&] {
    // The items' events travel with the list's own commit.
    if (startTransaction) saveDataEvents(ThreadSession());
    // Each item gets false, so it opens no transaction of its own and its rows stand or fall with
    // the list's.
    for (int32_t i = 0; i < F_Count; ++i)
      if (const IKovaniEntityRef& item = F_Entities[static_cast<size_t>(i)])
        item->storeToRepository(false);
    for (const IKovaniEntityRef& removed : F_Deleted)
      if (removed) removed->deleteFromRepository(false);
    setDirty(true);
  }, [this] {
    // The events go first: clearDataEvents() also visits the removed entities, and committed()
    // empties F_Deleted.
    clearDataEvents();
    committed();
  });
}

void TEntityList::storeToRepository(core::TStringList& qryList) {
  if (!isRepositoryDirty()) return;
  // The batched deletes make no check of their own.
  CheckStoreSecurity();
  // With false as the first argument the empty settle is not called, so the removed entities stay
  // in F_Deleted until committed() is called on the list.
  WriteAll(false, "Error while storing collection to the repository: ", [&] {
    for (int32_t i = 0; i < F_Count; ++i)
      if (const IKovaniEntityRef& item = F_Entities[static_cast<size_t>(i)])
        item->storeToRepository(qryList);
    for (const IKovaniEntityRef& removed : F_Deleted)
      if (removed) removed->deleteFromRepository(qryList);
    setDirty(true);
  }, [] {});
}

namespace {

void CheckDeleteSecurity(const std::vector<IKovaniEntityRef>& items, int32_t count) {
  std::string message;
  for (int32_t i = 0; i < count; ++i) {
    const IKovaniEntityRef& item = items[static_cast<size_t>(i)];
    if (item && !item->HasSecurityToDelete(message)) throw ETableSecurityViolation(message);
  }
}

}  // namespace

// Unlike a store, a delete goes ahead on a list that is not dirty, and it asks for the right to
// delete only. A refusal raises ETableSecurityViolation, where a store raises
// EEntitySecurityViolation.
void TEntityList::deleteFromRepository(bool startTransaction) {
  CheckDeleteSecurity(F_Entities, F_Count);
  WriteAll(startTransaction, "Error while deleting collection from the repository: ", [this] {
    for (int32_t i = 0; i < F_Count; ++i)
      if (const IKovaniEntityRef& item = F_Entities[static_cast<size_t>(i)])
        item->deleteFromRepository(false);
    setDirty(true);
    // The removed entities still wait for a store.
  }, [this] { CommitItems(); });
}

void TEntityList::deleteFromRepository(core::TStringList& qryList) {
  // The batched deletes make no check of their own.
  CheckDeleteSecurity(F_Entities, F_Count);
  WriteAll(false, "Error while deleting collection from the repository: ", [&] {
    for (int32_t i = 0; i < F_Count; ++i)
      if (const IKovaniEntityRef& item = F_Entities[static_cast<size_t>(i)])
        item->deleteFromRepository(qryList);
    setDirty(true);
  }, [] {});
}

bool TEntityList::refreshFromRepository() {
  return InBatch([this] {
    bool changed = false;
    // The refresh call stands left of the || so that it runs for each item. With changed on the
    // left, the first true would skip the remaining refreshes.
    for (int32_t i = 0; i < F_Count; ++i)
      if (const IKovaniEntityRef& item = F_Entities[static_cast<size_t>(i)])
        changed = item->refreshFromRepository() || changed;
    if (changed) setDirty(true);
    setRepositoryDirty(false);
    return changed;
  });
}

// Takes in the removed entities too, since their events have to be saved and cleared with those of
// the items.
void TEntityList::ForEachTableEntity(const std::function<void(TTableEntity&)>& work) {
  auto each = [&work](const IKovaniEntityRef& entity) {
    if (TTableEntity* table = TTableEntity::getTableEntity(entity)) work(*table);
  };
  for (int32_t i = 0; i < F_Count; ++i) each(F_Entities[static_cast<size_t>(i)]);
  for (const IKovaniEntityRef& removed : F_Deleted) each(removed);
}

void TEntityList::saveDataEvents(database::TQ3Database& adb) {
  ForEachTableEntity([&adb](TTableEntity& table) { table.saveDataEvents(adb); });
}

void TEntityList::clearDataEvents() {
  ForEachTableEntity([](TTableEntity& table) { table.clearDataEvents(); });
}

}  // namespace kov::entity
