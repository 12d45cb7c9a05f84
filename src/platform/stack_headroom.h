#pragma once

// How much stack the calling thread has left, so that recursive parsers can
// refuse nesting before it overflows the stack, on threads of any stack
// size. Thread-safe: each thread finds and keeps its own stack bounds.

#include <cstddef>

namespace kov::platform {

// The bytes between the caller's frame and the low end of the calling
// thread's stack (stacks grow downwards here); SIZE_MAX when the thread's
// stack cannot be found.
size_t StackHeadroom();

}  // namespace kov::platform
