#pragma once

#include <string>

#include "dispatch/rest/restful_controller.h"
#include "dispatch/validators/request_validators.h"

// One request validator for a REST controller class, made of one validator
// per verb: each request meets the validator of its own verb.
namespace kov::dispatch {

// Thread-safe: built once per controller class and never changed after.
// The hardening file cannot name it.
class TRestfulRequestValidator : public TBaseReadFromIniWebRequestValidator {
 public:
  // Asks the class for its four verb validators; raises "Not all validators
  // defined" when one is missing.
  explicit TRestfulRequestValidator(const CRestFulControllerClass& restfullcontrollerclass);

  std::string Code() const override { return "ConsolidatedWebRequestValidator"; }
  // The validator of the request's verb; unknown verbs meet one refusing
  // with "Unknown restful verb".
  IWebRequestValidator& getSubValidatorfromRequest(IKovHttpRequest& ARequest) const;

  // True when any of the four verbs may ever run; otherwise the four
  // refusals in one text.
  bool CanIEverRun(server::TIWUserSession* ASession, std::string& error,
                   const std::string& EntryPointIdent) override;
  // The verb validator's, with the identifier "<ident>_<verb>".
  bool RequestValid(IKovHttpRequest& ARequest, std::string& error,
                    const std::string& EntryPointIdent) override;
  bool CanIRunRequest(server::TIWUserSession* ASession, IKovHttpRequest& ARequest,
                      std::string& error, const std::string& EntryPointIdent) override;

 private:
  IWebRequestValidatorRef fIndexValidator;
  IWebRequestValidatorRef fInsertValidator;
  IWebRequestValidatorRef fDeleteValidator;
  IWebRequestValidatorRef fUpdateValidator;
  IWebRequestValidatorRef fUnknownVerbValidator;
};

// What the "/kvpajax/" registry takes: the class's constructor and, built
// when the registry is built, its TRestfulRequestValidator.
TKovRestControllerClass ToRegistryClass(const CRestFulControllerClass& AClass);

}  // namespace kov::dispatch
