#include "server/controller/server_controller.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "appclient/connection/connect_failure.h"
#include "appclient/connection/connection_errors.h"
#include "appclient/connection/portal_logon_scope.h"
#include "appclient/driver/client_session_pool.h"
#include "core/text/ascii_case.h"
#include "database/thread_state.h"
#include "domain/skills/skill_value_hooks.h"
#include "entity/entity_startup.h"
#include "platform/exception.h"
#include "platform/http/static_files.h"
#include "platform/text/log_text.h"
#include "platform/trusted_proxies.h"
#include "protocol/exchange_deadline.h"
#include "protocol/protocol_errors.h"
#include "server/controller/page_templates.h"
#include "server/controller/report_schedule.h"
#include "server/controller/stoppable_thread.h"
#include "server/i18n/i18n_controller.h"
#include "server/i18n/i18n_model.h"
#include "server/logon/browser_logon_limit.h"
#include "server/logon/user_session.h"
#include "server/pages/page_routes.h"
#include "server/print/print_page_responder.h"
#include "server/settings/server_globals.h"
#include "server/start/stop_control.h"
#include "server/web/current_request.h"
#include "server/web/download_header.h"
#include "server/web/file_cache.h"
#include "server/web/temp_files.h"
#include "server/web/web_request.h"
#include "server/web/web_server.h"
#include "web/frame.h"
#include "web/page_context.h"

namespace kov::server {

namespace {

// What the skill value entities take from this frame: the settings' skill
// sets, the controller's temporary files for blob values, and the files
// uploaded with the request.
void InstallSkillValueHooks(const TKovServerGlobals& globals, TKovTempFileCreator* creator) {
  domain::SetSkillValueSets({globals.FSklUpdateCol, globals.FSklRequestedCol});
  domain::SetTempFileCreator([creator](const std::string& fileName, const std::string& content) {
    // Outside a browser session (a report thread, a start-up user) no file
    // is made: the empty answer has the value given inline instead.
    if (CurrentWebSession() == nullptr) return std::string();
    const std::unique_ptr<TKovTempFile> file = creator->CreateTempFile(fileName);
    file->SaveFile(content);
    return file->GetFileUrl();
  });
  domain::SetSkillUploadedFiles(
      [](const std::string& key, std::string& fileName, std::string& content) {
        RFileRecord record;
        if (!TKovFileStorage::GetInstance().GetFileStream(key, record) || !record.Stream)
          return false;
        fileName = record.FileName;
        content = *record.Stream;
        return true;
      });
}

void NotFound(TKovWebReply& reply) {
  reply.ResetReplyType();
  reply.SetCode(404);
}

TIWUserSession* UserSessionOf(const TIWApplicationPtr& session) {
  return session ? dynamic_cast<TIWUserSession*>(session->Data()) : nullptr;
}

// "/kvpajax/": page actions and REST controllers of a session with its user
// session, answered by the page-action dispatcher (404 for a path it does
// not know, and without one); a "/FilesNC/" path inside is served from the
// static files, never cached.
TKovResponder AjaxResponder(std::string filesRoot, const TKovPageActionDispatcher* pageActions) {
  return [files = platform::StaticFolder(std::move(filesRoot)), pageActions](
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
      if (*pageActions && (*pageActions)(request, reply, session)) return;
    }
    NotFound(reply);
  };
}

// "/rest/": only a session logged on to the application server reaches the
// configured JSON entry points; the others, and every request when no
// responder is set, are answered 404.
TKovResponder RestResponder(const TKovPageActionDispatcher* rest) {
  return [rest](TKovWebRequest& request, TKovWebReply& reply, const TIWApplicationPtr& session) {
    TIWUserSession* user = UserSessionOf(session);
    if (user == nullptr || !user->IsConnectedToDb() || user->FResID < 0) return NotFound(reply);
    if (!*rest || !(*rest)(request, reply, session)) NotFound(reply);
  };
}

// "/mobile/": the mobile entry points are not part of this server yet.
void MobileResponder(TKovWebRequest&, TKovWebReply& reply, const TIWApplicationPtr&) {
  NotFound(reply);
}

// The portal's own claim (no browser's address), proved with the service
// password. Built field by field: GCC 12 at -O3 took the empty address of a
// braced temporary for one read uninitialised on the exception path.
appclient::TPortalLogon ServiceClaim(bool actForUser, const std::string& servicePassword) {
  appclient::TPortalLogon logon;
  logon.claim.actForUser = actForUser;
  logon.servicePassword = servicePassword;
  return logon;
}

}  // namespace

