#include "sql/db_con_factory.h"

#include <memory>

#include "sql/database.h"

namespace kov::sql {

namespace {

// The session with its liveness: a session destroyed on another thread
// reads as none instead of dangling.
struct CurrentSessionSlot {
  TQ3Database* session = nullptr;
  std::weak_ptr<const void> alive;
};

thread_local CurrentSessionSlot tCurrentSession;

}  // namespace

void TDbConFactory::setInstance(TQ3Database* dbi) {
  tCurrentSession.session = dbi;
  tCurrentSession.alive = dbi ? dbi->Liveness() : std::weak_ptr<const void>();
}

TQ3Database* TDbConFactory::getInstance(const std::string&) {
  if (tCurrentSession.session && tCurrentSession.alive.expired()) tCurrentSession = {};
  return tCurrentSession.session;
}

bool TDbConFactory::hasInitialisedInstance() { return getInstance() != nullptr; }

}  // namespace kov::sql
