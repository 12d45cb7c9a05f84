#pragma once

// The calling thread's stack of reasons: the entity verbs that were checked
// and allowed and whose operation still runs. A reason pushed with
// BypassSubsequent (an accept-all verb) switches off every security check
// nested inside it on the same thread, and every reason pushed above it
// inherits that.

#include <memory>
#include <string>

namespace kov::core {

class IThreadStatePart;

// Guard of one pushed reason: releasing the last reference pops it. It must
// be released on the thread that pushed it.
class ICleaner {
 public:
  virtual ~ICleaner() = default;
};

std::shared_ptr<ICleaner> PushToReasonStack(const std::string& Reason, bool BypassSubsequent);
// Removes the top entry; does nothing on an empty stack. Called by the guard.
void PopReason();
// The top entry switches off nested security checks.
bool ReasonStackByPassSLPSecurityQueries();
// The stack as a part of the thread's request state, for scopes that put
// the stack aside for a request and back after it.
IThreadStatePart& ReasonStackPart();
// "|" followed by each reason, bottom first, each followed by "|".
std::string FullReason();

}  // namespace kov::core