TIWServerController::TIWServerController(TKovServerGlobals& globals, TKovWebServer& web)
    : FGlobals(globals),
      web_(web),
      logon_(LogonSettingsFrom(globals)),
      stop_(&ProcessStopControl()),
      browserLimit_(std::make_unique<TBrowserLogonLimit>(
          TBrowserLogonLimitSettings{globals.FMaxLogonFailuresPerAddress,
                                     globals.FLogonFailureWindow, globals.FLogonLockout})) {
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
  Prepare();
  ConnectToServer();
}

void TIWServerController::Prepare() {
  try {
    // Requests store entities: the table entity's verbs and the need
    // classes are registered before the first one comes.
    entity::RegisterEntityFramework();
    FKvaServerIP = FGlobals.FKvaServerIP;
    if (logon_.authMethod == amSiteminder && !logon_.siteminderLogon)
      FGlobals.LogWarning(
          "AuthMethod is siteminder but SiteminderLogon is off: the single-sign-on header is "
          "ignored and users log on by HTTP authentication");
    else if (logon_.authMethod == amSiteminder && logon_.siteminderProxies.Empty())
      FGlobals.LogWarning(
          "AuthMethod is siteminder but no SiteminderProxies are configured: the single-sign-on "
          "header is ignored and users log on by HTTP authentication");
    else if (logon_.authMethod == amSiteminder &&
             !platform::TrustedProxies::Parse(FGlobals.FTrustedProxies).Covers(logon_.siteminderProxies))
      // The failed log-ons of every user behind the proxy would then count
      // against the proxy's own address.
      FGlobals.LogWarning(
          "A SiteminderProxies entry is not among the TrustedProxies: every single-sign-on user "
          "shares the proxy's address for the limit on failed log-ons");
    if (FGlobals.ServicePassword().empty())
      FGlobals.LogWarning(
          "No service password is configured: the application server counts every browser's "
          "failed log-ons against the portal's own address");
    if (logon_.authMethod == amQueryString)
      FGlobals.LogWarning(
          "AuthMethod is neither \"dialog\" nor \"siteminder\" (letter case counts): users log "
          "on with the request fields \"User\" and \"Password\", and a request without them "
          "logs on as \"Default\"");
    const std::string filesRoot = FGlobals.FAppPath + "Files";
    web_.RegisterResponder("/kvpajax/", AjaxResponder(filesRoot, &pageActions_));
    web_.RegisterResponder("/mobile/", MobileResponder);
    web_.RegisterResponder("/rest/", RestResponder(&rest_));
    // The print and detail views and the HTML view of an attribute value;
    // the forms of the print views come with the page layers, and a path
    // without a form stays unanswered (404).
    for (auto& [path, form] : PrintForms()) {
      auto responder = std::make_shared<TKVPPrintPageResponder>(form, FGlobals.FDownloadExts);
      web_.RegisterResponder(path, [responder](TKovWebRequest& request, TKovWebReply& reply,
                                               const TIWApplicationPtr& session) {
        responder->DoRequest(request, reply, session);
      });
    }
    // The page routes; the controller's after-render hook marks downloads
    // as it does for the print pages.
    TPageRoutesOptions pages;
    pages.urlBase = FGlobals.FURLBase;
    pages.afterRender = [exts = FGlobals.FDownloadExts](web::Form&, web::PageContext&) {
      if (TKovWebRequest* request = CurrentRequest())
        if (TKovWebReply* reply = CurrentResponse()) MarkDownload(*request, *reply, exts);
    };
    pages.testPages = FGlobals.FTestPages;
    if (pages.testPages)
      FGlobals.LogWarning("[Testing] TestPages is on: the test pages are served (\"/$/testform\")");
    RegisterPageRoutes(web_, std::move(pages));
    web_.SetNewSessionHandler([this](TKovWebRequest& request, TKovWebReply& reply,
                                     const TIWApplicationPtr& session,
                                     const std::function<void()>& endPrevious) {
      StartSession(request, reply, session, logon_, cookiePort_.load(), browserLimit_.get(),
                   &web_.Sessions().UserSlots(), endPrevious);
    });
  } catch (const std::exception& e) {
    FGlobals.LogError(std::string("Error on startup: ") + e.what());
    FGlobals.FSuccessFullStartup = false;
    throw;
  }
}

