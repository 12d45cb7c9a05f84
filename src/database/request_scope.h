#pragma once

// Everything a thread holds for one request, installed for the length of a
// RequestScope and taken away again on every way out, exception or not:
//
//   {
//     database::RequestScope request(&session);
//     ... serve the request ...
//   }   // the thread holds again exactly what it held before
//
// The scope first puts aside every registered piece of per-thread state
// (core/thread/thread_state.h: the current session, the SQL and record
// layers' sessions, the server connection with its user and communicator,
// the reason stack, the language, and whatever a later layer registers, such
// as the prompt handler or the HTTP request and reply), so that a request
// starts clean on a thread that served another; then it makes the session
// current with all it brings (MakeCurrent, the driver's connection
// included). At its end it drops whatever the request left on the thread and
// puts back what it put aside.
//
// Not thread-safe: made and ended on one thread.

#include "core/thread/thread_state.h"
#include "database/thread_state.h"

namespace kov::database {

class TQ3Database;

class [[nodiscard]] RequestScope {
 public:
  // A null session serves a request without one.
  explicit RequestScope(TQ3Database* session);
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  core::TThreadStateSnapshot before_;
  std::unique_ptr<CurrentSessionScope> current_;
};

}  // namespace kov::database
