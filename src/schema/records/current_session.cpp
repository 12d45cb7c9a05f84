#include "schema/records/current_session.h"

#include <utility>

namespace kov::schema {

namespace {
thread_local ICurrentSession* currentSession = nullptr;
}

ICurrentSession* ThreadCurrentSession() { return currentSession; }

TCurrentSessionScope::TCurrentSessionScope(ICurrentSession* session)
    : previous_(std::exchange(currentSession, session)) {}

TCurrentSessionScope::~TCurrentSessionScope() { currentSession = previous_; }

}  // namespace kov::schema
