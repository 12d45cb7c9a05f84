#include "platform/process_paths.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace kov::platform {

std::string ExecutablePath() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string ExecutableFolder() {
  const std::string exe = ExecutablePath();
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname || info.dli_fname[0] != '/') return "";
  return info.dli_fname;
}

}  // namespace kov::platform
