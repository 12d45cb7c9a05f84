// TGroupedNeed: loading the group record, transitions and needs of a group,
// storing them with their GRE entries, and deleting a group.

#include <map>
#include <set>

#include "core/log/core_log.h"
#include "core/sql_order.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "domain/group/gre_table.h"
#include "domain/group/grn_table.h"
#include "domain/group/grouped_need.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/list/entity_list.h"
#include "entity/need/entity_transition.h"
#include "entity/need/need.h"
#include "entity/need/need_helpers.h"
#include "entity/registry/entity_factories.h"
#include "entity/store/own_transaction.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/sql_object.h"

namespace kov::domain {

namespace {

// The kinds of derived loads of a group.
constexpr const char* kGroupNeedsKind = "Needs";
// The load passes these names and setSqlForDerivedEntity compares against them, so both sides must
// use the same constants.
constexpr const char* kGroupTransitionsKind = "Transitions";
constexpr const char* kGroupRecordKind = "GRN";

// The group's GRE entries under a condition, as entities.
std::shared_ptr<IKovaniEntityCollection> FindEntries(const std::string& condition) {
  return entity::TEntityList::findTableEntities("GRE", condition, nullptr, core::q3oAsc, false,
                                                nullptr);
}

}  // namespace

// ---------------------------------------------------------------- loading

void TGroupedNeed::setSqlForDerivedEntity(sql::Tq3SQL& sql, const std::string& dependentEntityType) {
  sql.Clear();
  // Needs and transitions are selected by the id of the record held now, so the group record has
  // to be in place before either is loaded.
  const std::string grnId = std::to_string(getGrnId());
  if (dependentEntityType == kGroupNeedsKind) {
    sql.AddSQLTable("BKG");
    sql.AddSQLTable("NED");
    sql.AddSQLTable("GRE");
    sql.AddSQLField("BKG", "BKG_ID");
    // The constant column puts the table code beside the id; all three selects begin with these
    // two columns in this order.
    sql.AddSQLField("", "'BKG'", "const");
    // An entry leads to its booking through NED: an entry with GRE_NED_ID 5 and a NED row 5 with
    // NED_TBL_ID 12 gives booking 12. The test on NED_TBL is needed because 12 could otherwise be
    // the id of a row in another table.
    sql.AddSQLJoin("GRE", "GRE_NED_ID", "NED", "NED_ID");
    sql.AddSQLJoin("NED", "NED_TBL_ID", "BKG", "BKG_ID");
    sql.SetCondition("GRE_GRN_ID=_PRM(" + grnId + ",i) AND NED_TBL=_PRM('BKG',s)");
  } else if (dependentEntityType == kGroupTransitionsKind) {
    sql.AddSQLTable("TRN");
    sql.AddSQLField("TRN", "TRN_ID");
    sql.AddSQLField("", "'TRN'", "const");
    sql.AddSQLField("TRN", "TRN_ORDER");
    sql.SetCondition("TRN_TBL_ID=_PRM(" + grnId + ",i) AND TRN_TBL=_PRM('GRN',s)");
    // The status methods take the last transition as the current one, so they depend on this
    // ascending order.
    sql.AddSQLSortField("TRN", "TRN_ORDER");
  } else if (dependentEntityType == kGroupRecordKind) {
    sql.AddSQLTable("GRN");
    sql.AddSQLField("GRN", "GRN_ID");
    sql.AddSQLField("", "'GRN'", "const");
    // The owning table code is the class's own, never outside text.
    sql.SetCondition("GRN_TBL=_PRM('" + FEntityTable + "',s) AND GRN_TBL_ID=_PRM(" +
                     std::to_string(getId()) + ",i)");
  } else {
    entity::EntityLogDebug("TGroupedNeed.setSqlForDerivedEntity: Type of derived entity: " +
                           dependentEntityType + " not recognized");
    throw entity::EEntityNotFound("Type of derived entity: " + dependentEntityType +
                                  " not recognized for need");
  }
}

int32_t TGroupedNeed::populateDependentEntities(entity::TDependentQueries&) {
  auto self = std::dynamic_pointer_cast<IKovaniTableEntity>(Self());
  int32_t changes = 0;

  // The record is loaded first because the two later loads filter by its id.
  std::shared_ptr<IKovaniEntityCollection> records =
      entity::TEntityList::getDependentEntities(self, kGroupRecordKind);
  if (records->getCount() > 0) {
    if (records->getCount() > 1)
      entity::EntityLogWarning("The GRN table has multiple entries for this grouped need: " +
                               FEntityTable + " with id " + std::to_string(getId()));
    auto record = std::dynamic_pointer_cast<IKovaniTableEntity>(records->getItem(0));
    // An equal record is left in place, so a reload that finds nothing new keeps the held objects
    // and reports 0 changes. The transitions and needs below follow the same rule.
    if (!entity::nullEquals(record, F_GRNRecord)) {
      SetGRNRecord(record);
      ++changes;
    }
  } else {
    entity::EntityLogTrace(
        "This grouped need has no record in the GRN table associated. Creating one");
    // The new record is only made in memory here. Its missing id makes
    // isAnyDependentEntityRepositoryDirty answer true, so the next store writes it.
    SetGRNRecord(TGRNTable::getNewGRNTable());
    TGRNTable::getGRNTable(F_GRNRecord)->SetOwnerRow(FEntityTable, getId());
    ++changes;
  }

  std::shared_ptr<IKovaniEntityCollection> transitions =
      entity::TEntityList::getDependentEntities(self, kGroupTransitionsKind);
  if (!transitions->Equals(F_Transitions)) {
    SetTransitions(transitions);
    ++changes;
  }
  std::shared_ptr<IKovaniEntityCollection> needs =
      entity::TEntityList::getDependentEntities(self, kGroupNeedsKind);
  if (!needs->Equals(F_Needs)) {
    SetNeeds(needs);
    ++changes;
  }
  return changes;
}

// ---------------------------------------------------------------- storing

bool TGroupedNeed::NeedsAddedOrRemoved() {
  // A removed need with an id below 1 was never stored and has no entry to delete, so it does not
  // count as a change.
  if (entity::TEntityList* needs = entity::TEntityList::getEntityList(F_Needs))
    for (const IKovaniEntityRef& removed : needs->Deleted())
      if (auto need = std::dynamic_pointer_cast<IKovaniTableEntity>(removed); need && need->getId() >= 1)
        return true;
  // Without a stored group record this set stays empty, and then each held need counts as added.
  std::set<int32_t> entered;
  if (const int32_t grnId = getGrnId(); grnId > 0) {
    std::shared_ptr<IKovaniEntityCollection> entries =
        FindEntries("GRE_GRN_ID=_PRM(" + std::to_string(grnId) + ",i)");
    for (int32_t e = 0; e < entries->getCount(); ++e)
      if (std::shared_ptr<TGRETable> entry = TGRETable::getGRETable(entries->getItem(e)))
        entered.insert(entry->GRE_NED_ID());
  }
  for (int32_t i = 0; i < F_Needs->getCount(); ++i) {
    std::shared_ptr<entity::TNeed> need = entity::TNeed::getNeed(F_Needs->getItem(i));
    // With entries for NED ids 3 and 5 and held needs with 3 and 8, the 8 is missing and the
    // answer is true. A need without an id counts as new before its NED id is asked for. An entry
    // whose need is no longer held is not noticed here; removals show only in the removed list
    // above.
    if (need && (need->getId() < 1 || !entered.count(need->getNEDId()))) return true;
  }
  return false;
}

// Changes that leave the set of needs alone pass even when canModifyEntities refuses.
// NeedsAddedOrRemoved can query the entries, so it stands last and runs only when the group is
// dirty and refuses changes.
void TGroupedNeed::storeToRepository(bool startTransaction) {
  // Checked before the transaction: the group's own row is written first.
  if (isRepositoryDirty() && !canModifyEntities() && NeedsAddedOrRemoved()) {
    const std::string text = "The needs of this " + FEntityTable +
                             " cannot be added or removed in its current state";
    entity::EntityLogDebug(text);
    throw entity::EOperationNotPermitted(text);
  }
  TTableEntity::storeToRepository(startTransaction);
}

bool TGroupedNeed::isAnyDependentEntityRepositoryDirty() {
  // A group record never stored (one made by the load for an owning row
  // without one) is written with the group.
  return TTableEntity::isAnyDependentEntityRepositoryDirty() ||
         (F_GRNRecord && F_GRNRecord->getId() < 1);
}

// The order of the steps matters. Transitions and entries need the id of the stored group record,
// and new entries need the NED ids of stored needs. Entries of removed needs go before the needs
// are stored, because their delete finds them through the NED rows. Each step passes false and so
// starts no transaction of its own.
void TGroupedNeed::storeDependentEntities() {
  if (TGRNTable* record = GroupRecord()) {
    // Set at every store, because a new group gets its own id only when its row is written, which
    // happens before this method.
    record->SetOwnerRow(FEntityTable, getId());
    // A need entered or taken out writes the group record too, ahead of
    // the entries: a step on the group open meanwhile holds the record's
    // version and so fails at its commit (and the record's held version
    // stays the one the server keeps; see appserver/db/linked_masters.h).
    if (record->getId() < 1 || NeedsAddedOrRemoved()) record->setRepositoryDirty(true);
    record->storeToRepository(false);
  }
  // Read only after the record's store, since a new record has no usable id before it.
  const int32_t grnId = getGrnId();
  for (int32_t i = 0; i < F_Transitions->getCount(); ++i)
    if (auto transition = entity::TEntityTransition::getEntityTransition(F_Transitions->getItem(i))) {
      transition->setTranstionEntityId(grnId);
      transition->setTransitionTable("GRN");
    }
  F_Transitions->storeToRepository(false);
  deletePoppedNeedsGREEntities(false);
  F_Needs->storeToRepository(false);

  // The stored entries are read once and serve all needs in the loop below.
  std::shared_ptr<IKovaniEntityCollection> entries =
      grnId > 0 ? FindEntries("GRE_GRN_ID=_PRM(" + std::to_string(grnId) + ",i)")
                : entity::TEntityList::getEmptyCollection();
  const int32_t whoResId = entity::ThreadSession().GetResID();
  for (int32_t i = 0; i < F_Needs->getCount(); ++i) {
    std::shared_ptr<entity::TNeed> need = entity::TNeed::getNeed(F_Needs->getItem(i));
    if (!need) continue;
    bool present = false;
    for (int32_t e = 0; e < entries->getCount() && !present; ++e) {
      std::shared_ptr<TGRETable> entry = TGRETable::getGRETable(entries->getItem(e));
      present = entry && entry->GRE_GRN_ID() == grnId && entry->GRE_NED_ID() == need->getNEDId();
    }
    if (present) continue;
    auto entry = TGRETable::getGRETable(TGRETable::getNewGRETable());
    entry->setGrnId(grnId);
    entry->setWhoResId(whoResId);
    entry->setNedId(need->getNEDId());
    entry->setWhen(core::LocalNow());
    entry->storeToRepository(false);
    // Keeps the local list current, so a need held twice under the same NED id gets one entry, not
    // two.
    entries->addEntity(entry);
    database::TQ3Database& session = entity::ThreadSession();
    if (session.GetInTransaction()) {
      // Ids noted under another ticker belong to an earlier transaction and are dropped. If 7 was
      // noted at ticker 4 and 9 is entered at ticker 5, only 9 remains. Outside a transaction
      // nothing is noted.
      if (FPendingTicker != session.TransactionTicker()) FPendingEntries.clear();
      FPendingTicker = session.TransactionTicker();
      FPendingEntries.insert(need->getNEDId());
    }
  }
}

bool TGroupedNeed::EnteredInOpenTransaction(database::TQ3Database& session, int32_t nedId) const {
  // The ticker has to match as well, since FPendingEntries is cleared only by the next entry
  // written and may still hold ids from a transaction that has ended.
  return session.GetInTransaction() && FPendingTicker == session.TransactionTicker() &&
         FPendingEntries.count(nedId) > 0;
}

void TGroupedNeed::deletePoppedNeedsGREEntities(bool startTransaction) {
  entity::TEntityList* needs = entity::TEntityList::getEntityList(F_Needs);
  if (needs == nullptr || needs->Deleted().empty()) return;
  // The removed needs' row ids by table code: one condition per code (a
  // group's needs are bookings, so in practice one).
  std::map<std::string, std::string> idsByTable;
  for (const IKovaniEntityRef& removed : needs->Deleted()) {
    auto need = std::dynamic_pointer_cast<IKovaniTableEntity>(removed);
    // Needs that were never stored have no entry rows to look for.
    if (!need || need->getId() < 1) continue;
    // The first access for a table code creates an empty text, which is why the separator is added
    // only to a non-empty one. Removed bookings 12 and 15 give "_PRM( 12, i ), _PRM( 15, i )"
    // under BKG.
    std::string& ids = idsByTable[need->getTable()];
    if (!ids.empty()) ids += ", ";
    ids += "_PRM( " + std::to_string(need->getId()) + ", i )";
  }
  // Reached when all removed needs were unsaved; no transaction is started for nothing.
  if (idsByTable.empty()) return;
  try {
    database::TQ3Database& session = entity::ThreadSession();
    entity::RunInOwnTransaction(
        session, startTransaction,
        [&] {
          for (const auto& [table, ids] : idsByTable) {
            // The test on GRE_GRN_ID limits the delete to this group, so entries of the same need
            // in other groups stay.
            entity::TRowQuery query(
                session, "GRE",
                " ( ( GRE_GRN_ID = " + std::to_string(getGrnId()) +
                    " ) AND ( GRE_NED_ID IN ( SELECT NED_ID FROM NED WHERE ( NED_TBL = _PRM( '" +
                    table + "', s ) ) AND ( NED_TBL_ID IN ( " + ids + " ) ) ) ) ) ");
            // Finding no rows is only traced, not treated as an error. The delete loop has no step
            // of its own: it relies on Delete making the following row the current one.
            schema::TQ3DataSet& rows = query.Open();
            if (rows.Eof())
              entity::EntityLogTrace(
                  "TGroupedNeed.deleteNeedsGREEntities: There is not entities from GRE table for "
                  "deletion");
            while (!rows.Eof()) rows.Delete();
            query.Close();
          }
        },
        "TGroupedNeed.deleteNeedsGREEntities: Rolling back delete action", [] {});
  } catch (const std::exception&) {
    // Every standard exception from the block leaves as EEntityNotFound with a fixed text, so a
    // caller cannot tell the causes apart by type.
    entity::EntityLogDebug(
        "TGroupedNeed.deleteNeedsGREEntities: Error while deleting popped object from F_Need");
    throw entity::EEntityNotFound(
        "TGroupedNeed.deleteNeedsGREEntities:Error while deleting popped object from F_Need");
  }
}

// ---------------------------------------------------------------- deleting

void TGroupedNeed::deleteFromRepository(bool startTransaction) {
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) {
    entity::EntityLogError("No initialised database connection object");
    throw entity::ERepositoryError("No Database Connection created");
  }
  // Stands outside the try block, so a refusal reaches the caller as EOperationNotPermitted
  // instead of being turned into ERepositoryError. A group without a stored record has no entries
  // to check.
  if (getGrnId() > 0)
    RequireBookingsVisible(*session, EntryNeeds(),
                           getTable() == "SCN" ? "The scenario cannot be deleted"
                                               : "The need group cannot be deleted");
  try {
    entity::RunInOwnTransaction(
        *session, startTransaction,
        [&] {
          // The entries go first, while the group record and its id are still there to find them
          // by. Both deletes pass false because RunInOwnTransaction already handles the
          // transaction, so that with startTransaction a failure in the second also undoes the
          // first.
          FindEntries("GRE_GRN_ID=" + std::to_string(getGrnId()))->deleteFromRepository(false);
          TTableEntity::deleteFromRepository(false);
        },
        "Rolling back delete action", [this] { rolledBack(); });
  } catch (const std::exception& e) {
    entity::EntityLogError(std::string("Error reported while deleteing the scenario: ") + e.what());
    throw entity::ERepositoryError(std::string("Error reported while deleting the scenario: ") +
                                   e.what());
  } catch (...) {
    entity::EntityLogError("Uknown error while deleting scenario booking");
    throw entity::ERepositoryError("Uknown error while deleting scenario booking");
  }
  // Only the call that started the transaction reports the commit; with a caller's transaction the
  // outcome is still open at this point.
  if (startTransaction) committed();
}

}  // namespace kov::domain
