#include "core/sync/critical_object.h"

#include <memory>

namespace kov::core {

TCriticalObject::~TCriticalObject() { delete CriticalSection.load(std::memory_order_acquire); }

std::recursive_mutex* TCriticalObject::Section() {
  std::recursive_mutex* current = CriticalSection.load(std::memory_order_acquire);
  if (current) return current;
  // Install a new lock only while the field is still empty; a thread that
  // loses the race drops its own and uses the winner's.
  auto fresh = std::make_unique<std::recursive_mutex>();
  if (CriticalSection.compare_exchange_strong(current, fresh.get(), std::memory_order_acq_rel)) {
    return fresh.release();
  }
  return current;
}

void TCriticalObject::Lock() { Section()->lock(); }

void TCriticalObject::UnLock() { Section()->unlock(); }

}  // namespace kov::core
