/*
 * Keeps a stack of reasons per thread in which each entry carries its final skip flag, so the
 * bypass question is answered from the top entry alone. A push returns a guard whose destructor
 * pops, and the vector is registered as a part of the thread's state.
 */
#include "core/logic/reason_stack.h"

#include <vector>

#include "core/thread/thread_state.h"

namespace kov::core {

namespace {

struct ReasonEntry {
  std::string reason;
  bool skip = false;
};

thread_local std::vector<ReasonEntry> tReasons;

std::vector<ReasonEntry>& Reasons() { return tReasons; }
TThreadLocalPart<std::vector<ReasonEntry>, Reasons> reasonPart("reason stack");
[[maybe_unused]] const bool reasonPartRegistered = RegisterThreadStatePart(reasonPart);

class TCleanerPopper : public ICleaner {
 public:
  ~TCleanerPopper() override { PopReason(); }
};

}  // namespace

std::shared_ptr<ICleaner> PushToReasonStack(const std::string& Reason, bool BypassSubsequent) {
  auto guard = std::make_shared<TCleanerPopper>();
  // A push with false on top of a skipping entry still stores true; popping back below that entry
  // ends the effect.
  const bool skip = BypassSubsequent || (!tReasons.empty() && tReasons.back().skip);
  tReasons.push_back({Reason, skip});
  return guard;
}

IThreadStatePart& ReasonStackPart() { return reasonPart; }

void PopReason() {
  // Takes the top entry whichever guard calls, so guards must be released in the reverse order of
  // their pushes.
  if (!tReasons.empty()) tReasons.pop_back();
}

bool ReasonStackByPassSLPSecurityQueries() { return !tReasons.empty() && tReasons.back().skip; }

std::string FullReason() {
  std::string text = "|";
  for (const ReasonEntry& entry : tReasons) text += entry.reason + "|";
  return text;
}

}  // namespace kov::core
