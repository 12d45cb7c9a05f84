#include "appclient/driver/dist_database.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "appclient/communicator.h"
#include "appclient/connection/connection_settings.h"
#include "appclient/connection/dist_ini_file.h"
#include "appclient/connection/dist_key_provider.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/connection/sealed_cache_file.h"
#include "appclient/connection/structure_cache.h"
#include "appclient/data/attach_updater.h"
#include "appclient/data/client_db_sql.h"
#include "appclient/data/dist_obj_streamer.h"
#include "appclient/data/distributed_table.h"
#include "appclient/data/id_reserve.h"
#include "appclient/driver/dist_attributes.h"
#include "appclient/driver/dist_query.h"
#include "appclient/driver/remote_tables.h"
#include "appclient/remote_object.h"
#include "core/log/core_log.h"
#include "core/log/exception_report.h"
#include "core/stream/stream.h"
#include "core/text/ascii_case.h"
#include "core/time/soft_coded_periods.h"
#include "database/attachments/attachment_list.h"
#include "database/changes/table_generations.h"
#include "database/driver_registry.h"
#include "database/thread_state.h"
#include "platform/exception.h"
#include "protocol/remote_classes.h"
#include "schema/record_settings.h"
#include "schema/records/cache/cache_file.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/sql_object.h"

namespace kov::appclient {

namespace {

// Writes one table's record cache beside the schema cache, through the one
// writer of cache files (private file, exclusive create, previous file kept
// as the backup): in clear as ".Q3C", or sealed under the connection's key
// as ".TEC" when a key provider is given.
void WriteRecordCache(const std::string& folder, const std::string& name, TDistributedTable& table,
                      TDistKeyProvider* keys) {
  core::TMemoryStream rows;
  table.SaveCache(rows);
  const std::string base = folder + name;
  if (keys == nullptr) {
    // Rows the file already holds as they are need no second write (and no
    // second flush to disk). A sealed file is written again even so: the
    // key it was read with is released at close.
    if (!schema::CacheFileHolds(schema::CurrentCacheFile(base), rows.Bytes()))
      schema::WriteCacheFiles(base, rows.Bytes());
    return;
  }
  WriteSealedCache(*keys, {TCacheFileKind::Records, name},
                   {schema::WritingCacheFile(base), base + ".TEC", schema::PreviousCacheFile(base),
                    schema::CurrentCacheFile(base)},
                   rows.Bytes());
}

// The period definitions are the same for every session of the process and
// are loaded from the server once, by the first session that opens.
std::mutex gDatePopulationLock;
bool gPopulatedDate = false;

}  // namespace

void RegisterDistDatabaseDrivers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* code : {"USER", "SERVER", "DST"})
      database::RegisterDatabaseDriver<Tq3DistDatabase>(code);
    RegisterDistAttributeCatalogue();
  });
}

Tq3DistDatabase::Tq3DistDatabase() : fTables(std::make_unique<TRemoteTables>()) {
  fOnGetUserID = [this] { return Connection().UserID(); };
  fOnGetResID = [this] { return Connection().ResID(); };
}

Tq3DistDatabase::Tq3DistDatabase(const std::string& GroupName, const std::string& Password,
                                 bool ShowLogon)
    : Tq3DistDatabase(GroupName, Password, ShowLogon, std::string(), -1) {}

Tq3DistDatabase::Tq3DistDatabase(const std::string& GroupName, const std::string& Password,
                                 bool ShowLogon, const std::string& NetworkName,
                                 int32_t DelegationID)
    : Tq3DistDatabase() {
  LogOn(GroupName, Password, ShowLogon, NetworkName, std::string(), std::string(), true,
        DelegationID);
}

Tq3DistDatabase::~Tq3DistDatabase() {
  try {
    if (FConnected) Close();
  } catch (const std::exception& e) {
    core::Log(std::string("Closing the session failed: ") + e.what());
  }
  DropConnection();
}

void Tq3DistDatabase::DropConnection() {
  // The notification socket, queries, tables and INI files use the
  // connection: they go before it.
  fNotificationSocket.reset();
  ClearQueryCache();
  fTables->Clear();
  FDistIniList.clear();
  FDatabase.reset();
}

void Tq3DistDatabase::NoteLogonChange(bool differs) {
  if (differs && FDatabase) fLogonChanged = true;
}

