// Resources and jobs of the demonstration database as entities: loaded with
// their columns, compared, described and stored; the sqlite3 program reads
// the same rows as the oracle.

#include <gtest/gtest.h>

#include <string>

#include "domain/resource/job.h"
#include "domain/resource/resource.h"
#include "core/text/format_utils.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"

namespace kov::domain::testing {
namespace {

// Checks that resource and job entities agree with their stored rows, covering load, header text,
// attribute writes, storing and equality. A test finds a row through findEntity, turns it into the
// typed entity with getResource or getJob, and compares what that reports with a direct Sqlite3
// query or a literal string.
class ResourcesJobsDemoTest : public RestoringDomainDemoTest {};

// Joins the header pairs in the order the entity yields them, so a comparison fixes their order as
// well as their values. The cast is to a reference, so an entity that is no TTableEntity throws
// std::bad_cast.
std::string HeaderText(IKovaniTableEntity& entity) {
  std::string text;
  for (const auto& [name, value] :
       dynamic_cast<entity::TTableEntity&>(entity).getHeaderEntities(core::WM_Text))
    text += name + "=" + value + ";";
  return text;
}

TEST_P(ResourcesJobsDemoTest, AResourceAndAJobLoadWithTheirColumnsAndHeaders) {
  std::shared_ptr<TResource> resource = TResource::getResource(TResource::findEntity(2));
  ASSERT_NE(resource, nullptr);
  // In SQL, joining with a NULL gives NULL, so this comparison needs all four columns of row 2 to
  // be filled.
  EXPECT_EQ(resource->RES_DESCR() + "|" + resource->RES_OFFICE() + "|" + resource->RES_USRLOGON() +
                "|" + std::to_string(resource->RES_USR_ID()),
            Sqlite3("SELECT RES_DESCR || '|' || RES_OFFICE || '|' || RES_USRLOGON || '|' || "
                    "RES_USR_ID FROM RES WHERE RES_ID = 2"));
  EXPECT_EQ(HeaderText(*resource),
            "resource=;id=2;description=" + resource->RES_DESCR() + ";office=" +
                resource->RES_OFFICE() + ";logon=" + resource->RES_USRLOGON() +
                ";userid=" + std::to_string(resource->RES_USR_ID()) + ";");

  std::shared_ptr<TJob> job = TJob::getJob(TJob::findEntity(2));
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->JOB_DESCR() + "|" + job->JOB_INDUSTRY() + "|" + std::to_string(job->JOB_CLT_ID()) +
                "|" + std::to_string(job->JOB_CRD_ID()),
            Sqlite3("SELECT JOB_DESCR || '|' || JOB_INDUSTRY || '|' || JOB_CLT_ID || '|' || "
                    "JOB_CRD_ID FROM JOB WHERE JOB_ID = 2"));
  EXPECT_EQ(HeaderText(*job), "job=;id=2;description=" + job->JOB_DESCR() + ";industry=" +
                                  job->JOB_INDUSTRY() + ";clt_id=" +
                                  std::to_string(job->JOB_CLT_ID()) + ";crd_id=" +
                                  std::to_string(job->JOB_CRD_ID()) + ";");
  // The argument is a second load of row 2, so equality here does not depend on both sides being
  // one object.
  EXPECT_TRUE(job->Equals(TJob::findEntity(2)));
}

TEST_P(ResourcesJobsDemoTest, ANewResourceIsEmptyAndItsHeaderShowsIdMinusOne) {
  std::shared_ptr<IKovaniTableEntity> resource = TResource::getNewResource();
  EXPECT_EQ(resource->getId(), -1);
  // Unset text prints as nothing after the equals sign, while the unset user id prints as 0.
  EXPECT_EQ(HeaderText(*resource),
            "resource=;id=-1;description=;office=;logon=;userid=0;");
}

TEST_P(ResourcesJobsDemoTest, AnAttributeWriteGoesThroughTheSetter) {
  std::shared_ptr<IKovaniTableEntity> loaded = TResource::findEntity(4);
  std::shared_ptr<TResource> resource = TResource::getResource(loaded);
  ASSERT_FALSE(resource->isRepositoryDirty());
  // Has to come before the write of 3: once the entity is dirty, an unchanged value could no
  // longer be seen to leave it clean.
  resource->setAttributeValue("RES_USR_ID", core::Variant(resource->RES_USR_ID()), false);
  EXPECT_FALSE(resource->isRepositoryDirty()) << "the same value changes nothing";
  resource->setAttributeValue("RES_USR_ID", core::Variant(3), false);
  EXPECT_EQ(resource->RES_USR_ID(), 3);
  EXPECT_TRUE(resource->isRepositoryDirty());
}

TEST_P(ResourcesJobsDemoTest, AUserIdOfZeroIsStoredAsZeroNotNull) {
  std::shared_ptr<TResource> resource = TResource::getResource(TResource::findEntity(2));
  resource->setResUsrId(0);
  resource->setResOffice("Leeds");
  resource->storeToRepository(true);
  // quote() turns a NULL into the word NULL, so a user id lost on the way would read "NULL|Leeds"
  // instead of "0|Leeds".
  EXPECT_EQ(Sqlite3("SELECT quote(RES_USR_ID) || '|' || RES_OFFICE FROM RES WHERE RES_ID = 2"),
            "0|Leeds");
}

TEST_P(ResourcesJobsDemoTest, JobsDifferingInTheCaseOfTheirIndustryAreNotEqual) {
  // Loaded twice so that each job holds its own industry; neither is stored, and the two differ
  // only in letter case.
  std::shared_ptr<TJob> first = TJob::getJob(TJob::findEntity(2));
  std::shared_ptr<TJob> second = TJob::getJob(TJob::findEntity(2));
  first->setJobIndustry("Retail");
  second->setJobIndustry("RETAIL");
  EXPECT_FALSE(first->Equals(second));
  // A plain entity of table JOB with the same row is no job.
  LogCapture log;
  // The job is the receiver and the plain entity the argument, so the check in TJob's own Equals
  // runs and logs; the capture must already exist by then.
  EXPECT_FALSE(TJob::findEntity(2)->Equals(entity::TTableEntity::CreateTableEntity("JOB", 2)));
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Debug, "TJob.Equals: Non job parameter passed"));
}

KOV_DOMAIN_TRANSPORTS(ResourcesJobsDemoTest);

}  // namespace
}  // namespace kov::domain::testing
