/*
 * Logs a browser session's user on through a gateway and holds what depends on that connection:
 * the rights, the translation model and the per-session stores. The log-on makes the gateway,
 * connects it, makes it current and only then reads the rights and sets up translation, since both
 * work over the gateway's database session. Later code reaches the gateway through GetDbData,
 * which ties it to a scope on the calling thread, and finds the session itself through the
 * UserSession lookups.
 */
#include "server/logon/user_session.h"

#include <functional>

#include "core/text/ascii_case.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "platform/exception.h"
#include "security/session_rights.h"
#include "security/user_security.h"
#include "server/i18n/i18n_controller.h"
#include "server/i18n/i18n_model.h"
#include "server/settings/server_globals.h"
#include "server/web/request_context.h"
#include "server/web/temp_files.h"

namespace kov::server {

namespace {

// What the over-allocation threshold is until the calculated-field reads
// answer it.
constexpr const char* kDefaultOverallocationThreshold = "120";

}  // namespace

TIWUserSession::TIWUserSession() {
  // Without a settings object the controller stays null and the limit 0, and I18nGetTextOrDefault
  // then hands back its default text.
  if (const TKovServerGlobals* globals = ServerGlobals()) {
    FI18nController = globals->FI18nController.get();
    FDateRangeLimit = globals->FDateRangeLimit;
  }
}

TIWUserSession::~TIWUserSession() {
  try {
    if (TKovServerGlobals* globals = ServerGlobals()) {
      globals->LogDebug("Destroy Session = " +
                        std::to_string(reinterpret_cast<uintptr_t>(this)));
      globals->LogDebug("Destroy Session ID = " + SessID);
    }
    // The gateway holds a plain pointer to the rights, so it is cleared before they are freed; the
    // rights in turn go before the access view they read through.
    if (GetDbDataVar) GetDbDataVar->SetUserSecurity(nullptr);
    FUserSecurity.reset();
    FRightsAccess.reset();
    FI18nController = nullptr;
    FI18nModel.reset();
    FI18nLocale.reset();
    FSettingsHash.clear();
    FObjectSettingsHash.clear();
    GetDbDataVar.reset();
  } catch (...) {
    // Ending a session never raises; what is left goes with the members.
  }
}

// A delegated log-on runs this twice, once for each connection, so every step must replace what
// the earlier run left.
void TIWUserSession::ReadRights() {
  database::TQ3Database* database = GetDbDataVar->Database();
  // The gateway never holds rights that are about to be replaced.
  GetDbDataVar->SetUserSecurity(nullptr);
  // The gateway reads the user's groups and roles with the rights.
  FUserSecurity = GetDbDataVar->GetUserSecurity();
  FUserSecurity->SetSecUser(FUsername);
  // Freed only now, when the old rights that read through this view are already gone. Without a
  // database it stays null, and the rights are given a null access below.
  FRightsAccess.reset();
  if (database != nullptr)
    FRightsAccess = std::make_unique<security::TSessionRightsAccess>(database->FunctionalAccess());
  FUserSecurity->SetFuncAccess(FRightsAccess.get(), [](const std::string& text) { LogErrorLine(text); });
  if (FMobileSession) FUserSecurity->SetMobileFuncAccess();
  GetDbDataVar->SetUserSecurity(FUserSecurity.get());
}

void TIWUserSession::ConnectToKovaniServer(const std::string& ServerIP, int32_t DelegationID) {
  FDelegationId = DelegationID;
  // FMobileSession must be set before the log-on: it picks the kind of gateway here and the mobile
  // rights in ReadRights.
  GetDbDataVar = CreateUserGateway(FMobileSession);
  // With -1 or 0 this block is skipped and one connection is made. With 57 the user connects with
  // -1, is checked against 57, is disconnected, and then connects again with 57.
  if (DelegationID > 0) {
    // A delegated connection carries the rights of the user acted for; the
    // right to act as a delegate is the logging-on user's own, so it is read
    // from a connection without delegation first.
    GetDbDataVar->Connect(FUsername, FPassword, ServerIP, -1);
    bool allowed = false;
    {
      // The inner braces end this scope before CloseConnection, so the connection is no longer
      // current on the thread when it closes; the answer is kept outside them.
      std::unique_ptr<database::CurrentSessionScope> current = GetDbDataVar->MakeCurrent();
      ReadRights();
      // The right to delegate, and the user acted for among those the
      // server lists for this user (the connection would otherwise quietly
      // log on as the user themselves).
      allowed = FUserSecurity->FuncDelegation() && GetDbDataVar->HasDelegate(DelegationID);
    }
    // No half-logged-on session: the refused connection is closed at once.
    GetDbDataVar->CloseConnection();
    if (!allowed) throw Exception("You are not allowed to log on as a delegate for this user");
  }
  GetDbDataVar->Connect(FUsername, FPassword, ServerIP, DelegationID);
  std::unique_ptr<database::CurrentSessionScope> current = GetDbDataVar->MakeCurrent();
  ReadRights();
  FResOverallocationThreshold = kDefaultOverallocationThreshold;
  // Has to follow ReadRights, as the right replaces the limit copied from the settings.
  if (FUserSecurity->FuncSeeFutureBkg()) FDateRangeLimit = 0;
  const TKovServerGlobals* globals = ServerGlobals();
  // Runs while the scope above still keeps the connection current, which the translation model
  // needs.
  if (globals != nullptr && globals->FI18nEnabled) InitI18n();
}

void TIWUserSession::InitI18n() {
  const TKovServerGlobals* globals = ServerGlobals();
  if (globals == nullptr || !globals->FI18nEnabled || !GetDbDataVar) return;
  database::TQ3Database* database = GetDbDataVar->Database();
  // Leaves the model null, which I18nGetTextOrDefault takes as no translation.
  if (database == nullptr) return;
  FI18nModel = std::make_unique<TI18nModel>(*database);
  FI18nLocale = std::make_unique<TI18nLocale>(TI18nLocale{globals->FI8nLanguage, "", ""});
}

std::string TIWUserSession::I18nGetTextOrDefault(const std::string& ADefaultVal,
                                                 const std::string& AKey) {
  const TKovServerGlobals* globals = ServerGlobals();
  // InitI18n makes the locale right after the model, so testing the model also covers the locale
  // dereferenced below.
  if (globals == nullptr || !globals->FI18nEnabled || FI18nController == nullptr || !FI18nModel)
    return ADefaultVal;
  return FI18nController->GetTextOrDefault(*FI18nModel, ADefaultVal, AKey, *FI18nLocale);
}

TUserGatewayUse TIWUserSession::GetDbData() {
  TUserGatewayUse use;
  if (!GetDbDataVar) return use;
  try {
    use.current = GetDbDataVar->MakeCurrent();
  } catch (const std::exception& e) {
    LogErrorLine(std::string("Error calling MakeCurrent: ") + e.what());
    throw;
  }
  use.gateway = GetDbDataVar.get();
  return use;
}

void TIWUserSession::MinimiseMemory() {
  if (GetDbDataVar) GetDbDataVar->MinimiseMemory();
}

void TIWUserSession::AddSetting(const std::string& AKey, const std::string& AValue) {
  FSettingsHash[AKey] = AValue;
}

std::string TIWUserSession::GetSetting(const std::string& AKey) const {
  const auto found = FSettingsHash.find(AKey);
  // A missing key and a stored empty text look the same to the caller.
  return found == FSettingsHash.end() ? std::string() : found->second;
}

void TIWUserSession::AddObjectSetting(const std::string& AKey,
                                      std::unique_ptr<TSessionObject> AValue) {
  // Replacing an entry frees the object held there, so a pointer obtained earlier from
  // GetObjectSetting for that key dangles.
  FObjectSettingsHash[AKey] = std::move(AValue);
}

TSessionObject* TIWUserSession::GetObjectSetting(const std::string& AKey) const {
  const auto found = FObjectSettingsHash.find(AKey);
  return found == FObjectSettingsHash.end() ? nullptr : found->second.get();
}

void TIWUserSession::OnUpdateTableData(
    const std::string& ATable, int32_t AId,
    const std::function<bool(const std::string&, std::string&)>& value) {
  // With FResID 12, only row 12 of "RES" gets past this line; the table name is compared with
  // case.
  if (ATable != "RES" || AId != FResID || !value) return;
  std::string text;
  if (value("RES_DESCR", text)) FResName = text;
  const TKovServerGlobals* globals = ServerGlobals();
  // An empty field name in the settings means no column is asked for, and the address stays as it
  // was.
  if (globals != nullptr && !globals->FResEmailField.empty() &&
      value(globals->FResEmailField, text))
    FMyEmailAddress = text;
}

TIWUserSession* UserSession(const TKovRequestContext& context) {
  const TIWApplicationPtr& session = context.Session();
  // The cast also gives null when the session carries no data or data of another type.
  return session ? dynamic_cast<TIWUserSession*>(session->Data()) : nullptr;
}

TIWUserSession* UserSession() {
  TIWApplication* session = CurrentWebSession();
  TIWUserSession* user = session ? dynamic_cast<TIWUserSession*>(session->Data()) : nullptr;
  // Also logged when there is a browser session whose data is not a TIWUserSession; the overload
  // taking a context returns null silently.
  if (user == nullptr)
    LogErrorLine("Exception getting Usersession, message: the thread serves no user session");
  return user;
}

}  // namespace kov::server
