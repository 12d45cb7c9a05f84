#pragma once

// One process-wide slot per hook type: the factory (or callback) a higher
// layer installs at start-up for a lower one to call. Installing answers the
// one replaced, so that a test can put it back.
// Thread safety: installed on the start-up thread before the calls begin.

#include <utility>

namespace kov::platform {

template <class Hook>
Hook& HookSlot() {
  static Hook hook;
  return hook;
}

template <class Hook>
Hook ReplaceHook(Hook hook) {
  return std::exchange(HookSlot<Hook>(), std::move(hook));
}

}  // namespace kov::platform