void TIWServerController::ConnectToServer() {
  try {
    ProveServiceCredential();
    ReportMissingServiceCredential();
    StartSessionPool();
    StartReportThreads();
    StartTranslation();
    ProcessTemplates(FGlobals.FAppPath, FGlobals.FXMLEncoding, FGlobals.FURLBase);
    ConnectStartupUsers();
    StartDelReportsTimer();
    FTempFileCreator = std::make_unique<TKvpTempFileCreator>();
    InstallSkillValueHooks(FGlobals, FTempFileCreator.get());
    started_ = true;
  } catch (const std::exception& e) {
    FGlobals.LogError(std::string("Error on startup: ") + e.what());
    FGlobals.FSuccessFullStartup = false;
    throw;
  }
}

// With translation on: the translations of the SIL files in "i18n" beside
// the global settings file replace the table's rows in one transaction (the
// rows stay when there are none or the load fails), and fill the
// controller's store. A failure is logged; the portal then shows its
// default texts.
void TIWServerController::StartTranslation() {
  if (!FGlobals.FI18nEnabled) return;
  const std::optional<TServiceCredential> credential = ServiceCredential();
  if (!credential) return WarnWithoutServiceCredential("The translations are not loaded");
  const std::string folder = FGlobals.FGlobalPath + "i18n/";
  auto controller = std::make_unique<TI18nController>(folder);
  try {
    std::unique_ptr<IKovUserGateway> gateway = CreateUserGateway(false);
    gateway->Connect(credential->user, credential->password, FKvaServerIP, -1);
    {
      std::unique_ptr<database::CurrentSessionScope> current = gateway->MakeCurrent();
      if (!current || gateway->Database() == nullptr) throw Exception("not connected");
      TI18nModel model(*gateway->Database());
      const int32_t files = StartTranslations(*controller, model);
      FGlobals.LogInfo("Translations: " + std::to_string(files) + " SIL file(s) loaded from " +
                       folder);
    }
    gateway->CloseConnection();
  } catch (const std::exception& e) {
    FGlobals.LogError(std::string("Error loading the translations: ") + e.what());
  }
  FGlobals.FI18nController = std::move(controller);
}

// The pool opens no session until one is borrowed. Without the service
// credential there is none.
void TIWServerController::StartSessionPool() {
  const std::optional<TServiceCredential> credential = ServiceCredential();
  if (!credential) return WarnWithoutServiceCredential("The server session pool is not made");
  FSessionPool = std::make_shared<appclient::TClientSemaphorePoolDBProvider>(
      FKvaServerIP, kSessionPoolSize, credential->password, false, credential->user,
      kSessionPoolTimeOutMs);
}

