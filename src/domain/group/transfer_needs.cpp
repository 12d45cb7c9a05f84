// TGroupedNeed::transferNeeds: moving needs from one group to another by
// rewriting their GRE entries, then the two groups' need collections.

#include <string>
#include <vector>

#include "core/log/core_log.h"
#include "core/time/date_time.h"
#include "database/session.h"
#include "domain/group/grouped_need.h"
#include "domain/module/domain_helpers.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"
#include "entity/list/entity_list.h"
#include "entity/need/need.h"
#include "entity/store/own_transaction.h"
#include "entity/store/row_query.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

namespace {

using entity::EOperationNotPermitted;
using TransferList = std::vector<IKovaniEntityRef>;

// Logs the line as an error and raises the refusal with the text after the
// line's prefix.
[[noreturn]] void RefuseTransfer(const std::string& prefix, const std::string& text) {
  entity::EntityLogError(prefix + text);
  throw EOperationNotPermitted(text);
}

// The need row id (NED_ID) of a listed need; a listed entity that is not a
// need is refused under the caller's prefix.
int32_t NedIdOf(const IKovaniEntityRef& item, const std::string& prefix) {
  std::shared_ptr<entity::TNeed> need = entity::TNeed::getNeed(item);
  if (!need) RefuseTransfer(prefix, "Unable to cast IKovaniEntity to TNeed");
  return need->getNEDId();
}

// Deletes the source group's entries of the listed needs; each listed need
// must have had exactly one.
void DeleteSourceEntries(database::TQ3Database& session, int32_t sourceGrnId,
                         const TransferList& listed) {
  const std::string prefix =
      "TGroupedNeed.transferNeed.GetGREEntityNeedsForDeleteConditionSQL: ";
  std::vector<int32_t> nedIds;
  for (const IKovaniEntityRef& item : listed) {
    const int32_t nedId = NedIdOf(item, prefix);
    if (nedId <= 0)
      entity::EntityLogWarning(prefix + "Need has id (" + std::to_string(nedId) +
                               ") less than or equal to 0");
    nedIds.push_back(nedId);
  }
  try {
    entity::TRowQuery query(session, "GRE",
                            "( GRE_GRN_ID = _PRM(" + std::to_string(sourceGrnId) + ", i) ) and (" +
                                IdListCondition("GRE_NED_ID", nedIds) + ")");
    schema::TQ3DataSet& rows = query.Open();
    size_t deleted = 0;
    while (!rows.Eof()) {
      rows.Delete();
      ++deleted;
    }
    query.Close();
    if (deleted != listed.size())
      throw Exception("Delete Count = " + std::to_string(deleted) +
                      " but needs for deletion count = " + std::to_string(listed.size()));
  } catch (const Exception& e) {
    entity::EntityLogError("TGroupedNeed.transferNeed.QueryGroupedNeedsForDelete: Exception - " +
                           e.Message());
    throw;
  }
}

// Writes one entry of the target group for each listed need, made by the
// session's resource now.
void PostTargetEntries(database::TQ3Database& session, int32_t targetGrnId,
                       const TransferList& listed) {
  const std::string prefix = "TGroupedNeed.transferNeed.PostTargetGroupedNeeds: ";
  try {
    entity::TRowQuery query(session, "GRE", "(1 = 0)");
    schema::TQ3DataSet& rows = query.Open();
    for (const IKovaniEntityRef& item : listed) {
      const int32_t nedId = NedIdOf(item, prefix);
      if (nedId < 1)
        RefuseTransfer(prefix, "Need has id (" + std::to_string(nedId) + ") less than or equal to 0");
      rows.Append();
      rows.FieldByName("GRE_GRN_ID").SetAsInteger(targetGrnId);
      rows.FieldByName("GRE_NED_ID").SetAsInteger(nedId);
      rows.FieldByName("GRE_WHO_RES_ID").SetAsInteger(session.GetResID());
      rows.FieldByName("GRE_WHEN").SetAsDateTime(core::LocalNow());
      rows.Post();
    }
    query.Close();
  } catch (const Exception& e) {
    entity::EntityLogError(prefix + "Exception - " + e.Message());
    throw;
  }
}

}  // namespace

