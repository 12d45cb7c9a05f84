#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/callback.h"

namespace kov::core {

// A gate that can hold threads back: open at construction; setting waiting
// closes it, clearing it opens it and lets every waiting thread through.
// Thread-safe.
class TBottleNeck {
 public:
  TBottleNeck() = default;
  TBottleNeck(const TBottleNeck&) = delete;
  TBottleNeck& operator=(const TBottleNeck&) = delete;

  bool waiting() const;
  void SetWaiting(bool value);
  // Returns at once when the gate is open, else when it opens. The flag is
  // tested under the gate's lock, so a thread never passes a closed gate.
  void waiton();

 private:
  mutable std::mutex lock_;
  std::condition_variable fEvent;
  bool fWaiting = false;
};

// The gate at which the database layer waits before starting a transaction.
TBottleNeck& TransBN();

enum TTransactionEndType { teCommit, teRollback };
using TTransactionEndProc = Callback<void(TTransactionEndType TransactionEndType)>;

}  // namespace kov::core
