// kovaniweb: the portal server. It prepares the process, reads and checks
// every settings file (a bad value fails the start with the reason), starts
// the log from "kvplog.ini", opens a session on the embedded default to check
// the data path, then serves HTTP (and HTTPS when a certificate is beside the
// program) until SIGINT or SIGTERM.
//
//   kovaniweb                       start the portal
//   kovaniweb --check-config [DIR]  check the settings of the program folder
//                                   DIR (default: the program's own folder)

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "apps/embedded_session.h"
#include "domain/registration/domain_registration.h"
#include "gateway/get_db_data.h"
#include "platform/process_paths.h"
#include "server/check/config_check.h"
#include "server/controller/server_controller.h"
#include "server/print/html_blob_form.h"
#include "server/settings/server_globals.h"
#include "server/start/process_start.h"
#include "server/web/web_server.h"

namespace {

constexpr const char* kUsage =
    "usage: kovaniweb [--check-config [PROGRAM-FOLDER]]\n"
    "  Without arguments: reads the settings (Config/Kovani.ini under the program's\n"
    "  folder and the files it names), starts the log, checks a session on the\n"
    "  embedded default and serves HTTP until SIGINT or SIGTERM.\n"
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

  // The signals are taken by sigwait below: blocked before any thread starts,
  // so that every thread inherits the mask and none is interrupted.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  domain::RegisterDomainEntities();
  gateway::RegisterUserSessionGateway();
  server::RegisterHTMLBlobForm();
  server::TKovWebServer web(server::WebServerConfigFromSettings(globals));
  server::TIWServerController controller(globals, web);
  try {
    controller.Start();
    web.Start();
    if (globals.FPort <= 0 && web.HttpPort() != 0) controller.SetCookiePort(web.HttpPort());
  } catch (const std::exception& e) {
    // The controller logs its own failures; the listener's are logged here.
    if (globals.FSuccessFullStartup) globals.LogError(std::string("Error on startup: ") + e.what());
    std::fprintf(stderr, "Error on startup: %s\n", e.what());
    return 1;
  }
  const std::string host = globals.FBoundIP.find("0.0.0.0") != std::string::npos || globals.FBoundIP.empty()
                               ? "127.0.0.1"
                               : globals.FBoundIP.substr(0, globals.FBoundIP.find(','));
  if (web.HttpPort()) std::printf("Serving http://%s:%u/\n", host.c_str(), web.HttpPort());
  if (web.HttpsPort()) std::printf("Serving https://%s:%u/\n", host.c_str(), web.HttpsPort());
  std::printf(
      "Static files: /Files/ (from %sFiles). Log on at /$/start as Administrator with the\n"
      "password in AdministratorPassword.txt beside the database. Stop with Ctrl-C.\n",
      globals.FAppPath.c_str());
  std::fflush(stdout);
  globals.LogInfo("Listening on port " + std::to_string(web.HttpPort()));

  int received = 0;
  sigwait(&stopSignals, &received);
  std::printf("Stopping (%s)\n", received == SIGTERM ? "SIGTERM" : "SIGINT");
  auto report = [&](const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  };
  web.Stop();
  globals.LogInfo("Stopped the web listener");
  report("Stopped the web listener");
  web.Sessions().Clear();
  globals.LogInfo("Ended the browser sessions");
  report("Ended the browser sessions");
  controller.Shutdown(report);
  std::printf("Stopped\n");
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