void TGroupedNeed::transferNeeds(bool AStartTransaction, const IKovaniEntityRef& ASource,
                                 const IKovaniEntityRef& ATarget,
                                 const std::vector<int32_t>& ANeedIDs) {
  const std::string prefix = "TGroupedNeed.transferNeed: ";
  std::shared_ptr<TGroupedNeed> source = getGroupedNeed(ASource);
  if (!source) RefuseTransfer(prefix, "FROM Grouped Need entity is not castable to TGroupedNeed");
  std::shared_ptr<TGroupedNeed> target = getGroupedNeed(ATarget);
  if (!target) RefuseTransfer(prefix, "TO Grouped Need entity is not castable to TGroupedNeed");
  if (ANeedIDs.empty()) return;

  // The transfer works on the stored state of both groups.
  source->refreshFromRepository();
  target->refreshFromRepository();

  TransferList listed;
  for (int32_t i = 0; i < source->F_Needs->getCount(); ++i) {
    IKovaniEntityRef need = source->F_Needs->getItem(i);
    for (int32_t id : ANeedIDs)
      if (need && need->getId() == id) listed.push_back(need);
  }
  if (listed.size() != ANeedIDs.size())
    RefuseTransfer(prefix, "The count of finded needs is different than the count of ANeedIDs");
  if (!source->canModifyEntities()) RefuseTransfer(prefix, "FROM needs can not be modified");
  if (!target->canModifyEntities()) RefuseTransfer(prefix, "TO needs can not be modified");
  // Within one group nothing moves.
  if (source == target || source->getGrnId() == target->getGrnId()) return;
  // The entries name the target's group record: without a stored one the
  // moved needs would belong to no group.
  if (target->getGrnId() < 1)
    RefuseTransfer(prefix, "TO group has no stored group record; store it before moving needs to it");

  // A need the target already holds keeps its one entry there.
  TransferList arriving;
  for (const IKovaniEntityRef& need : listed) {
    auto held = std::dynamic_pointer_cast<IKovaniTableEntity>(need);
    if (!held || target->F_Needs->getTableEntityIndex(held->getTable(), held->getId()) < 0)
      arriving.push_back(need);
  }

  database::TQ3Database& session = entity::ThreadSession();
  try {
    entity::RunInOwnTransaction(
        session, AStartTransaction,
        [&] {
          DeleteSourceEntries(session, source->getGrnId(), listed);
          PostTargetEntries(session, target->getGrnId(), arriving);
          // In the caller's transaction nothing is committed yet: the
          // collections follow now, and a failure is the transfer's.
          if (!AStartTransaction) FollowTransfer(*source, *target, listed, arriving);
        },
        "TGroupedNeed.transferNeed: Rolling back the transfer", [] {});
  } catch (const std::exception& e) {
    entity::EntityLogError(prefix + "Exception - " + e.what());
    throw;
  }
  if (!AStartTransaction) return;
  // Committed: the rows are the truth. A failure to follow them in memory
  // reloads both groups and is not reported as the transfer's.
  try {
    FollowTransfer(*source, *target, listed, arriving);
    return;
  } catch (const std::exception& e) {
    entity::EntityLogError(prefix + "The transfer is committed but the groups could not follow it; "
                           "reloading them: " + e.what());
  }
  for (TGroupedNeed* group : {source.get(), target.get()}) {
    try {
      group->refreshFromRepository();
    } catch (const std::exception& e) {
      entity::EntityLogError(prefix + "A group could not be reloaded after the committed transfer; "
                             "reload it before using it again: " + e.what());
    }
  }
}

void TGroupedNeed::FollowTransfer(TGroupedNeed& source, TGroupedNeed& target,
                                  const std::vector<IKovaniEntityRef>& listed,
                                  const std::vector<IKovaniEntityRef>& arriving) {
  source.TakeOutTransferred(listed);
  for (const IKovaniEntityRef& need : arriving) target.F_Needs->addEntity(need);
}

void TGroupedNeed::TakeOutTransferred(const std::vector<IKovaniEntityRef>& listed) {
  const int32_t before = F_Needs->getCount();
  // The same need objects, to be put back when a removal goes wrong.
  std::shared_ptr<IKovaniEntityCollection> kept = entity::TEntityList::getEmptyCollection();
  for (int32_t i = 0; i < before; ++i) kept->addEntity(F_Needs->getItem(i));
  for (const IKovaniEntityRef& need : listed) {
    auto wanted = std::dynamic_pointer_cast<IKovaniTableEntity>(need);
    if (!wanted) continue;
    const int32_t index = F_Needs->getTableEntityIndex(wanted->getTable(), wanted->getId());
    // Not recorded as removed: the rows were already moved.
    if (index >= 0) F_Needs->popEntity(index, false);
  }
  const int32_t expected = before - static_cast<int32_t>(listed.size());
  if (F_Needs->getCount() != expected) {
    const int32_t real = F_Needs->getCount();
    SetNeeds(kept);
    throw Exception("Excpected source gouped needs count = " + std::to_string(expected) +
                    " but Real count = " + std::to_string(real));
  }
}

}  // namespace kov::domain
