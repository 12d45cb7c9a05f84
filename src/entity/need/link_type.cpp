/*
 * Holds one LTY row as an entity with two texts, LTY_DESCR in F_TypeName and LTY_EXPLANATION in
 * F_Explanation. Reads, writes, comparison and copy each let the table entity do its part first
 * and then deal with the two texts. A copy goes through the setters, so ChangeField() sees each
 * new value.
 */
#include "entity/need/link_type.h"

#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/need/need_helpers.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::entity {

const TEntityClass& TKOLinkType::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TKOLinkType>(
      "TKOLinkType", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<TKOLinkType>& p) {
        p.String("LTY_DESCR", &TKOLinkType::TypeName, &TKOLinkType::setTypeName);
        p.String("LTY_EXPLANATION", &TKOLinkType::Explanation, &TKOLinkType::setExplanation);
      });
  return cls;
}

TKOLinkType::TKOLinkType() { FEntityTable = "LTY"; }

std::shared_ptr<IKovaniTableEntity> TKOLinkType::NewInstance() {
  return CreateTableEntity<TKOLinkType>("LTY", -1);
}

std::shared_ptr<IKovaniTableEntity> TKOLinkType::findEntity(int32_t id) {
  return findTableEntity("LTY", id);
}

std::shared_ptr<TKOLinkType> TKOLinkType::getLinkType(const IKovaniEntityRef& entity) {
  if (!entity) {
    EntityLogWarning("Passed nil entity for casting to TLinkType");
    // Neither this case nor a foreign class throws, so the caller has to test the result.
    return nullptr;
  }
  std::shared_ptr<TKOLinkType> result = EntityAs<TKOLinkType>(entity);
  if (!result) EntityLogDebug(entity->getText());
  return result;
}

void TKOLinkType::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  F_TypeName.clear();
  F_Explanation.clear();
}

void TKOLinkType::setTypeName(const std::string& value) { ChangeField(*this, F_TypeName, value); }

void TKOLinkType::setExplanation(const std::string& value) {
  ChangeField(*this, F_Explanation, value);
}

void TKOLinkType::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  setIfExistsField(DS, "LTY_DESCR", F_TypeName);
  setIfExistsField(DS, "LTY_EXPLANATION", F_Explanation);
}

int32_t TKOLinkType::populateFromDataset(schema::TQ3DataSet* ds) {
  // Bound before the null test, so a call without a dataset still leaves the entity on LTY and
  // returns the base class's count.
  setTable("LTY", false);
  int32_t changes = TTableEntity::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  populateFieldFromDataset(*ds, "LTY_DESCR", F_TypeName, changes);
  populateFieldFromDataset(*ds, "LTY_EXPLANATION", F_Explanation, changes);
  return changes;
}

bool TKOLinkType::Equals(const IKovaniEntityRef& entity) {
  if (!TTableEntity::Equals(entity)) return false;
  std::shared_ptr<TKOLinkType> other = EntityAs<TKOLinkType>(entity);
  // The base class has compared first; other is still tested before its fields are read, as the
  // cast may give null.
  return other && other->getId() == getId() && other->F_TypeName == F_TypeName &&
         other->F_Explanation == F_Explanation;
}

void TKOLinkType::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TKOLinkType> other = EntityAs<TKOLinkType>(entity);
  // The cast is checked before the update opens, so an entity of another class fails the copy with
  // nothing changed here.
  if (!other) FailCopyFromOtherClass("Trying to copy data from non TLinkType object");
  InUpdate([&] {
    TTableEntity::copyDataFrom(entity, copy_ids);
    setTypeName(other->F_TypeName);
    setExplanation(other->F_Explanation);
  });
}

core::HeaderEntries TKOLinkType::getHeaderEntities(core::WriteMode) {
  // The write mode is unused, since each form gets the same two texts.
  return {{"link_type", ""}, {"name", F_TypeName}, {"explanation", F_Explanation}};
}

}  // namespace kov::entity
