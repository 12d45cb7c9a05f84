/*
 * Routes each request to a REST controller or a page action, with the session checks and
 * validators run before the handler. Both maps, the hardening settings and the silent flag form
 * one table set, built under a lock by the first request and read without locking afterwards.
 * While a build runs, fBuilding points at the unfinished set, and registration writes through it.
 * Dispatch turns refusals into status codes; a standard exception inside a controller becomes a
 * JSON reply, while one from a page action reaches the caller.
 */
#include "dispatch/module/kov_web_module.h"

#include "core/ini/mem_ini.h"
#include "core/text/ascii_case.h"
#include "dispatch/hardening/hardening_settings.h"
#include "entity/command/feedback.h"
#include "entity/command/prompt.h"
#include "entity/json/entity_json.h"
#include "platform/text/log_text.h"
#include "server/logon/user_session.h"
#include "server/settings/server_globals.h"

namespace kov::dispatch {

// Everything one build yields, kept together so that a reader sees the whole set or none of it.
// The maps do not change after publication, which is what lets requests search them without the
// lock.
struct TKovWebModule::TTables {
  std::map<std::string, std::unique_ptr<TKovWebAction>> actions;
  std::map<std::string, RKovRestControllerAction> controllers;
  std::unique_ptr<core::TMemIniFile> ini;
  bool silentMode = false;
};

namespace {

// Log lines quote request values: one bounded line, control characters
// escaped.
constexpr size_t kLogLineBytes = 2048;

// The line is dropped when there are no server globals.
void LogWarningLine(const std::string& text) {
  if (server::TKovServerGlobals* g = server::ServerGlobals())
    g->LogWarning(platform::LogSafeExcerpt(text, kLogLineBytes));
}
void LogErrorLine(const std::string& text) {
  if (server::TKovServerGlobals* g = server::ServerGlobals())
    g->LogError(platform::LogSafeExcerpt(text, kLogLineBytes));
}

constexpr const char* kJsonContentType = "application/json; charset=utf-8";

// Null both for a missing session and for one whose data is no user session, so callers need a
// single null test.
server::TIWUserSession* UserOf(const server::TIWApplicationPtr& app) {
  return app ? dynamic_cast<server::TIWUserSession*>(app->Data()) : nullptr;
}

}  // namespace

// Folds the list into one validator, so dispatch makes the same calls however many were
// registered.
TKovWebAction::TKovWebAction(std::string APath, TKovOnActionEvent AOnAction,
                             AIRunnableQueries AValidators)
    : FPath(std::move(APath)),
      FOnAction(std::move(AOnAction)),
      FRunnableQuery(std::make_shared<TConsolidatedWebRequestValidator>(std::move(AValidators))) {}

// An empty registerKnown is replaced here, so BuildTables can call it without a test.
TKovWebModule::TKovWebModule(TKovWebModuleOptions options) : fOptions(std::move(options)) {
  if (!fOptions.registerKnown) fOptions.registerKnown = RegisterKnownActions;
}

// Defined here because TTables is complete only in this file, and the owning pointer needs the
// complete type to destroy it.
TKovWebModule::~TKovWebModule() = default;

// The reference points into the unfinished set and dies with it if the build fails.
core::TCustomIniFile& TKovWebModule::EntryPointIni() {
  if (fBuilding == nullptr) throw Exception("The page-action tables are not being built");
  return *fBuilding->ini;
}

// Does not start a build: the answer is false until tables have been published.
bool TKovWebModule::SilentMode() const {
  const TTables* t = fTables.load(std::memory_order_acquire);
  return t != nullptr && t->silentMode;
}

// Runs with fLock held. The hardening globals and upload extensions are applied before
// registration; if registration then throws, they stay applied although no tables are published.
void TKovWebModule::BuildTables() {
  auto tables = std::make_unique<TTables>();
  tables->ini = std::make_unique<core::TMemIniFile>(fOptions.hardeningFile);
  const THardeningGlobals globals = ReadHardeningGlobals(*tables->ini, HardeningGlobals());
  tables->silentMode = globals.SilentMode;
  SetHardeningGlobals(globals);
  ApplyUploadExtensions(*tables->ini);
  fBuilding = tables.get();
  try {
    fOptions.registerKnown(*this);
  } catch (...) {
    // Unwinding destroys the unfinished tables, so a pointer left here would dangle and later
    // registrations would pass their null test.
    fBuilding = nullptr;
    throw;
  }
  fBuilding = nullptr;
  // Ownership moves first, then the pointer is published. The release store pairs with the acquire
  // loads, so a thread that sees the pointer also sees the filled maps.
  fOwned = std::move(tables);
  fTables.store(fOwned.get(), std::memory_order_release);
}

// registerKnown must not dispatch through this module: it runs under fLock, which the same thread
// cannot take twice.
const TKovWebModule::TTables* TKovWebModule::Tables() {
  if (const TTables* t = fTables.load(std::memory_order_acquire)) return t;
  std::lock_guard<std::mutex> guard(fLock);
  // Threads that waited for the lock find the finished tables on this second look and skip the
  // build.
  if (fTables.load(std::memory_order_acquire) == nullptr) BuildTables();
  return fTables.load(std::memory_order_acquire);
}

void TKovWebModule::RegisterAction(const std::string& APath, TKovOnActionEvent AOnAction,
                                   AIRunnableQueries ARunnableQueries,
                                   const std::string& APathPrefix) {
  if (fBuilding == nullptr) throw Exception("Actions are registered only while the tables are built");
  // The hardening file's validator goes after the caller's own. For "/Foo" its section is "Foo",
  // in the case given; an empty path makes substr throw.
  ARunnableQueries.push_back(
      std::make_shared<TConsolidatedWebRequestValidator>(*fBuilding->ini, APath.substr(1)));
  // Only APath is upper-cased. The prefix must already be in upper case, or Dispatch's upper-cased
  // lookup cannot match the key: "/KVPAJAX" and "/Foo" give "/KVPAJAX/FOO".
  const std::string key = APathPrefix + core::UpperAscii(APath);
  auto action =
      std::make_unique<TKovWebAction>(APath, std::move(AOnAction), std::move(ARunnableQueries));
  if (!fBuilding->actions.emplace(key, std::move(action)).second)
    throw Exception("Duplicate page action: " + key);
}

void TKovWebModule::RegisterController(const std::string& APath,
                                       const TKovRestControllerClass& AClass,
                                       const std::string& APathPrefix) {
  if (fBuilding == nullptr)
    throw Exception("Controllers are registered only while the tables are built");
  const std::string key = APathPrefix + core::UpperAscii(APath);
  // The factory runs once and its validator serves all requests for this path. A missing factory
  // and one that returns null are both refused below, so DispatchController can dereference the
  // result untested.
  RKovRestControllerAction entry{AClass, AClass.validator ? AClass.validator() : nullptr};
  if (!entry.restValidator) throw Exception("Not all validators defined: " + key);
  if (!fBuilding->controllers.emplace(key, std::move(entry)).second)
    throw Exception("Duplicate REST controller: " + key);
}

bool TKovWebModule::CheckSessionId(const server::TIWApplicationPtr& AApplication,
                                   IKovHttpRequest& ARequest) {
  // The comparison is exact, and an empty id never matches.
  const std::string id = RequestSessionIdOf(ARequest, CookieName());
  return AApplication && !id.empty() && id == AApplication->AppID();
}

// Asks three questions in turn, stopping at the first refusal. The error text is cleared before
// each, so it comes from the step that refused.
bool TKovWebModule::CanRunRequest(IWebRequestValidator& ARunnableQuery,
                                  const server::TIWApplicationPtr& AApplication,
                                  IKovHttpRequest& ARequest, std::string& error,
                                  const std::string& EntryPointIdent) {
  // No session list is passed, so without AApplication nothing is looked up or locked. A session
  // that stays locked raises here instead of returning false.
  server::TIWApplicationPtr locked =
      GetApplicationFromRequest(AApplication, ARequest, nullptr, CookieName(),
                                fOptions.lockPolicy);
  struct TUnlock {
    server::TIWApplicationPtr& app;
    // Releases the lock on every way out, a throwing validator included. The lock taken here
    // covers the checks only, not the handler that follows.
    ~TUnlock() { RelaseSessionLock(app); }
  } unlock{locked};
  server::TIWUserSession* user = UserOf(AApplication);
  error.clear();
  bool ok = ARunnableQuery.RequestValid(ARequest, error, EntryPointIdent);
  if (ok) {
    error.clear();
    ok = ARunnableQuery.CanIEverRun(user, error, EntryPointIdent);
  }
  if (ok) {
    error.clear();
    ok = ARunnableQuery.CanIRunRequest(user, ARequest, error, EntryPointIdent);
  }
  // Silent mode logs the refusal and lets the request run. It covers the validators only; the
  // session checks made outside this method still refuse.
  if (!ok && SilentMode()) {
    LogErrorLine("Error Entry Point (silent mode): " + core::UpperAscii(ARequest.GetPathInfo()) +
                 ", " + error);
    return true;
  }
  return ok;
}

// Answers true even for a refusal or a caught exception, because the path was known.
bool TKovWebModule::DispatchController(const RKovRestControllerAction& entry,
                                       const std::string& key,
                                       const server::TIWApplicationPtr& AApplication,
                                       server::TIWUserSession* user, IKovHttpRequest& ARequest,
                                       IKovHttpResponse& AResponse) {
  try {
    std::unique_ptr<IKovRestController> controller = entry.restclass.create();
    // A controller that needs no session can arrive here with a null user, which its validator and
    // DoRestAction must then accept.
    if (!controller->RequiresSession() || (user != nullptr && user->IsConnectedToDb())) {
      std::string error;
      if (CanRunRequest(*entry.restValidator, AApplication, ARequest, error, key)) {
        controller->DoRestAction(user, ARequest, AResponse);
        if (AResponse.GetContentType().empty()) AResponse.SetContentType(kJsonContentType);
      } else {
        LogWarningLine("Warning Security Prevents: " + key + ", " + error);
        AResponse.ResetReplyType();
        AResponse.SetCode(ValidatorFailureStatus);
      }
    } else {
      AResponse.ResetReplyType();
      AResponse.SetCode(kNoValidSessionStatus);
    }
  } catch (const std::exception& e) {
    // Also reached when the session lock could not be taken. The reply carries an empty entity
    // list, the exception's text as error feedback and the prompt handler's JSON.
    LogErrorLine("Error Rest Entry Point: " + key + ", " + e.what());
    entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
    feedback->setStatus(entity::CVO_error);
    feedback->addMessage(entity::CVO_error, "", e.what(), false, -1, "");
    const std::string envelope = entity::FormatEntityResponse(
        "[]", entity::FeedbackToJSON(*feedback), entity::GetPromptHandler()->getJson());
    if (AResponse.GetContentType().empty()) AResponse.SetContentType(kJsonContentType);
    // The status code stays as the controller left it.
    AResponse.ResetReplyType();
    AResponse.WriteString(envelope);
  }
  return true;
}

bool TKovWebModule::Dispatch(const server::TIWApplicationPtr& AApplication,
                             IKovHttpRequest& ARequest, IKovHttpResponse& AResponse) {
  const TTables* tables = Tables();
  const std::string key = core::UpperAscii(ARequest.GetPathInfo());
  server::TIWUserSession* user = UserOf(AApplication);
  server::TUserGatewayUse gateway;
  if (user != nullptr && user->IsConnectedToDb()) gateway = user->GetDbData();
  // However the request leaves, the thread's prompt handler goes.
  struct TPromptRelease {
    ~TPromptRelease() { entity::ReleasePromptHandler(); }
  } promptRelease;

  bool result = false;
  // Controllers win when a key is in both maps, since each duplicate check looks at its own map
  // only.
  if (const auto c = tables->controllers.find(key); c != tables->controllers.end()) {
    result = DispatchController(c->second, key, AApplication, user, ARequest, AResponse);
  } else if (const auto a = tables->actions.find(key);
             a != tables->actions.end() && a->second->OnAction()) {
    result = true;
    const TKovWebAction& action = *a->second;
    if (!CheckSessionId(AApplication, ARequest) &&
        ARequest.GetPathInfo().find("/PingServer") == std::string::npos) {
      AResponse.ResetReplyType();
      AResponse.SetCode(kNoValidSessionStatus);
    } else {
      std::string error;
      if (CanRunRequest(action.RunnableQuery(), AApplication, ARequest, error, key)) {
        bool handled = true;
        action.OnAction()(AApplication, ARequest, AResponse, handled);
      } else {
        LogWarningLine("Warning Security Prevents: " + key + ", " + error);
        AResponse.ResetReplyType();
        AResponse.SetCode(ValidatorFailureStatus);
      }
    }
  }
  // Refusals with 403 or 493 pass without a type, but a handler that leaves code 200 must set one
  // even for an empty body.
  if (result && AResponse.GetContentType().empty() &&
      AResponse.GetCode() == 200)
    throw Exception(key + " produced a response with no content Type");
  // The gateway is assigned only when user is set, so no null test is needed. An exception skips
  // this step.
  if (gateway) user->MinimiseMemory();
  return result;
}

}  // namespace kov::dispatch
