/*
 * Answers the three request checks with a fixed answer, with the rights of the session, or by
 * asking a list of member validators in turn. The consolidated validator builds that list from an
 * ini section: the value of a key is looked up as a code in the registry at the end, and the
 * factory found there makes the member. The registry is one for the process and guarded by a
 * mutex; it starts with FAIL, PASS and FNA, and a further code has to be registered before a
 * section naming it is read.
 */
#include "dispatch/validators/request_validators.h"

#include <deque>
#include <mutex>
#include <utility>

#include "core/ini/ini_file.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "database/session.h"
#include "server/logon/user_session.h"

namespace kov::dispatch {

bool TNoCheckWebRequestValidator::CanIEverRun(server::TIWUserSession*, std::string& error,
                                              const std::string&) {
  error.clear();
  return true;
}
bool TNoCheckWebRequestValidator::RequestValid(IKovHttpRequest&, std::string& error,
                                               const std::string&) {
  error.clear();
  return true;
}
bool TNoCheckWebRequestValidator::CanIRunRequest(server::TIWUserSession*, IKovHttpRequest&,
                                                 std::string& error, const std::string&) {
  error.clear();
  return true;
}

TAlwaysFailWebRequestValidator::TAlwaysFailWebRequestValidator(core::TCustomIniFile& AInifile,
                                                               const std::string& ASection)
    : fErrorString(AInifile.ReadString(ASection, "ErrorMessage", "Entry point block")) {}
bool TAlwaysFailWebRequestValidator::CanIEverRun(server::TIWUserSession*, std::string& error,
                                                 const std::string&) {
  error = fErrorString;
  return false;
}
bool TAlwaysFailWebRequestValidator::RequestValid(IKovHttpRequest&, std::string& error,
                                                  const std::string&) {
  error = fErrorString;
  return false;
}
bool TAlwaysFailWebRequestValidator::CanIRunRequest(server::TIWUserSession*, IKovHttpRequest&,
                                                    std::string& error, const std::string&) {
  error = fErrorString;
  return false;
}

bool SessionHasFuncAccess(server::TIWUserSession* ASession, const std::string& AFunction,
                          const std::string& ALevel) {
  if (ASession == nullptr || !ASession->IsConnectedToDb()) return false;
  server::TUserGatewayUse use = ASession->GetDbData();
  if (!use || use->Database() == nullptr) return false;
  return use->Database()->HasRequiredFunctionalAccess(AFunction, ALevel, kPortalProductId, false);
}

TFnAccessWebRequestValidator::TFnAccessWebRequestValidator(core::TCustomIniFile& AInifile,
                                                           const std::string& ASection) {
  // Numbering starts at 1 and a gap ends it: with fn1, fn2 and fn4 in the section, fn3 reads as
  // empty and the list stays at two pairs. A missing valN gives an empty level, handed on as it
  // is.
  for (int n = 1;; ++n) {
    const std::string fn = AInifile.ReadString(ASection, "fn" + std::to_string(n), "");
    if (fn.empty()) break;
    fAccessesRequired.push_back({fn, AInifile.ReadString(ASection, "val" + std::to_string(n), "")});
  }
}
// All pairs have to be held, so the first one missing refuses, with an empty error text since no
// reason is filled in. An empty list refuses nobody.
bool TFnAccessWebRequestValidator::CanIEverRun(server::TIWUserSession* ASession,
                                               std::string& error, const std::string&) {
  error.clear();
  for (const RFunctionalAccess& access : fAccessesRequired)
    if (!SessionHasFuncAccess(ASession, access.AccessCategory, access.minlevel)) return false;
  return true;
}
bool TFnAccessWebRequestValidator::RequestValid(IKovHttpRequest&, std::string& error,
                                                const std::string&) {
  error.clear();
  return true;
}
// The rights do not depend on the request, so they are asked in CanIEverRun alone; a caller has to
// make that check as well for the pairs to count.
bool TFnAccessWebRequestValidator::CanIRunRequest(server::TIWUserSession*, IKovHttpRequest&,
                                                  std::string& error, const std::string&) {
  error.clear();
  return true;
}

TConsolidatedWebRequestValidator::TConsolidatedWebRequestValidator(core::TCustomIniFile& AInifile,
                                                                   const std::string& ASection) {
  core::TStringList keys;
  AInifile.ReadSection(ASection, keys);
  for (int32_t i = 0; i < keys.Count(); ++i) {
    const std::string code = AInifile.ReadString(ASection, keys[i], "");
    // The lookup has released the registry's lock by the time the factory runs, so a factory may
    // itself look up codes; one thread cannot lock a std::mutex twice. For section Orders and key
    // Rights with the value FNA, the member reads Orders_Rights.
    if (const TIniValidatorFactory* make = getIniWebRequestValidatorClass(code))
      fRunnableQueries.push_back((*make)(AInifile, ASection + "_" + keys[i]));
  }
}
bool TConsolidatedWebRequestValidator::CanIEverRun(server::TIWUserSession* ASession,
                                                   std::string& error,
                                                   const std::string& EntryPointIdent) {
  error.clear();
  for (const IWebRequestValidatorRef& v : fRunnableQueries) {
    // Emptied before each member, so that a text left by one that passed is not taken for the
    // refusal of a later one. The first refusal ends the loop, and its text is the one the caller
    // gets.
    error.clear();
    if (!v->CanIEverRun(ASession, error, EntryPointIdent)) return false;
  }
  return true;
}
bool TConsolidatedWebRequestValidator::RequestValid(IKovHttpRequest& ARequest, std::string& error,
                                                    const std::string& EntryPointIdent) {
  error.clear();
  for (const IWebRequestValidatorRef& v : fRunnableQueries) {
    error.clear();
    if (!v->RequestValid(ARequest, error, EntryPointIdent)) return false;
  }
  return true;
}
bool TConsolidatedWebRequestValidator::CanIRunRequest(server::TIWUserSession* ASession,
                                                      IKovHttpRequest& ARequest, std::string& error,
                                                      const std::string& EntryPointIdent) {
  error.clear();
  for (const IWebRequestValidatorRef& v : fRunnableQueries) {
    error.clear();
    if (!v->CanIRunRequest(ASession, ARequest, error, EntryPointIdent)) return false;
  }
  return true;
}

namespace {

struct TValidatorClasses {
  std::mutex lock;
  // A deque: the factories handed out stay where they are as others are added.
  std::deque<std::pair<std::string, TIniValidatorFactory>> classes;
};

// The built-in classes in their order; the logic validator registers itself
// from its own unit (slp_validators.cpp) through EnsureLogicValidatorClass.
TValidatorClasses& Classes() {
  // Built on the first call and never deleted, so it can still be used while other statics are
  // destroyed at exit. The built-in classes are put in directly, because
  // RegisterIniWebRequestValidatorClass would enter Classes() again while this static is still
  // being initialised.
  static TValidatorClasses* const registry = [] {
    auto* r = new TValidatorClasses;
    r->classes.emplace_back("FAIL", [](core::TCustomIniFile& ini, const std::string& section) {
      return std::make_shared<TAlwaysFailWebRequestValidator>(ini, section);
    });
    r->classes.emplace_back("PASS", [](core::TCustomIniFile&, const std::string&) {
      return std::make_shared<TNoCheckWebRequestValidator>();
    });
    r->classes.emplace_back("FNA", [](core::TCustomIniFile& ini, const std::string& section) {
      return std::make_shared<TFnAccessWebRequestValidator>(ini, section);
    });
    return r;
  }();
  return *registry;
}

}  // namespace

void RegisterIniWebRequestValidatorClass(const std::string& code, TIniValidatorFactory factory) {
  TValidatorClasses& r = Classes();
  std::lock_guard<std::mutex> guard(r.lock);
  // Codes are compared ignoring case, so registering "fna" leaves the built-in FNA in place and
  // drops the new factory.
  for (auto& [known, make] : r.classes)
    if (core::SameText(known, code)) return;  // the first registration stays
  r.classes.emplace_back(code, std::move(factory));
}

// The pointer is used after the lock is released; that works because entries are only added at the
// end and are not changed or removed.
const TIniValidatorFactory* getIniWebRequestValidatorClass(const std::string& codeName) {
  TValidatorClasses& r = Classes();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto& [known, make] : r.classes)
    if (core::SameText(known, codeName)) return &make;
  return nullptr;
}

}  // namespace kov::dispatch
