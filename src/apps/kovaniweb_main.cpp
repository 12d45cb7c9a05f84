// kovaniweb: the portal server. It prepares the process, reads and checks
// every settings file (whatever the check calls an error fails the start
// with the reason), starts the log from "kvplog.ini", opens the embedded
// server only when [Global] Server names it, checks the service credential
// with the application server (retrying while it cannot be reached), then
// serves HTTP (and HTTPS when a certificate is beside the program) until
// SIGINT or SIGTERM, whose stop is bounded in time.
//
//   kovaniweb [SETTING...]                       start the portal
//   kovaniweb --check-config [DIR] [SETTING...]  check the settings of the
//                                                program folder DIR (default:
//                                                the program's own folder)
//
// A SETTING is "Section.Key=Value" (or "Key=Value" for section "Global"),
// optionally with a leading "-D": it overrides that key in every settings
// file. An argument that is no setting, or a setting whose value the
// readers cannot take, is refused before anything starts.

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/register_actions.h"
#include "apps/portal_gateway.h"
#include "bookingdata/register_booking_data.h"
#include "bookings/loading/max_loading_hook.h"
#include "bookings/team_log/team_log.h"
#include "bookings/working_days/resource_diaries.h"
#include "dispatch/hardening/hardening_check.h"
#include "dispatch/hardening/hardening_settings.h"
#include "dispatch/module/kov_web_module.h"
#include "dispatch/module/page_action_responder.h"
#include "dispatch/pool/startup_gateway_pool.h"
#include "dispatch/rest/rest_responder.h"
#include "domain/registration/domain_registration.h"
#include "gateway/gateway_constants.h"
#include "gateway/get_db_data.h"
#include "gateway/models/favourites.h"
#include "platform/open_files_limit.h"
#include "platform/process_paths.h"
#include "core/ini/config_ini.h"
#include "core/ini/layered_config.h"
#include "core/ini/mem_ini.h"
#include "server/check/config_check.h"
#include "server/controller/server_controller.h"
#include "server/logon/session_logon.h"
#include "server/print/html_blob_form.h"
#include "server/settings/command_line_settings.h"
#include "server/settings/layered_config.h"
#include "server/settings/server_globals.h"
#include "server/settings/settings_file.h"
#include "server/settings/settings_problems.h"
#include "server/start/process_start.h"
#include "server/start/shutdown_guard.h"
#include "server/start/stop_control.h"
#include "server/web/web_server.h"
#include "structsql/settings/engine_limits_settings.h"
#include "webctl/test_form/controls_test_form.h"
#include "webctl/test_form/grid_and_dialogs_test_form.h"
#include "webctl/test_form/selections_test_form.h"

#ifdef KOV_WITH_TEST_ACTIONS
// The entry points a test program adds to the page actions (never part of
// kovaniweb itself).
void RegisterTestPageActions();
#endif

