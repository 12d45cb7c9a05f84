/*
 * Finds the paths of the process and its loaded files, and its arguments, through /proc and the
 * dynamic loader; a failed lookup gives an empty result or "./".
 */
#include "platform/process_paths.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

std::vector<std::string> ProcessArguments() {
  std::vector<std::string> params;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  bool first = true;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    // Each argument ends in a zero byte, so "app\0-x\0\0" gives "-x" and an empty string: empty
    // arguments are kept.
    if (!first) params.push_back(all.substr(start, end - start));
    first = false;
    start = end + 1;
  }
  return params;
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  // The loader may know the main program by a relative name, which is rejected here.
  if (dladdr(address, &info) == 0 || !info.dli_fname || info.dli_fname[0] != '/') return "";
  return info.dli_fname;
}

}  // namespace kov::platform
