/*
 * Ties a need's row in its own table to a NED record, a list of transitions and two lists of
 * links. The NED record's id is what the others refer to, so a store writes the record first,
 * hands the id down and then stores the transitions and the links. rolledBack() takes that id back
 * from the links if the record loses it. For a batched store, addIdsToConditions() gathers the ids
 * of the rows involved and counts the inserts. The target links are published and copied but are
 * no dependents, so a store passes them by.
 */
#include "entity/need/need.h"

#include <algorithm>

#include "core/log/core_log.h"
#include "core/text/string_list.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/entity_log.h"
#include "entity/list/entity_list.h"
#include "entity/need/entity_transition.h"
#include "entity/need/link_type.h"
#include "entity/need/need_helpers.h"
#include "entity/need/need_link.h"
#include "entity/need/need_table.h"
#include "entity/registry/entity_factories.h"
#include "entity/store/own_transaction.h"

namespace kov::entity {

const TEntityClass& TNeed::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TNeed>(
      "TNeed", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<TNeed>& p) {
        p.Interface<IKovaniEntityCollection>("Transitions", "IKovaniEntityCollection",
                                             &TNeed::Transitions);
        p.Interface<IKovaniEntityCollection>("Links", "IKovaniEntityCollection", &TNeed::Links);
        p.Interface<IKovaniEntityCollection>("TargetLinks", "IKovaniEntityCollection",
                                             &TNeed::TargetLinks);
        p.Integer("NedId", &TNeed::getNEDId, &TNeed::setNEDId);
      });
  return cls;
}

TNeed::TNeed() = default;
TNeed::~TNeed() = default;

std::shared_ptr<TNeed> TNeed::getNeed(const IKovaniEntityRef& entity) {
  return EntityAs<TNeed>(entity);
}

void TNeed::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  F_Transitions = TEntityList::getEmptyCollection();
  F_Links = TEntityList::getEmptyCollection();
  F_TargetLinks = TEntityList::getEmptyCollection();
  // FEntityTable must already name the need's table, because the record is created for it. The id
  // -1 makes the record one that is not stored yet.
  F_NEDRecord = TNeedTable::GetNewNeedTable(FEntityTable, -1);
  RefillDependentList();
}

// Has to run again whenever one of the three members is replaced; otherwise the dependent list
// would go on holding the old objects.
void TNeed::RefillDependentList() {
  FDependentEntities->clear();
  FDependentEntities->addEntity(F_Transitions);
  FDependentEntities->addEntity(F_Links);
  FDependentEntities->addEntity(F_NEDRecord);
}

TNeedTable& TNeed::NedRecord() const {
  std::shared_ptr<TNeedTable> record = TNeedTable::getNeedTable(F_NEDRecord);
  if (!record) throw EEntityError("The need of table " + FEntityTable + " holds no NED record");
  return *record;
}

// No record and a record not stored yet both give an id below 1, so callers test for more than 0
// and not for -1.
int32_t TNeed::getNEDId() const { return F_NEDRecord ? F_NEDRecord->getId() : -1; }

void TNeed::setNEDId(int32_t id) {
  if (id > 0) NedRecord().setAttributeValue("NED_ID", core::Variant(id), false);
}

bool TNeed::NedRecordUnstored() const { return F_NEDRecord && F_NEDRecord->getId() < 1; }

// ---------------------------------------------------------------- transitions and links

void TNeed::addTransition(int32_t to_status_id, const std::string& why) {
  // For a need not stored yet the owner id is below 1 here; HandNedIdDown() replaces it during the
  // store.
  AppendTransition(*F_Transitions, to_status_id, why, "NED", getNEDId());
}

void TNeed::addLink(const std::shared_ptr<TNeed>& target_need, int32_t link_type_id,
                    const std::string& comment, int32_t author_res_id) {
  if (!target_need) {
    const std::string text = "Trying to add a nil need to a need link";
    EntityLogDebug(text);
    throw EEntityNotFound(text);
  }
  if (author_res_id == 0) author_res_id = ThreadSession().GetResID();
  // The type first: a missing LTY row adds nothing.
  std::shared_ptr<IKovaniTableEntity> type = TKOLinkType::findEntity(link_type_id);
  auto link = TNeedLink::getNeedLink(TNeedLink::NewInstance());
  link->setSourceNedId(getNEDId());
  // The target needs its NED id by now, because HandNedIdDown() later fills in missing source ids
  // only.
  link->setTargetNedId(target_need->getNEDId());
  link->setLinkTypeEntity(type);
  link->setNote(comment);
  link->setAuthorResId(author_res_id);
  link->setCreateDate(core::LocalNow());
  F_Links->addEntity(link);
}

