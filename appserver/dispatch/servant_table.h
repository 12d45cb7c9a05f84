#pragma once

// The objects one client created, by their handles. While they live they are
// counted in the server's live objects.

#include <cstdint>
#include <map>
#include <memory>

#include "appserver/dispatch/servant.h"

namespace kov::appserver {

struct ServantClass;
struct ServerCounters;

// Not thread-safe: used by its client's one thread at a time.
class ServantTable {
 public:
  ServantTable() = default;
  ~ServantTable();
  ServantTable(ServantTable&& other) noexcept;
  ServantTable& operator=(ServantTable&& other) noexcept;

  // Counts the objects in these counters from now on (none: not counted).
  // The same counters again (every message's) copy nothing: they are shared
  // by every client, and a copy writes their reference count.
  void CountIn(const std::shared_ptr<ServerCounters>& counters);
  // The counters the objects are counted in, for servants that count what
  // they hold (none before the first message).
  const std::shared_ptr<ServerCounters>& Counters() const { return counters_; }

  // Adds a servant of the class (whose declaration guards its commands)
  // and answers its new non-zero handle.
  int32_t Add(std::unique_ptr<TServant> servant, std::shared_ptr<const ServantClass> servantClass);
  // A servant with its class.
  struct Entry {
    std::unique_ptr<TServant> servant;
    std::shared_ptr<const ServantClass> servantClass;
  };
  const Entry* Find(int32_t handle) const;
  bool Free(int32_t handle);
  size_t Count() const { return handles_.size(); }

 private:
  void Recount(int64_t delta);

  std::map<int32_t, Entry> handles_;
  int32_t nextHandle_ = 1;
  std::shared_ptr<ServerCounters> counters_;
};

}  // namespace kov::appserver
