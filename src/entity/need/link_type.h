#pragma once

// TKOLinkType: a link type of need links, a row of LTY (its name and its
// explanation). The table code LTY is registered for this class, so every
// link type read by table code, by need links and by the domain's needs
// alike, is one of these.

#include <cstdint>
#include <memory>
#include <string>

#include "entity/impl/table_entity.h"

namespace kov::entity {

// Not thread-safe: one thread at a time (a table entity's rule).
class TKOLinkType : public TTableEntity {
  KOV_ENTITY_CLASS(TKOLinkType)
 public:
  TKOLinkType();

  // A new, empty link type bound to LTY.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  static std::shared_ptr<IKovaniTableEntity> getNewLinkType() { return NewInstance(); }
  // The stored link type of that id; EEntityNotFound when there is none.
  static std::shared_ptr<IKovaniTableEntity> findEntity(int32_t id);
  // The link type behind an entity, or null (a warning for null, a debug
  // line for an entity of another class).
  static std::shared_ptr<TKOLinkType> getLinkType(const IKovaniEntityRef& entity);

  const std::string& TypeName() const { return F_TypeName; }
  const std::string& Explanation() const { return F_Explanation; }
  // Each marks the entity dirty when the value changes.
  void setTypeName(const std::string& value);
  void setExplanation(const std::string& value);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  // The same id, name and explanation.
  bool Equals(const IKovaniEntityRef& entity) override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

 private:
  std::string F_TypeName;
  std::string F_Explanation;
};

}  // namespace kov::entity