void Tq3DistDatabase::SetDatabaseName(const std::string& Value) {
  NoteLogonChange(Value != FDatabaseName);
  FDatabaseName = Value;
}

void Tq3DistDatabase::SetUserName(const std::string& Value) {
  NoteLogonChange(!core::SameText(Value, FUserName));
  FUserName = Value;
}

void Tq3DistDatabase::SetPassword(const std::string& Value) {
  NoteLogonChange(Value != FPassword);
  FPassword = Value;
}

void Tq3DistDatabase::SetDBUserName(const std::string& Value) {
  NoteLogonChange(Value != fDBUserName);
  fDBUserName = Value;
}

void Tq3DistDatabase::SetDBPassword(const std::string& Value) {
  NoteLogonChange(Value != fDBPassword);
  fDBPassword = Value;
}

void Tq3DistDatabase::LogOn(const std::string& GroupName, const std::string& Password,
                            bool ShowLogon, const std::string& NetworkName,
                            const std::string& DBUserName, const std::string& DBPassword,
                            bool EverShowLogon, int32_t DelegationID) {
  // Cached queries are bound to the connection they were made on: a new
  // logon makes them of no use, and they go while their connection is there.
  try {
    ClearQueryCache();
  } catch (const std::exception& e) {
    core::Log(std::string("Cached queries not freed: ") + e.what());
  }
  // The connection fetches the schema while it logs on; its remote tables
  // are this session's.
  fTables->Clear();
  TRemoteTableCollectScope collect(*fTables);
  FDatabase =
      TDistributedConnection::CreateForGroup(GroupName, Password, ShowLogon, NetworkName,
                                             DBUserName, DBPassword, EverShowLogon, DelegationID);
  FDatabaseName = FDatabase->Group();
  fLogonChanged = false;
}

TDistributedConnection& Tq3DistDatabase::Connection() const {
  if (!FDatabase) throw Exception("The session is not logged on to a server");
  return *FDatabase;
}

void Tq3DistDatabase::ReserveIdRange(const std::string& Tbl, int32_t ReserveNo, int32_t& Low,
                                     int32_t& High) {
  if (ReserveNo < 0)
    throw database::EDatabaseSessionError("Cannot reserve " + std::to_string(ReserveNo) +
                                          " IDs for table " + Tbl);
  if (ReserveNo == 0) {
    Low = 1;
    High = 0;
    return;
  }
  TCSReserveIDs link(Connection().ConnectionCommunicator());
  const std::vector<TTableIDReserve> answer = link.ReserveIDs({{Tbl, ReserveNo}});
  const std::vector<int32_t>& ids =
      answer.size() == 1 ? answer.front().ReservedIDs() : std::vector<int32_t>{};
  const bool consecutive = static_cast<int32_t>(ids.size()) == ReserveNo &&
                           std::adjacent_find(ids.begin(), ids.end(), [](int32_t a, int32_t b) {
                             return b != a + 1;
                           }) == ids.end();
  if (!consecutive)
    throw database::EDatabaseSessionError("The server did not reserve " +
                                          std::to_string(ReserveNo) +
                                          " consecutive IDs for table " + Tbl);
  Low = ids.front();
  High = ids.back();
}

namespace {
// The session's connection, current while the session is.
class ConnectionInstallation final : public database::TSessionThreadInstallation {
 public:
  explicit ConnectionInstallation(TDistributedConnection& connection) : current_(&connection) {}

 private:
  TCurrentConnectionScope current_;
};
}  // namespace

std::unique_ptr<database::TSessionThreadInstallation> Tq3DistDatabase::InstallOnThread() {
  if (!FDatabase) return nullptr;
  return std::make_unique<ConnectionInstallation>(*FDatabase);
}

const TDelegatesList& Tq3DistDatabase::GetDelegatesList() const {
  return Connection().DelegatesList();
}
int32_t Tq3DistDatabase::GetOriginatingResID() const { return Connection().OriginatingResID(); }
std::string Tq3DistDatabase::GetServerCode() const { return Connection().ServerCode(); }
std::string Tq3DistDatabase::GetServerMessages() const { return Connection().ServerMessages(); }

void Tq3DistDatabase::SetConnected(bool Value) {
  if (Value)
    Open();
  else
    Close();
}

bool Tq3DistDatabase::GetInTransaction() { return FDatabase && FDatabase->InTransaction(); }