void TNeed::removeLink(int32_t need_id, int32_t ltype_id) {
  for (int32_t i = 0; i < F_Links->getCount(); ++i) {
    auto link = TNeedLink::getNeedLink(F_Links->getItem(i));
    if (link && link->LinkTypeId() == ltype_id && link->TargetNedId() == need_id) {
      // Removes the first match and stops, so a second link with the same target and type stays.
      F_Links->popEntity(i, true);
      return;
    }
  }
}

namespace {

// The ids of the stored rows removed from a list, to be deleted by its store.
void AppendRemovedIds(const std::shared_ptr<IKovaniEntityCollection>& list, std::string& ids) {
  if (TEntityList* held = TEntityList::getEntityList(list))
    for (const IKovaniEntityRef& removed : held->Deleted())
      if (removed && removed->getId() > 0) appendIdToCondString(ids, removed->getId());
}

}  // namespace

void TNeed::addIdsToConditions(TNeedStoreIdLists& ids) {
  // Each row is either named by its id or counted as an insert. With transitions 12, -1 and 15,
  // TransIds receives 12 and 15 and trnInsertCount grows by 1.
  if (getId() > 0)
    appendIdToCondString(ids.TableIds, getId());
  else
    ++ids.TableInsertCount;
  if (getNEDId() > 0)
    appendIdToCondString(ids.NedIds, getNEDId());
  else if (F_NEDRecord)
    ++ids.NedInsertCount;  // a record never stored is always written

  for (int32_t i = 0; i < F_Transitions->getCount(); ++i) {
    const IKovaniEntityRef item = F_Transitions->getItem(i);
    auto transition = std::dynamic_pointer_cast<IKovaniTableEntity>(item);
    if (!transition) continue;
    if (transition->getId() > 0)
      appendIdToCondString(ids.TransIds, transition->getId());
    else
      ++ids.trnInsertCount;
  }
  for (int32_t i = 0; i < F_Links->getCount(); ++i) {
    auto link = TNeedLink::getNeedLink(F_Links->getItem(i));
    if (!link) continue;
    if (link->getId() > 0)
      appendIdToCondString(ids.NeedLinksIds, link->getId());
    else
      ++ids.nlkInsertCount;
    // A type without an id counts as an insert only if the link holds a type entity; a link with
    // no type adds nothing.
    if (link->LinkTypeId() > 0)
      appendIdToCondString(ids.LinkTypeIds, link->LinkTypeId());
    else if (link->LinkType())
      ++ids.ltyInsertCount;
  }
  // Removed transitions and links are deleted through the batch, so their
  // rows must be in it too.
  AppendRemovedIds(F_Transitions, ids.TransIds);
  AppendRemovedIds(F_Links, ids.NeedLinksIds);
}

// ---------------------------------------------------------------- store

bool TNeed::isAnyDependentEntityRepositoryDirty() {
  // An unstored NED record makes the need dirty even if nothing else changed; otherwise a store
  // could pass it by and leave the need without its NED row.
  return TTableEntity::isAnyDependentEntityRepositoryDirty() || NedRecordUnstored();
}

void TNeed::PrepareDependentsForStore() {
  // Throws when the record is missing, before a dependent is written. The need's own id goes into
  // the record next, so it must be known by now.
  TNeedTable& record = NedRecord();
  record.SetOwnerRow(FEntityTable, getId());
  // A record never stored is written even when it was loaded clean (a need
  // row found without its NED row).
  if (record.getId() < 1) record.setRepositoryDirty(true);
}

namespace {

// The NED id and table code become the owner of every transition, and the
// source of every link that has none.
void HandNedIdDown(const std::shared_ptr<IKovaniEntityCollection>& transitions,
                   const std::shared_ptr<IKovaniEntityCollection>& links, int32_t nedId) {
  // Transitions take the id unconditionally, links only where the source is 0 or less. With nedId
  // 40 a link from -1 becomes one from 40, while a link from 7 keeps 7.
  for (int32_t i = 0; i < transitions->getCount(); ++i)
    if (auto transition = TEntityTransition::getEntityTransition(transitions->getItem(i))) {
      transition->setTranstionEntityId(nedId);
      transition->setTransitionTable("NED");
    }
  for (int32_t i = 0; i < links->getCount(); ++i)
    if (auto link = TNeedLink::getNeedLink(links->getItem(i)))
      if (link->SourceNedId() <= 0) link->setSourceNedId(nedId);
}

}  // namespace

