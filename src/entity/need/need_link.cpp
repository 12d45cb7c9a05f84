/*
 * Keeps one NLK row in memory together with the link type entity its NLK_LTY_ID points to. Plain
 * fields go through ChangeField, which marks the link dirty only on a real change, while the type
 * id and the type entity are meant to move as a pair. Loading takes two steps: populateFromDataset
 * reads the bare ids from the row, then populateDependentEntities fetches the entity for the type
 * id. Between those steps the id and the held entity can disagree.
 */
#include "entity/need/need_link.h"

#include "core/log/core_log.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/dataset/field_helpers.h"
#include "entity/need/link_type.h"
#include "entity/need/need_helpers.h"
#include "entity/registry/entity_factories.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::entity {

// The class description is a function-local static, built on the first call and shared afterwards.
// Each property names its getter and setter, so a value written by property name passes the same
// change checks as a direct call.
const TEntityClass& TNeedLink::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TNeedLink>(
      "TNeedLink", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<TNeedLink>& p) {
        p.Integer("NLK_SOURCE_NED_ID", &TNeedLink::SourceNedId, &TNeedLink::setSourceNedId);
        p.Integer("NLK_TARGET_NED_ID", &TNeedLink::TargetNedId, &TNeedLink::setTargetNedId);
        p.Interface<IKovaniTableEntity>("LinkType", "IKovaniTableEntity", &TNeedLink::LinkType,
                                        &TNeedLink::setLinkTypeEntity);
        p.Integer("NLK_LTY_ID", &TNeedLink::LinkTypeId, &TNeedLink::setLinkTypeId);
        p.String("NLK_NOTE", &TNeedLink::Note, &TNeedLink::setNote);
        p.Integer("NLK_AUTHOR_RES_ID", &TNeedLink::AuthorResId, &TNeedLink::setAuthorResId);
        p.DateTime("NLK_CREATE_DATE", &TNeedLink::CreationDate, &TNeedLink::setCreateDate);
      });
  return cls;
}

TNeedLink::TNeedLink() { FEntityTable = "NLK"; }

TNeedLink::~TNeedLink() = default;

std::shared_ptr<IKovaniTableEntity> TNeedLink::NewInstance() {
  return CreateTableEntity<TNeedLink>("NLK", -1);
}

std::shared_ptr<IKovaniTableEntity> TNeedLink::findEntity(int32_t id) {
  return findTableEntity("NLK", id);
}

std::shared_ptr<TNeedLink> TNeedLink::getNeedLink(const IKovaniEntityRef& entity) {
  return EntityAs<TNeedLink>(entity);
}

// Fields are assigned directly rather than through the setters, so these resets do not mark the
// link dirty themselves. The type id starts at -1 while DropLinkType leaves 0; the code here
// treats both as "no type" by testing for ids above 0 or below 1.
void TNeedLink::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  FSourceNedId = 0;
  FTargetNedId = 0;
  FLinkTypeId = -1;
  FLinkType.reset();
  FNote.clear();
  database::TQ3Database* session = database::CurrentSession();
  // Without a current session the author stays 0 instead of failing.
  FAuthorResId = session ? session->GetResID() : 0;
  FCreationDate = core::LocalNow();
}

void TNeedLink::setSourceNedId(int32_t id) { ChangeField(*this, FSourceNedId, id); }
void TNeedLink::setTargetNedId(int32_t id) { ChangeField(*this, FTargetNedId, id); }
void TNeedLink::setNote(const std::string& note) { ChangeField(*this, FNote, note); }
void TNeedLink::setAuthorResId(int32_t resId) { ChangeField(*this, FAuthorResId, resId); }
void TNeedLink::setCreateDate(core::TDateTime date) { ChangeField(*this, FCreationDate, date); }

// Clears id and entity together so that neither outlives the other. It does not touch the dirty
// flag; a caller that wants the change stored sets it, as setLinkTypeId does.
void TNeedLink::DropLinkType() {
  FLinkTypeId = 0;
  FLinkType.reset();
}

// With type 4 held, passing 4 returns at once, 7 looks up the stored type 7 and takes it, and 0
// skips the lookup and drops the type.
void TNeedLink::setLinkTypeId(int32_t id) {
  if (id == FLinkTypeId) return;
  // The type is found before anything changes: a missing row leaves the
  // link as it was.
  std::shared_ptr<IKovaniTableEntity> type = id < 1 ? nullptr : TKOLinkType::findEntity(id);
  // Marking dirty and swapping both fields share one update batch, so that the id and the entity
  // change as one step.
  InUpdate([&] {
    setDirty(true);
    if (!type) {
      DropLinkType();
      return;
    }
    FLinkType = type;
    FLinkTypeId = id;
  });
}

void TNeedLink::setLinkTypeEntity(const std::shared_ptr<IKovaniTableEntity>& en) {
  // The null test must come first, since the later tests call through the pointer. The class is
  // checked besides the table code, because an entity bound to LTY need not be a TKOLinkType.
  if (!en || en->getTable() != "LTY" || en->getId() < 1 || !EntityAs<TKOLinkType>(en)) {
    DropLinkType();
    return;
  }
  // An equal type keeps the entity already held and leaves the link's dirty state alone.
  if (nullEquals(en, FLinkType)) return;
  InUpdate([&] {
    setDirty(true);
    FLinkType = en;
    FLinkTypeId = en->getId();
  });
}

