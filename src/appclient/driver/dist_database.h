#pragma once

// The application-server driver: a database session whose every operation
// goes to one logged-on server connection and to the remote datasets. It
// is registered under the driver codes "USER", "SERVER" and "DST", which
// behave identically.
//
//   RegisterDistDatabaseDrivers();
//   auto db = database::GenericCreateDatabase("DST");
//   db->SetDatabaseName("DLL_local");   // a server group or connect string
//   db->SetUserName("jsmith");
//   db->SetPassword(password);
//   db->Open();                         // logs on at the first open
//
// Closing writes the schema cache and the tables' record caches to the
// connection's cache folder and keeps the connection for the next open.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appclient/data/remote_query_dataset.h"
#include "appclient/notification/notification_socket.h"
#include "database/session.h"

namespace kov::appclient {

class TDelegatesList;
class TDistIniFile;
class TDistributedConnection;
class TRemoteTables;

// Start-up: registers the driver under "USER", "SERVER" and "DST"; later
// calls do nothing.
void RegisterDistDatabaseDrivers();

// Not thread-safe: one thread at a time, which makes it current
// (database::MakeCurrent or RequestScope, which make its connection current
// too) while it uses it.
class Tq3DistDatabase : public database::TQ3Database, public IRemoteQuerySession {
 public:
  // Logs on at the first open.
  Tq3DistDatabase();
  // Logs on at once to the group (DelegationID -1 for none); logon
  // failures pass on.
  Tq3DistDatabase(const std::string& GroupName, const std::string& Password, bool ShowLogon);
  Tq3DistDatabase(const std::string& GroupName, const std::string& Password, bool ShowLogon,
                  const std::string& NetworkName, int32_t DelegationID);
  ~Tq3DistDatabase() override;

  // ---- used directly by callers outside the database layer
  const TDelegatesList& GetDelegatesList() const;
  int32_t GetOriginatingResID() const;
  std::string GetServerCode() const;
  std::string GetServerMessages() const;
  // The session's server connection; raises before the first logon.
  TDistributedConnection& Connection() const;
  // The session's remote INI file of exactly that name, made on the first
  // request and kept with the session.
  TDistIniFile& GetDistIni(const std::string& FileName);
  // What receives the data events other clients commit, pushed on the
  // notification socket ([Message] SeparateMessageSocket): called on that
  // socket's thread (notification_socket.h). May be set at any time.
  void SetOnDataEvents(DataEventHandler handler) { fDataEventHook->Set(std::move(handler)); }
  // The session's notification socket; null when none is open.
  TNotificationSocket* NotificationSocket() const { return fNotificationSocket.get(); }

  // ---- the session
  bool GetLoginPrompt() override { return fLoginPrompt; }
  void SetLoginPrompt(bool Value) override { fLoginPrompt = Value; }
  std::string GetDatabaseName() override { return FDatabaseName; }
  // A logon detail changed while a connection is kept makes the next open
  // log on again, so a reopen never goes on as the earlier logon.
  void SetDatabaseName(const std::string& Value) override;
  std::string GetSessionName() override { return std::string(); }
  void SetSessionName(const std::string&) override {}
  std::string GetUserName() override { return FUserName; }
  void SetUserName(const std::string& Value) override;
  std::string GetPassword() override { return FPassword; }
  void SetPassword(const std::string& Value) override;
  database::TTransIsolation GetTransIsolation() override { return database::tiRepeatableRead; }
  void SetTransIsolation(database::TTransIsolation) override {}
  bool GetConnected() override { return FConnected; }
  void SetConnected(bool Value) override;
  bool GetInTransaction() override;
  bool GetReadOnly() override { return false; }
  void SetReadOnly(bool) override {}
  std::string GetDBUserName() override { return fDBUserName; }
  void SetDBUserName(const std::string& Value) override;
  std::string GetDBPassword() override { return fDBPassword; }
  void SetDBPassword(const std::string& Value) override;
  std::string GetUserDescription() override { return FUserDescription; }
  // True for the user "DEFAULT" in any letter case.
  bool GetIsDefaultUser() override;
  bool UseGenericLoginPrompt() override { return false; }
  // The session's connection, once logged on.
  std::unique_ptr<database::TSessionThreadInstallation> InstallOnThread() override;
  // A table's multi-value (history) fields are among its readable fields;
  // a cached table's rows carry them.
  bool AddHistoryFieldsByDefault() override { return true; }
  std::string GetNetworkLogon() override;
  std::string GetWarningMessage() override;
  bool CanCancel() override;
  void SendKeepAliveNow() override;
  // The link answers a keep-alive (or, where it keeps none, the making of
  // an object): how a pool tells a session whose server went away.
  bool HasConnectionTest() override { return true; }
  bool ConnectionTest() override;
  // The server lays security on the schema and rights it sends.
  void ModifyStructure() override {}
  void ModifyFunctionalAccess() override {}
  // The server keeps the ID counters.
  void SetupIdTable() override {}
  // The run comes from the server's reservation (TCSReserveIDs) on this
  // session's connection, which alone may then append rows with those IDs;
  // raises when the server answers anything but ReserveNo consecutive IDs.
  void ReserveIdRange(const std::string& Tbl, int32_t ReserveNo, int32_t& Low,
                      int32_t& High) override;
  // The scripts the server listed at logon, with their details.
  void FillScriptList() override;
  // The server runs the script; the output callback is not used.
  void RunScript(int32_t Index, const core::TStringList& ParameterStrings,
                 const Callback<void(const std::string& Line)>& LogFn) override;
  void SetDefaultFilter(const std::string& FilterName, const std::string& ParamsStr) override;
  // From the server's INI files, sections kept once fetched.
  void ReadSectionValuesFromIni(const std::string& AFileName, const std::string& ASection,
                                core::TStringList& Values) override;
  int32_t ReadIntegerFromIni(const std::string& AFileName, const std::string& ASection,
                             const std::string& AKey, int32_t ADefault) override;
  bool ServerRunsOnCommitTriggers() override { return true; }
  // The server writes the staged values (dist_attribute_updater.h).
  std::unique_ptr<database::TAttributeUpdater> GetAttrUpdater(const std::string& Tbl,
                                                              int32_t TblID) override;

