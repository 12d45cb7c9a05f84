#pragma once

// The transaction an entity or entity list starts for a write of its own:
// started at the process-wide transaction gate, committed after the
// writes, or rolled back on failure with the ids given back.

#include <functional>
#include <string>

namespace kov::database {
class TQ3Database;
}

namespace kov::entity {

// The session of the calling thread; ERepositoryError when it has none.
database::TQ3Database& ThreadSession();

// Runs writes; when startTransaction, inside a transaction it commits, or
// on failure logs rollbackLine at debug level, rolls back (a failing
// rollback is logged, not raised), calls rolledBack and raises the
// failure again; a normal return means committed, and the caller's
// committed reaction follows. Without startTransaction the caller owns the
// transaction and the writes just run.
void RunInOwnTransaction(database::TQ3Database& session, bool startTransaction,
                         const std::function<void()>& writes, const std::string& rollbackLine,
                         const std::function<void()>& rolledBack);

}  // namespace kov::entity