void TNeedLink::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  setDSNullOrId(DS, "NLK_SOURCE_NED_ID", FSourceNedId);
  setDSNullOrId(DS, "NLK_TARGET_NED_ID", FTargetNedId);
  setDSNullOrId(DS, "NLK_LTY_ID", FLinkTypeId);
  setDSNullOrId(DS, "NLK_AUTHOR_RES_ID", FAuthorResId);
  setIfExistsField(DS, "NLK_NOTE", FNote);
  setDSNullOrDate(DS, "NLK_CREATE_DATE", FCreationDate);
}

// The base class runs first and is handed even a null dataset; only this class's own columns are
// skipped then. FLinkTypeId is overwritten here without touching FLinkType, so
// populateDependentEntities has to follow before the type entity is used.
int32_t TNeedLink::populateFromDataset(schema::TQ3DataSet* ds) {
  int32_t changes = TTableEntity::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  populateFieldFromDataset(*ds, "NLK_SOURCE_NED_ID", FSourceNedId, changes);
  populateFieldFromDataset(*ds, "NLK_TARGET_NED_ID", FTargetNedId, changes);
  populateFieldFromDataset(*ds, "NLK_LTY_ID", FLinkTypeId, changes);
  populateFieldFromDataset(*ds, "NLK_NOTE", FNote, changes);
  populateFieldFromDataset(*ds, "NLK_AUTHOR_RES_ID", FAuthorResId, changes);
  populateFieldFromDataset(*ds, "NLK_CREATE_DATE", FCreationDate, changes);
  return changes;
}

// The link type is looked up by id, so the prepared queries go unused. The result counts changes:
// id 7 with no entity held loads it and returns 1, and a repeat that finds an equal type returns 0
// and keeps the held object. An id of 0 or below drops a leftover entity, which also counts as 1.
int32_t TNeedLink::populateDependentEntities(TDependentQueries&) {
  if (FLinkTypeId > 0) {
    std::shared_ptr<IKovaniTableEntity> type = findTableEntity("LTY", FLinkTypeId);
    if (nullEquals(type, FLinkType)) return 0;
    FLinkType = type;
    return 1;
  }
  if (!FLinkType) return 0;
  FLinkType.reset();
  return 1;
}

void TNeedLink::storeDependentEntities() {
  if (FLinkType) FLinkType->storeToRepository(false);
}

void TNeedLink::storeDependentEntities(core::TStringList& qryList) {
  if (FLinkType) FLinkType->storeToRepository(qryList);
}

// The type is compared through its entity, not through FLinkTypeId, so the result reflects the
// types only once both links have loaded them.
bool TNeedLink::Equals(const IKovaniEntityRef& entity) {
  std::shared_ptr<TNeedLink> other = EntityAs<TNeedLink>(entity);
  // Two links of different rows are different links, whatever they hold.
  return other && other->FEntityTable == FEntityTable && other->getId() == getId() &&
         other->FSourceNedId == FSourceNedId &&
         other->FTargetNedId == FTargetNedId && nullEquals(other->FLinkType, FLinkType) &&
         other->FNote == FNote && other->FAuthorResId == FAuthorResId &&
         DateEquals(other->FCreationDate, FCreationDate);
}

void TNeedLink::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TNeedLink> other = EntityAs<TNeedLink>(entity);
  // The class check comes before the update batch, so a wrong source raises with this link
  // unchanged.
  if (!other) FailCopyFromOtherClass("Trying to copy data from non TNeedLink object");
  InUpdate([&] {
    TTableEntity::copyDataFrom(entity, copy_ids);
    setSourceNedId(other->FSourceNedId);
    setTargetNedId(other->FTargetNedId);
    // The type id is assigned directly because setLinkTypeId would search for the stored row. The
    // entity is cloned so that the two links do not share one type object, whose later edits would
    // show in both.
    FLinkTypeId = other->FLinkTypeId;
    FLinkType = other->FLinkType ? other->FLinkType->cloneTableEntity(copy_ids) : nullptr;
    setNote(other->FNote);
    setAuthorResId(other->FAuthorResId);
    setCreateDate(other->FCreationDate);
    // The setters mark dirty only for values that differ, and the type fields bypass them, so the
    // copy is marked dirty explicitly.
    setDirty(true);
  });
}

core::HeaderEntries TNeedLink::getHeaderEntities(core::WriteMode AWriteMode) {
  // A single blank stands for the type when none is held or the mode is neither text nor XML.
  std::string type = " ";
  if (FLinkType && AWriteMode == core::WM_Text) type = FLinkType->getText();
  if (FLinkType && AWriteMode == core::WM_Xml) type = FLinkType->getXml();
  return {{"link", ""},
          {"id", IntToNullStr(getId())},
          {"source_need_id", IntToNullStr(FSourceNedId)},
          {"target_ned_id", IntToNullStr(FTargetNedId)},
          {"link_type", type},
          {"note", FNote},
          {"author_res_id", IntToNullStr(FAuthorResId)},
          {"creation_date", DateToNullStr(FCreationDate)}};
}

}  // namespace kov::entity
