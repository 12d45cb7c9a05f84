#include "appclient/connection/connection_state.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace kov::appclient {

namespace {
struct ThreadConnectionState;

// Every thread's state, so that a connection being destroyed is forgotten by
// every thread that made it current, not only by the one destroying it. The
// lock also guards the values, which another thread may clear.
std::mutex& StatesLock() {
  static std::mutex lock;
  return lock;
}
std::set<ThreadConnectionState*>& States() {
  static std::set<ThreadConnectionState*> states;
  return states;
}

struct ThreadConnectionState {
  ThreadConnectionState() {
    std::lock_guard guard(StatesLock());
    States().insert(this);
  }
  ~ThreadConnectionState() {
    std::lock_guard guard(StatesLock());
    States().erase(this);
  }
  void Clear() {
    connection = nullptr;
    structureOwner = nullptr;
    userID = 0;
    resID = 0;
    originatingResID = 0;
    structure.reset();
  }

  // Written under the lock like the rest; atomic so that the current
  // connection, asked for every row a query reads, is read without it.
  std::atomic<TDistributedConnection*> connection{nullptr};
  int32_t userID = 0;
  int32_t resID = 0;
  int32_t originatingResID = 0;
  std::shared_ptr<schema::TTableStructure> structure;
  // The connection the structure came from.
  const TDistributedConnection* structureOwner = nullptr;
  bool interactive = false;
};

ThreadConnectionState& State() {
  thread_local ThreadConnectionState state;
  return state;
}
}  // namespace

template <class F>
auto Locked(F f) {
  ThreadConnectionState& s = State();
  std::lock_guard guard(StatesLock());
  return f(s);
}

TDistributedConnection* CurrentConnection() {
  return State().connection.load(std::memory_order_acquire);
}
int32_t CurrentUserID() {
  return Locked([](ThreadConnectionState& s) { return s.userID; });
}
int32_t CurrentResID() {
  return Locked([](ThreadConnectionState& s) { return s.resID; });
}
int32_t CurrentOriginatingResID() {
  return Locked([](ThreadConnectionState& s) { return s.originatingResID; });
}
std::shared_ptr<schema::TTableStructure> CurrentStructure() {
  return Locked([](ThreadConnectionState& s) { return s.structure; });
}
void SetCurrentStructure(std::shared_ptr<schema::TTableStructure> structure) {
  Locked([&](ThreadConnectionState& s) {
    s.structure = std::move(structure);
    s.structureOwner = nullptr;
  });
}
bool InteractiveThread() { return State().interactive; }
void SetInteractiveThread(bool interactive) { State().interactive = interactive; }

namespace detail {

void SetCurrentConnectionState(TDistributedConnection* connection, int32_t userID, int32_t resID,
                               int32_t originatingResID,
                               std::shared_ptr<schema::TTableStructure> structure) {
  Locked([&](ThreadConnectionState& s) {
    s.connection = connection;
    s.userID = userID;
    s.resID = resID;
    s.originatingResID = originatingResID;
    s.structure = std::move(structure);
    s.structureOwner = connection;
  });
}

void SetCurrentStructureOf(const TDistributedConnection* connection,
                           std::shared_ptr<schema::TTableStructure> structure) {
  Locked([&](ThreadConnectionState& s) {
    s.structure = std::move(structure);
    s.structureOwner = connection;
  });
}

void ForgetConnection(const TDistributedConnection* connection) {
  // Structures are released after the lock, since a structure's
  // destruction may take other locks.
  std::vector<std::shared_ptr<schema::TTableStructure>> released;
  std::lock_guard guard(StatesLock());
  for (ThreadConnectionState* s : States()) {
    if (s->structureOwner == connection) {
      released.push_back(std::move(s->structure));
      s->structureOwner = nullptr;
    }
    if (s->connection == connection) {
      released.push_back(std::move(s->structure));
      s->Clear();
    }
  }
}

}  // namespace detail

}  // namespace kov::appclient
