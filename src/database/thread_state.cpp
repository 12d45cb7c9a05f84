#include "database/thread_state.h"

#include "database/session.h"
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

void Publish(ThreadSessionState state) {
  tState = std::move(state);
  sql::TDbConFactory::setInstance(tState.session);
}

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
  }
  Publish(std::move(next));
}

CurrentSessionScope::~CurrentSessionScope() {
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
