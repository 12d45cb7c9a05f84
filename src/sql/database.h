#pragma once

// The database session as the SQL layer sees it. The session itself, with
// its driver registry, schema load and transactions, belongs to the layer
// above; this is the part the query object, trigger sets and the session
// registry call.

#include <memory>

namespace kov::sql {

class Tq3Query;
class Tq3SQL;

class TQ3Database {
 public:
  virtual ~TQ3Database() = default;

  // A query bound to the session, from its query cache or newly made by the
  // driver. A cached query may still hold SQL lines until the caller clears
  // them.
  virtual std::unique_ptr<Tq3Query> GetQuery() = 0;
  // A new SQL object of the session's dialect, bound to the session.
  virtual std::unique_ptr<Tq3SQL> GetSQLObject() = 0;
  // Keeps a query for reuse: takes it out of `query` and answers true, or
  // answers false and leaves it there when the cache is full.
  virtual bool AddQueryToCache(std::unique_ptr<Tq3Query>& query) = 0;
};

}  // namespace kov::sql