// A wrong service password would make every log-on with it fail, and a
// server whose PortalServiceUser is not the DefaultAdmin would refuse the
// proof of every browser's log-on; either way each failure counts against
// a service user until it is locked out for everyone. Two log-ons at start
// find both, each spending at most one failure: a plain one (refused: the
// portal makes no log-on of its own with the credential), then one with
// the proof, acting for no one (refused: the portal claims nothing for
// browsers or start-up users, while its own log-ons go on).
// Only the server's refusal counts as one. A server that cannot be reached
// is tried again, waiting longer each time up to kUnreachableRetryMaxMs,
// until it answers or the portal is asked to stop; a TLS link that cannot
// be made, a lock-out or any other failure is logged as what it is, and
// the credential stays in use.
void TIWServerController::ProveServiceCredential() {
  const std::optional<TServiceCredential> credential = ServiceCredential();
  if (!credential) return;
  int32_t retryMs = kUnreachableRetryFirstMs;
  const int32_t limit = FGlobals.FServerHandshakeTimeout;
  FGlobals.LogInfo("Checking the service credential with the application server " +
                   FKvaServerIP + ": each attempt waits up to " + std::to_string(limit) +
                   " s for it to connect and answer the log-on ([Global] ServerHandshakeTimeout)");
  for (int32_t attempt = 1;; ++attempt) {
    bool proving = false;
    // A server that takes the connection and never answers would hold the
    // start for the link's time-out (an hour by default): the attempt ends
    // at this bound instead, and is tried again like an unreachable server.
    const protocol::TExchangeDeadlineScope deadline{std::chrono::seconds(limit)};
    try {
      std::unique_ptr<IKovUserGateway> gateway = CreateUserGateway(false);
      gateway->Connect(credential->user, credential->password, FKvaServerIP, -1);
      gateway->CloseConnection();
      proving = true;
      const appclient::TPortalLogonScope portal(ServiceClaim(false, credential->password));
      gateway->Connect(credential->user, credential->password, FKvaServerIP, -1);
      gateway->CloseConnection();
      if (attempt > 1)
        FGlobals.LogInfo("The application server " + FKvaServerIP + " answered after " +
                         std::to_string(attempt) + " attempts");
      return;
    } catch (const std::exception& e) {
      const bool timedOut = deadline.Passed();
      const appclient::ConnectFailureKind kind =
          timedOut ? appclient::ConnectFailureKind::kUnreachable
                   : appclient::ClassifyConnectFailure(e);
      const std::string what =
          (timedOut ? "the application server did not connect and answer within " +
                          std::to_string(limit) + " s"
                    : std::string(appclient::DescribeConnectFailure(kind))) +
          " (" + e.what() + ")";
      if (kind == appclient::ConnectFailureKind::kUnreachable) {
        if (stop_->StopRequested()) {
          FGlobals.LogWarning("The service credential was not checked: " + what +
                              ", and the portal is stopping");
          return;
        }
        FGlobals.LogWarning("The service credential cannot be checked yet: " + what +
                            "; trying again in " + std::to_string(retryMs / 1000) + " s");
        if (stop_->WaitFor(std::chrono::milliseconds(retryMs))) {
          FGlobals.LogWarning(
              "The portal is stopping before the application server " + FKvaServerIP +
              " answered");
          return;
        }
        retryMs = std::min(retryMs * 2, kUnreachableRetryMaxMs);
        continue;
      }
      if (kind != appclient::ConnectFailureKind::kRefused &&
          kind != appclient::ConnectFailureKind::kPortalRefused) {
        // Not a verdict on the credential: it stays in use, and the log-ons
        // that need it meet the same failure and log it.
        FGlobals.LogError("The service credential could not be checked: " + what +
                          (kind == appclient::ConnectFailureKind::kTls
                               ? ": check the [Connect] TLS settings and the server's certificate"
                               : std::string()));
        return;
      }
      (proving ? claimsRefused_ : serviceRefused_) = true;
      logon_.servicePassword = {};
      FGlobals.LogWarning(
          "The application server refuses " +
          std::string(proving ? "the portal's proof of the service credential of \""
                              : "the service credential of \"") +
          FGlobals.FDefaultAdmin + "\" (" + e.what() +
          "): check KOVANI_SERVICE_PASSWORD or ServicePasswordFile, DefaultAdmin and the server's "
          "PortalServiceUser. The portal claims nothing for browsers or start-up users" +
          (proving ? std::string() : std::string(" and makes no server session pool")));
      return;
    }
  }
}

std::optional<TIWServerController::TServiceCredential> TIWServerController::ServiceCredential()
    const {
  if (serviceRefused_ || FGlobals.FDefaultAdmin.empty()) return std::nullopt;
  std::string password = FGlobals.ServicePassword();
  if (password.empty()) return std::nullopt;
  return TServiceCredential{FGlobals.FDefaultAdmin, std::move(password)};
}

