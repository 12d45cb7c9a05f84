#pragma once

// The per-thread state through which code without a session at hand finds
// the thread's server connection and its user. A connection writes it when
// it is made current (TCurrentConnectionScope) and clears what still refers
// to it when it is destroyed, so a thread never keeps a dangling connection
// or the user of a connection that is gone. It is one of the parts of a
// request's thread state (core/thread/thread_state.h).
//
// Thread-safe. Every value is the calling thread's own; destroying a
// connection clears it on every thread that made it current, and in every
// state a scope has put aside.

#include <any>
#include <cstdint>
#include <memory>

namespace kov::schema {
class TTableStructure;
}

namespace kov::appclient {

class TCurrentCommunicatorScope;
class TDistributedConnection;

TDistributedConnection* CurrentConnection();
int32_t CurrentUserID();
int32_t CurrentResID();
int32_t CurrentOriginatingResID();
std::shared_ptr<schema::TTableStructure> CurrentStructure();
void SetCurrentStructure(std::shared_ptr<schema::TTableStructure> structure);

// Whether this thread may show dialogs; false on every thread unless the
// program's start-up marks its own thread (a portal has no desktop).
bool InteractiveThread();
void SetInteractiveThread(bool interactive);

// Makes a connection current on the calling thread until the scope ends:
// its user, resource, originating resource, schema and communicator; null
// makes none current. The end puts back what was current before; a
// connection destroyed meanwhile is not brought back.
// Not thread-safe: made and ended on one thread.
class [[nodiscard]] TCurrentConnectionScope {
 public:
  explicit TCurrentConnectionScope(TDistributedConnection* connection);
  ~TCurrentConnectionScope();
  TCurrentConnectionScope(const TCurrentConnectionScope&) = delete;
  TCurrentConnectionScope& operator=(const TCurrentConnectionScope&) = delete;

 private:
  std::any previous_;
  std::unique_ptr<TCurrentCommunicatorScope> communicator_;
};

namespace detail {
// The schema a connection is building becomes the thread's current one
// while it is fetched.
void SetCurrentStructureOf(const TDistributedConnection* connection,
                           std::shared_ptr<schema::TTableStructure> structure);
// Clears, on every thread, every value that belongs to the connection.
void ForgetConnection(const TDistributedConnection* connection);
}  // namespace detail

}  // namespace kov::appclient
