#pragma once

// The portal's state of one browser session: its data gateway to the
// application server, the user's rights, and the small per-session stores.
// Attached to its browser session as that session's data and freed with it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "database/thread_state.h"
#include "server/logon/user_gateway.h"
#include "server/sessions/iw_application.h"
#include "server/sessions/user_session_slots.h"

namespace kov::security {
class TSessionRightsAccess;
class TUserSecurity;
}  // namespace kov::security

namespace kov::server {

class TKovRequestContext;

class TI18nController;
class TI18nModel;
struct TI18nLocale;
class TKovServerGlobals;

// An object a page keeps in the session's object store; the session owns it.
class TSessionObject {
 public:
  virtual ~TSessionObject() = default;
};

// The gateway made current on the calling thread for as long as this lives;
// empty when the session is not logged on.
struct TUserGatewayUse {
  IKovUserGateway* gateway = nullptr;
  std::unique_ptr<database::CurrentSessionScope> current;
  explicit operator bool() const { return gateway != nullptr; }
  IKovUserGateway* operator->() const { return gateway; }
};

// Not thread-safe: used by the request that holds its browser session's lock.
class TIWUserSession : public TIWSessionData {
 public:
  // A session not logged on; reads the settings object when there is one.
  TIWUserSession();
  // Frees what the session made, the gateway last; never raises.
  ~TIWUserSession() override;
  TIWUserSession(const TIWUserSession&) = delete;
  TIWUserSession& operator=(const TIWUserSession&) = delete;

  // Logs on as FUsername with FPassword (DelegationID -1: none) and reads the
  // user's rights. Raises the connection's or the server's error. With a
  // delegation, the logging-on user's own rights must allow it (read over a
  // first connection without delegation); otherwise it raises "You are not
  // allowed to log on as a delegate for this user" with that connection
  // closed, so a refused session holds no usable connection.
  void ConnectToKovaniServer(const std::string& ServerIP, int32_t DelegationID);
  // The gateway made current on this thread; empty when not logged on. A
  // failure to make it current is logged ("Error calling MakeCurrent: ") and
  // raised again.
  TUserGatewayUse GetDbData();
  bool IsConnectedToDb() const { return GetDbDataVar != nullptr; }
  // The user's delegates list from the gateway; null when not logged on.
  const appclient::TDelegatesList* GetDelegatesList() const {
    return GetDbDataVar ? GetDbDataVar->GetDelegatesList() : nullptr;
  }
  IKovUserGateway* Gateway() const { return GetDbDataVar.get(); }
  // The session's language when translation is on; null otherwise.
  const TI18nLocale* I18nLocale() const { return FI18nLocale.get(); }
  security::TUserSecurity* UserSecurity() const { return FUserSecurity.get(); }
  void MinimiseMemory();

  // With translation on: the session's translation model over its
  // connection (which must be current) and its locale in the settings'
  // language. Called by the log-on.
  void InitI18n();
  // The translation of the key in the session's language, ADefaultVal when
  // it has none; ADefaultVal when translation is off or the session is not
  // logged on.
  std::string I18nGetTextOrDefault(const std::string& ADefaultVal, const std::string& AKey);

  // Per-session settings; keys compared exactly.
  void AddSetting(const std::string& AKey, const std::string& AValue);
  std::string GetSetting(const std::string& AKey) const;
  // The session owns the object from now on; an object already under the key
  // is taken out first (the caller found none there before adding).
  void AddObjectSetting(const std::string& AKey, std::unique_ptr<TSessionObject> AValue);
  TSessionObject* GetObjectSetting(const std::string& AKey) const;

  // Request tracking: 0, 1, 2, ... and the last one handed out (-1 before).
  int32_t getKOTrackIDandInc() { return fKOTrackID++; }
  int32_t GetLastsuppliedkoTrackID() const { return fKOTrackID - 1; }

  // Own resource changed: a written "RES" row of the user's resource updates
  // the name and e-mail address kept here. `value` answers a column's text,
  // or nothing when the row has no such column.
  void OnUpdateTableData(const std::string& ATable, int32_t AId,
                         const std::function<bool(const std::string&, std::string&)>& value);

  std::string SessID;
  bool FMobileSession = false;
  // The browser session's track number (its cookie names carry it).
  uint32_t FTrackID = 0;
  std::string FUsername;
  std::string FPassword;
  int32_t FDelegationId = -1;
  int32_t FResID = 0;  // -1 after a failed log-on, 0 before log-on
  int32_t FOriginatorID = 0;
  int32_t FUsrID = 0;
  std::string FResName;
  std::string FResOverallocationThreshold;
  std::string FMyEmailAddress;
  std::string FLastErrorMsg;
  // The statement that opens the help of the page last rendered for this
  // session; the main page runs it from its help function.
  std::string FJSHelp;
  std::string FDateFormat = "dd/mm/yyyy";
  std::string FTimeFormat = "hh:nn";
  int32_t FDateRangeLimit = 0;
  bool FIsPrintPopupRequest = false;
  // Counts this session against its user's cap while it lives.
  std::unique_ptr<TUserSessionSlot> FUserSlot;

 private:
  // The rights of the user the gateway is logged on as (it must be current).
  void ReadRights();

  std::unique_ptr<IKovUserGateway> GetDbDataVar;
  // The settings object's translation controller (not owned), and the
  // session's own model and locale; freed before the gateway.
  TI18nController* FI18nController = nullptr;
  std::unique_ptr<TI18nModel> FI18nModel;
  std::unique_ptr<TI18nLocale> FI18nLocale;
  // The rights read their levels through this view of the gateway's session.
  std::unique_ptr<security::TSessionRightsAccess> FRightsAccess;
  std::unique_ptr<security::TUserSecurity> FUserSecurity;
  std::map<std::string, std::string> FSettingsHash;
  std::map<std::string, std::unique_ptr<TSessionObject>> FObjectSettingsHash;
  int32_t fKOTrackID = 0;
};

// The user session of the calling thread's current browser session; null
// (and one error line logged) when the thread serves none.
TIWUserSession* UserSession();
// The user session of the request's browser session, read from its context
// (for code that is handed it); null when the request has no session or its
// session is not a user session.
TIWUserSession* UserSession(const TKovRequestContext& context);

}  // namespace kov::server
