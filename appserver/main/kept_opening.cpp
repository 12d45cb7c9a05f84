#include "appserver/main/kept_opening.h"

#include <exception>
#include <utility>

#include "appserver/sqlite/sqlite_driver.h"
#include "core/text/string_list.h"
#include "database/schema_load/filter_groups.h"

namespace kov::appserver {

namespace {

bool SameOwner(const std::weak_ptr<const void>& a, const std::shared_ptr<const void>& b) {
  return !a.expired() && !a.owner_before(b) && !b.owner_before(a);
}

// A list of the session's own with the groups' names and tables.
std::shared_ptr<core::TStringList> CopyOf(const core::TStringList& groups) {
  auto copy = std::make_shared<core::TStringList>();
  *copy = groups;
  return copy;
}

}  // namespace

// What the hooks read in place of the session; each part is set only once
// read without a failure.
struct TKeptOpening::Opening::Read {
  std::optional<TDataVersionWatch::Stamp> before;
  bool ids = false;
  bool cacheID = false;
  bool filterGroups = false;
  Values values;
};

std::unique_ptr<TKeptOpening::Opening> TKeptOpening::Open(TSqliteDatabase& session, int32_t userID,
                                                          std::shared_ptr<const void> schema) {
  return std::unique_ptr<Opening>(new Opening(*this, session, userID, std::move(schema)));
}

TKeptOpening::Opening::Opening(TKeptOpening& owner, TSqliteDatabase& session, int32_t userID,
                               std::shared_ptr<const void> schema)
    : owner_(owner), session_(session), userID_(userID), schema_(std::move(schema)) {
  // Read before the values: a commit after it makes the next stamp differ.
  // A file that cannot be watched keeps nothing: the session reads.
  std::optional<TDataVersionWatch::Stamp> before;
  try {
    before = owner_.commits_.Now();
  } catch (const std::exception&) {
    return;
  }
  std::optional<Values> kept;
  {
    platform::MutexLock guard(owner_.lock_);
    const auto it = owner_.kept_.find(userID_);
    if (it != owner_.kept_.end() && SameOwner(it->second.schema, schema_) &&
        it->second.stamp == *before)
      kept = it->second.values;
  }
  if (kept) {
    session_.fOnGetIDMultiplierAddition = [values = *kept](int32_t& multiplier, int32_t& addition) {
      multiplier = values.multiplier;
      addition = values.addition;
      return true;
    };
    session_.fOnGetCacheID = [id = kept->cacheID] { return id; };
    session_.fOnGetFilterGroups = [groups = kept->filterGroups](const auto&) {
      return CopyOf(*groups);
    };
    return;
  }
  // Read as the session reads them itself, raising as it would.
  read_ = std::make_shared<Read>();
  read_->before = before;
  TSqliteDatabase& reader = session_;
  session_.fOnGetIDMultiplierAddition = [&reader, read = read_](int32_t& multiplier,
                                                                int32_t& addition) {
    reader.GetIDMultiplierAndAddition();
    multiplier = read->values.multiplier = reader.IDMultiplier();
    addition = read->values.addition = reader.IDAddition();
    read->ids = true;
    return true;
  };
  session_.fOnGetCacheID = [&reader, read = read_] {
    const int32_t id = reader.database::TQ3Database::GetCacheID();
    read->values.cacheID = id;
    read->cacheID = true;
    return id;
  };
  session_.fOnGetFilterGroups = [&reader, read = read_](const auto& structure) {
    // As TQ3Database::GetFilterGroups reads them, but told whether the read
    // failed part-way: the groups read until then are this session's alone.
    auto groups = std::make_shared<core::TStringList>();
    read->filterGroups = database::ReadFilterGroups(reader, structure.get(), *groups);
    if (read->filterGroups) read->values.filterGroups = CopyOf(*groups);
    return groups;
  };
}

TKeptOpening::Opening::~Opening() { Forget(); }

void TKeptOpening::Opening::Forget() {
  // Later reads of the open session read the file.
  session_.fOnGetIDMultiplierAddition = nullptr;
  session_.fOnGetCacheID = nullptr;
  session_.fOnGetFilterGroups = nullptr;
}

void TKeptOpening::Opening::Opened() {
  Forget();
  if (!read_ || !read_->before || !read_->ids || !read_->cacheID || !read_->filterGroups ||
      session_.GetInTransaction())
    return;
  try {
    if (!(owner_.commits_.Now() == *read_->before)) return;
  } catch (const std::exception&) {
    return;
  }
  platform::MutexLock guard(owner_.lock_);
  owner_.kept_[userID_] = Kept{schema_, *read_->before, read_->values};
}

}  // namespace kov::appserver
