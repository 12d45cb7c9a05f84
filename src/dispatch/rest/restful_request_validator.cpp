/*
 * Routes the checks on a REST request to the validator of the request's own verb. The constructor
 * collects the four verb validators from the controller class and refuses an incomplete set, so
 * the methods use them without null checks. RequestValid and CanIRunRequest pick one through
 * getSubValidatorfromRequest, while CanIEverRun has no request to go by and tries them in turn.
 * ToRegistryClass wraps a controller class so that its registry entry can build such a validator.
 */
#include "dispatch/rest/restful_request_validator.h"

namespace kov::dispatch {

namespace {

IWebRequestValidatorRef Ask(const std::function<IWebRequestValidatorRef()>& op) {
  // An unset function gives null, which the constructor reports as a missing validator; calling it
  // would raise std::bad_function_call instead.
  return op ? op() : nullptr;
}

}  // namespace

TRestfulRequestValidator::TRestfulRequestValidator(
    const CRestFulControllerClass& restfullcontrollerclass)
    : fUnknownVerbValidator(
          std::make_shared<TAlwaysFailWebRequestValidator>("Unknown restful verb")) {
  fIndexValidator = Ask(restfullcontrollerclass.getIndexValidator);
  fInsertValidator = Ask(restfullcontrollerclass.getInsertValidator);
  fDeleteValidator = Ask(restfullcontrollerclass.getDeleteValidator);
  fUpdateValidator = Ask(restfullcontrollerclass.getUpdateValidator);
  if (!fIndexValidator || !fInsertValidator || !fDeleteValidator || !fUpdateValidator)
    throw Exception("Not all validators defined");
}

IWebRequestValidator& TRestfulRequestValidator::getSubValidatorfromRequest(
    IKovHttpRequest& ARequest) const {
  switch (GetMethodFromRequest(ARequest)) {
    case httpGet:
      return *fIndexValidator;
    case httpPost:
      return *fInsertValidator;
    case httpDelete:
      return *fDeleteValidator;
    case httpPut:
      return *fUpdateValidator;
    // Leaves the switch for the shared refusal below, so the caller gets a usable validator for
    // this case too.
    case httpUnknown:
      break;
  }
  return *fUnknownVerbValidator;
}

bool TRestfulRequestValidator::CanIEverRun(server::TIWUserSession* ASession, std::string& error,
                                           const std::string&) {
  error.clear();
  // One refusal per verb, in the order of the verbs array; the joined text below relies on that
  // order.
  std::string texts[4];
  IWebRequestValidator* verbs[4] = {fIndexValidator.get(), fInsertValidator.get(),
                                    fDeleteValidator.get(), fUpdateValidator.get()};
  // Stops at the first verb that may run. Refusals collected before it stay in texts, so error is
  // still empty on success.
  for (int i = 0; i < 4; ++i)
    if (verbs[i]->CanIEverRun(ASession, texts[i], "")) return true;
  error = "Index: " + texts[0] + "; Insert: " + texts[1] + "; Delete: " + texts[2] +
          "; Update: " + texts[3];
  return false;
}

bool TRestfulRequestValidator::RequestValid(IKovHttpRequest& ARequest, std::string& error,
                                            const std::string& EntryPointIdent) {
  error.clear();
  return getSubValidatorfromRequest(ARequest).RequestValid(
      ARequest, error, EntryPointIdent + "_" + GetMethodString(ARequest));
}

bool TRestfulRequestValidator::CanIRunRequest(server::TIWUserSession* ASession,
                                              IKovHttpRequest& ARequest, std::string& error,
                                              const std::string& EntryPointIdent) {
  error.clear();
  IWebRequestValidator& verb = getSubValidatorfromRequest(ARequest);
  // This class's CanIEverRun passes when a single verb may run, so the request's own verb is asked
  // again: if only Index may ever run, a delete request is refused here.
  if (!verb.CanIEverRun(ASession, error, "")) return false;
  // Drops whatever text the passed check may have left.
  error.clear();
  return verb.CanIRunRequest(ASession, ARequest, error,
                             EntryPointIdent + "_" + GetMethodString(ARequest));
}

TKovRestControllerClass ToRegistryClass(const CRestFulControllerClass& AClass) {
  TKovRestControllerClass out;
  out.create = [create = AClass.Create]() -> std::unique_ptr<IKovRestController> {
    return create();
  };
  // Holds its own copy of the class, so the entry doesn't depend on AClass staying alive. The
  // validator is built when this function is called, and a missing verb validator raises then, not
  // in ToRegistryClass.
  out.validator = [AClass]() -> IWebRequestValidatorRef {
    return std::make_shared<TRestfulRequestValidator>(AClass);
  };
  return out;
}

}  // namespace kov::dispatch
