/*
 * Swaps the installed team log hooks and hands them out, refusing with ETeamLogMissing until both
 * callbacks are set.
 */
#include "domain/request/team_log_hook.h"

#include <utility>

#include "platform/hook_slot.h"

namespace kov::domain {

TTeamLogHooks SetTeamLogHooks(TTeamLogHooks hooks) {
  return platform::ReplaceHook(std::move(hooks));
}

const TTeamLogHooks& TeamLog() {
  const TTeamLogHooks& hooks = platform::HookSlot<TTeamLogHooks>();
  if (!hooks.NewEntry || !hooks.LogStatusChange) throw ETeamLogMissing();
  return hooks;
}

}  // namespace kov::domain
