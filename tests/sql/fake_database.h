#pragma once

// An in-memory session and driver query: the query records every statement
// it is asked to open or execute, with the parameters the driver was given
// for it, so tests can see what a real driver would have run.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/db/dataset.h"
#include "core/text/string_list.h"
#include "sql/database.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::sql::testing {

struct DriverEvent {
  std::string kind;  // "open", "exec", "close", "last", "goto"
  std::string sql;   // the internal statement's lines joined by "\n"
  core::TParams params;  // what AssignInternalParameters last passed on
};

class FakeDataSet : public core::TDataSet {
 public:
  explicit FakeDataSet(std::vector<DriverEvent>& log) : log_(log) {}
  core::TBookmark GetBookmark() override { return core::TBookmark{static_cast<uint8_t>(row_)}; }
  void GotoBookmark(const core::TBookmark& b) override {
    row_ = b.at(0);
    log_.push_back({"goto", std::to_string(row_), {}});
  }
  void Last() override {
    row_ = 99;
    log_.push_back({"last", "", {}});
  }
  bool Eof() override { return empty; }

  // Whether the result has no rows.
  bool empty = false;

 private:
  std::vector<DriverEvent>& log_;
  int row_ = 0;
};

// A session dialect whose macro expansion drops "_NOTHING()".
class FakeSQL : public Tq3SQL {
 public:
  void ExpandOutIndependantSQL(std::string& AString) override {
    for (size_t at; (at = AString.find("_NOTHING()")) != std::string::npos;)
      AString.erase(at, 10);
  }
  // Renders a fixed text and reserves the dates it was given.
  std::string SQL() override {
    for (TDateTime d : datesToReserve) GetOrReserveDtPrm(d);
    return "SELECT rendered";
  }
  std::vector<TDateTime> datesToReserve;
};

class FakeDatabase;

class FakeQuery : public Tq3Query {
 public:
  explicit FakeQuery(FakeDatabase* db);

  core::TStringList& GetInternalSQL() override { return internal_; }
  bool GetPrepared() override { return prepared; }
  bool GetRequestLive() override { return false; }
  void SetRequestLive(bool) override {}
  int32_t GetRowsAffected() override { return 0; }
  bool GetUniDirectional() override { return uniDirectional; }
  void SetUniDirectional(bool Value) override { uniDirectional = Value; }
  void Prepare() override { prepared = true; }
  void UnPrepare() override {
    prepared = false;
    if (failUnPrepare) throw Exception("unprepare failed");
  }
  core::TDataSet& DS() override { return ds_; }

  bool prepared = false;
  bool uniDirectional = true;
  bool failUnPrepare = false;

 protected:
  void DoOpen() override { Record("open"); }
  int32_t DoExecSQL() override {
    Record("exec");
    return 1;
  }
  void DoClose() override { Record("close", false); }
  void AssignInternalParameters() override { assigned_ = Params(); }

 private:
  void Record(const char* kind, bool withStatement = true);

  FakeDatabase* db_;
  core::TStringList internal_;
  core::TParams assigned_;
  FakeDataSet ds_;
};

class FakeDatabase : public TQ3Database {
 public:
  std::unique_ptr<Tq3Query> GetQuery() override { return std::make_unique<FakeQuery>(this); }
  std::unique_ptr<Tq3SQL> GetSQLObject() override { return std::make_unique<FakeSQL>(); }
  bool AddQueryToCache(std::unique_ptr<Tq3Query>& query) override {
    if (static_cast<int>(cache.size()) >= cacheCapacity) return false;
    cache.push_back(std::move(query));
    return true;
  }

  // The statements run, in order, across all queries of the session.
  std::vector<DriverEvent> log;
  // A statement equal to this fails when opened or executed.
  std::string failingStatement = "FAIL";
  std::vector<std::unique_ptr<Tq3Query>> cache;
  int cacheCapacity = 10;

  // The statements of one kind, in order.
  std::vector<std::string> Statements(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& e : log)
      if (e.kind == kind) out.push_back(e.sql);
    return out;
  }
};

inline FakeQuery::FakeQuery(FakeDatabase* db) : Tq3Query(db), db_(db), ds_(db->log) {}

inline void FakeQuery::Record(const char* kind, bool withStatement) {
  std::string sql;
  for (int32_t i = 0; withStatement && i < internal_.Count(); ++i)
    sql += (i ? "\n" : "") + internal_[i];
  db_->log.push_back({kind, sql, assigned_});
  if (!db_->failingStatement.empty() && sql == db_->failingStatement)
    throw Exception("driver refused " + sql);
}

}  // namespace kov::sql::testing