bool Tq3DistDatabase::GetIsDefaultUser() { return core::SameText(FUserName, "DEFAULT"); }
std::string Tq3DistDatabase::GetNetworkLogon() { return Connection().NetworkName(); }
std::string Tq3DistDatabase::GetWarningMessage() { return Connection().WarningMessage(); }
bool Tq3DistDatabase::CanCancel() { return FDatabase && FDatabase->CanCancel(); }
void Tq3DistDatabase::SendKeepAliveNow() { Connection().SendKeepAliveNow(); }

std::string Tq3DistDatabase::GetAttachmentData(const std::string& RetrievalString) {
  TDistAttachUpdater updater(Connection().ConnectionCommunicator(),
                             ConnectionSettings().AttachmentChunkSize);
  return updater.GetStringData(StoredAttachmentID(RetrievalString));
}

void Tq3DistDatabase::WriteAttachmentData(const std::string& RetrievalString,
                                          platform::TStream& Stream) {
  TDistAttachUpdater updater(Connection().ConnectionCommunicator(),
                             ConnectionSettings().AttachmentChunkSize);
  updater.WriteData(StoredAttachmentID(RetrievalString), Stream);
}

void Tq3DistDatabase::SaveAttachmentChanges(database::TAttachmentList& AttachmentList) {
  if (AttachmentList.ChangedEntries().empty()) return;
  TDistributedConnection& connection = Connection();
  TDistAttachUpdater updater(connection.ConnectionCommunicator(),
                             ConnectionSettings().AttachmentChunkSize);
  // Sent at once, the list learns what was stored; joined to the
  // transaction's batch, it keeps its changes, which a failed commit must
  // not lose.
  const std::optional<std::vector<int32_t>> stored =
      updater.SaveChanges(AttachmentList, connection.InTransaction() ? &connection : nullptr);
  if (stored) AttachmentList.ChangesStored(*stored);
}

std::unique_ptr<database::TDBObjStreamer> Tq3DistDatabase::CreateObjectStreamer() {
  return std::make_unique<TDistObjStreamer>(*this, Connection().ConnectionCommunicator());
}

bool Tq3DistDatabase::ConnectionTest() {
  if (!FConnected || !FDatabase) return false;
  if (TKeepAlive* keepAlive = FDatabase->KeepAlive(); keepAlive && keepAlive->KeepAliveMessage())
    return true;
  // No keep-alive went (the link keeps none, or one was on its way):
  // making an object on the server is a round trip as well. A failure
  // raises, which the pool's check takes as no connection.
  TBaseCSObject probe(FDatabase->ConnectionCommunicator());
  probe.Create(protocol::kKeepAliveClass);
  return true;
}

void Tq3DistDatabase::FillScriptList() {
  fScriptList = std::make_shared<core::TStringList>(Connection().ScriptStrings());
}

void Tq3DistDatabase::RunScript(int32_t Index, const core::TStringList& ParameterStrings,
                                const Callback<void(const std::string& Line)>&) {
  Connection().RunScript(Index, ParameterStrings);
}

void Tq3DistDatabase::SetDefaultFilter(const std::string& FilterName,
                                       const std::string& ParamsStr) {
  Connection().SetDefaultFilter(FilterName, ParamsStr);
  database::TQ3Database::SetDefaultFilter(FilterName, ParamsStr);
}

void Tq3DistDatabase::DoOpen() {
  // A reopen under other logon details must not go on as the kept logon:
  // its rights, queries and cache folder are the earlier user's. The old
  // connection goes first, so a failed logon leaves none behind.
  if (FDatabase && fLogonChanged) DropConnection();
  if (!FDatabase || !FDatabase->Initialized())
    LogOn(FDatabaseName, FPassword, fLoginPrompt, FUserName, fDBUserName, fDBPassword, fLoginPrompt,
          -1);
  const TCurrentConnectionScope current(&Connection());
  SetStructure(FDatabase->StoredStructure());
  SetFunctionalAccessList(FDatabase->StoredFnAccess());
  FConnected = true;
  ReadUserDetails();
  OpenNotificationSocket();
  LoadPeriodDefinitionsOnce();
}

