#pragma once

// A query of the calling thread's session over every field of one table
// under a condition, opened as an editable dataset of the table's rows: the
// way entities read the rows they then edit, append or delete. The query
// goes back to the session's cache when the holder goes.

#include <memory>
#include <string>

#include "sql/query.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TQ3DataSet;
}

namespace kov::entity {

// Not thread-safe: one thread at a time, on the thread of its session.
class TRowQuery {
 public:
  TRowQuery(database::TQ3Database& session, const std::string& table, const std::string& condition);
  // Opens the query: its dataset of the table's rows; ERepositoryError
  // when the query gives no editable dataset.
  schema::TQ3DataSet& Open();
  void Close();

 private:
  std::unique_ptr<sql::Tq3Query> query_;
  sql::TQueryReturn release_;
};

}  // namespace kov::entity
