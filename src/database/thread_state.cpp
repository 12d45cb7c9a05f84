#include "database/thread_state.h"

#include <utility>

#include "core/thread/thread_state.h"
#include "database/session.h"
#include "schema/records/current_session.h"
#include "schema/tables/table_structure.h"
#include "sql/db_con_factory.h"

namespace kov::database {

namespace {

thread_local ThreadSessionState tState;

// The thread's state, emptied first when its session has gone.
ThreadSessionState& LiveState() {
  if (tState.session && tState.alive.expired()) tState = ThreadSessionState();
  return tState;
}

// The part the request scope and the thread checks see; the SQL layer's
// registry and the record layer's session are parts of their own.
class SessionStatePart final : public core::IThreadStatePart {
 public:
  const char* Name() const override { return "current session"; }
  bool IsClean() const override { return LiveState().session == nullptr; }
  std::any Take() override { return std::exchange(tState, ThreadSessionState()); }
  void Restore(std::any state) override {
    tState = std::any_cast<ThreadSessionState>(std::move(state));
  }
};
SessionStatePart statePart;
[[maybe_unused]] const bool statePartRegistered = core::RegisterThreadStatePart(statePart);

void Publish(ThreadSessionState state) {
  tState = std::move(state);
  sql::TDbConFactory::setInstance(tState.session);
}

// The record layer's view of a current session: the IDs published with it,
// and the session's table objects. Once the session is gone it answers as no
// session would: no table, IDs -1.
class RecordLayerSession : public schema::ICurrentSession {
 public:
  explicit RecordLayerSession(const ThreadSessionState& state)
      : session_(state.session),
        alive_(state.alive),
        userID_(state.userID),
        resID_(state.resID),
        originatorID_(state.originatorID) {}

  schema::TInternalTable* TableAt(int32_t StructureIndex) override {
    return Alive() ? session_->InternalTableAt(StructureIndex) : nullptr;
  }
  int32_t UserID() override { return Alive() ? userID_ : -1; }
  int32_t ResID() override { return Alive() ? resID_ : -1; }
  int32_t OriginatorID() override { return Alive() ? originatorID_ : -1; }

 private:
  bool Alive() const { return !alive_.expired(); }

  TQ3Database* session_;
  std::weak_ptr<const void> alive_;
  int32_t userID_;
  int32_t resID_;
  int32_t originatorID_;
};

}  // namespace

CurrentSessionScope::CurrentSessionScope(TQ3Database* session) : previous_(LiveState()) {
  ThreadSessionState next;
  if (session) {
    next.session = session;
    next.alive = session->Liveness();
    next.userID = session->GetUserID();
    next.resID = session->GetResID();
    next.originatorID = session->OriginatorID();
    next.structure = session->DatabaseStructure();
    recordSession_ = std::make_unique<RecordLayerSession>(next);
  }
  recordScope_.emplace(recordSession_.get());
  Publish(std::move(next));
  if (!session) return;
  try {
    driverInstallation_ = session->InstallOnThread();
  } catch (...) {
    // The destructor will not run: put back what was current (the record
    // layer's scope ends with its member).
    Publish(std::move(previous_));
    throw;
  }
}

CurrentSessionScope::~CurrentSessionScope() {
  driverInstallation_.reset();
  // A previous session destroyed meanwhile is not brought back.
  if (previous_.session && previous_.alive.expired()) previous_ = ThreadSessionState();
  Publish(std::move(previous_));
}

TQ3Database* CurrentSession() { return LiveState().session; }
int32_t CurrentUserID() { return LiveState().userID; }
int32_t CurrentResID() { return LiveState().resID; }
int32_t CurrentOriginatorID() { return LiveState().originatorID; }
std::shared_ptr<schema::TTableStructure> CurrentStructure() { return LiveState().structure; }

void ForgetCurrentSession(const TQ3Database& session) {
  if (tState.session != &session) return;
  Publish(ThreadSessionState());
}

}  // namespace kov::database