void Tq3DistDatabase::OpenNotificationSocket() {
  if (!ConnectionSettings().UseNotification || fNotificationSocket) return;
  try {
    std::shared_ptr<DataEventHook> hook = fDataEventHook;
    fNotificationSocket = std::make_unique<TNotificationSocket>(
        Connection().ConnectionCommunicator(), [hook](const database::TKODataEventList& events) {
          // Another client committed: what this process keeps from earlier
          // reads may be out of date, whichever tables it wrote.
          database::NoteTableChanged("");
          hook->Call(events);
        });
  } catch (const std::exception& e) {
    core::Log(std::string("No notification socket: ") + e.what());
  }
}

void Tq3DistDatabase::DoAfterOpen() {
  if (!Connection().WantsPasswordChange()) return;
  try {
    if (HasRequiredFunctionalAccess("ChangeOwnPassword", "Yes", -1, false))
      Connection().ChangePassWord();
    else
      core::DefMessageDlg("You do not have permission to alter your password", core::mtInformation,
                          core::mbOK, 0, core::mrOk);
  } catch (const std::exception& e) {
    core::Log(std::string("The password was not changed: ") + e.what());
  }
}

void Tq3DistDatabase::LoadPeriodDefinitionsOnce() {
  std::lock_guard guard(gDatePopulationLock);
  if (gPopulatedDate) return;
  // A failure passes on and the next open tries again.
  TExposedDistIniFile dates("SCDates/SCDates.Ini", Connection().ConnectionCommunicator());
  core::PopulateTimeSeriesOptionsfromIni(dates.IniFile());
  gPopulatedDate = true;
}

TDistIniFile& Tq3DistDatabase::GetDistIni(const std::string& FileName) {
  for (auto& [name, file] : FDistIniList)
    if (name == FileName) return *file;
  auto file = std::make_unique<TDistIniFile>(FileName, Connection().ConnectionCommunicator());
  FDistIniList.emplace_back(FileName, std::move(file));
  return *FDistIniList.back().second;
}

void Tq3DistDatabase::ReadSectionValuesFromIni(const std::string& AFileName,
                                               const std::string& ASection,
                                               core::TStringList& Values) {
  GetDistIni(AFileName).ReadSectionValues(ASection, Values, true);
}

int32_t Tq3DistDatabase::ReadIntegerFromIni(const std::string& AFileName,
                                            const std::string& ASection, const std::string& AKey,
                                            int32_t ADefault) {
  return GetDistIni(AFileName).ReadInteger(ASection, AKey, ADefault);
}

void Tq3DistDatabase::ReadUserDetails() {
  // The user's names are a courtesy: a session opens without them.
  try {
    std::unique_ptr<sql::Tq3Query> query = GetQuery();
    sql::TQueryReturn giveBack(query);
    std::unique_ptr<sql::Tq3SQL> object = GetSQLObject();
    object->AddSQLTable("USR", "USR");
    object->SetCondition("USR_ID = " + std::to_string(Connection().UserID()));
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    auto& rows = static_cast<Tq3DistQuery&>(*query).Dataset();
    if (!rows.Eof()) {
      FUserName = rows.FieldByName("USR_LOGON").AsString();
      FUserDescription = rows.FieldByName("USR_FullName").AsString();
    }
    query->Close();
  } catch (const std::exception& e) {
    core::Log(std::string("The user's details could not be read: ") + e.what());
  }
}

void Tq3DistDatabase::Close() {
  if (!FConnected) return;
  // A transaction still open stores nothing: its changes leave the record
  // caches before they are written.
  if (GetInTransaction()) {
    try {
      Rollback();
    } catch (const std::exception& e) {
      core::Log(std::string("Rolling back the open transaction at close failed: ") + e.what());
    }
  }
  WriteCaches();
  FConnected = false;
}

