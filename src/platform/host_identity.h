#pragma once

// Who and where the process runs: the account it acts for and the machine's
// name. Thread-safe.

#include <optional>
#include <string>

namespace kov::platform {

// The login name of the process's effective user; empty when the account
// database has no entry for it.
std::optional<std::string> EffectiveUserName();

// The machine's host name; empty when the system does not tell.
std::string HostName();

}  // namespace kov::platform
