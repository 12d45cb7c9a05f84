#pragma once

#include <string>

namespace kov::platform {

// Full path of the running executable; empty when it cannot be read.
std::string ExecutablePath();

// The executable's folder with a trailing "/", or "./" when unknown.
std::string ExecutableFolder();

}  // namespace kov::platform
