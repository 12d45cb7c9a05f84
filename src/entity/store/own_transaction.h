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

// A check the next own transaction started on this thread runs inside
// itself, after its writes and just before its commit, while the
// transaction holds what it wrote: a refusal rolls the writes back. For a
// caller that must check what the framework stores (such as the rows its
// keys name) with no gap before the framework's own transaction. Scoped:
// the check is dropped when the object goes, run or not; one at a time.
// A store that opens no transaction of its own never runs it: RunIfPending
// after the store runs it then, so that it is never skipped.
class TOwnTransactionCheck {
 public:
  explicit TOwnTransactionCheck(std::function<void()> check);
  ~TOwnTransactionCheck();
  // Runs the check unless an own transaction has already taken it.
  void RunIfPending();
  TOwnTransactionCheck(const TOwnTransactionCheck&) = delete;
  TOwnTransactionCheck& operator=(const TOwnTransactionCheck&) = delete;

 private:
  std::function<void()> check_;
};

// Runs writes; when startTransaction, inside a transaction it commits, or
// on failure logs rollbackLine at debug level, rolls back (a failing
// rollback is logged, not raised), calls rolledBack and raises the
// failure again; the thread's pending TOwnTransactionCheck, if any, runs
// between the writes and the commit. A normal return means committed, and the caller's
// committed reaction follows. Without startTransaction the caller owns the
// transaction and the writes just run.
void RunInOwnTransaction(database::TQ3Database& session, bool startTransaction,
                         const std::function<void()>& writes, const std::string& rollbackLine,
                         const std::function<void()>& rolledBack);

}  // namespace kov::entity
