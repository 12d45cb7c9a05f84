/*
 * Swaps a thread's state out for one request and back afterwards.
 */
#include "database/request_scope.h"

namespace kov::database {

RequestScope::RequestScope(TQ3Database* session) : before_(core::TThreadStateSnapshot::Take()) {
  try {
    current_ = std::make_unique<CurrentSessionScope>(session);
  } catch (...) {
    // No destructor runs when the constructor throws, so the restore happens here.
    core::ClearThreadState();
    before_.Restore();
    throw;
  }
}

RequestScope::~RequestScope() {
  current_.reset();
  core::ClearThreadState();
  before_.Restore();
}

}  // namespace kov::database