namespace {

constexpr const char* kUsage =
    "usage: kovaniweb [SETTING...]\n"
    "       kovaniweb --check-config [PROGRAM-FOLDER] [SETTING...]\n"
    "  Without an option: reads the settings (Config/Kovani.ini under the program's\n"
    "  folder and the files it names), starts the log, reaches the application server\n"
    "  of [Global] Server (the embedded one only when it names it) and serves HTTP\n"
    "  until SIGINT or SIGTERM.\n"
    "  --check-config: reads every settings file of the program folder (default: this\n"
    "  program's folder) and prints what is wrong; exit status 1 on any error.\n"
    "  SETTING: Section.Key=Value, or Key=Value for section Global, optionally with a\n"
    "  leading -D; overrides that key in every settings file (Global.WebPort=8080).\n";

// The exit status of a refused command line.
constexpr int kBadCommandLine = 2;

// The answer to a request while the application server has not yet
// answered the start-up (503, with Retry-After in seconds).
constexpr const char* kServerUnreachableText =
    "The application server cannot be reached; try again shortly.";
constexpr int32_t kServerUnreachableRetrySeconds = 10;

// The usage goes with an argument of the wrong form, not with a bad value.
int RefuseCommandLine(const std::exception& e, bool showUsage) {
  std::fprintf(stderr, "kovaniweb: %s\n%s", e.what(), showUsage ? kUsage : "");
  return kBadCommandLine;
}

// After "--check-config": the program folder, unless the argument is an
// option or a setting, whose "=" has no "/" before it ("./a=b" is a folder).
bool IsFolderArgument(const std::string& argument) {
  if (argument.empty() || argument[0] == '-') return false;
  const size_t equals = argument.find('=');
  return equals == std::string::npos || argument.find('/') < equals;
}

// Writes a line of the stop to the log and to standard output.
void Report(kov::server::TKovServerGlobals& globals, const std::string& text) {
  globals.LogInfo(text);
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// The signal thread: waits for SIGINT or SIGTERM (blocked in every thread),
// asks the portal to stop, and bounds the stop (server/start/shutdown_guard.h).
// It is left running: the process ends around it.
void StartSignalThread(sigset_t signals, kov::server::TShutdownGuard& guard) {
  std::thread([signals, &guard] {
    int received = 0;
    sigwait(&signals, &received);
    kov::server::ProcessStopControl().RequestStop(received == SIGTERM ? "SIGTERM" : "SIGINT");
    guard.Watch();
  }).detach();
}

// The soft limit of open files raised to the hard one: the usual 1,024 is
// spent long before the caps on connections and sessions. A hard limit
// below what the caps need is told, and the portal starts all the same.
void RaiseOpenFiles(kov::server::TKovServerGlobals& globals, uint64_t needed) {
  const kov::platform::OpenFilesLimit limit = kov::platform::RaiseOpenFilesLimit(needed);
  if (limit.after >= needed) return;
  const std::string text =
      "The open-files limit is " + std::to_string(limit.after) + " (hard limit " +
      (limit.hard == kov::platform::kUnlimitedOpenFiles ? std::string("unlimited")
                                                        : std::to_string(limit.hard)) +
      "), below the " + std::to_string(needed) +
      " that MaxConnections and MaxSessions may need: connections or sessions may be refused "
      "before their caps; raise the hard limit (ulimit -Hn, LimitNOFILE=) or lower the caps";
  globals.LogWarning(text);
  std::printf("Warning: %s\n", text.c_str());
}

int Start(const std::vector<kov::server::TCommandLineSetting>& settings) {
  using namespace kov;
  // The signals are taken by the signal thread: blocked before any thread
  // starts (the embedded server's included), so that every thread inherits
  // the mask and none is interrupted.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  server::TSettingsProblems problems;
  server::TKovServerGlobals globals(platform::ExecutableFolder(), &problems);
  std::optional<server::TKovWebServerConfig> webConfig;
  try {
    if (globals.FSuccessFullStartup) {
      webConfig = server::WebServerConfigFromSettings(globals);
      server::LogonSettingsFrom(globals);  // refuses a bad SiteminderProxies
    }
  } catch (const server::EConfigValueError& e) {
    // A value of the wrong kind is refused rather than replaced by its
    // default.
    globals.LogError(std::string("Error starting kovaniweb: ") + e.what());
    std::fprintf(stderr, "Error starting kovaniweb: %s\n", e.what());
    return 1;
  }
  // A value the operator gave on the command line and the readers replaced
  // by a default would start the portal other than asked: refused, also
  // when it failed the start, so that the message names the argument.
  try {
    server::RefuseBadCommandLineValues(problems, settings);
  } catch (const server::ECommandLineError& e) {
    globals.LogError(std::string("Error starting kovaniweb: ") + e.what());
    return RefuseCommandLine(e, false);
  }
  if (!globals.FSuccessFullStartup) {
    std::fprintf(stderr, "Error starting kovaniweb: %s\n", globals.StartupError().c_str());
    std::fprintf(stderr, "kovaniweb --check-config lists what is wrong with the settings.\n");
    return 1;
  }
  // Whatever the check calls an error stops the start as well: the portal
  // never runs on a default the operator did not ask for.
  server::CheckStartSettings(globals, problems);
  if (problems.HasErrors()) {
    for (const server::TSettingsProblem& problem : problems.Items()) {
      if (!problem.isError) continue;
      const std::string line = server::TSettingsProblems::Describe(problem);
      globals.LogError("Error starting kovaniweb: " + line);
      std::fprintf(stderr, "Error starting kovaniweb: %s\n", line.c_str());
    }
    std::fprintf(stderr, "kovaniweb --check-config lists what is wrong with the settings.\n");
    return 1;
  }
  std::printf("Read the settings of %s (global settings: %s)\n", globals.FAppPath.c_str(),
              globals.FIniFileUsed.c_str());

  // Kept for the life of the process: the signal thread may still be
  // leaving it as the process ends.
  static server::TShutdownGuard* const guard = new server::TShutdownGuard({}, [&globals](const std::string& text) {
    globals.LogWarning(text);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  });
  // However Start is left, a stop's guard is told the stop is over before
  // the settings object its log writes through goes.
  struct TStopOver {
    server::TShutdownGuard& guard;
    ~TStopOver() { guard.Done(); }
  } stopOver{*guard};
  StartSignalThread(stopSignals, *guard);
  server::TStopControl& stop = server::ProcessStopControl();

  // The composition root: the application server is chosen here, once, and
  // every connection of the portal reaches the same one.
  apps::OpenPortalGateway(globals.FKvaServerIP);

  structsql::SetEngineLimits(structsql::EngineLimitsFromSettings(globals));
  domain::RegisterDomainEntities();
  bookings::RegisterTeamLog();
  bookings::RegisterResourceDiaries();
  bookingdata::RegisterBookingData();
  // The loading checks' calculator, beside the row writer just installed.
  bookings::RegisterMaxLoadingCalc();
  // The page actions written here, into the dispatcher's table.
  actions::RegisterPageActions();
  gateway::RegisterUserSessionGateway();
  gateway::RegisterFavouriteClasses();
  {
    // [AdvanceSearch] is a key of the client configuration (with its
    // redirection and the command line), not of the portal's own settings.
    server::TSettingsFile settings(core::ConfigIni(), nullptr);
    gateway::ReadAdvanceSearchSettings(settings);
  }
  server::RegisterHTMLBlobForm();
  // The test pages of the portal's own controls (served with the test pages).
  webctl::RegisterPortalControlsTestForm();
  webctl::RegisterWebControlsTestForm();
  webctl::RegisterSelectionsTestForm();
  // Declared before the web server so that it outlives every request the
  // server may still be answering when Start is left early.
  std::unique_ptr<dispatch::TKovWebModule> pageActions;
  std::unique_ptr<dispatch::TKovRestResponder> restResponder;
  RaiseOpenFiles(globals, server::OpenFilesNeeded(*webConfig));
  server::TKovWebServer web(std::move(*webConfig));
  server::TIWServerController controller(globals, web);
  // The page actions: schema files below the program folder, the hardening
  // file beside the global settings; the tables are built at the first
  // page-action request.
  dispatch::LoadSchemas(globals.FAppPath);
  {
    // The upload list holds from the first request, not only from the
    // first page action's.
    core::TMemIniFile hardening(globals.GetGlobalFileName("WebHardening.Ini"));
    dispatch::ApplyUploadExtensions(hardening);
  }
#ifdef KOV_WITH_TEST_ACTIONS
  RegisterTestPageActions();
#endif
  dispatch::TKovWebModuleOptions pageActionOptions;
  pageActionOptions.hardeningFile = globals.GetGlobalFileName("WebHardening.Ini");
  pageActionOptions.sessionCookieName = [&web] { return web.SessionCookieName(); };
  pageActions = std::make_unique<dispatch::TKovWebModule>(std::move(pageActionOptions));
  controller.SetPageActionDispatcher(dispatch::PageActionDispatcher(*pageActions));
  try {
    // The "/rest/" entry points: the definition files of [RestSQL]
    // FilesEntryPoint below the program folder, the allowed paths of
    // "RestServices.ini". A definition that cannot be loaded stops the start.
    restResponder = std::make_unique<dispatch::TKovRestResponder>(
        globals.FRestPaths ? std::make_unique<server::TRestPath>(*globals.FRestPaths)
                           : std::make_unique<server::TRestPath>(),
        globals.FAppPath + globals.FRestFilesEntryPoint, globals.FRestMandatoryVersionUpdateCheck);
    controller.SetRestDispatcher(dispatch::RestDispatcher(*restResponder));
    controller.Prepare();
    // The portal listens from the start: until the application server has
    // answered the start-up's check (it may be tried again for a while),
    // every request but the static files is told so and to come back,
    // rather than find nothing listening.
    web.Unavailable(kServerUnreachableText, kServerUnreachableRetrySeconds);
    web.Start();
    if (globals.FPort <= 0 && web.HttpPort() != 0) controller.SetCookiePort(web.HttpPort());
  } catch (const std::exception& e) {
    // The controller logs its own failures; the listener's are logged here.
    if (globals.FSuccessFullStartup) globals.LogError(std::string("Error on startup: ") + e.what());
    std::fprintf(stderr, "Error on startup: %s\n", e.what());
    return 1;
  }
  const std::string host =
      globals.FBoundIP.find("0.0.0.0") != std::string::npos || globals.FBoundIP.empty()
          ? "127.0.0.1"
          : globals.FBoundIP.substr(0, globals.FBoundIP.find(','));
  // Every path is served under the URL base (normalised in the settings).
  const char* base = globals.FURLBase.c_str();
  // The addresses, each line begun with `what`.
  auto printAddresses = [&](const char* what) {
    if (web.HttpPort())
      std::printf("%s http://%s:%u%s/\n", what, host.c_str(), web.HttpPort(), base);
    if (web.HttpsPort())
      std::printf("%s https://%s:%u%s/\n", what, host.c_str(), web.HttpsPort(), base);
  };
  printAddresses("Listening on");
  std::printf("Until the application server %s answers, pages are answered 503.\n",
              globals.FKvaServerIP.c_str());
  std::fflush(stdout);
  globals.LogInfo("Listening on port " + std::to_string(web.HttpPort()));
  try {
    controller.ConnectToServer();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error on startup: %s\n", e.what());
    return 1;
  }
  // The start-up users' gateways, logged on by now, lent to the page
  // actions that need a gateway of their own; one unit per gateway.
  dispatch::TStartupGatewayPool startupPool(controller.StartupGateways());
  dispatch::SetStartupGatewayPool(&startupPool);
  struct TPoolUnset {
    ~TPoolUnset() { dispatch::SetStartupGatewayPool(nullptr); }
  } poolUnset;
  if (!stop.StopRequested()) {
    web.Serve();
    globals.LogInfo("Serving every request: the start-up's work with the application server " +
                    globals.FKvaServerIP + " is done");
    // "Serving" once every request is: a client that waits for it finds the
    // log-on answered.
    printAddresses("Serving");
    std::printf(
        "Static files: %s/Files/ (from %sFiles). Log on at %s/$/start as Administrator with the\n"
        "password in AdministratorPassword.txt beside the database. Stop with Ctrl-C.\n",
        base, globals.FAppPath.c_str(), base);
    std::fflush(stdout);
  }

  stop.Wait();
  Report(globals, "Stopping (" + stop.Reason() + ")");
  web.Stop();
  dispatch::SetStartupGatewayPool(nullptr);
  Report(globals, "Stopped the web listener");
  web.Sessions().Clear();
  Report(globals, "Ended the browser sessions");
  controller.Shutdown([](const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  });
  std::printf("Stopped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool check = !args.empty() && args[0] == "--check-config";
  std::string folder;
  size_t first = check ? 1 : 0;
  if (check && args.size() > first && IsFolderArgument(args[first])) folder = args[first++];
  const std::vector<std::string> overrides(args.begin() + static_cast<std::ptrdiff_t>(first),
                                           args.end());
  std::vector<kov::server::TCommandLineSetting> settings;
  try {
    settings = kov::server::ParseCommandLineSettings(overrides);
  } catch (const kov::server::ECommandLineError& e) {
    return RefuseCommandLine(e, true);
  }
  try {
    // The settings are the command-line layer of every configuration read.
    kov::core::SetParamStrs(overrides);
    kov::server::PrepareProcess();
    if (check) {
      const std::string programFolder = folder.empty() ? kov::platform::ExecutableFolder() : folder;
      const int status = kov::server::CheckConfiguration(programFolder, std::cout);
      const auto globals = kov::server::TKovServerGlobals::CreateSimple(programFolder);
      const int hardening = kov::dispatch::CheckHardeningFile(
          globals->GetGlobalFileName("WebHardening.Ini"), std::cout);
      return status != 0 || hardening != 0 ? 1 : 0;
    }
    return Start(settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kovaniweb: %s\n", e.what());
    return 1;
  }
}
