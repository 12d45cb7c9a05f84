#pragma once

// What a thread works for while it serves a request: the current session,
// its user, resource and originating resource, and its schema. A later layer
// makes a session current for the length of a request with MakeCurrent; the
// returned scope restores what was current before when it ends. Records and
// remote objects created on the thread read the state from here; the scope
// also installs the session into the record layer (schema's
// current_session.h), which asks it for its table objects and IDs.
//
// A driver adds what its sessions need on the thread besides (the server
// driver: the session's connection) through TQ3Database::InstallOnThread.
// The whole of a request's thread state, this included, is installed by
// RequestScope (request_scope.h).
//
// The state never outlives its session: the session's destructor clears the
// destroying thread's state, and a thread whose current session was
// destroyed elsewhere reads no session (the state holds the session's
// liveness, not only its address).

#include <cstdint>
#include <memory>
#include <optional>

#include "schema/records/current_session.h"

namespace kov::schema {
class TTableStructure;
}  // namespace kov::schema

namespace kov::database {

class TQ3Database;

// What a thread holds; also what a scope restores.
// Not thread-safe: one thread at a time.
struct ThreadSessionState {
  TQ3Database* session = nullptr;
  std::weak_ptr<const void> alive;
  int32_t userID = -1;
  int32_t resID = -1;
  int32_t originatorID = -1;
  std::shared_ptr<schema::TTableStructure> structure;
};

// What a session's driver installs on the thread while the session is
// current; destroying it puts back what was there before.
// Not thread-safe: ended on the thread that made it.
class TSessionThreadInstallation {
 public:
  virtual ~TSessionThreadInstallation() = default;
};

// Not thread-safe: one thread at a time. A scope is used and ended on the
// thread that made it.
class [[nodiscard]] CurrentSessionScope {
 public:
  // Publishes the session (null: none) to the calling thread, to the SQL
  // layer's per-thread registry and to the record layer, and installs what
  // its driver adds.
  explicit CurrentSessionScope(TQ3Database* session);
  // Restores the state that was current before, in all of them.
  ~CurrentSessionScope();
  CurrentSessionScope(const CurrentSessionScope&) = delete;
  CurrentSessionScope& operator=(const CurrentSessionScope&) = delete;

 private:
  ThreadSessionState previous_;
  // The record layer's view of the session, and its installation; the
  // installation ends first and puts back the view installed before.
  // The installation lies in the scope itself: a scope is made for every
  // command a server serves, and its own allocation would cost as much as
  // the installation.
  std::unique_ptr<schema::ICurrentSession> recordSession_;
  std::optional<schema::TCurrentSessionScope> recordScope_;
  // Ends before the rest.
  std::unique_ptr<TSessionThreadInstallation> driverInstallation_;
};

// Makes the session current on the calling thread until the scope ends:
// its user, resource, originator and schema as they are now, and what its
// driver installs.
inline CurrentSessionScope MakeCurrent(TQ3Database& session) {
  return CurrentSessionScope(&session);
}

// The calling thread's current session and its published values; no
// session, -1 and null when none is current or it has been destroyed.
// Thread-safe: each thread reads its own state.
TQ3Database* CurrentSession();
int32_t CurrentUserID();
int32_t CurrentResID();
int32_t CurrentOriginatorID();
std::shared_ptr<schema::TTableStructure> CurrentStructure();

// Clears the calling thread's state when it names the session; the
// session's destructor calls it.
void ForgetCurrentSession(const TQ3Database& session);

}  // namespace kov::database
