#pragma once

// What the remote data classes need of the server connection they work for:
// its transaction state, its transaction batch, the hand-over when a
// transaction ends, and its reserved record IDs. The server connection
// implements it and publishes itself on the threads that use it.

#include <cstdint>
#include <functional>
#include <string>

namespace kov::protocol {
class TCommandStream;
}  // namespace kov::protocol

namespace kov::appclient {
class TConnectionIDReserves;

// Called once when the transaction that it was registered with ends: true
// after a commit, false after a rollback.
using TTransactionEndHandler = std::function<void(bool committed)>;

// Requires: one thread at a time per connection (the connection's own rule).
class IDataConnection {
 public:
  virtual ~IDataConnection() = default;
  // Whether a transaction is open.
  virtual bool InTransaction() const = 0;
  // Appends a whole call message to the open transaction's batch, which
  // travels with the commit.
  virtual void AddToTransactionBatch(protocol::TCommandStream& message) = 0;
  // Registers a handler for the end of the open transaction.
  virtual void RegisterInterestInTransaction(TTransactionEndHandler handler) = 0;
  // The record IDs reserved on this connection for batch inserts.
  virtual TConnectionIDReserves& IDReserves() = 0;
};

// Counts a change of a table for the answers this process keeps from
// earlier reads (database/changes/table_generations.h): when the open
// transaction of ATransaction commits (a rollback counts nothing), or at
// once when ATransaction is null (the change went on its own and the server
// took it). An empty table code stands for a table the caller cannot name.
void NoteTableChangeTaken(IDataConnection* ATransaction, const std::string& ATable);

// The connection a scope published on the calling thread, else the server
// connection the thread made current; null when neither is.
IDataConnection* CurrentDataConnection();

// Publishes a connection on the calling thread for the scope's lifetime and
// restores the previous one afterwards, so that no thread keeps a pointer to
// a connection that has gone.
// Not thread-safe: one thread at a time (it is the calling thread's own).
class TCurrentDataConnectionScope {
 public:
  explicit TCurrentDataConnectionScope(IDataConnection* connection);
  ~TCurrentDataConnectionScope();
  TCurrentDataConnectionScope(const TCurrentDataConnectionScope&) = delete;
  TCurrentDataConnectionScope& operator=(const TCurrentDataConnectionScope&) = delete;

 private:
  IDataConnection* previous_;
};

}  // namespace kov::appclient
