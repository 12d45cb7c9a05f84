#include "entity/store/own_transaction.h"

#include <exception>

#include "database/session.h"
#include "database/thread_state.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"

namespace kov::entity {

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
  session.StartTransaction(true);
  try {
    writes();
    session.Commit();
  } catch (...) {
    EntityLogDebug(rollbackLine);
    try {
      session.Rollback();
    } catch (const std::exception& e) {
      EntityLogError(std::string("Rolling back failed: ") + e.what());
    }
    rolledBack();
    throw;
  }
}

}  // namespace kov::entity
