/*
 * Refuses session use before logon, runs a postponed check and rolls back an abandoned
 * transaction.
 */
#include "appserver/dispatch/client_context.h"

#include <utility>

#include "database/session.h"
#include "database/thread_state.h"

namespace kov::appserver {

database::TQ3Database& ClientContext::RequireSession() const {
  if (!user.authenticated || !session) throw ENotLoggedOn("Not logged on");
  return *session;
}

void ClientContext::RunPendingCheck() {
  PendingCheck check = std::move(pendingCheck);
  // Cleared before the run, so a check that raises is not run again.
  pendingCheck = {};
  if (check.run) check.run();
}

void ClientContext::AbandonTransaction() {
  pendingCheck = {};
  if (!inTransaction) return;
  // Cleared first, so that a rollback that raises leaves no transaction marked open.
  inTransaction = false;
  transactionFailure.clear();
  if (!session) return;
  const database::CurrentSessionScope current = database::MakeCurrent(*session);
  session->Rollback();
}

}  // namespace kov::appserver
