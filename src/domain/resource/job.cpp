/*
 * Holds a job's description, industry, client id and charge band id and moves them between a JOB
 * row, other jobs and a header listing. The reset, dataset, equality and copy overrides run the
 * table entity's part before the four columns here. Setters go through ChangeField, while loading,
 * clearing and copying reach the fields directly. A new column therefore has to be added to the
 * property table and to each of these methods.
 */
#include "domain/resource/job.h"

#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/need/need_helpers.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::domain {

const entity::TEntityClass& TJob::StaticClass() {
  // Built on the first call and kept until the program ends; the language runs this initialisation
  // once even when threads race to it.
  static const entity::TEntityClass cls = entity::TEntityClass::Of<TJob>(
      "TJob", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<TJob>& p) {
        p.String("JOB_DESCR", &TJob::JOB_DESCR, &TJob::setJobDescr);
        p.Integer("JOB_CRD_ID", &TJob::JOB_CRD_ID, &TJob::setJobCrdId);
        p.Integer("JOB_CLT_ID", &TJob::JOB_CLT_ID, &TJob::setJobCltId);
        p.String("JOB_INDUSTRY", &TJob::JOB_INDUSTRY, &TJob::setJobIndustry);
      });
  return cls;
}

TJob::TJob() { FEntityTable = "JOB"; }

std::shared_ptr<IKovaniTableEntity> TJob::NewInstance() {
  return CreateTableEntity<TJob>("JOB", -1);
}

std::shared_ptr<IKovaniTableEntity> TJob::findEntity(int32_t id) {
  return findTableEntity("JOB", id);
}

std::shared_ptr<TJob> TJob::getJob(const IKovaniEntityRef& entity) {
  return entity::EntityAs<TJob>(entity);
}

void TJob::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  FDescr.clear();
  FCrdId = 0;
  FCltId = 0;
  FIndustry.clear();
}

void TJob::setJobDescr(const std::string& value) { entity::ChangeField(*this, FDescr, value); }
void TJob::setJobCrdId(int32_t value) { entity::ChangeField(*this, FCrdId, value); }
void TJob::setJobCltId(int32_t value) { entity::ChangeField(*this, FCltId, value); }
void TJob::setJobIndustry(const std::string& value) {
  entity::ChangeField(*this, FIndustry, value);
}

void TJob::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  entity::setIfExistsField(DS, "JOB_DESCR", FDescr);
  entity::setIfExistsField(DS, "JOB_INDUSTRY", FIndustry);
  entity::setIfExistsField(DS, "JOB_CLT_ID", FCltId);
  entity::setIfExistsField(DS, "JOB_CRD_ID", FCrdId);
}

int32_t TJob::populateFromDataset(schema::TQ3DataSet* ds) {
  setTable("JOB", false);
  int32_t changes = TTableEntity::populateFromDataset(ds);
  // The base has already been given the null dataset; returning its count here leaves the four
  // columns as they were and keeps ds from being dereferenced.
  if (ds == nullptr) return changes;
  entity::populateFieldFromDataset(*ds, "JOB_DESCR", FDescr, changes);
  entity::populateFieldFromDataset(*ds, "JOB_INDUSTRY", FIndustry, changes);
  entity::populateFieldFromDataset(*ds, "JOB_CLT_ID", FCltId, changes);
  entity::populateFieldFromDataset(*ds, "JOB_CRD_ID", FCrdId, changes);
  return changes;
}

bool TJob::Equals(const IKovaniEntityRef& entity) {
  if (!TTableEntity::Equals(entity)) return false;
  std::shared_ptr<TJob> other = getJob(entity);
  if (!other) {
    entity::EntityLogDebug("TJob.Equals: Non job parameter passed");
    return false;
  }
  // The id counts as well: jobs 5 and 6 with identical columns are unequal.
  return other->getId() == getId() && other->FDescr == FDescr && other->FCrdId == FCrdId &&
         other->FCltId == FCltId && other->FIndustry == FIndustry;
}

void TJob::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  std::shared_ptr<TJob> other = getJob(entity);
  // The copy below reads through other, so it relies on this call not returning.
  if (!other) entity::FailCopyFromOtherClass("Trying to copy data from non job object");
  InUpdate([&] {
    // copy_ids reaches only the base; the client and charge band ids are ordinary columns of a job
    // and are copied whatever its value.
    TTableEntity::copyDataFrom(entity, copy_ids);
    FDescr = other->FDescr;
    FCrdId = other->FCrdId;
    FCltId = other->FCltId;
    FIndustry = other->FIndustry;
  });
}

core::HeaderEntries TJob::getHeaderEntities(core::WriteMode) {
  // Ids are listed as decimal text, so a new job shows -1 and an unset client 0.
  return {{"job", ""},
          {"id", std::to_string(getId())},
          {"description", FDescr},
          {"industry", FIndustry},
          {"clt_id", std::to_string(FCltId)},
          {"crd_id", std::to_string(FCrdId)}};
}

}  // namespace kov::domain
