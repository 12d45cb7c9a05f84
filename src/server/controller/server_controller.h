#pragma once

// The portal's server controller: its start-up after the settings object
// (the responders of "/kvpajax/", "/mobile/" and "/rest/", the new-session
// log-on at "/$/start", the report-schedule threads and the old-report
// deleter, the page templates, the start-up users' connections)
// and its shutdown in the reverse order.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/logon/browser_logon_limit.h"
#include "server/logon/session_logon.h"
#include "server/logon/user_gateway.h"

namespace kov::database {
class TPTDBProvider;
}

namespace kov::server {

// The pool of server sessions that background work borrows: its size, and
// how long a borrower waits for a free session before it is refused.
inline constexpr int32_t kSessionPoolSize = 10;
inline constexpr int32_t kSessionPoolTimeOutMs = 60000;
// While the application server cannot be reached at start, the check of the
// service credential is tried again after 1 s, then twice as long each time
// up to 30 s.
inline constexpr int32_t kUnreachableRetryFirstMs = 1000;
inline constexpr int32_t kUnreachableRetryMaxMs = 30000;

class TKovServerGlobals;
class TKovTempFileCreator;
class TKovWebRequest;
class TKovWebReply;
class TIWApplication;
// Answers a "/kvpajax/" request of a session with its user session: true
// when it knew the path (and answered it), false for a path it does not
// know (answered 404).
using TKovPageActionDispatcher = std::function<bool(
    TKovWebRequest& request, TKovWebReply& reply, const std::shared_ptr<TIWApplication>& session)>;
class TKovWebServer;
class TReportSchedule;
class TDelReportSchedule;
class TStoppableThread;
class TStopControl;

// Start-up and shutdown run on the start-up thread; the responders it
// registers run on request threads and only read what start-up wrote.
class TIWServerController {
 public:
  // Both must outlive the controller.
  TIWServerController(TKovServerGlobals& globals, TKovWebServer& web);
  // Shutdown, when it has not run.
  ~TIWServerController();
  TIWServerController(const TIWServerController&) = delete;
  TIWServerController& operator=(const TIWServerController&) = delete;

  // The page actions' dispatcher, set before Prepare (a layer above this one
  // makes it); without one every page action is answered 404.
  void SetPageActionDispatcher(TKovPageActionDispatcher dispatcher) {
    pageActions_ = std::move(dispatcher);
  }
  // The "/rest/" entry points' responder, set before Prepare (a layer above
  // this one makes it); it sees only sessions logged on to the application
  // server. Without one every "/rest/" request is answered 404.
  void SetRestDispatcher(TKovPageActionDispatcher dispatcher) { rest_ = std::move(dispatcher); }

  // Prepare, then ConnectToServer.
  void Start();
  // Registers the responders and the new-session handler (before the web
  // server starts); nothing here reaches the application server. A failure
  // is logged as "Error on startup: " and raised.
  void Prepare();
  // Checks the service credential with the application server (trying an
  // unreachable one again, each attempt bounded by [Global]
  // ServerHandshakeTimeout, until it answers or a stop is asked for), then
  // makes the session pool and the report threads, loads the translations,
  // writes the page templates and logs the start-up users on. A failure is
  // logged as "Error on startup: " and raised.
  void ConnectToServer();
  // The shutdown steps in order; each is told to `report` (may be empty)
  // and logged. Later calls do nothing.
  void Shutdown(const std::function<void(const std::string&)>& report = {});

