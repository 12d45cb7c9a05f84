/*
 * Runs the three request checks as texts of the security logic language. A check gets its text
 * from a virtual getter and makes a handler for that single run. While the interpreter works, it
 * calls back into the handler for field values and named functions, so what a logic can see
 * depends on the pointers the check passed: CanIEverRun has no request and RequestValid has no
 * session. The interpreter's bool result is the answer, and its error listing becomes the error
 * text.
 */
#include "dispatch/validators/slp_validators.h"

#include "core/ini/ini_file.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "dispatch/http/request_fields.h"
#include "dispatch/hardening/hardening_settings.h"
#include "dispatch/params/param_validators.h"
#include "core/stream/slp_interaction.h"
#include "entity/registry/entity_factories.h"
#include "security/slp.h"
#include "security/user_security_properties.h"
#include "server/logon/user_session.h"

namespace kov::dispatch {

namespace {

// A missing key gives "True", a logic that is run like any other. A longer text is cut to the
// limit: of 3000 chars, the first 2047 stay.
std::string IniLogic(core::TCustomIniFile& ini, const std::string& section, const std::string& key) {
  std::string text = ini.ReadString(section, key, "True");
  if (text.size() > kMaxIniValueChars) text.resize(kMaxIniValueChars);
  return text;
}



}  // namespace

TSLPBasedWebRequestValidator::TSLPBasedWebRequestValidator(core::TCustomIniFile& AInifile,
                                                           const std::string& ASection)
    : fCanIEverRunLogic(IniLogic(AInifile, ASection, "CanIEverRunLogic")),
      fRequestValidLogic(IniLogic(AInifile, ASection, "RequestValidLogic")),
      fCanIRunRequestLogic(IniLogic(AInifile, ASection, "CanIRunRequestLogic")) {}

TSLPBasedWebRequestValidator::TSLPBasedWebRequestValidator(
    std::string CanIEverRunLogic, std::string RequestValidLogic, std::string CanIRunRequestLogic,
    std::shared_ptr<TBaseParamValidator> AParamValidator)
    : fCanIEverRunLogic(std::move(CanIEverRunLogic)),
      fRequestValidLogic(std::move(RequestValidLogic)),
      fCanIRunRequestLogic(std::move(CanIRunRequestLogic)),
      fParamValidator(std::move(AParamValidator)) {}

bool TSLPBasedWebRequestValidator::CanIEverRun(server::TIWUserSession* ASession,
                                               std::string& error,
                                               const std::string& EntryPointIdent) {
  error.clear();
  TFunctionSLPHandler run(GetCanIEverRunLogic(EntryPointIdent), ASession, nullptr,
                          fParamValidator.get());
  return run.Execute(error);
}

bool TSLPBasedWebRequestValidator::RequestValid(IKovHttpRequest& ARequest, std::string& error,
                                                const std::string& EntryPointIdent) {
  error.clear();
  // The declared parameters are checked first, and their refusal text goes out without the logic
  // being run.
  if (fParamValidator && !fParamValidator->RequestValid(ARequest, error, EntryPointIdent))
    return false;
  // No session is passed, so in this logic a sec field throws and HasFnAccess gives Null.
  TFunctionSLPHandler run(GetRequestValidLogic(EntryPointIdent), nullptr, &ARequest,
                          fParamValidator.get());
  return run.Execute(error);
}

// The declared parameters are not checked again here, so a caller has to ask RequestValid as well.
bool TSLPBasedWebRequestValidator::CanIRunRequest(server::TIWUserSession* ASession,
                                                  IKovHttpRequest& ARequest, std::string& error,
                                                  const std::string& EntryPointIdent) {
  error.clear();
  TFunctionSLPHandler run(GetCanIRunRequestLogic(EntryPointIdent), ASession, &ARequest,
                          fParamValidator.get());
  return run.Execute(error);
}

// The text is fetched at each check because it depends on the entry point: for "orders/list" the
// name is "list.slp".
std::string TSoftcodeSLPBasedWebRequestValidator::GetCanIRunRequestLogic(
    const std::string& EntryPointIdent) {
  return GetEntryPointParamSchema(EntryName(EntryPointIdent) + ".slp");
}

bool TFunctionSLPHandler::Execute(std::string& Error) {
  Error.clear();
  // The soft-coded validator relies on this: its first two getters return empty texts, so its
  // RequestValid comes down to the parameter validator and its CanIEverRun passes.
  if (fLogic.empty()) return true;
  security::TSLP slp;
  slp.SetSource(fLogic);
  slp.SetGetFieldValueFn([this](const core::TStringList& path) { return getFieldValue(path); });
  slp.SetRunCustomFnFn([this](const std::string& name, const std::vector<core::Variant>& args) {
    return CustomfnHandler(name, args);
  });
  slp.Execute();
  // Filled whatever the result is, so callers go by the bool and not by whether the text is empty.
  Error = slp.GetFullErrorMessage();
  // The listing names only an error's kind ("Error Evaluating
  // Field/Variable"); what the callback said (an unknown rights property, a
  // session without rights) follows it, so that the refusal says why.
  for (const security::TSLPErrorEntry& e : slp.Errors()) {
    if (e.Data.empty()) continue;
    Error += "\r\n" + security::TSLP::ErrorStr(e.Code) + " [" + std::to_string(e.Line) + "," +
             std::to_string(e.Col) + "]: " + e.Data;
  }
  return slp.GetBoolResult();
}

core::Variant TFunctionSLPHandler::getFieldValue(const core::TStringList& FieldPath) {
  if (FieldPath.Count() == 1) {
    if (core::SameText(FieldPath[0], "fnYes")) return true;
    if (core::SameText(FieldPath[0], "fnNo")) return false;
    // A level name of the user's rights: its ordinal, -1 when none has it.
    return security::UserRightsLevelOrdinal(FieldPath[0]);
  }
  if (FieldPath.Count() < 2) return core::Variant::Null();
  const std::string& first = FieldPath[0];
  const std::string& name = FieldPath[1];
  if (core::SameText(first, "sec")) {
    // Throws instead of giving Null, so that the logic fails to evaluate and the reason reaches
    // the caller through Execute.
    if (fSession == nullptr || fSession->UserSecurity() == nullptr)
      throw Exception("Unable to map to session/sec");
    return security::UserSecurityProperty(*fSession->UserSecurity(), name);
  }
  const bool query = core::SameText(first, "query") || core::SameText(first, "param");
  const bool content = core::SameText(first, "content");
  if (!query && !content) return core::Variant::Null();
  // The never-run logic has no request: its fields are empty.
  if (fRequest == nullptr) return std::string();
  // With a parameter validator the value is looked up by name alone, so query, param and content
  // give the same; without one, content reads the content fields and the other two the query
  // fields.
  if (fParamValidator != nullptr) return fParamValidator->GetParamValue(name, *fRequest);
  return FieldValue(query ? fRequest->GetQueryFields() : fRequest->GetContentFields(), name);
}

core::Variant TFunctionSLPHandler::CustomfnHandler(const std::string& customfnName,
                                                   const std::vector<core::Variant>& PrmsArray) {
  if (core::SameText(customfnName, "HasFnAccess")) {
    if (fSession == nullptr) return core::Variant::Null();
    // Arguments are pairs of function and level, and each pair has to be held: four arguments ask
    // for two rights, while three or none answer false.
    if (!fSession->IsConnectedToDb() || PrmsArray.size() < 2 || PrmsArray.size() % 2 != 0)
      return false;
    for (size_t i = 0; i + 1 < PrmsArray.size(); i += 2)
      if (!SessionHasFuncAccess(fSession, core::VarToStr(PrmsArray[i]),
                                core::VarToStr(PrmsArray[i + 1])))
        return false;
    return true;
  }
  // Looks at the query fields, not the content. For the query a=1&b=2, ParametersWithinSet with a
  // is false because of b, while ContainsParameters with a is true, as it allows extra fields.
  if (core::SameText(customfnName, "ParametersWithinSet")) {
    if (fRequest == nullptr) return false;
    core::TStringList& fields = fRequest->GetQueryFields();
    for (int32_t i = 0; i < fields.Count(); ++i) {
      bool allowed = false;
      for (const core::Variant& p : PrmsArray)
        if (core::SameText(fields.Names(i), core::VarToStr(p))) allowed = true;
      if (!allowed) return false;
    }
    return true;
  }
  if (core::SameText(customfnName, "ContainsParameters")) {
    if (fRequest == nullptr) return false;
    for (const core::Variant& p : PrmsArray)
      if (!HasField(fRequest->GetQueryFields(), core::VarToStr(p))) return false;
    return true;
  }
  // Another entity (class name and id, or class name, table code and id),
  // so that the logic can read its fields.
  if (core::SameText(customfnName, "tableEntity"))
    return core::VarSLPInteractionCreate(entity::getEntityForFnParams(PrmsArray));
  return core::Variant::Null();
}

// Has to run before a section naming SLP is read, as an unregistered code is skipped there.
// Running it twice changes nothing, since the first registration stays.
void RegisterLogicValidatorClass() {
  RegisterIniWebRequestValidatorClass("SLP", [](core::TCustomIniFile& ini, const std::string& s) {
    return std::make_shared<TSLPBasedWebRequestValidator>(ini, s);
  });
}

}  // namespace kov::dispatch
