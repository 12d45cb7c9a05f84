#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dispatch/http/kov_http_dispatcher.h"
#include "dispatch/module/kov_web_module.h"
#include "dispatch/validators/request_validators.h"

namespace kov::server {
class TIWUserSession;
}

// The base of every REST controller: one object answers the four verbs of
// one resource (read, create, delete, change) for one request and is then
// freed. The verb comes from the request header "kov_http_method" when it is
// present, else from the HTTP method.
namespace kov::dispatch {

// The verb of a REST request; the order is fixed (0 to 4).
enum TKovRestFulHttpMethods { httpUnknown, httpGet, httpPost, httpDelete, httpPut };

// The request header that names the verb and wins over the HTTP method.
inline constexpr const char* kRestVerbHeader = "kov_http_method";

// "get", "post", "put", "delete" exactly (callers lower-case first); any
// other text, the empty text too, is httpUnknown.
TKovRestFulHttpMethods GetRestFulHttpMethod(const std::string& AHttpMethod);
// The header's verb (any case) when the header is not empty, else the HTTP
// method's (none and HEAD are httpUnknown).
TKovRestFulHttpMethods GetMethodFromRequest(IKovHttpRequest& ARequest);
// "get", "post", "delete", "put" or "unknown".
std::string GetMethodString(IKovHttpRequest& ARequest);

// Raised by DoRestAction for a verb it cannot run.
class ERestVerbError : public Exception {
 public:
  KOV_ERROR_NAME("ERestVerbError")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// Not thread-safe: a controller serves one request on that request's thread.
// The session is borrowed; the request and the reply must outlive the
// controller's DoRestAction.
class TKovRestFulController : public IKovRestController {
 public:
  TKovRestFulController() = default;
  ~TKovRestFulController() override = default;
  TKovRestFulController(const TKovRestFulController&) = delete;
  TKovRestFulController& operator=(const TKovRestFulController&) = delete;

  // Runs one request: keeps the session, request and reply; answers 403 and
  // nothing else when IsActionAllowed is false; otherwise DoBeforeAction, the
  // verb's operation, and DoAfterAction only when the operation returned.
  // A verb it cannot run raises ERestVerbError after DoBeforeAction.
  void DoRestAction(server::TIWUserSession* ASession, IKovHttpRequest& ARequest,
                    IKovHttpResponse& AResponse) final;

  virtual bool IsActionAllowed() { return true; }
  virtual void DoBeforeAction() {}
  virtual void DoAfterAction() {}
  // A verb a class does not override raises EAbstractError.
  virtual void Index();
  virtual void Insert();
  virtual void Delete();
  virtual void Update();
  // Whether the controller needs a session connected to the application
  // server; the base does not.
  bool RequiresSession() const override { return false; }

  // The class-level operations. A derived class hides the ones it changes
  // with static functions of the same names; CRestFulControllerClass (below)
  // picks them up from the class it is made for.
  static std::string ClassName() { return "TKovRestFulController"; }
  static IWebRequestValidatorRef getIndexValidator();
  static IWebRequestValidatorRef getInsertValidator();
  static IWebRequestValidatorRef getDeleteValidator();
  static IWebRequestValidatorRef getUpdateValidator();

 protected:
  // Set by DoRestAction; null before it.
  server::TIWUserSession* FSession = nullptr;
  IKovHttpRequest* FRequest = nullptr;
  IKovHttpResponse* FResponse = nullptr;
};

// A validator refusing every check with "<aname> does not support <averb>",
// for a verb a controller does not offer.
IWebRequestValidatorRef MakeFailValidator(const std::string& averb, const std::string& aname);
// The same with the class name of C when aname is empty.
template <class C>
IWebRequestValidatorRef getfailvalidator(const std::string& averb, const std::string& aname = "") {
  return MakeFailValidator(averb, aname.empty() ? C::ClassName() : aname);
}

// A controller class as a value: its name, its virtual constructor and its
// four verb validators. The registry and TRestfulRequestValidator hold
// classes by it.
struct CRestFulControllerClass {
  std::string ClassName;
  std::function<std::unique_ptr<TKovRestFulController>()> Create;
  std::function<IWebRequestValidatorRef()> getIndexValidator;
  std::function<IWebRequestValidatorRef()> getInsertValidator;
  std::function<IWebRequestValidatorRef()> getDeleteValidator;
  std::function<IWebRequestValidatorRef()> getUpdateValidator;
};

// The class value of a controller class C (default-constructible, derived
// from TKovRestFulController).
template <class C>
CRestFulControllerClass RestFulControllerClass() {
  return CRestFulControllerClass{
      C::ClassName(), [] { return std::unique_ptr<TKovRestFulController>(new C()); },
      &C::getIndexValidator, &C::getInsertValidator, &C::getDeleteValidator,
      &C::getUpdateValidator};
}

// Makes the controllers of one configured entry point.
// Thread-safe: shared by every request thread; implementations keep no
// per-request state.
class IRestfulControllerFactory {
 public:
  virtual ~IRestfulControllerFactory() = default;
  // A new controller the caller owns, or null.
  virtual std::unique_ptr<TKovRestFulController> CreateController(const std::string& ABasePath) = 0;
};
using IRestfulControllerFactoryRef = std::shared_ptr<IRestfulControllerFactory>;

}  // namespace kov::dispatch
