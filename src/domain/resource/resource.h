#pragma once

// TResource: a resource (what is booked), a row of RES, with the columns the
// booking domain needs of it: description, office, the logon name and id of
// its user.

#include <cstdint>
#include <memory>
#include <string>

#include "entity/impl/table_entity.h"

namespace kov::domain {

using entity::IKovaniEntityRef;
using entity::IKovaniTableEntity;

// Not thread-safe: one thread at a time (a table entity's rule).
class TResource : public entity::TTableEntity {
  KOV_ENTITY_CLASS(TResource)
 public:
  TResource();

  // A new, empty resource bound to RES, id -1.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  static std::shared_ptr<IKovaniTableEntity> getNewResource() { return NewInstance(); }
  // The stored resource of that id; EEntityNotFound when there is none.
  static std::shared_ptr<IKovaniTableEntity> findEntity(int32_t id);
  // The resource behind an entity, or null.
  static std::shared_ptr<TResource> getResource(const IKovaniEntityRef& entity);

  const std::string& RES_DESCR() const { return FDescr; }
  const std::string& RES_OFFICE() const { return FOffice; }
  const std::string& RES_USRLOGON() const { return FResUsrLogon; }
  int32_t RES_USR_ID() const { return FUsrId; }
  // Each marks the resource changed when the value differs.
  void setResDescr(const std::string& value);
  void setResOffice(const std::string& value);
  void setResUsrLogon(const std::string& value);
  void setResUsrId(int32_t value);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  // Columns the dataset lacks are skipped; RES_USR_ID 0 is written as 0.
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  // The table entity's equality, then the same id and four columns.
  bool Equals(const IKovaniEntityRef& entity) override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

 private:
  std::string FDescr;
  std::string FOffice;
  std::string FResUsrLogon;
  int32_t FUsrId = 0;
};

}  // namespace kov::domain