void Tq3DistDatabase::WriteCaches() {
  if (schema::RecordLayerSettings().SharedStructure || !FDatabase) return;
  const std::string& folder = FDatabase->CacheDirectory();
  const std::shared_ptr<schema::TTableStructure>& structure = DatabaseStructure();
  if (folder.empty() || !structure) return;
  // The caches hold the schema and rows in clear unless EncryptCache seals
  // them under a key the server keeps.
  TDistKeyProvider* keys = nullptr;
  if (schema::RecordLayerSettings().EncryptCache) {
    try {
      const TCurrentCommunicatorScope communicator(FDatabase->ConnectionCommunicator());
      keys = &FDatabase->KeyProvider();
    } catch (const std::exception& e) {
      core::Log(std::string("Cache could not be written fully: ") + e.what());
      return;
    }
  }
  // A schema cache that cannot be written leaves the last one in place.
  SaveStructureCache(folder, *structure, keys);
  bool logged = false;
  for (int32_t i = 0; i < structure->Count(); ++i) {
    // Without a stored key no table can be sealed: ask no more.
    if (keys != nullptr && keys->Refused()) break;
    schema::TTableInfo* info = structure->GetTable(i);
    if (info == nullptr || !info->HasChangeCount() || !info->HasID()) continue;
    // A table the session never used keeps the file its last session wrote;
    // a sealed one keeps the key it was sealed with (burnkeys below spares
    // every key a file of the folder still carries).
    TDistributedTable* table = fTables->FindSetUp(info);
    if (table == nullptr) continue;
    try {
      WriteRecordCache(folder, info->TableName(), *table, keys);
    } catch (const std::exception& e) {
      if (!logged) core::Log(std::string("Cache could not be written fully: ") + e.what());
      logged = true;
    }
  }
  if (keys == nullptr) return;
  try {
    keys->burnkeys(TokensSealingFolder(folder));
  } catch (const std::exception& e) {
    core::Log(std::string("Cache keys not released: ") + e.what());
  }
}

void Tq3DistDatabase::DoGetTableNames(core::TStringList& List) {
  const std::shared_ptr<schema::TTableStructure>& structure = DatabaseStructure();
  if (!structure) return;
  for (int32_t i = 0; i < structure->Count(); ++i) List.Add(structure->Strings(i));
}

int32_t Tq3DistDatabase::Execute(const std::string&) {
  throw Exception("SQL text cannot be run on the application server");
}

std::unique_ptr<sql::Tq3Query> Tq3DistDatabase::GetProc(const std::string& Name) {
  throw Exception("The application server has no stored procedure " + Name);
}

std::unique_ptr<sql::Tq3SQL> Tq3DistDatabase::GetSQLObject() {
  return std::make_unique<TClientDBSQL>(this);
}

std::unique_ptr<sql::Tq3Query> Tq3DistDatabase::CreateQuery() {
  // The new dataset binds to the session's communicator; the thread's own
  // connection and communicator are put back afterwards.
  const TCurrentConnectionScope current(&Connection());
  return std::make_unique<Tq3DistQuery>(*this);
}

void Tq3DistDatabase::PopulateQueryCache() {
  // A reopen finds the pool full: no batch, so no empty one goes out.
  if (QueryCacheFull()) return;
  TCommunicator& comm = *Connection().ConnectionCommunicator();
  comm.StartCommunicationBatch();
  try {
    while (!QueryCacheFull()) {
      std::unique_ptr<sql::Tq3Query> query = CreateQuery();
      if (!AddQueryToCache(query)) break;
    }
  } catch (...) {
    comm.PostAllCommunicationBatches();
    throw;
  }
  comm.PostAllCommunicationBatches();
}

schema::TInternalTable* Tq3DistDatabase::RemoteTableOf(schema::TTableInfo* info) {
  if (info == nullptr) return nullptr;
  if (TDistributedTable* table = fTables->Find(info)) return table;
  // A table with an ID is set up on first look-up (a failed set-up raises
  // there); one without an ID needs no server object.
  if (info->HasID() || !FDatabase) return nullptr;
  return &fTables->KeepWithoutLink(*FDatabase, *info);
}

schema::TInternalTable* Tq3DistDatabase::InternalTableAt(int32_t StructureIndex) {
  const std::shared_ptr<schema::TTableStructure>& structure = DatabaseStructure();
  if (!structure) return nullptr;
  return RemoteTableOf(structure->GetTable(StructureIndex));
}

schema::TInternalTable* Tq3DistDatabase::TableByName(const std::string& name) {
  const std::shared_ptr<schema::TTableStructure>& structure = DatabaseStructure();
  if (!structure) return fTables->FindByName(name);
  return RemoteTableOf(structure->GetTableInfo(name));
}

// The session's transaction bookkeeping advances the ticker around each of
// these.
void Tq3DistDatabase::DoStartTransaction() { Connection().StartTransaction(); }

void Tq3DistDatabase::DoCommit(const database::TKODataEventList* PendingEvents,
                               const core::TStringList&) {
  // The events only travel with the commit; the connection does not change
  // them.
  Connection().CommitTransaction(const_cast<database::TKODataEventList*>(PendingEvents));
}

void Tq3DistDatabase::DoRollback() { Connection().Rollback(); }

}  // namespace kov::appclient
