#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/http/kov_http_dispatcher.h"

namespace kov::core {
class TCustomIniFile;
}
namespace kov::server {
class TIWUserSession;
}

// The request validators every page action and REST controller passes
// before its handler runs: may this session ever run the entry point, is the
// request well-formed, may this session run this request. Validators are
// built once and shared by every request thread; they keep no per-request
// state.
namespace kov::dispatch {

class IWebRequestValidator {
 public:
  virtual ~IWebRequestValidator() = default;
  // Each check empties `error`, answers true to let the request pass, and on
  // refusal answers false with the refusal text (possibly empty) in `error`.
  virtual bool CanIEverRun(server::TIWUserSession* ASession, std::string& error,
                           const std::string& EntryPointIdent) = 0;
  virtual bool RequestValid(IKovHttpRequest& ARequest, std::string& error,
                            const std::string& EntryPointIdent) = 0;
  virtual bool CanIRunRequest(server::TIWUserSession* ASession, IKovHttpRequest& ARequest,
                              std::string& error, const std::string& EntryPointIdent) = 0;
};
using IWebRequestValidatorRef = std::shared_ptr<IWebRequestValidator>;
using AIRunnableQueries = std::vector<IWebRequestValidatorRef>;

// The base of the validators a hardening-file section can name; Code picks
// the class named in the file.
class TBaseReadFromIniWebRequestValidator : public IWebRequestValidator {
 public:
  virtual std::string Code() const = 0;
};

class TNoCheckWebRequestValidator : public TBaseReadFromIniWebRequestValidator {
 public:
  std::string Code() const override { return "PASS"; }
  bool CanIEverRun(server::TIWUserSession*, std::string& error, const std::string&) override;
  bool RequestValid(IKovHttpRequest&, std::string& error, const std::string&) override;
  bool CanIRunRequest(server::TIWUserSession*, IKovHttpRequest&, std::string& error,
                      const std::string&) override;
};

class TAlwaysFailWebRequestValidator : public TBaseReadFromIniWebRequestValidator {
 public:
  // Refuses with an empty text.
  TAlwaysFailWebRequestValidator() = default;
  explicit TAlwaysFailWebRequestValidator(std::string ErrorString)
      : fErrorString(std::move(ErrorString)) {}
  // The text of the key ErrorMessage, default "Entry point block".
  TAlwaysFailWebRequestValidator(core::TCustomIniFile& AInifile, const std::string& ASection);
  std::string Code() const override { return "FAIL"; }
  bool CanIEverRun(server::TIWUserSession*, std::string& error, const std::string&) override;
  bool RequestValid(IKovHttpRequest&, std::string& error, const std::string&) override;
  bool CanIRunRequest(server::TIWUserSession*, IKovHttpRequest&, std::string& error,
                      const std::string&) override;

 private:
  std::string fErrorString;
};

struct RFunctionalAccess {
  std::string AccessCategory;
  std::string minlevel;
};
using AFunctionalAccess = std::vector<RFunctionalAccess>;

// The product number of the portal in the functional-access rights.
inline constexpr int32_t kPortalProductId = 6000;

// Whether the session's user holds the function at least at the level; false
// without a session logged on to the application server.
bool SessionHasFuncAccess(server::TIWUserSession* ASession, const std::string& AFunction,
                          const std::string& ALevel);

class TFnAccessWebRequestValidator : public TBaseReadFromIniWebRequestValidator {
 public:
  explicit TFnAccessWebRequestValidator(AFunctionalAccess AAccesses)
      : fAccessesRequired(std::move(AAccesses)) {}
  // The pairs fn1/val1, fn2/val2, ... up to the first missing or empty fnN.
  TFnAccessWebRequestValidator(core::TCustomIniFile& AInifile, const std::string& ASection);
  static RFunctionalAccess FnAccess(const std::string& AFn, const std::string& AVal) {
    return {AFn, AVal};
  }
  std::string Code() const override { return "FNA"; }
  bool CanIEverRun(server::TIWUserSession* ASession, std::string& error,
                   const std::string&) override;
  bool RequestValid(IKovHttpRequest&, std::string& error, const std::string&) override;
  bool CanIRunRequest(server::TIWUserSession*, IKovHttpRequest&, std::string& error,
                      const std::string&) override;
  const AFunctionalAccess& Accesses() const { return fAccessesRequired; }

 private:
  AFunctionalAccess fAccessesRequired;
};

class TConsolidatedWebRequestValidator : public TBaseReadFromIniWebRequestValidator {
 public:
  explicit TConsolidatedWebRequestValidator(AIRunnableQueries AValidators = {})
      : fRunnableQueries(std::move(AValidators)) {}
  // One member per key of the section whose value is a registered code, in
  // file order, each built from the section ASection + "_" + key; keys of
  // other codes are skipped; a missing section gives no members.
  TConsolidatedWebRequestValidator(core::TCustomIniFile& AInifile, const std::string& ASection);
  std::string Code() const override { return "ConsolidatedWebRequestValidator"; }
  void addWebRequestValidator(IWebRequestValidatorRef AValidator) {
    fRunnableQueries.push_back(std::move(AValidator));
  }
  size_t Count() const { return fRunnableQueries.size(); }
  const IWebRequestValidatorRef& Member(size_t i) const { return fRunnableQueries[i]; }
  bool CanIEverRun(server::TIWUserSession* ASession, std::string& error,
                   const std::string& EntryPointIdent) override;
  bool RequestValid(IKovHttpRequest& ARequest, std::string& error,
                    const std::string& EntryPointIdent) override;
  bool CanIRunRequest(server::TIWUserSession* ASession, IKovHttpRequest& ARequest,
                      std::string& error, const std::string& EntryPointIdent) override;

 private:
  AIRunnableQueries fRunnableQueries;
};

// The classes a hardening-file section may name, by code (ignoring case).
using TIniValidatorFactory = std::function<IWebRequestValidatorRef(
    core::TCustomIniFile& AInifile, const std::string& ASection)>;
// Start-up only (before requests are served).
void RegisterIniWebRequestValidatorClass(const std::string& code, TIniValidatorFactory factory);
// Null when no registered class has the code.
const TIniValidatorFactory* getIniWebRequestValidatorClass(const std::string& codeName);

}  // namespace kov::dispatch
