#pragma once

// The process's stop group of sockets: a stopping program need not wait for
// the replies its threads are blocked on. A socket in the group is shut
// down at once by CutStopGroup (a blocked read wakes as closed); it leaves
// the group when it closes, and moves with its descriptor.

#include <string>
#include <vector>

#include "platform/socket.h"

namespace kov::platform {

// Puts the open socket in the group; after a cut it is shut down at once
// instead. Called by the thread that owns the socket.
// Thread-safe.
void JoinStopGroup(Socket& socket);

// Shuts down every socket of the group, and any that joins later; the
// peers ("address:port") of those it shut down.
// Thread-safe.
std::vector<std::string> CutStopGroup();

// Ends a cut: sockets that join from now on stay open until the next cut.
// For a process that goes on after a cut, such as a test program that cuts
// the group in more than one test or run.
// Thread-safe.
void ReopenStopGroup();

}  // namespace kov::platform
