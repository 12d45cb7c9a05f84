// kovaniweb: the portal server. It prepares the process, reads and checks
// every settings file (a bad value fails the start with the reason), starts
// the log from "kvplog.ini", and opens a session on the embedded default.
// The web listener is not part of the build yet, so the program says so and
// ends there.
//
//   kovaniweb                       start as far as the build goes today
//   kovaniweb --check-config [DIR]  check the settings of the program folder
//                                   DIR (default: the program's own folder)

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "apps/embedded_session.h"
#include "platform/process_paths.h"
#include "server/check/config_check.h"
#include "server/settings/server_globals.h"
#include "server/start/process_start.h"

namespace {

constexpr const char* kUsage =
    "usage: kovaniweb [--check-config [PROGRAM-FOLDER]]\n"
    "  Without arguments: reads the settings (Config/Kovani.ini under the program's\n"
    "  folder and the files it names), starts the log and opens a session on the\n"
    "  embedded default.\n"
    "  --check-config: reads every settings file of the program folder (default: this\n"
    "  program's folder) and prints what is wrong; exit status 1 on any error.\n";

int Start() {
  using namespace kov;
  server::TKovServerGlobals globals(platform::ExecutableFolder());
  if (!globals.FSuccessFullStartup) {
    std::fprintf(stderr, "Error starting kovaniweb: %s\n", globals.StartupError().c_str());
    std::fprintf(stderr, "kovaniweb --check-config lists what is wrong with the settings.\n");
    return 1;
  }
  std::printf("Read the settings of %s (global settings: %s)\n", globals.FAppPath.c_str(),
              globals.FIniFileUsed.c_str());
  apps::RunEmbeddedSession();
  std::printf(
      "The web listener (HTTP port %d, HTTPS port %d) is not part of the build yet: "
      "kovaniweb stops here.\n",
      globals.FPort, globals.FSSLPort);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    kov::server::PrepareProcess();
    if (!args.empty() && args[0] == "--check-config" && args.size() <= 2)
      return kov::server::CheckConfiguration(
          args.size() == 2 ? args[1] : kov::platform::ExecutableFolder(), std::cout);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Anything else must be a configuration key (section.key=value), which
    // the layered configuration reads from the command line: a mistyped
    // option must not start the portal.
    for (const std::string& arg : args) {
      const size_t equals = arg.find('=');
      if (arg.empty() || arg[0] == '-' || equals == std::string::npos ||
          arg.find('.') > equals) {
        std::fprintf(stderr, "kovaniweb: unknown argument \"%s\"\n%s", arg.c_str(), kUsage);
        return 2;
      }
    }
    return Start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kovaniweb: %s\n", e.what());
    return 1;
  }
}
