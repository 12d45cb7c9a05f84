/*
 * Keeps one session pointer per thread, which nested scopes swap in and restore, and registers it
 * as a thread-state part.
 */
#include "schema/records/current_session.h"

#include <utility>

#include "core/thread/thread_state.h"

namespace kov::schema {

namespace {
thread_local ICurrentSession* currentSession = nullptr;
// A function, because the address of a thread_local cannot be a template argument.
ICurrentSession*& SessionSlot() { return currentSession; }
core::TThreadLocalPart<ICurrentSession*, SessionSlot> sessionPart("record layer's session");
[[maybe_unused]] const bool sessionPartRegistered = core::RegisterThreadStatePart(sessionPart);
}  // namespace

ICurrentSession* ThreadCurrentSession() { return currentSession; }

TCurrentSessionScope::TCurrentSessionScope(ICurrentSession* session)
    : previous_(std::exchange(currentSession, session)) {}

// Scopes must end in reverse order of creation.
TCurrentSessionScope::~TCurrentSessionScope() { currentSession = previous_; }

}  // namespace kov::schema
