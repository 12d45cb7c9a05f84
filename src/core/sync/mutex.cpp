/*
 * Builds lock objects from a short kind code and implements the named lock behind one of them.
 * GenericCreateMutex looks the code up in a shared registry that registermutexcreator can extend,
 * and calls the creator found. TMutex turns its name into a lock name once, then counts its
 * acquisitions so that its destructor can give back those still held.
 */
#include "core/sync/mutex.h"

#include <map>

#include "core/sync/file_mutex.h"
#include "core/text/ascii_case.h"
#include "platform/files/lock_service.h"

namespace kov::core {

namespace {

constexpr int32_t kDefaultTimeOut = 60000;

// MutexCreatorSL: kind codes to creators, filled with the built-in kinds on
// first use (which start-up makes before any other thread runs).
struct CreatorRegistry {
  std::mutex lock;
  std::map<std::string, TMutexCreatorFN> creators{{"DMY", TMutexCreatorFN(&DummyMutexCreate)},
                                                  {"FBM", TMutexCreatorFN(&FBMutexCreate)},
                                                  {"MTX", TMutexCreatorFN(&MutexCreate)}};
};

CreatorRegistry& MutexCreatorSL() {
  static CreatorRegistry registry;
  return registry;
}

}  // namespace

std::string MutexCompatName(const std::string& OrigMN) {
  std::string name = OrigMN;
  for (char& c : name) {
    // For example "data\a.lck" becomes "data_a.lck"; names that differ only in "\" against "_"
    // therefore share one lock.
    if (c == '\\') c = '_';
  }
  return name;
}

TMutex::TMutex(const std::string& Ident, int32_t TimeOut)
    : fName(MutexCompatName(Ident)), fTimeOut(TimeOut) {
  // Opening the lock file is how the system lock is made: a failure now is
  // the "cannot create" of the lock.
  try {
    // With a wait of 0, false means another holder has the lock, which shows it can be made, so
    // construction succeeds.
    if (!platform::AcquireNamedLock(fName, 0)) return;
    platform::ReleaseNamedLock(fName);
  } catch (const Exception&) {
    throw Exception("Exception.Couldn't Create Mutex");
  }
}

TMutex::~TMutex() {
  while (fLockCount > 0) {
    platform::ReleaseNamedLock(fName);
    --fLockCount;
  }
}

void TMutex::Acquire() {
  if (!platform::AcquireNamedLock(fName, static_cast<uint32_t>(fTimeOut < 0 ? 0 : fTimeOut))) {
    throw Exception("Mutex Could not be locked");
  }
  ++fLockCount;
}

void TMutex::Release() {
  // A surplus release does nothing, so the count never drops below zero.
  if (fLockCount <= 0) return;
  --fLockCount;
  platform::ReleaseNamedLock(fName);
}

void registermutexcreator(const std::string& Code, TMutexCreatorFN AMutexCreatorFN) {
  CreatorRegistry& registry = MutexCreatorSL();
  std::lock_guard guard(registry.lock);
  // Codes are stored in upper case, and a code already present is replaced: registering "mtx"
  // takes over "MTX".
  registry.creators[UpperAscii(Code)] = std::move(AMutexCreatorFN);
}

std::unique_ptr<TSynchroObject> GenericCreateMutex(const std::string& Code,
                                                   const std::string& Ident) {
  TMutexCreatorFN creator;
  {
    CreatorRegistry& registry = MutexCreatorSL();
    std::lock_guard guard(registry.lock);
    const auto it = registry.creators.find(UpperAscii(Code));
    // Copied out so that the creator runs without the registry lock and may itself register a
    // kind.
    if (it != registry.creators.end()) creator = it->second;
  }
  // An unregistered code, or one registered with an empty function, gets a plain critical section
  // and Ident goes unused.
  if (!creator) return std::make_unique<TCriticalSection>();
  return creator(Ident);
}

std::unique_ptr<TSynchroObject> MutexCreate(const std::string& Ident) {
  return std::make_unique<TMutex>(Ident, kDefaultTimeOut);
}

std::unique_ptr<TSynchroObject> DummyMutexCreate(const std::string&) {
  return std::make_unique<TSynchroObject>();
}

std::unique_ptr<TSynchroObject> FBMutexCreate(const std::string& Ident) {
  return std::make_unique<TFileMutex>(Ident, kDefaultTimeOut);
}

}  // namespace kov::core
