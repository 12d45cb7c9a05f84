#include "appserver/dispatch/client_context.h"

#include "database/session.h"
#include "database/thread_state.h"

namespace kov::appserver {

database::TQ3Database& ClientContext::RequireSession() const {
  if (!user.authenticated || !session) throw ENotLoggedOn("Not logged on");
  return *session;
}

void ClientContext::AbandonTransaction() {
  if (!inTransaction) return;
  inTransaction = false;
  transactionFailure.clear();
  if (!session) return;
  const database::CurrentSessionScope current = database::MakeCurrent(*session);
  session->Rollback();
}

int32_t ClientContext::AddServant(std::unique_ptr<TServant> servant) {
  // Handles stay positive and unique; after 2^31 creations they wrap and
  // skip the ones still in use.
  for (;;) {
    const int32_t handle = nextHandle;
    nextHandle = nextHandle == INT32_MAX ? 1 : nextHandle + 1;
    if (!handles.contains(handle)) {
      handles.emplace(handle, std::move(servant));
      return handle;
    }
  }
}

TServant* ClientContext::FindServant(int32_t handle) const {
  const auto it = handles.find(handle);
  return it == handles.end() ? nullptr : it->second.get();
}

bool ClientContext::FreeServant(int32_t handle) { return handles.erase(handle) > 0; }

}  // namespace kov::appserver
