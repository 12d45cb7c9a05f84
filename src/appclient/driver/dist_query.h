#pragma once

// The query object of the application-server driver: it carries a composed
// SQL object to a remote SQL query dataset, which the server runs. It has
// no SQL text of its own, so the text path (SQL lines, ExecSQL) raises.
//
//   auto q = session.CreateQuery();        // a Tq3DistQuery
//   q->GenerateSQLFromSqlObject(*sqlObject);
//   q->Open();                             // rows in q->DS()

#include <cstdint>
#include <memory>

#include "sql/query.h"

namespace kov::appclient {

class Tq3DistDatabase;
class TDistributedSQLQueryDS;

// Not thread-safe: one thread at a time (its session's).
class Tq3DistQuery : public sql::Tq3Query {
 public:
  // The dataset is made at once on the session's communicator.
  explicit Tq3DistQuery(Tq3DistDatabase& database);
  ~Tq3DistQuery() override;

  // Raises: this query has no SQL text.
  core::TStringList& GetInternalSQL() override;
  bool GetPrepared() override;
  bool GetRequestLive() override { return true; }
  void SetRequestLive(bool) override {}
  int32_t GetRowsAffected() override { return -1; }
  bool GetUniDirectional() override;
  void SetUniDirectional(bool Value) override;
  void Prepare() override;
  void UnPrepare() override;
  core::TDataSet& DS() override;
  TDistributedSQLQueryDS& Dataset() { return *FQuery; }
  void SetNeedsBlobHandling(bool Value) override;
  // Posts the batched calls, opens the dataset and sorts it when it sorts
  // on the client.
  void Open() override;
  // Raises: text SQL cannot run on the server's queries.
  int32_t ExecSQL() override;
  void BatchEditDS() override;
  void BatchPostDS() override;
  void BatchCancelDS() override;
  bool Batchingsupported() override { return true; }
  // Copies the SQL object into the dataset and sets the dataset up for it
  // (see the .cpp for the rewriting it does on the way).
  void GenerateSQLFromSqlObject(sql::Tq3SQL& SqlObject) override;

  Tq3DistDatabase& Database() const { return *FDatabase; }

 protected:
  void DoOpen() override;
  int32_t DoExecSQL() override;
  void DoClose() override;
  // Parameter values travel inside the SQL object.
  void AssignInternalParameters() override {}

 private:
  Tq3DistDatabase* FDatabase;
  std::unique_ptr<TDistributedSQLQueryDS> FQuery;
};

}  // namespace kov::appclient
