/*
 * Registers the driver through a static once_flag, so repeated or concurrent calls register once.
 */
#include "memory_driver.h"

#include <mutex>

namespace kov::database::testing {

void RegisterMemoryDriver() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterDatabaseDriver<MemoryDriver>(kMemoryDriverCode); });
}

}  // namespace kov::database::testing
