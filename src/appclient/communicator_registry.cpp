// The registry of communicator classes and the plug-in libraries that may
// add to it.

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>
#include <vector>

#include "appclient/communicator.h"
#include "appclient/communicator_plugin.h"
#include "appclient/dll_communicator.h"
#include "appclient/ms_http_tunnel_communicator.h"
#include "appclient/socket_communicator.h"
#include "core/log/core_log.h"
#include "platform/process_paths.h"

namespace kov::appclient {

namespace {

std::string Upper(std::string text) {
  // The cast to unsigned char matters because toupper is undefined for negative values, which a
  // plain char holds for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Entries are only appended and are searched from the front, so their order decides which of two
// equal codes is found. Codes are stored in upper case.
struct Registry {
  std::mutex lock;
  std::vector<std::pair<std::string, CommunicatorFactory>> entries;
};

void AddEntry(Registry& r, const std::string& code, CommunicatorFactory factory) {
  std::lock_guard guard(r.lock);
  r.entries.emplace_back(Upper(code), std::move(factory));
}

// Set only while TheRegistry runs its one-time fill. Plug-ins must go through this pointer, since
// calling TheRegistry from inside that fill would enter the same call_once again and deadlock.
Registry* gLoading = nullptr;  // the registry being filled while plug-ins register

// A call made after loading has ended finds gLoading null and is dropped, as is one with a null
// code or factory.
void RegisterFromPlugin(const char* code, KovCommunicatorFactoryFn factory) {
  if (gLoading == nullptr || code == nullptr || factory == nullptr) return;
  // The shared pointer takes ownership of the raw object the plug-in returns and deletes it with
  // the last reference.
  AddEntry(*gLoading, code, [factory] { return std::shared_ptr<TCommunicator>(factory()); });
}

Registry& TheRegistry() {
  static Registry registry;
  static std::once_flag filled;
  std::call_once(filled, [] {
    Registry& r = registry;
    gLoading = &r;
    // Plug-ins go in before the built-in entries, so a library that registers "tcp" replaces the
    // built-in "TCP" for every lookup.
    LoadDLLCommunicators(ClientCommunicatorSettings());
    gLoading = nullptr;
    // No lock is taken here: call_once keeps other threads waiting until the fill is complete.
    r.entries.emplace_back("TCP", [] { return std::make_shared<TSocketCommunicator>(); });
    r.entries.emplace_back("LOCALSERVER",
                           [] { return std::make_shared<TRunServerCommunicator>(); });
    r.entries.emplace_back("NPTCP",
                           [] { return std::make_shared<TNewProtocolSocketCommunicator>(); });
    r.entries.emplace_back("HTTP", [] { return std::make_shared<TMSHTTPTunnelCommunicator>(); });
    r.entries.emplace_back("DLL", [] { return std::make_shared<TDLLServerCommunicator>(); });
  });
  return registry;
}

// A folder or file that others than its owner may change could carry code
// planted by someone else.
bool SafeToLoad(const std::string& path) {
  struct stat st {};
  // A failed stat also answers false, so a missing path is refused. Mode 0755 passes, while 0775
  // fails on the group write bit.
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

void RegisterCommunicator(const std::string& code, CommunicatorFactory factory) {
  // TheRegistry fills itself first, so a code already taken by a plug-in or built-in entry is
  // appended here but never found.
  AddEntry(TheRegistry(), code, std::move(factory));
}

namespace {

CommunicatorFactory FactoryFor(const std::string& code) {
  std::string wanted = Upper(code);
  if (wanted.empty())
    wanted = ClientCommunicatorSettings().useNewProtocolByDefault ? "NPTCP" : "TCP";
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  // The factory is returned as a copy and runs after the lock is released, so making a
  // communicator does not hold up other lookups.
  for (const auto& [entryCode, entryFactory] : r.entries)
    if (entryCode == wanted) return entryFactory;
  return {};
}

}  // namespace

std::shared_ptr<TCommunicator> CreateCommunicator(const std::string& code) {
  const CommunicatorFactory factory = FactoryFor(code);
  return factory ? factory() : nullptr;
}

bool CommunicatorKnown(const std::string& code) { return FactoryFor(code) != nullptr; }

int32_t LoadDLLCommunicators(const CommunicatorSettings& settings) {
  if (!settings.loadCommunicatorLibraries) return 0;
  if (Upper(platform::ExecutablePath()).ends_with(".CDL")) return 0;
  std::string folder = settings.communicatorLibraryFolder;
  if (folder.empty()) folder = platform::ExecutableFolder() + "/CommunicatorDlls";
  if (folder.empty() || folder[0] != '/') {
    core::Log("Communicator libraries not loaded: the folder must be an absolute path: " + folder);
    return 0;
  }
  if (!SafeToLoad(folder)) {
    core::Log("Communicator libraries not loaded: missing or writable by others: " + folder);
    return 0;
  }
  std::vector<std::string> files;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (Upper(name).ends_with(".CDL")) files.push_back(folder + "/" + name);
    }
    ::closedir(dir);
  }
  // readdir gives no fixed order; sorting makes the winner of a code registered by two libraries
  // the same on each run.
  std::sort(files.begin(), files.end());
  int32_t loaded = 0;
  for (const std::string& file : files) {
    if (!SafeToLoad(file)) {
      core::Log("Communicator library skipped, writable by others: " + file);
      continue;
    }
    // RTLD_NOW makes a library with unresolved functions fail here rather than at a later call.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) continue;
    auto regComm = reinterpret_cast<KovRegCommFn>(::dlsym(handle, "RegComm"));
    if (regComm == nullptr) {
      ::dlclose(handle);
      continue;
    }
    try {
      regComm(&RegisterFromPlugin);
      ++loaded;  // a registered library stays loaded
    } catch (...) {
      // The handle stays open, because factories registered before the exception remain in the
      // registry and point into the library.
      core::Log("Communicator library failed to register: " + file);
    }
  }
  return loaded;
}

}  // namespace kov::appclient
