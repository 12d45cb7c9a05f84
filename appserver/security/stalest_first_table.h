#pragma once

// Entries by key in two lists, each in the order the entries were last
// touched: the open entries and the locking ones. The stalest entry of
// either list is at its front, so dropping stale entries and evicting the
// stalest open one cost no walk over the table, however large it grows: a
// look-up is O(log n) (an ordered map, whose cost no choice of keys can
// raise), a touch, a move between the lists and a drop O(1) after it.

#include <cstddef>
#include <iterator>
#include <list>
#include <map>
#include <optional>
#include <string>

namespace kov::appserver {

// Not thread-safe: its owner locks around it.
template <typename Value>
class TStalestFirstTable {
 public:
  struct Entry {
    std::string key;
    Value value{};
    bool locking = false;
  };
  using Handle = typename std::list<Entry>::iterator;

  // The key's entry, or none.
  Entry* Find(const std::string& key) {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &*it->second;
  }

  // The key's entry, made open when missing, moved to the back of its list
  // as the latest touched. `made` tells whether it is new.
  Handle Touch(const std::string& key, bool& made) {
    const auto it = index_.find(key);
    made = it == index_.end();
    if (made) {
      open_.push_back(Entry{key});
      const Handle entry = std::prev(open_.end());
      index_.emplace(key, entry);
      return entry;
    }
    const Handle entry = it->second;
    std::list<Entry>& list = ListOf(*entry);
    list.splice(list.end(), list, entry);
    return entry;
  }

  // Moves the entry to the back of the locking or of the open list.
  void SetLocking(Handle entry, bool locking) {
    if (entry->locking == locking) return;
    std::list<Entry>& from = ListOf(*entry);
    entry->locking = locking;
    std::list<Entry>& to = ListOf(*entry);
    to.splice(to.end(), from, entry);
  }

  void Erase(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return;
    ListOf(*it->second).erase(it->second);
    index_.erase(it);
  }

  // Erases every entry whose key starts with `prefix` (keys sort together
  // after their prefix in the index).
  void ErasePrefixed(const std::string& prefix) {
    auto it = index_.lower_bound(prefix);
    while (it != index_.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
      ListOf(*it->second).erase(it->second);
      it = index_.erase(it);
    }
  }
  // Calls visit(entry) for each entry whose key starts with `prefix`.
  template <typename Visit>
  void ForEachPrefixed(const std::string& prefix, const Visit& visit) const {
    for (auto it = index_.lower_bound(prefix);
         it != index_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
      visit(*it->second);
  }
  // Among the entries whose key starts with `prefix`, while more than
  // `bound` remain, drops the one that `staler` orders first, never `keep`.
  // Costs a walk over that prefix's entries only.
  template <typename Staler>
  void BoundPrefixed(const std::string& prefix, size_t bound, Handle keep, const Staler& staler) {
    for (;;) {
      size_t count = 0;
      std::optional<Handle> stalest;
      for (auto it = index_.lower_bound(prefix);
           it != index_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        ++count;
        if (it->second != keep && (!stalest || staler(*it->second, **stalest))) stalest = it->second;
      }
      if (count <= bound || !stalest) return;
      Drop(*stalest);
    }
  }

  // Drops at most `most` entries from the front of each list while
  // stale(entry) holds for the front one. Bounded, so that no one call
  // pays for many entries going stale at once; each call drops more than
  // one entry makes, so stale entries never pile up.
  template <typename Stale>
  void DropStale(const Stale& stale, size_t most) {
    for (std::list<Entry>* list : {&open_, &locking_})
      for (size_t i = 0; i < most && !list->empty() && stale(list->front()); ++i)
        Drop(list->begin());
  }

  // While the table holds more than `bound` entries, evicts the stalest
  // open entry other than `keep`; locking entries are never evicted.
  void Bound(size_t bound, Handle keep) {
    while (Size() > bound && !open_.empty() && open_.begin() != keep) Drop(open_.begin());
  }

  size_t Size() const { return index_.size(); }

 private:
  std::list<Entry>& ListOf(const Entry& entry) { return entry.locking ? locking_ : open_; }
  void Drop(Handle entry) {
    index_.erase(entry->key);
    ListOf(*entry).erase(entry);
  }

  std::list<Entry> open_;
  std::list<Entry> locking_;
  std::map<std::string, Handle> index_;
};

}  // namespace kov::appserver