void TIWServerController::ReportMissingServiceCredential() {
  if (ServiceCredential() || serviceRefused_) return;
  std::string needs = "the server session pool";
  if (FGlobals.FUsersToLogonAtStartup.Count() > 0) needs += ", the start-up users";
  if (FGlobals.FI18nEnabled) needs += ", the translations";
  if (FGlobals.FRepWorkerThreads > 0) needs += ", the report-schedule threads";
  FGlobals.LogError(
      "No service credential is configured (DefaultAdmin with KOVANI_SERVICE_PASSWORD or "
      "ServicePasswordFile): the portal makes no log-on of its own, so these go without: " +
      needs);
}

void TIWServerController::WarnWithoutServiceCredential(const std::string& what) {
  FGlobals.LogWarning(what + (serviceRefused_ ? ": the service credential was refused"
                                              : ": no service credential is configured"));
}

void TIWServerController::ConnectStartupUsers() {
  std::vector<std::string> calcFields;
  for (int32_t i = 0; i < FGlobals.FCalcFieldsAtStartup.Count(); ++i)
    calcFields.push_back(FGlobals.FCalcFieldsAtStartup[i]);
  if (FGlobals.FUsersToLogonAtStartup.Count() == 0) return;
  const std::optional<TServiceCredential> credential = ServiceCredential();
  if (!credential) return WarnWithoutServiceCredential("The start-up users are not logged on");
  // Each refused proof of acting for a user counts as a failed log-on of
  // the server's service user: after the first refusal of the proof (or a
  // lock-out of that user) no other user is acted for, so a mismatch of
  // the settings cannot lock that user out. A user the server does not
  // know, or will not be acted for, is logged and left out alone.
  bool actingRefused = claimsRefused_;
  for (int32_t i = 0; i < FGlobals.FUsersToLogonAtStartup.Count(); ++i) {
    const std::string name = FGlobals.FUsersToLogonAtStartup[i];
    const bool acting = !core::SameText(name, credential->user);
    if (acting && actingRefused) {
      FGlobals.LogWarning(platform::LogSafeText(
          "The start-up user " + name + " is not logged on: the portal's claims are refused"));
      continue;
    }
    try {
      std::unique_ptr<IKovUserGateway> gateway = CreateUserGateway(false);
      if (!acting) {
        gateway->Connect(credential->user, credential->password, FKvaServerIP, -1);
      } else {
        // Any other user is logged on by the portal acting for it, proved
        // with the service credential (the server must allow such log-ons);
        // no user's password is known to the portal, nor tried empty.
        const appclient::TPortalLogonScope portal(ServiceClaim(true, credential->password));
        gateway->Connect(name, std::string(), FKvaServerIP, -1);
      }
      {
        // The connection's reads warm the record cache the sessions share.
        // A table that cannot be read (a code the schema lacks, a read the
        // user may not make) costs only its own warm-up: the user and the
        // later tables go on.
        std::unique_ptr<database::CurrentSessionScope> current = gateway->MakeCurrent();
        for (int32_t t = 0; t < FGlobals.FCacheTablesToCacheAtStartup.Count(); ++t) {
          const std::string table = FGlobals.FCacheTablesToCacheAtStartup[t];
          try {
            gateway->SelectAllFrom(table, calcFields);
          } catch (const std::exception& e) {
            FGlobals.LogWarning(platform::LogSafeText("Error caching table " + table + " for " +
                                                      name + " at start-up: " + e.what()));
          }
        }
      }
      FGetDataFromDbs.push_back(std::move(gateway));
    } catch (const appclient::EPortalRefused& e) {
      actingRefused = true;
      FGlobals.LogError(platform::LogSafeText(
          "The application server refuses the portal's log-on for the start-up user " + name +
          " (" + e.what() + "): no other start-up user is logged on for. Check that [Global] "
          "DefaultAdmin names the server's [Logon] PortalServiceUser"));
    } catch (const std::exception& e) {
      FGlobals.LogWarning(platform::LogSafeText(
          "Error when connecting intial logged on users: " + name + ": " + e.what()));
    }
  }
}

void TIWServerController::StartDelReportsTimer() {
  DelReportsTimer = std::make_unique<TStoppableThread>();
  DelReportsTimer->Start([this, interval = delReportsTimerMs_](TStoppableThread::Control& timer) {
    for (;;) {
      timer.Wait(interval);
      if (timer.Terminated()) return;
      DelReportsTimerTimer();
    }
  });
}

