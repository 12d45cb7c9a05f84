#pragma once

#include <functional>
#include <utility>

namespace kov {

// Callbacks bound to an object (dispose, eviction, filter, compare and
// notification procedures) are plain std::function values. An empty one means
// "no callback": callers skip it where skipping is allowed, and raise where a
// callback is required.
template <class Signature>
using Callback = std::function<Signature>;

// Calls cb when it is set; an empty callback is skipped.
template <class Signature, class... Args>
void InvokeIfSet(const Callback<Signature>& cb, Args&&... args) {
  if (cb) cb(std::forward<Args>(args)...);
}

}  // namespace kov
