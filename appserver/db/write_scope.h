#pragma once

// Makes one command's writes all-or-nothing inside the user's session. When
// the session has a transaction open (the client's transaction batch), the
// writes sit under a savepoint: a failure rolls back to it and the
// transaction goes on, to be committed or rolled back with the batch. With
// none open, the scope opens the session's own transaction and commits it.

namespace kov::appserver {

class TSqliteDatabase;

// Not thread-safe: one thread at a time, on the session's thread.
class TWriteScope {
 public:
  explicit TWriteScope(TSqliteDatabase& session);
  // Rolls back what was not committed; never raises.
  ~TWriteScope();
  TWriteScope(const TWriteScope&) = delete;
  TWriteScope& operator=(const TWriteScope&) = delete;

  // Keeps the writes: releases the savepoint, or commits the own
  // transaction.
  void Commit();
  // Whether the writes belong to a transaction the client opened.
  bool InClientTransaction() const { return inClientTransaction_; }

 private:
  TSqliteDatabase& session_;
  bool inClientTransaction_;
  bool done_ = false;
};

}  // namespace kov::appserver
