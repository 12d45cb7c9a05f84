#pragma once

#include <string>
#include <vector>

namespace kov::platform {

// Full path of the running executable; empty when it cannot be read.
std::string ExecutablePath();

// The executable's folder with a trailing "/", or "./" when unknown.
std::string ExecutableFolder();

// The arguments the process was started with, without the program's name.
std::vector<std::string> ProcessArguments();

// Full path of the loaded file (the executable or a shared library) that
// holds the code or data at `address`; empty when the loader does not know it
// or names no absolute path.
std::string ModulePathOf(const void* address);

}  // namespace kov::platform
