#pragma once

// A session's cache of idle query objects: a fixed number of places, handed
// out last-in first-out. Handing out and taking back are constant-time and
// allocate nothing once the places exist.

#include <cstdint>
#include <memory>
#include <vector>

namespace kov::sql {
class Tq3Query;
}  // namespace kov::sql

namespace kov::database {

// Not thread-safe: one thread at a time (the session's).
class TQueryCache {
 public:
  TQueryCache();
  // Frees the cached queries, the last given back first.
  ~TQueryCache();
  TQueryCache(const TQueryCache&) = delete;
  TQueryCache& operator=(const TQueryCache&) = delete;

  // Makes Length places. A cache that has that many already keeps its
  // queries (a session opened again needs no new ones); otherwise the
  // cached queries are freed first and every place is empty.
  void SetLength(int32_t Length);
  int32_t Length() const { return static_cast<int32_t>(places_.size()); }
  int32_t Count() const { return count_; }
  bool Full() const { return count_ >= Length(); }

  // Takes the query out of `query` into the next place; false, leaving it
  // there, when every place is taken.
  bool Push(std::unique_ptr<sql::Tq3Query>& query);
  // The query given back most recently; null when the cache is empty.
  std::unique_ptr<sql::Tq3Query> Pop();
  // Frees every cached query from the last place to the first.
  void Clear();

 private:
  std::vector<std::unique_ptr<sql::Tq3Query>> places_;
  int32_t count_ = 0;
};

}  // namespace kov::database
