/*
 * Keeps idle queries in a fixed array used as a stack. Places below count_ hold queries and the
 * rest are null, which Push, Pop and Clear preserve by moving count_ together with the pointer.
 */
#include "database/query_cache.h"

#include "sql/query.h"

namespace kov::database {

TQueryCache::TQueryCache() = default;

TQueryCache::~TQueryCache() { Clear(); }

void TQueryCache::SetLength(int32_t Length) {
  const size_t places = static_cast<size_t>(Length > 0 ? Length : 0);
  if (places == places_.size()) return;
  Clear();
  places_.clear();
  places_.resize(places);
}

bool TQueryCache::Push(std::unique_ptr<sql::Tq3Query>& query) {
  // On refusal the caller still owns its query.
  if (!query || Full()) return false;
  places_[static_cast<size_t>(count_++)] = std::move(query);
  return true;
}

std::unique_ptr<sql::Tq3Query> TQueryCache::Pop() {
  if (count_ <= 0) return nullptr;
  return std::move(places_[static_cast<size_t>(--count_)]);
}

void TQueryCache::Clear() {
  while (count_ > 0) places_[static_cast<size_t>(--count_)].reset();
}

}  // namespace kov::database
