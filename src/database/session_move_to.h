#pragma once

// Record navigation for tables that do not supply their own: a query of the
// session selecting every field of the table, re-run for each record ID, and
// the history rows of a multi-value field of the current record.

#include <cstdint>
#include <memory>
#include <string>

#include "core/stream/history_array.h"
#include "schema/dataset/move_to_dataset.h"

namespace kov::sql {
class Tq3Query;
class Tq3SQL;
}  // namespace kov::sql

namespace kov::schema {
class TTableInfo;
}

namespace kov::database {

class TQ3Database;

// Holds a query object of the session for its whole life and gives it back
// to the session's cache when it goes.
// Not thread-safe: the session's thread only.
class TStandardMoveToQuery : public schema::TMoveToQuery {
 public:
  // The table with all its fields, aliased by its own name.
  TStandardMoveToQuery(TQ3Database& ADB, schema::TTableInfo& ATInfo);
  ~TStandardMoveToQuery() override;
  TStandardMoveToQuery(const TStandardMoveToQuery&) = delete;
  TStandardMoveToQuery& operator=(const TStandardMoveToQuery&) = delete;

  // The query's result set: the row of the last MoveTo, if it exists.
  core::TDataSet& GetDS() override;
  // Re-opens the query live on the row of AID; whether the row exists.
  // Database errors reach the caller.
  bool MoveTo(int32_t AID) override;
  // The rows of the field's multi-value link table for the current record,
  // ascending by their start: (start, linked ID) pairs. Empty, without a
  // query, for a field the table does not have or one with no link table.
  // Database errors and result columns that are missing reach the caller;
  // the query and SQL object used are given back on every path.
  core::THistoryArray GetHistoryArray(const std::string& FieldName) override;

  int32_t CurrentID() const { return fID; }

 private:
  std::unique_ptr<sql::Tq3Query> fQuery;
  std::unique_ptr<sql::Tq3SQL> fSQL;
  schema::TTableInfo& fTInfo;
  int32_t fID = 0;
  TQ3Database& fDB;
};

}  // namespace kov::database
