#include "appclient/connection/connection_state.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "appclient/communicator.h"
#include "appclient/connection/distributed_connection.h"
#include "core/thread/thread_state.h"

namespace kov::appclient {

namespace {
struct ThreadConnectionState;

// Every thread's state, so that a connection being destroyed is forgotten by
// every thread that made it current, not only by the one destroying it. The
// registry's lock guards the set, and a move between a thread's state and a
// state put aside that refers to a connection; each state's values have a
// lock of their own, which its thread takes uncontended unless a connection
// is being forgotten meanwhile. So threads making a connection current from
// a state that refers to none (a logon, a query) do not wait on each other.
// Lock order: the registry's, then a state's; two states' together only
// through std::scoped_lock.
std::mutex& StatesLock() {
  static std::mutex lock;
  return lock;
}
std::set<ThreadConnectionState*>& States() {
  static std::set<ThreadConnectionState*> states;
  return states;
}

struct ThreadConnectionState {
  explicit ThreadConnectionState(bool registered = true) {
    if (!registered) return;
    std::lock_guard guard(StatesLock());
    RegisterLocked();
  }
  ~ThreadConnectionState() {
    if (!registered_) return;
    std::lock_guard guard(StatesLock());
    States().erase(this);
  }
  ThreadConnectionState(const ThreadConnectionState&) = delete;
  ThreadConnectionState& operator=(const ThreadConnectionState&) = delete;

  // Whether a connection's destruction could have anything to clear here.
  bool RefersToConnection() const { return connection != nullptr || structureOwner != nullptr; }
  bool Registered() const { return registered_; }
  // Under the registry's lock, so that a state put aside joins or leaves
  // the registry in the same hold as its values move.
  void RegisterLocked() {
    States().insert(this);
    registered_ = true;
  }
  void UnregisterLocked() {
    States().erase(this);
    registered_ = false;
  }
  // Under the lock; the interactive flag is the thread's, not the
  // connection's, and stays.
  void CopyFrom(const ThreadConnectionState& other) {
    connection = other.connection.load(std::memory_order_relaxed);
    userID = other.userID;
    resID = other.resID;
    originatingResID = other.originatingResID;
    structure = other.structure;
    structureOwner = other.structureOwner;
  }
  bool Empty() const {
    return connection == nullptr && !structure && userID == 0 && resID == 0 &&
           originatingResID == 0;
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
  // Guards the values above but the interactive flag.
  std::mutex lock;

 private:
  // Changed only under the registry's lock, by the thread that owns the
  // state.
  bool registered_ = false;
};

ThreadConnectionState& State() {
  thread_local ThreadConnectionState state;
  return state;
}

template <class F>
auto Locked(F f) {
  ThreadConnectionState& s = State();
  std::lock_guard guard(s.lock);
  return f(s);
}

// A state put aside that refers to a connection is itself among States(),
// so that a connection destroyed meanwhile is cleared from it too; one that
// refers to none (the usual state of a thread outside any session) has
// nothing to clear and is not registered.
using SavedState = std::shared_ptr<ThreadConnectionState>;

class ConnectionStatePart final : public core::IThreadStatePart {
 public:
  const char* Name() const override { return "current server connection"; }
  bool IsClean() const override {
    return Locked([](ThreadConnectionState& s) { return s.Empty(); });
  }
  std::any Take() override {
    ThreadConnectionState& s = State();
    // The structure goes after the locks: its destruction may take others.
    std::shared_ptr<schema::TTableStructure> released;
    const auto moveOut = [&s, &released](ThreadConnectionState& saved) {
      saved.CopyFrom(s);
      released = std::move(s.structure);
      s.Clear();
    };
    {
      std::lock_guard guard(s.lock);
      if (!s.RefersToConnection()) {
        auto saved = std::make_shared<ThreadConnectionState>(false);
        moveOut(*saved);
        return SavedState(std::move(saved));
      }
    }
    // Registered in the same hold of the registry's lock as the values move
    // in, as ForgetConnection holds it across its sweep: else a sweep could
    // pass the saved state while it is still empty and the thread's state
    // once it has been emptied, and the connection would survive in the
    // saved state. One hold, not one to register and one to move: every
    // thread's queries come here.
    auto saved = std::make_shared<ThreadConnectionState>(false);
    std::lock_guard registry(StatesLock());
    saved->RegisterLocked();
    std::scoped_lock guard(s.lock, saved->lock);
    moveOut(*saved);
    return SavedState(std::move(saved));
  }
  void Restore(std::any state) override {
    const SavedState saved = std::any_cast<SavedState>(std::move(state));
    ThreadConnectionState& s = State();
    std::shared_ptr<schema::TTableStructure> released;
    // A saved state that may refer to a connection comes back under the
    // registry's lock too, so that no sweep falls between the thread's state
    // and the saved one.
    std::unique_lock<std::mutex> registry;
    if (saved->Registered()) registry = std::unique_lock(StatesLock());
    std::scoped_lock guard(s.lock, saved->lock);
    released = std::move(s.structure);
    s.CopyFrom(*saved);
    // A saved state held nowhere else ends with this call: it leaves the
    // registry in this hold of its lock rather than in one of its own.
    if (registry && saved.use_count() == 1) saved->UnregisterLocked();
  }
};
ConnectionStatePart connectionPart;
[[maybe_unused]] const bool connectionPartRegistered =
    core::RegisterThreadStatePart(connectionPart);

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

}  // namespace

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

TCurrentConnectionScope::TCurrentConnectionScope(TDistributedConnection* connection)
    : previous_(connectionPart.Take()) {
  if (connection == nullptr) {
    communicator_ = std::make_unique<TCurrentCommunicatorScope>(nullptr);
    return;
  }
  SetCurrentConnectionState(connection, connection->UserID(), connection->ResID(),
                            connection->OriginatingResID(), connection->StoredStructure());
  communicator_ = std::make_unique<TCurrentCommunicatorScope>(connection->ConnectionCommunicator());
}

TCurrentConnectionScope::~TCurrentConnectionScope() {
  communicator_.reset();
  connectionPart.Restore(std::move(previous_));
}

namespace detail {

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
  std::lock_guard registry(StatesLock());
  for (ThreadConnectionState* s : States()) {
    std::lock_guard guard(s->lock);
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
