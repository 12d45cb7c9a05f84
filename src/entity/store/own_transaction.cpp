/*
 * Runs a store's writes in a transaction of its own, and passes one pending check per thread to
 * the next such transaction. The check is only a pointer into the scoped object that registered
 * it; whoever runs it clears the pointer first, so it runs at most once.
 */
#include "entity/store/own_transaction.h"

#include <exception>
#include <utility>

#include "core/thread/thread_state.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"

namespace kov::entity {

namespace {

// The check of the TOwnTransactionCheck in scope on this thread; taken
// (set to null) by the own transaction that runs it.
thread_local const std::function<void()>* tPendingCheck = nullptr;

const std::function<void()>*& PendingCheckSlot() { return tPendingCheck; }
// Registered, so that a check of one request's change never runs in
// another's transaction.
core::TThreadLocalPart<const std::function<void()>*, PendingCheckSlot> pendingCheckPart(
    "own transaction's pending check");
[[maybe_unused]] const bool pendingCheckPartRegistered =
    core::RegisterThreadStatePart(pendingCheckPart);

}  // namespace

TOwnTransactionCheck::TOwnTransactionCheck(std::function<void()> check) : check_(std::move(check)) {
  tPendingCheck = &check_;
}

TOwnTransactionCheck::~TOwnTransactionCheck() {
  // Clears the slot only if it still points here, so a check registered by another object is left
  // alone.
  if (tPendingCheck == &check_) tPendingCheck = nullptr;
}

void TOwnTransactionCheck::RunIfPending() {
  if (tPendingCheck != &check_) return;
  // Cleared before the call, so a transaction started inside the check cannot take it again.
  tPendingCheck = nullptr;
  check_();
}

database::TQ3Database& ThreadSession() {
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) throw ERepositoryError("No database session on this thread");
  return *session;
}

void RunInOwnTransaction(database::TQ3Database& session, bool startTransaction,
                         const std::function<void()>& writes, const std::string& rollbackLine,
                         const std::function<void()>& rolledBack) {
  if (!startTransaction) {
    writes();
    return;
  }
  const std::function<void()>* check = tPendingCheck;
  // Taken before the writes, so an own transaction nested in them does not run this check early.
  tPendingCheck = nullptr;
  session.StartTransaction(true);
  try {
    writes();
    if (check != nullptr) (*check)();
    session.Commit();
  } catch (...) {
    EntityLogDebug(rollbackLine);
    try {
      session.Rollback();
    } catch (const std::exception& e) {
      EntityLogError(std::string("Rolling back failed: ") + e.what());
    }
    // Runs even when the rollback itself failed; the throw then raises the original failure, not
    // the rollback's.
    rolledBack();
    throw;
  }
}

}  // namespace kov::entity
