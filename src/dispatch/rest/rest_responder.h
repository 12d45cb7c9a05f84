#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "dispatch/http/kov_http_dispatcher.h"
#include "dispatch/rest/restful_controller.h"
#include "server/controller/server_controller.h"
#include "server/settings/rest_path.h"

namespace kov::server {
class TIWUserSession;
}

// The "/rest/" responder: a request path names a configured JSON entry point
// (a definition file of the entry-point folder), the allowed REST paths of
// "RestServices.ini" say which operations it offers, and the entry point's
// factory makes the controller that answers.
namespace kov::dispatch {

// The names the responder uses.
inline constexpr const char* kRestPathBase = "/rest";
inline constexpr const char* kRestTablePath = "/rest/table";
inline constexpr const char* kGenericEntryPoint = "kovGenericEntryPoint";
inline constexpr const char* kGenericEntityEntryPoint = "kovGenericEntityEntryPoint";

// Thread-safe: filled once at start-up, then read under its lock.
class TKovQueryControllersMap {
 public:
  // One factory per valid ".json" file of the folder, named after the file
  // less its extension. A file that is not JSON is skipped with the warning
  // "<file> is an invalid rest entry point" and its allowed path removed.
  // Raises for a definition that cannot be loaded and for two files of one
  // name.
  TKovQueryControllersMap(const std::string& AEntryPointDefinitionsDir,
                          server::TRestPath& AAllowedPaths, bool AMandatoryVersionCheck);
  // Raises for a name already present (without regard to case).
  void AddFactoryController(const std::string& AKey, IRestfulControllerFactoryRef AController);
  // Null when no factory has the name (without regard to case).
  IRestfulControllerFactoryRef GetFactoryController(const std::string& AKey);

 private:
  std::mutex FLock;
  std::map<std::string, IRestfulControllerFactoryRef> FControllersMap;  // upper-cased names
};

// Thread-safe: its fields do not change after construction.
class TKovRestResponder {
 public:
  // Takes the allowed paths over; builds the factories from the folder.
  TKovRestResponder(std::unique_ptr<server::TRestPath> APaths, const std::string& AFilesEntryPoint,
                    bool AMandatoryVersionCheck);
  // "index", "insert", "delete", "update"; empty for httpUnknown.
  static std::string GetOperationName(TKovRestFulHttpMethods AHTTPMethod);
  // Answers one request of a session logged on to the application server;
  // false (status 404) when the path names no entry point.
  bool RestResponderRequest(server::TIWUserSession* aSession, IKovHttpRequest& aRequest,
                            IKovHttpResponse& aResponse);
  TKovQueryControllersMap& Controllers() { return *FControllers; }
  const server::TRestPath& AllowedPaths() const { return *FAllowedPaths; }

 private:
  std::unique_ptr<server::TRestPath> FAllowedPaths;
  std::unique_ptr<TKovQueryControllersMap> FControllers;
};

// The server controller's "/rest/" hook over a responder, which must outlive
// the hook.
server::TKovPageActionDispatcher RestDispatcher(TKovRestResponder& AResponder);

}  // namespace kov::dispatch