void TNeed::storeDependentEntities() {
  PrepareDependentsForStore();
  F_NEDRecord->storeToRepository(false);
  // Must stand between the record's store, which gives a new record its id, and the lists' stores,
  // which write that id.
  HandNedIdDown(F_Transitions, F_Links, getNEDId());
  F_Transitions->storeToRepository(false);
  F_Links->storeToRepository(false);
}

void TNeed::storeDependentEntities(core::TStringList& qryList) {
  PrepareDependentsForStore();
  F_NEDRecord->storeToRepository(qryList);
  // Same order for the batch. It relies on the record having its id as soon as its
  // storeToRepository() returns.
  HandNedIdDown(F_Transitions, F_Links, getNEDId());
  F_Transitions->storeToRepository(qryList);
  F_Links->storeToRepository(qryList);
}

void TNeed::rolledBack() {
  // Read before the base class rolls back, as the record may lose its new id there.
  const int32_t handedNedId = getNEDId();
  TTableEntity::rolledBack();
  // Nothing to undo if no id was handed down or the record kept it. If 40 was handed down and the
  // record is back at -1, the links from 40 return to 0, and the next store gives them the new id.
  // Transitions need no such step, as each store overwrites their owner.
  if (handedNedId < 1 || getNEDId() == handedNedId) return;
  for (int32_t i = 0; i < F_Links->getCount(); ++i)
    if (auto link = TNeedLink::getNeedLink(F_Links->getItem(i)))
      if (link->SourceNedId() == handedNedId) link->setSourceNedId(0);
}

// ---------------------------------------------------------------- equality, copy, output

bool TNeed::Equals(const IKovaniEntityRef& entity) {
  std::shared_ptr<TNeed> other = EntityAs<TNeed>(entity);
  if (!other) {
    if (entity) {
      EntityLogWarning("TNeed.Equals: comparing a need with an entity of another class");
      EntityLogDebug(getText());
      EntityLogDebug(entity->getText());
    }
    return false;
  }
  // The table entity's equality takes the row's values and the dependent
  // list: the transitions, the links and the NED record.
  return TTableEntity::Equals(entity) && other->getNEDId() == getNEDId() &&
         nullEquals(other->F_NEDRecord, F_NEDRecord) &&
         nullEquals(other->F_Transitions, F_Transitions) && nullEquals(other->F_Links, F_Links);
}

void TNeed::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TNeed> other = EntityAs<TNeed>(entity);
  if (!other) FailCopyFromOtherClass("Trying to copy data from a non need object");
  InUpdate([&] {
    TTableEntity::copyDataFrom(entity, copy_ids);
    // The lists and the record are cloned, not shared, so adding to or removing from one need's
    // lists does not touch the other's.
    F_Transitions = other->F_Transitions->cloneCollection(copy_ids);
    F_Links = other->F_Links->cloneCollection(copy_ids);
    F_TargetLinks = other->F_TargetLinks->cloneCollection(copy_ids);
    F_NEDRecord = other->F_NEDRecord->cloneTableEntity(copy_ids);
    RefillDependentList();
  });
}

core::HeaderEntries TNeed::getHeaderEntities(core::WriteMode AWriteMode) {
  core::HeaderEntries entries{{"", ""}, {"", ""}, {"", ""}, {"", ""}};
  auto form = [AWriteMode](const std::shared_ptr<IKovaniEntityCollection>& list) {
    if (AWriteMode == core::WM_Text) return list->getText();
    if (AWriteMode == core::WM_Xml) return list->getXml();
    return std::string();
  };
  // Empty lists are left out. In a mode other than text or XML the entry is added with an empty
  // value.
  if (F_Transitions->getCount() > 0) entries.push_back({"transitions", form(F_Transitions)});
  if (F_Links->getCount() > 0) entries.push_back({"links", form(F_Links)});
  return entries;
}

}  // namespace kov::entity
