#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dispatch/http/kov_http_dispatcher.h"
#include "dispatch/module/session_routines.h"
#include "dispatch/validators/request_validators.h"
#include "server/sessions/iw_sessions.h"

namespace kov::core {
class TCustomIniFile;
}
namespace kov::server {
class TIWUserSession;
}

// The page-action module: every request under "/kvpajax/" of a browser
// session with its user session is looked up here by its upper-cased path,
// checked (the session it names, the entry's validators) and handed to the
// page action's handler or the REST controller.
namespace kov::dispatch {

// A page action's handler. AHandled is in and out; the module answers true
// whatever it leaves there.
using TKovOnActionEvent = std::function<void(const server::TIWApplicationPtr& AApplication,
                                             IKovHttpRequest& ARequest, IKovHttpResponse& AResponse,
                                             bool& AHandled)>;

// A REST controller made for one request.
class IKovRestController {
 public:
  virtual ~IKovRestController() = default;
  virtual bool RequiresSession() const { return true; }
  virtual void DoRestAction(server::TIWUserSession* ASession, IKovHttpRequest& ARequest,
                            IKovHttpResponse& AResponse) = 0;
};

// What a controller's subsystem registers: how to make one, and its
// validator (built once, when the tables are built).
struct TKovRestControllerClass {
  std::function<std::unique_ptr<IKovRestController>()> create;
  std::function<IWebRequestValidatorRef()> validator;
};

class TKovWebAction {
 public:
  TKovWebAction(std::string APath, TKovOnActionEvent AOnAction, AIRunnableQueries AValidators);
  const std::string& Path() const { return FPath; }
  const TKovOnActionEvent& OnAction() const { return FOnAction; }
  IWebRequestValidator& RunnableQuery() const { return *FRunnableQuery; }

 private:
  std::string FPath;
  TKovOnActionEvent FOnAction;
  IWebRequestValidatorRef FRunnableQuery;
};

struct RKovRestControllerAction {
  TKovRestControllerClass restclass;
  IWebRequestValidatorRef restValidator;
};

// The status of a request its validators refuse, and of one that names no
// session or another session.
inline constexpr int32_t ValidatorFailureStatus = 403;
inline constexpr int32_t kNoValidSessionStatus = 493;

struct TKovWebModuleOptions {
  // The hardening settings file (a missing file gives every default).
  std::string hardeningFile;
  // The session cookie's name, as the web server names it (asked at each
  // request: the port in it is known only once the listener has started).
  std::function<std::string()> sessionCookieName;
  // Fills the tables; the default registers the portal's known actions and
  // controllers (registry/known_actions.h).
  std::function<void(class TKovWebModule&)> registerKnown;
  TSessionLockPolicy lockPolicy;
};

// Thread-safe: the tables are built once, on the first request, into
// locals and published at once; a build that fails publishes nothing and the
// next request builds again.
class TKovWebModule {
 public:
  explicit TKovWebModule(TKovWebModuleOptions options);
  ~TKovWebModule();
  TKovWebModule(const TKovWebModule&) = delete;
  TKovWebModule& operator=(const TKovWebModule&) = delete;

  // True when the path names a registered page action with a handler or a
  // REST controller (whatever happened to it); false, writing nothing, when
  // it does not. The caller gives a session that carries a user session.
  bool Dispatch(const server::TIWApplicationPtr& AApplication, IKovHttpRequest& ARequest,
                IKovHttpResponse& AResponse);

  // During the build only (from registerKnown). The section of the hardening
  // file is APath less its first character. An action without a handler is
  // checked like the others but answered as an unknown path. A key already
  // present raises.
  void RegisterAction(const std::string& APath, TKovOnActionEvent AOnAction,
                      AIRunnableQueries ARunnableQueries, const std::string& APathPrefix);
  void RegisterController(const std::string& APath, const TKovRestControllerClass& AClass,
                          const std::string& APathPrefix);
  // The hardening file of the build in progress.
  core::TCustomIniFile& EntryPointIni();

  bool CanRunRequest(IWebRequestValidator& ARunnableQuery,
                     const server::TIWApplicationPtr& AApplication, IKovHttpRequest& ARequest,
                     std::string& error, const std::string& EntryPointIdent);
  // Whether the request names the session it arrived in.
  bool CheckSessionId(const server::TIWApplicationPtr& AApplication, IKovHttpRequest& ARequest);
  bool SilentMode() const;

 private:
  std::string CookieName() const {
    return fOptions.sessionCookieName ? fOptions.sessionCookieName() : std::string();
  }
  struct TTables;
  const TTables* Tables();
  void BuildTables();
  bool DispatchController(const RKovRestControllerAction& entry, const std::string& key,
                          const server::TIWApplicationPtr& AApplication,
                          server::TIWUserSession* user, IKovHttpRequest& ARequest,
                          IKovHttpResponse& AResponse);

  TKovWebModuleOptions fOptions;
  std::mutex fLock;
  std::unique_ptr<TTables> fOwned;
  std::atomic<const TTables*> fTables{nullptr};
  // The tables being built (under fLock), else null.
  TTables* fBuilding = nullptr;
};

// The default build: the hardening file's globals, then every known action
// and controller (registry/known_actions.h).
void RegisterKnownActions(TKovWebModule& AModule);

}  // namespace kov::dispatch
