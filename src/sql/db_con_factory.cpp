/*
 * Keeps one session pointer per thread, paired with a weak reference that expires with the
 * session, and registers that slot as a part of the thread state which core can check, take and
 * restore.
 */
#include "sql/db_con_factory.h"

#include <memory>
#include <utility>

#include "core/thread/thread_state.h"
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

class SessionSlotPart final : public core::IThreadStatePart {
 public:
  const char* Name() const override { return "SQL layer's session"; }
  bool IsClean() const override { return TDbConFactory::getInstance() == nullptr; }
  // Leaves an empty slot behind; Restore accepts only a state holding this slot type, since
  // any_cast throws on another.
  std::any Take() override { return std::exchange(tCurrentSession, {}); }
  void Restore(std::any state) override {
    tCurrentSession = std::any_cast<CurrentSessionSlot>(std::move(state));
  }
};
SessionSlotPart slotPart;
[[maybe_unused]] const bool slotPartRegistered = core::RegisterThreadStatePart(slotPart);

}  // namespace

void TDbConFactory::setInstance(TQ3Database* dbi) {
  tCurrentSession.session = dbi;
  tCurrentSession.alive = dbi ? dbi->Liveness() : std::weak_ptr<const void>();
}

TQ3Database* TDbConFactory::getInstance(const std::string&) {
  // Clears a slot whose session is gone, so the stale pointer is never returned.
  if (tCurrentSession.session && tCurrentSession.alive.expired()) tCurrentSession = {};
  return tCurrentSession.session;
}

bool TDbConFactory::hasInitialisedInstance() { return getInstance() != nullptr; }

}  // namespace kov::sql
