#include "server/controller/server_controller.h"

#include <optional>

#include "database/thread_state.h"
#include "platform/http/static_files.h"
#include "server/controller/page_templates.h"
#include "server/logon/user_session.h"
#include "server/settings/server_globals.h"
#include "server/web/temp_files.h"
#include "server/web/web_request.h"
#include "server/web/web_server.h"

namespace kov::server {

namespace {

void NotFound(TKovWebReply& reply) {
  reply.ResetReplyType();
  reply.SetCode(404);
}

TIWUserSession* UserSessionOf(const TIWApplicationPtr& session) {
  return session ? dynamic_cast<TIWUserSession*>(session->Data()) : nullptr;
}

// "/kvpajax/": page actions and REST controllers of a session with its user
// session. The page-action module is not part of this server yet, so every
// action is answered 404; a "/FilesNC/" path inside is served from the
// static files, never cached.
TKovResponder AjaxResponder(std::string filesRoot) {
  return [files = platform::StaticFolder(std::move(filesRoot))](
             TKovWebRequest& request, TKovWebReply& reply, const TIWApplicationPtr& session) {
    if (UserSessionOf(session) != nullptr) {
      const std::string& path = request.PathInfo();
      const size_t at = path.find("/FilesNC/");
      if (at != std::string::npos) {
        const std::optional<std::string> file = files.Resolve(std::string_view(path).substr(at + 9));
        if (file) {
          reply.SendFile(*file);
          reply.SetContentType(platform::ContentTypeForFile(*file));
          reply.SetAllowCaching(false);
          return;
        }
      }
    }
    NotFound(reply);
  };
}

// "/rest/": only a session logged on to the application server reaches the
// configured JSON entry points; those come with the REST responder, so a
// logged-on session is answered 404 too until then.
void RestResponder(TKovWebRequest&, TKovWebReply& reply, const TIWApplicationPtr& session) {
  TIWUserSession* user = UserSessionOf(session);
  if (user == nullptr || !user->IsConnectedToDb() || user->FResID < 0) return NotFound(reply);
  NotFound(reply);
}

// "/mobile/": the mobile entry points are not part of this server yet.
void MobileResponder(TKovWebRequest&, TKovWebReply& reply, const TIWApplicationPtr&) {
  NotFound(reply);
}

}  // namespace

TIWServerController::TIWServerController(TKovServerGlobals& globals, TKovWebServer& web)
    : FGlobals(globals), web_(web), logon_(LogonSettingsFrom(globals)) {
  cookiePort_ = globals.FPort;
}

TIWServerController::~TIWServerController() {
  try {
    Shutdown();
  } catch (...) {
    // Shutdown steps log their own failures.
  }
}

void TIWServerController::Start() {
  try {
    FKvaServerIP = FGlobals.FKvaServerIP;
    if (logon_.authMethod == amSiteminder && logon_.siteminderProxies.empty())
      FGlobals.LogWarning(
          "AuthMethod is siteminder but no SiteminderProxies are configured: the single-sign-on "
          "header is ignored and users log on by HTTP authentication");
    const std::string filesRoot = FGlobals.FAppPath + "Files";
    web_.RegisterResponder("/kvpajax/", AjaxResponder(filesRoot));
    web_.RegisterResponder("/mobile/", MobileResponder);
    web_.RegisterResponder("/rest/", RestResponder);
    web_.SetNewSessionHandler([this](TKovWebRequest& request, TKovWebReply& reply,
                                     const TIWApplicationPtr& session) {
      StartSession(request, reply, session, logon_, cookiePort_.load());
    });
    if (FGlobals.FRepWorkerThreads > 0)
      FGlobals.LogWarning("Report-schedule threads are not part of this server yet: " +
                          std::to_string(FGlobals.FRepWorkerThreads) +
                          " WorkerThreads configured, none started");
    ProcessTemplates(FGlobals.FAppPath, FGlobals.FXMLEncoding, FGlobals.FURLBase);
    ConnectStartupUsers();
    FTempFileCreator = std::make_unique<TKvpTempFileCreator>();
    started_ = true;
  } catch (const std::exception& e) {
    FGlobals.LogError(std::string("Error on startup: ") + e.what());
    FGlobals.FSuccessFullStartup = false;
    throw;
  }
}

void TIWServerController::ConnectStartupUsers() {
  for (int32_t i = 0; i < FGlobals.FUsersToLogonAtStartup.Count(); ++i) {
    const std::string name = FGlobals.FUsersToLogonAtStartup[i];
    try {
      std::unique_ptr<IKovUserGateway> gateway = CreateUserGateway(false);
      gateway->Connect(name, std::string(), FKvaServerIP, -1);
      FGetDataFromDbs.push_back(std::move(gateway));
    } catch (const std::exception& e) {
      FGlobals.LogWarning(std::string("Error when connecting intial logged on users: ") + e.what());
    }
  }
}

void TIWServerController::Shutdown(const std::function<void(const std::string&)>& report) {
  if (shutDown_) return;
  shutDown_ = true;
  auto step = [&](const std::string& text) {
    FGlobals.LogInfo(text);
    if (report) report(text);
  };
  // The page-action module, the REST responder and the report threads are
  // not part of this server yet: nothing to free or wait for.
  step("Shutdown: no page-action module, REST responder or report thread to end");
  FTempFileCreator.reset();
  step("Freed the temporary-file creator");
  for (std::unique_ptr<IKovUserGateway>& gateway : FGetDataFromDbs) {
    try {
      gateway->CloseConnection();
    } catch (const std::exception& e) {
      FGlobals.LogError(std::string("Exception when closing database: ") + e.what());
    }
  }
  FGetDataFromDbs.clear();
  step("Closed the start-up users' connections");
}

}  // namespace kov::server
