#pragma once

#include <memory>
#include <string>

#include "core/variant/variant.h"
#include "dispatch/validators/request_validators.h"

namespace kov::core {
class TStringList;
}

// Validators written in the security logic language: each check runs a
// logic text that sees the session's rights, the request's fields and the
// declared parameters' typed values.
namespace kov::dispatch {

class TBaseParamValidator;

// The longest logic text a hardening section gives.
inline constexpr size_t kMaxIniValueChars = 2047;

class TSLPBasedWebRequestValidator : public TBaseReadFromIniWebRequestValidator {
 public:
  // The keys CanIEverRunLogic, RequestValidLogic, CanIRunRequestLogic,
  // each "True" by default; no parameter validator.
  TSLPBasedWebRequestValidator(core::TCustomIniFile& AInifile, const std::string& ASection);
  TSLPBasedWebRequestValidator(std::string CanIEverRunLogic, std::string RequestValidLogic,
                               std::string CanIRunRequestLogic,
                               std::shared_ptr<TBaseParamValidator> AParamValidator);
  std::string Code() const override { return "SLP"; }
  bool CanIEverRun(server::TIWUserSession* ASession, std::string& error,
                   const std::string& EntryPointIdent) override;
  bool RequestValid(IKovHttpRequest& ARequest, std::string& error,
                    const std::string& EntryPointIdent) override;
  bool CanIRunRequest(server::TIWUserSession* ASession, IKovHttpRequest& ARequest,
                      std::string& error, const std::string& EntryPointIdent) override;
  TBaseParamValidator* ParamValidator() const { return fParamValidator.get(); }

 protected:
  virtual std::string GetCanIEverRunLogic(const std::string&) { return fCanIEverRunLogic; }
  virtual std::string GetRequestValidLogic(const std::string&) { return fRequestValidLogic; }
  virtual std::string GetCanIRunRequestLogic(const std::string&) { return fCanIRunRequestLogic; }

 private:
  std::string fCanIEverRunLogic;
  std::string fRequestValidLogic;
  std::string fCanIRunRequestLogic;
  std::shared_ptr<TBaseParamValidator> fParamValidator;
};

// The parameter validator of an entry point plus the run logic of its
// ".slp" schema file (the part of the identifier after its last "/", then
// ".slp"); no file, no logic.
class TSoftcodeSLPBasedWebRequestValidator : public TSLPBasedWebRequestValidator {
 public:
  explicit TSoftcodeSLPBasedWebRequestValidator(std::shared_ptr<TBaseParamValidator> AParamValidator)
      : TSLPBasedWebRequestValidator("", "", "", std::move(AParamValidator)) {}

 protected:
  std::string GetCanIEverRunLogic(const std::string&) override { return {}; }
  std::string GetRequestValidLogic(const std::string&) override { return {}; }
  std::string GetCanIRunRequestLogic(const std::string& EntryPointIdent) override;
};

// One run of one logic text. Not thread-safe: made for one run.
class TFunctionSLPHandler {
 public:
  TFunctionSLPHandler(std::string Logic, server::TIWUserSession* ASession,
                      IKovHttpRequest* ARequest, TBaseParamValidator* AParamValidator)
      : fSession(ASession), fRequest(ARequest), fLogic(std::move(Logic)),
        fParamValidator(AParamValidator) {}
  // An empty logic passes without running the interpreter. A logic that
  // reads a rights property no rights object has fails to evaluate and is
  // refused with the interpreter's listing, followed by each error's own
  // text ("Unknown rights property: <name>").
  bool Execute(std::string& Error);
  core::Variant getFieldValue(const core::TStringList& FieldPath);
  core::Variant CustomfnHandler(const std::string& customfnName,
                                const std::vector<core::Variant>& PrmsArray);

 private:
  server::TIWUserSession* fSession;
  IKovHttpRequest* fRequest;
  std::string fLogic;
  TBaseParamValidator* fParamValidator;
};

// Makes "SLP" a code the hardening file may name (done by the registry).
void RegisterLogicValidatorClass();

}  // namespace kov::dispatch