void TIWServerController::DelReportsTimerTimer() {
  try {
    if (FGlobals.FRunReports) FGlobals.FRunReports->DeleteOldReports();
  } catch (const std::exception& e) {
    FGlobals.LogError(std::string("Exception deleting old reoports: ") + e.what());
  }
}

void TIWServerController::StopDelReportsTimer() {
  if (!DelReportsTimer) return;
  DelReportsTimer->Terminate();
  // The handler uses the settings object: the timer ends before it goes.
  WaitForThreadsToEnd({[this](int32_t ms) { return DelReportsTimer->WaitFor(ms); }},
                      threadStopWaitMs_, [&](size_t) {
                        FGlobals.LogWarning(
                            "The old-report-runs timer is still deleting: waiting for it to end");
                      });
  DelReportsTimer.reset();
}

void TIWServerController::StartReportThreads() {
  const std::optional<TServiceCredential> credential = ServiceCredential();
  if (FGlobals.FRepWorkerThreads > 0 && !credential) {
    WarnWithoutServiceCredential("The report-schedule threads are not started");
  } else if (credential) {
    TReportScheduleSettings settings;
    settings.repStart = FGlobals.FRepStart;
    settings.repEnd = FGlobals.FRepEnd;
    settings.serverIP = FKvaServerIP;
    settings.defaultAdmin = credential->user;
    settings.servicePassword = credential->password;
    if (FGlobals.FRepWorkerThreads > 0 && !HasReportScheduleStoreFactory())
      FGlobals.LogWarning(
          "The report-schedule threads find no report schedules: the report layers are not part "
          "of this server yet");
    for (int32_t i = 0; i < FGlobals.FRepWorkerThreads; ++i) {
      FRepSchedules.push_back(std::make_unique<TReportSchedule>(settings));
      try {
        FRepSchedules.back()->InitializeSchedule(10000, credential->user, FKvaServerIP);
      } catch (const std::exception& e) {
        FGlobals.LogError(e.what());
      }
    }
  }
  if (FGlobals.FDelOldReports) {
    FDelRepSchedule = std::make_unique<TDelReportSchedule>();
    FDelRepSchedule->IntializeDelRep(3600000, FGlobals.FAppPath + "Files\\Reports\\");
    FDelRepSchedule->Start();
  }
}

// Every thread is asked to end and woken first, then all are waited for
// together; one still inside a report run when the wait grows long is
// logged and waited for until it ends, so no thread outlives the settings
// and connections it uses.
void TIWServerController::StopReportThreads(
    const std::function<void(const std::string&)>& step) {
  for (std::unique_ptr<TReportSchedule>& thread : FRepSchedules) thread->Terminate();
  if (FDelRepSchedule) FDelRepSchedule->Terminate();
  std::vector<std::function<bool(int32_t)>> waits;
  for (std::unique_ptr<TReportSchedule>& thread : FRepSchedules)
    waits.push_back([&thread](int32_t ms) { return thread->WaitFor(ms); });
  if (FDelRepSchedule)
    waits.push_back([this](int32_t ms) { return FDelRepSchedule->WaitFor(ms); });
  WaitForThreadsToEnd(waits, threadStopWaitMs_, [&](size_t running) {
    FGlobals.LogWarning(std::to_string(running) +
                        " report thread(s) are still running a report: waiting for them to end");
  });
  const size_t count = FRepSchedules.size();
  FRepSchedules.clear();
  const bool deleter = FDelRepSchedule != nullptr;
  FDelRepSchedule.reset();
  step("Ended " + std::to_string(count) + " report-schedule thread(s)" +
       (deleter ? " and the old-report deleter" : ""));
}

void TIWServerController::Shutdown(const std::function<void(const std::string&)>& report) {
  if (shutDown_) return;
  shutDown_ = true;
  auto step = [&](const std::string& text) {
    FGlobals.LogInfo(text);
    if (report) report(text);
  };
  // The page-action module and the REST responder are not part of this
  // server yet: nothing to free.
  StopDelReportsTimer();
  StopReportThreads(step);
  // The report threads were its borrowers: no session is out any more.
  FSessionPool.reset();
  domain::SetTempFileCreator(nullptr);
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
