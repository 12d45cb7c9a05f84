#pragma once

// TJob: a job (what resources are booked onto), a row of JOB, with its
// description, client (CLT) and charge band (CRD) rows and industry.

#include <cstdint>
#include <memory>
#include <string>

#include "entity/impl/table_entity.h"

namespace kov::domain {

using entity::IKovaniEntityRef;
using entity::IKovaniTableEntity;

// Not thread-safe: one thread at a time (a table entity's rule).
class TJob : public entity::TTableEntity {
  KOV_ENTITY_CLASS(TJob)
 public:
  TJob();

  // A new, empty job bound to JOB, id -1.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  static std::shared_ptr<IKovaniTableEntity> getNewJob() { return NewInstance(); }
  // The stored job of that id; EEntityNotFound when there is none.
  static std::shared_ptr<IKovaniTableEntity> findEntity(int32_t id);
  // The job behind an entity, or null.
  static std::shared_ptr<TJob> getJob(const IKovaniEntityRef& entity);

  const std::string& JOB_DESCR() const { return FDescr; }
  int32_t JOB_CRD_ID() const { return FCrdId; }
  int32_t JOB_CLT_ID() const { return FCltId; }
  const std::string& JOB_INDUSTRY() const { return FIndustry; }
  // Each marks the job changed when the value differs.
  void setJobDescr(const std::string& value);
  void setJobCrdId(int32_t value);
  void setJobCltId(int32_t value);
  void setJobIndustry(const std::string& value);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  // Columns the dataset lacks are skipped; the ids are written as they are.
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  // The table entity's equality, then the same id and four columns.
  bool Equals(const IKovaniEntityRef& entity) override;
  void copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) override;
  core::HeaderEntries getHeaderEntities(core::WriteMode AWriteMode) override;

 private:
  std::string FDescr;
  int32_t FCrdId = 0;
  int32_t FCltId = 0;
  std::string FIndustry;
};

}  // namespace kov::domain