  // The port the session cookies are named after: WebPort, or the port the
  // listener took when WebPort is 0. Set once the listener has started.
  void SetCookiePort(int32_t port) { cookiePort_ = port; }
  int32_t CookiePort() const { return cookiePort_.load(); }
  const TLogonSettings& LogonSettings() const { return logon_; }
  size_t StartupGatewayCount() const { return FGetDataFromDbs.size(); }
  const std::vector<std::unique_ptr<IKovUserGateway>>& StartupGateways() const {
    return FGetDataFromDbs;
  }
  // The report-schedule threads (those whose log-on failed never run) and
  // the deleter (null unless DelOldreports).
  const std::vector<std::unique_ptr<TReportSchedule>>& RepSchedules() const {
    return FRepSchedules;
  }
  TDelReportSchedule* DelRepSchedule() const { return FDelRepSchedule.get(); }
  // The pool of server sessions for background work, signed in with the
  // service credential; null without one (the start-up logs why).
  const std::shared_ptr<database::TPTDBProvider>& SessionPool() const { return FSessionPool; }
  // How long shutdown waits for the report threads together before it logs
  // those still running a report (it then waits on until they end); default
  // 60 s.
  void SetThreadStopWaitMs(int32_t ms) { threadStopWaitMs_ = ms; }
  // The stop request that ends the start-up's retries of an unreachable
  // application server (default: the process's own); set before Start.
  void SetStopControl(TStopControl& stop) { stop_ = &stop; }
  // The old-report-runs timer's interval (default 60 s); set before Start.
  void SetDelReportsTimerMs(int32_t ms) { delReportsTimerMs_ = ms; }
  // The timer's handler: the report run queue deletes its old runs; an
  // error is logged ("Exception deleting old reoports: ") and the timer
  // goes on.
  void DelReportsTimerTimer();

 private:
  void ConnectStartupUsers();
  void StartReportThreads();
  void StartTranslation();
  void StartDelReportsTimer();
  void StopDelReportsTimer();
  void StartSessionPool();
  // Log-ons with the service credential at start, plain and then with the
  // portal's proof: a credential the server refuses is warned of and never
  // sent again; a refused proof is never made again. An unreachable server
  // is tried again until it answers or a stop is asked for.
  void ProveServiceCredential();
  // The credential of every log-on the portal makes for itself (start-up
  // users, translations, report threads, the session pool): the default
  // administrator with the service password. None when either is not
  // configured or the server refused it; those log-ons are then not made,
  // never with an empty password.
  struct TServiceCredential {
    std::string user;
    std::string password;
  };
  std::optional<TServiceCredential> ServiceCredential() const;
  // Logs, once, that a feature that needs the service credential goes
  // without it, and which.
  void ReportMissingServiceCredential();
  // Logs that `what` is not done for want of the service credential.
  void WarnWithoutServiceCredential(const std::string& what);
  void StopReportThreads(const std::function<void(const std::string&)>& step);

  TKovServerGlobals& FGlobals;
  TKovWebServer& web_;
  TKovPageActionDispatcher pageActions_;
  TKovPageActionDispatcher rest_;
  TLogonSettings logon_;
  TStopControl* stop_;
  // Failed log-ons per browser address at "/$/start".
  std::unique_ptr<TBrowserLogonLimit> browserLimit_;
  std::string FKvaServerIP;
  // Set once more after the listener started, when WebPort is 0.
  std::atomic<int32_t> cookiePort_{0};
  std::vector<std::unique_ptr<IKovUserGateway>> FGetDataFromDbs;
  std::unique_ptr<TKovTempFileCreator> FTempFileCreator;
  std::vector<std::unique_ptr<TReportSchedule>> FRepSchedules;
  std::unique_ptr<TDelReportSchedule> FDelRepSchedule;
  // Runs DelReportsTimerTimer every delReportsTimerMs_ from the end of
  // start-up.
  std::unique_ptr<TStoppableThread> DelReportsTimer;
  int32_t delReportsTimerMs_ = 60000;
  std::shared_ptr<database::TPTDBProvider> FSessionPool;
  int32_t threadStopWaitMs_ = 60000;
  bool started_ = false;
  bool serviceRefused_ = false;
  // The server refused the portal's proof though the credential logs on.
  bool claimsRefused_ = false;
  bool shutDown_ = false;
};

}  // namespace kov::server
