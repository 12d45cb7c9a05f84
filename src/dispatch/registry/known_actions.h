#pragma once

#include <string>
#include <vector>

#include "dispatch/module/kov_web_module.h"
#include "dispatch/params/param_validators.h"

// The portal's "/kvpajax/" vocabulary: every page action the browser's
// scripts may call, with the parameters it accepts, and every REST
// controller path. The table is fixed here; the handlers and controller
// classes are filled in by the subsystems that write them, at start-up,
// before the first request. An action whose handler is not filled in is
// answered as an unknown path.
namespace kov::dispatch {

// How an action's declared validators are made.
enum TKnownValidators {
  kParams,       // the declared parameters, with the entry point's logic file
  kBareParams,   // the declared parameters alone
  kNoParams,     // no parameters allowed
  kAlwaysFail,   // always refused
  kBrq,          // the booking-request parameters
  kBrqAdmin,     // the same, and the right to administer booking requests
  kNone,         // only the hardening section's validators
};

struct TKnownAction {
  const char* path;
  const char* handler;
  TKnownValidators validators;
  // "name P Type [M|R] [schema FILE]; ..." with P "Q" (query) or "C"
  // (content) and Type the parameter type's name.
  const char* params;
};

struct TKnownController {
  const char* path;
  const char* cls;
};

const std::vector<TKnownAction>& KnownActions();
const std::vector<TKnownController>& KnownControllers();

// The declarations of a parameter text; raises on a malformed one.
std::vector<RParameter> ParseParamDeclarations(const std::string& text);
// The declared validators of a known action, in their order.
AIRunnableQueries DeclaredValidators(const TKnownAction& action);

// Start-up only, before the first request: the handler of a known action
// (by its path, any case) or the class of a known controller. Raises for a
// path the table does not know.
void SetActionHandler(const std::string& path, TKovOnActionEvent handler);
void SetControllerClass(const std::string& path, TKovRestControllerClass cls);
// Start-up only: an entry point that only a test program serves, registered
// after the known ones.
struct TExtraAction {
  std::string path;
  TKovOnActionEvent handler;
  AIRunnableQueries validators;
};
void AddExtraAction(TExtraAction action);
void AddExtraController(const std::string& path, TKovRestControllerClass cls);

// The handler of "/kovcallback": an empty reply with a content type; the
// open page's reaction to the callback is the page layer's (SetCallbackRoute).
using TCallbackRoute = std::function<void(const server::TIWApplicationPtr&, const std::string&)>;
void SetCallbackRoute(TCallbackRoute route);

}  // namespace kov::dispatch