  // Through the server's "TDistAttachUpdater", one made for each call: the
  // content by its stored ID, and the changes of a list, joined to the
  // transaction's batch when one is open. A list with nothing changed
  // sends nothing.
  std::string GetAttachmentData(const std::string& RetrievalString) override;
  void WriteAttachmentData(const std::string& RetrievalString, platform::TStream& Stream) override;
  void SaveAttachmentChanges(database::TAttachmentList& AttachmentList) override;
  // The store whose saves, deletions and loads go to the server's
  // "TDOSPasser" (dist_obj_streamer.h).
  std::unique_ptr<database::TDBObjStreamer> CreateObjectStreamer() override;

  void DoOpen() override;
  // When the server asks for a new password: the change runs when the user
  // holds "ChangeOwnPassword" = "Yes", else the user is told. Failures are
  // passed over: the session stays open.
  void DoAfterOpen() override;
  void Close() override;
  void DoGetTableNames(core::TStringList& List) override;
  // No SQL text runs here: raises.
  int32_t Execute(const std::string& SQL) override;
  // No stored procedures on this path: raises.
  std::unique_ptr<sql::Tq3Query> GetProc(const std::string& Name) override;
  database::TDatabaseType DBType() override { return database::dbOracle; }
  std::string Description() override { return std::string(); }
  std::unique_ptr<sql::Tq3SQL> GetSQLObject() override;
  std::unique_ptr<sql::Tq3Query> CreateQuery() override;
  void PopulateQueryCache() override;
  schema::TInternalTable* InternalTableAt(int32_t StructureIndex) override;

  void DoStartTransaction() override;
  void DoCommit(const database::TKODataEventList* PendingEvents,
                const core::TStringList& TouchedTables) override;
  void DoRollback() override;

  // ---- IRemoteQuerySession
  schema::TInternalTable* TableByName(const std::string& name) override;

 private:
  void LogOn(const std::string& GroupName, const std::string& Password, bool ShowLogon,
             const std::string& NetworkName, const std::string& DBUserName,
             const std::string& DBPassword, bool EverShowLogon, int32_t DelegationID);
  void ReadUserDetails();
  // Notes a logon detail set to a value other than the one it held while a
  // connection is kept.
  void NoteLogonChange(bool differs);
  // Gives back everything bound to the connection, then the connection
  // (which frees its objects on the server and closes its link).
  void DropConnection();
  void LoadPeriodDefinitionsOnce();
  // Opens the notification socket when the setting asks for one; a failure
  // is logged and the session goes on without it.
  void OpenNotificationSocket();
  void WriteCaches();
  // The session's remote table of a schema definition; null without one.
  schema::TInternalTable* RemoteTableOf(schema::TTableInfo* info);

  std::unique_ptr<TDistributedConnection> FDatabase;
  // Declared after the connection: the tables go first.
  std::unique_ptr<TRemoteTables> fTables;
  bool FConnected = false;
  std::string FDatabaseName;
  std::string FUserName;
  std::string FUserDescription;
  std::string FPassword;
  bool fLoginPrompt = false;
  std::string fDBUserName;
  std::string fDBPassword;
  // A logon detail changed since the kept connection logged on.
  bool fLogonChanged = false;
  // Declared last: the files use the connection's communicator.
  std::vector<std::pair<std::string, std::unique_ptr<TDistIniFile>>> FDistIniList;
  std::shared_ptr<DataEventHook> fDataEventHook = std::make_shared<DataEventHook>();
  std::unique_ptr<TNotificationSocket> fNotificationSocket;
};

}  // namespace kov::appclient
