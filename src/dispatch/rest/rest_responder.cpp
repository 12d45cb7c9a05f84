/*
 * Routes a "/rest/" request to the entry point that answers it. At construction the map reads the
 * definition folder and registers a factory for each valid file. A request then yields a name from
 * its path and an operation from its method; both are checked against the allowed paths before a
 * factory is picked and its controller writes the reply. A path that leads nowhere gets status
 * 404, while a forbidden operation gets an envelope with a warning.
 */
#include "dispatch/rest/rest_responder.h"

#include "core/text/ascii_case.h"
#include "dispatch/http/kov_http_adapters.h"
#include "dispatch/rest/rest_entity_controller.h"
#include "dispatch/rest/rest_reply.h"
#include "dispatch/rest/rest_sql_controller.h"
#include "dispatch/validation/json_validation.h"
#include "entity/command/feedback.h"
#include "platform/text/log_text.h"
#include "server/logon/user_session.h"
#include "server/settings/server_globals.h"
#include "server/web/file_cache.h"
#include "server/web/web_request.h"

namespace kov::dispatch {

namespace {

void LogRestWarning(const std::string& text) {
  if (server::TKovServerGlobals* g = server::ServerGlobals())
    g->LogWarning(platform::LogSafeExcerpt(text, 2048));
}

// The file name with every occurrence of its extension removed, without
// regard to case (orders.json gives orders).
std::string EntryPointName(const std::string& AFileName, const std::string& AExtension) {
  std::string name = AFileName;
  for (size_t at = 0; at + AExtension.size() <= name.size();) {
    // The position stays put after an erase, because the following text has moved up to it;
    // .json.json is thus removed whole. The loop bound uses the shrunken size, and a name shorter
    // than the extension is never compared.
    if (core::SameText(std::string_view(name).substr(at, AExtension.size()), AExtension))
      name.erase(at, AExtension.size());
    else
      ++at;
  }
  return name;
}

void Refuse(IKovHttpResponse& AResponse) {
  // No status code is set here: the client learns of the refusal from the feedback, unlike in
  // NotFound.
  AResponse.ResetReplyType();
  entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
  SetRestFeedback(*feedback, entity::CVO_warning, "Operation not permitted",
                  "you are not allowed to perform the operation");
  WriteRestEnvelope(AResponse, "", *feedback);
}

void NotFound(IKovHttpResponse& AResponse) {
  AResponse.ResetReplyType();
  AResponse.SetCode(404);
}

}  // namespace

TKovQueryControllersMap::TKovQueryControllersMap(const std::string& AEntryPointDefinitionsDir,
                                                 server::TRestPath& AAllowedPaths,
                                                 bool AMandatoryVersionCheck) {
  server::TKovFileCache files({AEntryPointDefinitionsDir});
  files.SetExtensions(".json");
  files.LoadFileContents();
  for (int32_t i = 0; i < files.GetCount(); ++i) {
    const std::string& file = files.GetFileName(i);
    const std::string name = EntryPointName(file, ".json");
    const std::string& content = files.GetFileContent(i);
    std::string error;
    // A bad file does not stop the others from loading. Its name has to leave the allowed paths
    // because, without a factory of its own, it would otherwise fall through to a generic one.
    if (!isValidJSON(content, error, "")) {
      AAllowedPaths.Remove(name);
      LogRestWarning(file + " is an invalid rest entry point");
      continue;
    }
    if (name == kGenericEntityEntryPoint)
      AddFactoryController(
          name, std::make_shared<TKovRestEntityControllerFactory>(content, AMandatoryVersionCheck));
    else
      AddFactoryController(
          name, std::make_shared<TKovRestSQLControllerFactory>(content, AMandatoryVersionCheck));
  }
}

void TKovQueryControllersMap::AddFactoryController(const std::string& AKey,
                                                   IRestfulControllerFactoryRef AController) {
  std::lock_guard<std::mutex> lock(FLock);
  // emplace keeps an existing entry and reports it, so Orders and orders, both stored as ORDERS,
  // raise. During construction this keeps the whole responder from being built.
  if (!FControllersMap.emplace(core::UpperAscii(AKey), std::move(AController)).second)
    throw Exception("The REST entry point \"" + AKey + "\" is defined twice");
}

IRestfulControllerFactoryRef TKovQueryControllersMap::GetFactoryController(
    const std::string& AKey) {
  std::lock_guard<std::mutex> lock(FLock);
  const auto it = FControllersMap.find(core::UpperAscii(AKey));
  // The shared reference is copied under the lock, so the caller can create controllers from it
  // after the lock is released.
  return it == FControllersMap.end() ? nullptr : it->second;
}

// FAllowedPaths is declared before FControllers and so is initialised first; with the declarations
// swapped, the map would be built from a pointer not yet set. Null paths become a default
// TRestPath.
TKovRestResponder::TKovRestResponder(std::unique_ptr<server::TRestPath> APaths,
                                     const std::string& AFilesEntryPoint,
                                     bool AMandatoryVersionCheck)
    : FAllowedPaths(APaths ? std::move(APaths) : std::make_unique<server::TRestPath>()),
      FControllers(std::make_unique<TKovQueryControllersMap>(AFilesEntryPoint, *FAllowedPaths,
                                                             AMandatoryVersionCheck)) {}

std::string TKovRestResponder::GetOperationName(TKovRestFulHttpMethods AHTTPMethod) {
  switch (AHTTPMethod) {
    case httpGet:
      return "index";
    case httpPost:
      return "insert";
    case httpDelete:
      return "delete";
    case httpPut:
      return "update";
    case httpUnknown:
      break;
  }
  // An unknown method ends here, and the empty name makes RestResponderRequest refuse the request.
  return {};
}

bool TKovRestResponder::RestResponderRequest(server::TIWUserSession* aSession,
                                             IKovHttpRequest& aRequest,
                                             IKovHttpResponse& aResponse) {
  aResponse.SetAllowCaching(false);
  // The entry point works on the user's own connection.
  server::TUserGatewayUse gateway;
  if (aSession != nullptr && aSession->IsConnectedToDb()) gateway = aSession->GetDbData();

  const std::string path = RestRelativePath(aRequest.GetPathInfo(), kRestPathBase);
  // Tested on its own because an empty relative path can mean a missing base as well as nothing
  // after it.
  if (!RestPathContains(aRequest.GetPathInfo(), kRestPathBase)) {
    NotFound(aResponse);
    return false;
  }
  const std::vector<std::string> segments = server::SplitRestPathValue(path);
  // Nothing after "/rest/" names no entry point.
  if (segments.empty()) {
    NotFound(aResponse);
    return false;
  }
  const bool underTable = segments.front() == "table";
  // /rest/table/orders and /rest/orders both give orders; /rest/table alone gives an empty name.
  const std::string name =
      underTable ? (segments.size() > 1 ? segments[1] : std::string()) : segments.front();
  const std::string operation = GetOperationName(GetMethodFromRequest(aRequest));
  // Permission is tested before the factory lookup, so a name that is not allowed is refused
  // whether or not it exists. The generic SQL entry point cannot be called by its own name, only
  // reached through the fallback below.
  if (operation.empty() || !FAllowedPaths->IsOperationAllowed(name, operation) ||
      core::SameText(name, kGenericEntryPoint)) {
    Refuse(aResponse);
    return true;
  }
  std::unique_ptr<TKovRestFulController> controller;
  // A factory registered under the name wins. Otherwise a path under table goes to the generic SQL
  // factory, and other paths go to the entity factory, which gets the whole relative path because
  // it reads the id and depth from it.
  if (IRestfulControllerFactoryRef named = FControllers->GetFactoryController(name)) {
    controller = named->CreateController(std::string(kRestTablePath) + name);
  } else if (underTable && segments.size() >= 2) {
    if (IRestfulControllerFactoryRef generic =
            FControllers->GetFactoryController(kGenericEntryPoint))
      controller = generic->CreateController(kRestTablePath);
  } else {
    IRestfulControllerFactoryRef entity =
        FControllers->GetFactoryController(kGenericEntityEntryPoint);
    if (entity) controller = entity->CreateController(path);
    // The entity factory gives null for a path such as orders/abc, whose id is no integer; the
    // reply is then 404 and the result true.
    if (!controller) {
      NotFound(aResponse);
      return true;
    }
  }
  if (!controller) {
    NotFound(aResponse);
    return false;
  }
  controller->DoRestAction(aSession, aRequest, aResponse);
  return true;
}

server::TKovPageActionDispatcher RestDispatcher(TKovRestResponder& AResponder) {
  return [&AResponder](server::TKovWebRequest& request, server::TKovWebReply& reply,
                       const server::TIWApplicationPtr& session) {
    const std::shared_ptr<IKovHttpRequest> in = MakeKovHttpRequest(request);
    const std::shared_ptr<IKovHttpResponse> out = MakeKovHttpResponse(reply);
    // Null without a session or when its data is of another type; RestResponderRequest then takes
    // no user connection.
    server::TIWUserSession* user =
        session ? dynamic_cast<server::TIWUserSession*>(session->Data()) : nullptr;
    return AResponder.RestResponderRequest(user, *in, *out);
  };
}

}  // namespace kov::dispatch
