#pragma once

#include <memory>

#include "platform/stack_trace.h"

namespace kov::platform {

// The calling thread's last exception trace itself (LastExceptionStackTrace
// reads it), for the per-thread state registry above this layer
// (core/thread/thread_state.h), which puts a request's trace aside and back
// so that no request reports another's.
std::shared_ptr<const StackTrace>& LastExceptionStackTraceSlot();

}  // namespace kov::platform
