#pragma once

// TNeedLink: a link from one need to another (their NED ids) with a link
// type, a note, an author and a creation date, a row of NLK. The link
// holds its link type entity (TKOLinkType) besides the type's id.

#include <cstdint>
#include <memory>
#include <string>

#include "core/time/date_time.h"
#include "entity/impl/table_entity.h"

namespace kov::entity {

// Not thread-safe: one thread at a time (a table entity's rule).
class TNeedLink : public TTableEntity {
  KOV_ENTITY_CLASS(TNeedLink)
 public:
  TNeedLink();
  ~TNeedLink() override;

  // A new link bound to NLK, authored by the session's resource now.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  static std::shared_ptr<IKovaniTableEntity> getNewNeedLink() { return NewInstance(); }
  // The stored link of that id; EEntityNotFound when there is none.
  static std::shared_ptr<IKovaniTableEntity> findEntity(int32_t id);
  // The link behind an entity, or null.
  static std::shared_ptr<TNeedLink> getNeedLink(const IKovaniEntityRef& entity);

  int32_t SourceNedId() const { return FSourceNedId; }
  int32_t TargetNedId() const { return FTargetNedId; }
  int32_t LinkTypeId() const { return FLinkTypeId; }
  std::shared_ptr<IKovaniTableEntity> LinkType() const { return FLinkType; }
  const std::string& Note() const { return FNote; }
  int32_t AuthorResId() const { return FAuthorResId; }
  core::TDateTime CreationDate() const { return FCreationDate; }
  // Each marks the entity dirty when the value changes.
  void setSourceNedId(int32_t id);
  void setTargetNedId(int32_t id);
  void setNote(const std::string& note);
  void setAuthorResId(int32_t resId);
  void setCreateDate(core::TDateTime date);
  // An id below 1 leaves the link without a type; another id takes the
  // stored link type of that id (EEntityNotFound when there is none).
  void setLinkTypeId(int32_t id);
  // A link type of table LTY with an id of 1 or more; anything else leaves
  // the link without a type and not dirty.
  void setLinkTypeEntity(const std::shared_ptr<IKovaniTableEntity>& en);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  // Loads the link type of NLK_LTY_ID.
  int32_t populateDependentEntities(TDependentQueries& queries) override;
  // Store the link type entity the link holds.
  void storeDependentEntities() override;
  void storeDependentEntities(core::TStringList& qryList) override;
  // Same ends, link type, note and author; creation dates within 0.001 day.
  bool Equals(const IKovaniEntityRef& entity) override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

 private:
  void DropLinkType();

  int32_t FSourceNedId = 0;
  int32_t FTargetNedId = 0;
  int32_t FLinkTypeId = -1;
  std::shared_ptr<IKovaniTableEntity> FLinkType;
  std::string FNote;
  int32_t FAuthorResId = 0;
  core::TDateTime FCreationDate = 0;
};

}  // namespace kov::entity
