// kovaniserver: the stand-in application server as a process. Settings come
// from "KovaniServer.ini" beside the program (made with the defaults, mode
// 0600, when it is missing), or the file named by
// Config=<path>) under the command line ("Port=12000", "ListenAddress=...",
// "Section.Key=Value"); an unknown option, a bare word, a key the server
// does not read or a value of the wrong kind ends it with exit code 2
// before it serves. SIGTERM and SIGINT stop it cleanly.
// "kovaniserver --set-password USER" sets a user's password instead of
// serving (set_password_command.h).
// "kovaniserver --create-demo PATH" writes the demonstration database to a
// new file PATH and exits; "kovaniserver --help" prints the usage and exits.

#include <signal.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "appserver/demo/demo_database.h"
#include "appserver/main/command_line.h"
#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_database.h"
#include "appserver/main/server_settings.h"
#include "appserver/main/settings_file.h"
#include "appserver/notify/notification_hub.h"
#include "appserver/notify/notification_listener.h"
#include "appserver/security/set_password_command.h"
#include "appserver/servants/default_servants.h"
#include "appserver/transport/tcp_server.h"
#include "appserver/transport/tunnel_server.h"
#include "core/ini/layered_config.h"
#include "core/ini/mem_ini.h"
#include "core/log/core_log.h"
#include "platform/process_paths.h"

using namespace kov;

namespace {

constexpr const char kUsage[] =
    "usage: kovaniserver [Config=PATH] [Key=Value | Section.Key=Value ...]\n"
    "         serves the server database ([Database] Path) until SIGTERM or SIGINT;\n"
    "         plain keys are [Server] keys (Port=12000)\n"
    "       kovaniserver --set-password USER [Config=PATH]\n"
    "         stores USER's new password, read from standard input\n"
    "       kovaniserver --create-demo PATH\n"
    "         writes the demonstration database to the new file PATH\n"
    "       kovaniserver --help\n";

int CreateDemo(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kovaniserver --create-demo PATH\n");
    return 2;
  }
  try {
    appserver::CreateDemoDatabase(argv[2]);
    std::printf("Created the demonstration database %s\n", argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kovaniserver: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--create-demo") return CreateDemo(argc, argv);
  if (command == "--set-password" && argc < 3) {
    std::fprintf(stderr, "kovaniserver: --set-password needs the user's logon name\n%s", kUsage);
    return 2;
  }
  const bool setPassword = command == "--set-password";
  std::vector<std::string> params(argv + 1, argv + argc);
  // After the options, settings only: anything else is a mistake, not a
  // setting, and the server does not start on it.
  const std::vector<std::string> settingArguments(params.begin() + (setPassword ? 2 : 0),
                                                  params.end());
  try {
    appserver::RequireSettingArguments(settingArguments);
  } catch (const appserver::ECommandLine& e) {
    std::fprintf(stderr, "kovaniserver: %s\n%s", e.what(), kUsage);
    return 2;
  }
  core::SetParamStrs(params);
  auto commandLine = std::make_unique<core::TAppParametersIni>("Server", settingArguments);
  core::TAppParametersIni& given = *commandLine;
  std::string iniName = commandLine->ReadString("Server", "Config", "");
  std::string settingsWarning;
  if (iniName.empty()) {
    // The default file is made with the defaults, for the operator alone.
    iniName = platform::ExecutableFolder() + "/KovaniServer.ini";
    settingsWarning = appserver::EnsurePrivateSettingsFile(iniName);
  }
  std::vector<std::unique_ptr<core::TCustomIniFile>> layers;
  layers.push_back(std::make_unique<core::TMemIniFile>(iniName));
  layers.push_back(std::move(commandLine));
  core::TFreeConsolidatedIni layered(std::move(layers));
  appserver::TCheckedSettingsIni ini(layered, given, settingArguments);
  ini.MarkRead("Server", "Config");
  // A setting the server did not take ends it before it serves anything.
  const auto requireSound = [&ini] {
    try {
      ini.RequireSound();
      return true;
    } catch (const appserver::ECommandLine& e) {
      std::fprintf(stderr, "kovaniserver: %s\n%s", e.what(), kUsage);
      return false;
    }
  };
  if (setPassword) {
    const appserver::ServerDatabaseSettings database =
        appserver::ServerDatabaseSettings::FromIni(ini);
    if (!requireSound()) return 2;
    return appserver::RunSetPasswordCommand(params[1], database.path, database.configFolder,
                                            stdin, stderr);
  }

  // Signals are taken by sigwait below; every thread started later inherits
  // the mask and never sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    core::StartLogStream(ini);
    if (!settingsWarning.empty()) core::log().write(settingsWarning);
    const appserver::ServerSettings settings = appserver::ServerSettings::FromIni(ini);
    const appserver::TunnelSettings tunnelSettings = appserver::TunnelSettings::FromIni(ini);
    const appserver::NotificationSettings notificationSettings =
        appserver::NotificationSettings::FromIni(ini);
    appserver::PrepareServerDataLayers(ini);
    const appserver::ServerDatabaseSettings databaseSettings =
        appserver::ServerDatabaseSettings::FromIni(ini);
    if (!requireSound()) {
      core::FinishLogStream();
      return 2;
    }
    const std::shared_ptr<appserver::TServerDatabase> database =
        appserver::TServerDatabase::Open(databaseSettings);
    auto dispatcher = std::make_shared<appserver::TDispatcher>(
        appserver::DefaultServantRegistry(), settings.wire, database->Environment(),
        settings.limits);
    appserver::TcpServer server(settings, dispatcher);
    server.Start();
    appserver::NotificationListener notifications(settings, notificationSettings,
                                                  database->Environment()->notifications);
    notifications.Start();
    if (notifications.Port() != 0)
      core::log().write("Notification sockets on port " + std::to_string(notifications.Port()));
    const std::string banner =
        "kovaniserver listening on " + settings.listenAddress + ":" + std::to_string(server.Port());
    core::log().write(banner);
    std::printf("%s\n", banner.c_str());
    std::unique_ptr<appserver::TunnelServer> tunnel;
    if (tunnelSettings.port >= 0) {
      tunnel = std::make_unique<appserver::TunnelServer>(settings, tunnelSettings, dispatcher);
      tunnel->Start();
      const std::string tunnelBanner = std::string("kovaniserver tunnel on ") +
                                       (tunnel->Secure() ? "https://" : "http://") +
                                       settings.listenAddress + ":" +
                                       std::to_string(tunnel->Port()) + tunnelSettings.path;
      core::log().write(tunnelBanner);
      std::printf("%s\n", tunnelBanner.c_str());
    }
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    core::log().write("kovaniserver stopping on signal " + std::to_string(signal));
    if (tunnel) tunnel->Stop();
    notifications.Stop();
    server.Stop();
    core::FinishLogStream();
    return 0;
  } catch (const std::exception& e) {
    core::log().write(std::string("kovaniserver failed: ") + e.what());
    std::fprintf(stderr, "kovaniserver failed: %s\n", e.what());
    return 1;
  }
}
