/*
 * Keeps one flag under a mutex and lets threads sleep on a condition variable until the flag is
 * cleared.
 */
#include "core/sync/bottleneck.h"

namespace kov::core {

bool TBottleNeck::waiting() const {
  std::lock_guard guard(lock_);
  return fWaiting;
}

void TBottleNeck::SetWaiting(bool value) {
  {
    std::lock_guard guard(lock_);
    fWaiting = value;
  }
  // Notified after the lock is released, so woken threads can take it.
  if (!value) fEvent.notify_all();
}

void TBottleNeck::waiton() {
  std::unique_lock guard(lock_);
  fEvent.wait(guard, [this] { return !fWaiting; });
}

TBottleNeck& TransBN() {
  static TBottleNeck gate;
  return gate;
}

}  // namespace kov::core
