#pragma once

// The database session: the one object through which a user's reads, writes
// and look-ups reach the database. It keeps who is logged on, the schema, the
// query cache, the script list, the per-session property objects and the
// transaction bookkeeping, and defines the operations a driver fills. A
// driver is a subclass registered under one or more codes
// (driver_registry.h); callers create sessions by code and never name the
// driver class.
//
// Opening runs a fixed sequence (see Open); the steps a driver or its host
// wants to replace are hooks (empty unless set) or virtual operations.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/text/string_list.h"
#include "database/scripts/calc_script_reader.h"
#include "database/security/functional_access.h"
#include "database/changes/id_ranges.h"
#include "database/security/logic_set.h"
#include "database/security/record_security.h"
#include "database/security/record_security_host.h"
#include "database/session_types.h"
#include "database/changes/transaction.h"
#include "database/security/user_identity.h"
#include "platform/callback.h"
#include "sql/database.h"

namespace kov::core {
class TDataSet;
class TFunctionalAccessList;
class TTextFileReader;
}  // namespace kov::core

namespace kov::platform {
class TStream;
}

namespace kov::schema {
class TFieldInfo;
class TInternalTable;
class TMoveToQuery;
class TTableInfo;
class TTableStructure;
class TTableFunctionFieldInfo;
}  // namespace kov::schema

namespace kov::sql {
class SchemaTableView;
}  // namespace kov::sql

namespace kov::database {

class TAttachmentList;
class TAttributeUpdater;
class TBaseScriptOut;
class TChangedRecordStore;
class TDatabaseProperty;
class TDBCalcFields;
class TDBObjStreamer;
class TQueryCache;
class TScriptDetails;
class TSessionThreadInstallation;
class TSQLErrorTranslator;

// The session answers its components' host interfaces itself: the
// transactions' (the driver's begin, commit and rollback are its Do...
// operations), the ID ranges', the rights readers' (every row of a query
// of the session) and the security and identity readers'.
// Not thread-safe: one thread at a time (the session's owner serialises
// use; MakeCurrent in thread_state.h publishes it to the thread using it).
class TQ3Database : public sql::TQ3Database,
                    public TTransactionHost,
                    public TIdRangeHost,
                    public TRowReader,
                    public TRecordSecurityHost {
 public:
  using TStructureRef = std::shared_ptr<schema::TTableStructure>;
  using TStringListRef = std::shared_ptr<core::TStringList>;

  TQ3Database();
  // Clears the calling thread's current-session state when it names this
  // session; other threads see the session as gone. The cached queries are
  // freed after the driver's part of the session is gone: a driver whose
  // queries use its connection calls ClearQueryCache in its own destructor.
  ~TQ3Database() override;
  TQ3Database(const TQ3Database&) = delete;
  TQ3Database& operator=(const TQ3Database&) = delete;

  // ---- hooks, in the order Open consults them
  // Supplies the ID multiplier and addition; false means it supplied nothing.
  Callback<bool(int32_t& Multiplier, int32_t& Addition)> fOnGetIDMultiplierAddition;
  Callback<int32_t()> fOnGetUserID;
  Callback<int32_t()> fOnGetResID;
  Callback<TStructureRef()> fOnGetStructure;
  Callback<void(TQ3Database& Sender)> fOnModifyStructure;
  Callback<TStringListRef()> fOnGetScriptList;
  Callback<TStringListRef(const TStructureRef& Structure)> fOnGetFilterGroups;
  Callback<void(TQ3Database& Sender)> fOnModifyFunctionalAccess;
  Callback<TStringListRef()> fOnGetSupportedfns;
  // Supplies the readers of text files (see GetFileReader).
  Callback<std::unique_ptr<core::TTextFileReader>(const std::string& FileName)> fGetFileReaderFn;

  // ---- opening
  // Opens the session in this order; steps marked (guarded) swallow their
  // own failure, every other step's failure ends Open:
  //   1 login prompt ("Login Cancelled" when cancelled)   2 DoOpen
  //   3 network logon from GetUserName when still empty
  //   4 query-cache places, PopulateQueryCache            5 the SQL object
  //   6 schema: hook, then GetStructure when still none
  //   7 (guarded) ID multiplier and addition   8 (guarded) user ID
  //   9 (guarded) resource ID   10 originator = resource and user
  //  11 (guarded) cache ID      12 (guarded) script list
  //  13 filter groups           14 supported functions
  //  15 ModifyStructure (or hook)   16 ModifyFunctionalAccess (or hook)
  //  17 DoAfterOpen             18 the configured default filter
  void Open();

  // ---- identity and login
  int32_t GetUserID() override { return fIdentity.UserID; }
  int32_t GetResID() override { return fIdentity.ResID; }
  int32_t GetOriginatorID() override { return fIdentity.OriginatorID; }
  virtual void SetLoginPrompt(bool Value) { FLoginPrompt = Value; }
  virtual bool GetLoginPrompt() { return FLoginPrompt; }
  virtual std::string GetDatabaseName() = 0;
  virtual void SetDatabaseName(const std::string& Value) = 0;
  virtual std::string GetSessionName() = 0;
  virtual void SetSessionName(const std::string& Value) = 0;
  virtual std::string GetUserName() = 0;
  virtual void SetUserName(const std::string& Value) = 0;
  virtual std::string GetPassword() = 0;
  virtual void SetPassword(const std::string& Value) = 0;
  virtual TTransIsolation GetTransIsolation() = 0;
  virtual void SetTransIsolation(TTransIsolation Value) = 0;
  virtual bool GetConnected() = 0;
  virtual void SetConnected(bool Value) = 0;
  // Whether a transaction is open is the driver's; the session keeps no
  // flag of its own.
  bool GetInTransaction() override = 0;
  virtual bool GetReadOnly() = 0;
  virtual void SetReadOnly(bool Value) = 0;
  virtual std::string GetDBUserName() { return std::string(); }
  virtual void SetDBUserName(const std::string&) {}
  virtual std::string GetDBPassword() { return std::string(); }
  virtual void SetDBPassword(const std::string&) {}
  virtual TLoginSet GetLoginProperties() { return TLoginSet(); }
  virtual std::string GetUserDescription() { return GetUserName(); }
  virtual bool GetIsDefaultUser() { return false; }
  virtual bool UseGenericLoginPrompt() { return true; }
  // The generic login dialog: true unless it is shown and cancelled. This
  // server has no desktop, so a shown prompt answers as cancelled; drivers
  // that log on by other means turn it off (UseGenericLoginPrompt).
  virtual bool ShowLogin();
  virtual std::string GetNetworkLogon();
  // The logon name shown to the server: when none is set, the process's
  // user name.
  std::string GetNetworkName() override;
  void SetNetworkLogon(const std::string& Value) {
    fIdentity.NetworkLogon = Value;
    fNetworkLogonIsUserName = false;
  }
  // Who is logged on: the resource's description, "<originator> acting as
  // <resource>" for a delegate, else the user's full name; cached until the
  // resource, user or originator changes.
  virtual std::string LoginDescr();

  // ---- security, identity and the calculated-fields script
  // (user_identity.h, delegation.h, logic_set.h, record_security.h,
  // calc_script_reader.h)
  // The user of the network logon in USR, RES or RESRES. An unknown logon is
  // refused with EUnknownLogon, which ends Open, unless [GLOBAL]
  // AllowDefaultLogon lends it the default user.
  virtual int32_t LookupUserID();
  // The resource found with the user, else the user's USR_RES_ID.
  virtual int32_t LookupResID();
  // The database's cache identity (CDE entry CCH/ID); 0 when there is none.
  virtual int32_t GetCacheID();
  // Acts for the resource DelegateID when the originator may (DELEGATES);
  // the rights are rebuilt for the user then in force, the logic set is not.
  void SetDelegate(int32_t DelegateID);
  // The session's logic set, built by InternalCreateLogicSet on the first
  // request and kept for the life of the session.
  std::shared_ptr<ILogicStringsSet> GetLogicSet();
  virtual std::shared_ptr<ILogicStringsSet> InternalCreateLogicSet();
  // The logic stored under Name in the logic set; false when it has none.
  bool GetLogic(const std::string& Name, std::string& Logic) override;
  // Reads the calculated-fields script FilePath (and what it includes) into
  // AStructure through the session's file readers, code values and
  // replacement strings.
  void GetFnFieldsDetails(schema::TTableStructure& AStructure, const std::string& FilePath,
                          const TLinkSaveProc& LinkSaveProc);
  // The application's code page, which script conditions compare.
  virtual uint32_t ApplicationCodePage();

  // ---- the driver's connection
  virtual void DoOpen() = 0;
  virtual void DoAfterOpen() {}
  virtual void Close() = 0;
  virtual void DoGetTableNames(core::TStringList& List) = 0;
  // The driver's table names less the security-hidden ones.
  void GetTableNames(core::TStringList& List) override;
  virtual int32_t Execute(const std::string& SQL) = 0;
  virtual std::unique_ptr<sql::Tq3Query> GetProc(const std::string& Name) = 0;
  virtual TDatabaseType DBType() = 0;
  virtual std::string Description() = 0;
  // Lets the driver drop resources bound to the calling thread before the
  // session moves to another thread.
  virtual void ThreadRelease() {}
  virtual bool CanRecoverConnection() { return false; }
  virtual bool DoRecoverConnection() { return false; }
  virtual void CancelCurrentOperation() {}
  virtual bool CanCancel() { return false; }
  virtual void SendKeepAliveNow() {}
  virtual bool HasConnectionTest() { return false; }
  // Raises "Connection Test not Implemented" unless the driver has one.
  virtual bool ConnectionTest();

  // ---- describing the driver
  virtual std::string DriverCode() { return std::string(); }
  virtual std::string DBDescription() { return DriverCode(); }
  virtual TDBStability DBStability() { return DBDepreciated; }
  virtual std::string DBNameWizard(const std::string& StartDBName) { return StartDBName; }
  virtual bool HasDBNameWizard() { return false; }
  virtual void FillDBNameDropDown(core::TStringList&) {}
  // "ACC", "ORA", "PDX", "SQL" or "DB2" by DBType.
  virtual std::string GetUnderlyingDBCode();
  virtual bool DerivedTableSuport() { return true; }
  virtual bool SupportsDerivedTables() { return true; }
  virtual bool SupportsCacheableFns() { return false; }
  virtual bool OnceonlyCreateStoredFns() { return false; }
  // Whether the driver can tell if the database deletes detail rows through
  // a cascading foreign key, and whether it does for the master and detail
  // fields given. The base answers false to both (no driver here reads the
  // database's foreign-key rules), so the schema load degrades no link.
  virtual bool SupportsCascadeInfo() { return false; }
  virtual bool DBSchemaFKCascades(const std::string& MasterTable, const std::string& MasterField,
                                  const std::string& DetailTable, const std::string& DetailField);
  virtual bool CheckDBCFExists(const std::string&) { return true; }
  virtual std::string GetWarningMessage() { return std::string(); }
  // What the driver puts on the calling thread while the session is current
  // there besides the session itself (MakeCurrent in thread_state.h), kept
  // until the result is destroyed; none here.
  virtual std::unique_ptr<TSessionThreadInstallation> InstallOnThread();
  // True when the driver's server runs the on-commit triggers inside its
  // own commit (the touched tables travel with the commit); false here, and
  // the session runs them through its own queries before the commit.
  bool ServerRunsOnCommitTriggers() override { return false; }
  bool AddHistoryFieldsByDefault() override { return false; }
  bool NeedsStringParamsFix() override { return false; }
  bool AddRunAtParameter() override { return false; }
  bool AddDualToCF() override { return false; }
  // Reading the server's INI files is the driver's; here nothing is read.
  virtual void ReadSectionValuesFromIni(const std::string& AFileName, const std::string& ASection,
                                        core::TStringList& Values);
  virtual int32_t ReadIntegerFromIni(const std::string& AFileName, const std::string& ASection,
                                     const std::string& AKey, int32_t ADefault);

  // ---- SQL objects and query objects
  // A new generator of the session's dialect bound to the session: the
  // Oracle dialect for dbOracle, SQL Server for dbSQLServer, DB2 for dbDB2,
  // the Access dialect for every other type.
  std::unique_ptr<sql::Tq3SQL> GetSQLObject() override;
  virtual std::unique_ptr<sql::Tq3SQL> GetUDFSQLObject(schema::TTableFunctionFieldInfo& CF);
  // The session's own generator (made at Open).
  sql::Tq3SQL& SQLFlavour() override;
  // A new query object of the driver.
  virtual std::unique_ptr<sql::Tq3Query> CreateQuery() = 0;
  // The last query given back, or a new one from CreateQuery.
  std::unique_ptr<sql::Tq3Query> GetQuery() override;
  bool AddQueryToCache(std::unique_ptr<sql::Tq3Query>& query) override;
  bool QueryCacheFull() const;
  int32_t NoQueriesInCache() const;
  virtual int32_t QueryCacheLength() { return 20; }
  // A driver may fill the cache at Open through QueryCacheFull and
  // AddQueryToCache.
  virtual void PopulateQueryCache() {}
  // Frees every cached query, the last given back first.
  virtual void ClearQueryCache();

  // ---- record navigation (session_move_to.h); the caller owns the result
  // Null when the schema has no table of that code.
  std::unique_ptr<schema::TMoveToQuery> GetMoveToQuery(const std::string& Tbl);
  // The table's own access when the record layer keeps its rows, else a
  // TStandardMoveToQuery over a query of this session.
  std::unique_ptr<schema::TMoveToQuery> GetMoveToQuery(schema::TTableInfo& Tbl);

  // ---- the schema
  const TStructureRef& DatabaseStructure() const { return fStructure; }
  // Holds the structure (nothing when it is the current one); the views the
  // SQL generator keeps of the old one are dropped.
  void SetStructure(TStructureRef AStructure);
  // Loads a new schema from the database (schema_load.h): the tables and
  // their columns, the string-override and calculated-fields scripts
  // ([Database] StringOverridesFile, CalculatedFieldsFile), the metadata
  // tables, the checks of the calculated fields and their stored functions.
  // The new structure is the session's from the start, so look-ups during
  // the load see the tables built so far, and stays so when the load fails.
  // Raises "Calcfields location is invalid: <path>" when [Database]
  // CheckCalcFieldExists is on and the script is missing.
  virtual TStructureRef GetStructure();
  // The filter groups of the schema (filter_groups.h): one entry per FTG
  // group in description order, each with its TFilterGroupTableList; empty
  // without FTG and FTT. A read error ends the list there.
  virtual TStringListRef GetFilterGroups(const TStructureRef& Structure);
  // Whether a cached schema must be rebuilt: always for a TimeoutStructure
  // of 0; for a positive one when it was loaded that many days ago or more;
  // then when a script file it was read from changed its age, or the CDE
  // signature (code STRUCT, category STRUCT) differs from its own. A
  // negative timeout skips the age test; an error reading CDE is ignored.
  bool StructureInvalid(const schema::TTableStructure& Structure, double TimeoutStructure);
  // The order of a table's calculated fields: by OrderGroup, then by
  // description (ordinal, case-sensitive).
  static int32_t CompareFNFields(schema::TTableFunctionFieldInfo& Item1,
                                 schema::TTableFunctionFieldInfo& Item2);
  // A flag column of the current row: integer and numeric columns are true
  // when they hold 1, any other column by its Boolean value; null is false.
  static bool BoolFieldVal(core::TDataSet& Data, int32_t Column);
  // Called at the end of BuildFields (schema_load.h) for a driver that
  // adjusts the character sizes of a table's columns; nothing here.
  virtual void BuildFieldApplyCharsizes(schema::TTableInfo&) {}
  // A new writer of generated SQL for the file; the caller owns it.
  virtual std::unique_ptr<TBaseScriptOut> GetScriptOut(const std::string& ScriptFile);
  // Drops the generator's views of the schema's tables, so that the next
  // rendering reads the tables afresh; the schema load calls it whenever it
  // has changed tables the generator may already have looked at.
  void ForgetTableViews();
  // Applies the user's security to the schema, once and for one user
  // (record_security.h); a driver whose schema arrives secured overrides it.
  virtual void ModifyStructure();
  // With a rights list, applies the values of the user's roles to it.
  virtual void ModifyFunctionalAccess();
  const sql::SqlSchemaTable* GetTableInfo(const std::string& TableName) override;
  // The schema look-ups; none raises for a name the schema does not hold
  // (schema_lookup.h).
  schema::TTableInfo* GetSchemaTableInfo(const std::string& TableName);
  schema::TTableInfo* GetTableInfoFromDescr(const std::string& TableDescr);
  bool TableExists(const std::string& TableName);
  schema::TFieldInfo* GetFieldInfo(const std::string& TableName, const std::string& FieldName);
  bool FieldExists(const std::string& TableName, const std::string& FieldName) override;
  std::string GetTableAlias(const std::string& TableName) override;
  std::string GetFieldAlias(const std::string& TableName, const std::string& FieldName) override;
  // The session's table object at a structure index, which the record layer
  // asks for while the session is current (thread_state.h). A driver that
  // keeps table objects answers them; the base keeps none and answers null,
  // so records use the table they were made with.
  virtual schema::TInternalTable* InternalTableAt(int32_t StructureIndex);
  std::string GetFilterSQL(const std::string& Tbl, const std::string& FilterName) override;
  bool GetMacroFormat(const std::string& MacroName, std::string& Format) override;
  // The session's view of the attribute catalogue, as the SQL generator
  // reads it (attributes/session_catalogue.h).
  sql::SqlAttributeCatalogue* AttrCollection() override;
  // A new updater of the attribute values of one record of the table,
  // owned by the caller: the direct writer here; a driver that writes
  // elsewhere answers its own (attributes/attribute_updater.h).
  virtual std::unique_ptr<TAttributeUpdater> GetAttrUpdater(const std::string& Tbl,
                                                            int32_t TblID);
  // ---- record attachments (attachments/attachment_list.h)
  // Whether the schema has the table ATT.
  bool HasAttachmentSupport();
  // The record's attachments from ATT, without their contents, in the
  // order the database returns them; the caller owns the list.
  std::unique_ptr<TAttachmentList> GetAttachmentList(const std::string& Tbl, int32_t ID);
  // An empty list for a record not stored yet (ID -1).
  std::unique_ptr<TAttachmentList> NewAttachmentList(const std::string& Tbl);
  // The stored content of the attachment whose ATT_ID the text holds; empty
  // when there is none. A text that is not an integer raises EConvertError.
  virtual std::string GetAttachmentData(const std::string& RetrievalString);
  // Writes that content to the stream; a driver that can read it in pieces
  // answers its own, so that it never sits in memory whole.
  virtual void WriteAttachmentData(const std::string& RetrievalString, platform::TStream& Stream);
  // Saves the list's changes: nothing here; a driver that writes answers
  // its own.
  virtual void SaveAttachmentChanges(TAttachmentList& AttachmentList);
  // ---- object store (object_store/db_obj_streamer.h)
  // The session's store, made on first use by CreateObjectStreamer.
  TDBObjStreamer& GetObjStreamer();
  // The store over POB and POP; a driver whose server keeps the tables
  // answers its remote form.
  virtual std::unique_ptr<TDBObjStreamer> CreateObjectStreamer();

  // Appends the names of every SQL filter of every table, sorted, once each.
  void PopulateFilterCases(core::TStringList& FilterCases);
  const TStringListRef& FilterGroups() const { return fFilterGroups; }
  // Convert a field path (table, links or multi-value fields, field; parts
  // joined by ".", a part with a blank inside "[" "]") between its
  // description form and its name form. A part that cannot be resolved
  // stays as written; an unknown table raises "Table <part> not found".
  std::string DescriptionFieldPathToNameFieldPath(const std::string& DescFP);
  std::string NameFieldPathToDescriptionFieldPath(const std::string& NameFP);

  // ---- default filter
  virtual std::string GetDefaultFilterSQL(const std::string& Tbl);
  // The parameter string, or "''" when it is empty.
  virtual std::string GetDefaultFilterParams();
  virtual void SetDefaultFilter(const std::string& FilterName, const std::string& ParamsStr);

  // ---- functional access (functional_access.h)
  const std::shared_ptr<core::TFunctionalAccessList>& FunctionalAccessList() const {
    return fFunctionalAccess.FunctionalAccessList();
  }
  // The driver sets the list it received instead of reading it.
  void SetFunctionalAccessList(std::shared_ptr<core::TFunctionalAccessList> List);
  // A new empty list, then the hook or ModifyFunctionalAccess fills it.
  void RecreateFunctionalAccess();
  const TSessionFunctionalAccess& FunctionalAccess() const { return fFunctionalAccess; }
  // Once set, every check succeeds for the life of the session.
  bool HasAllFunctionalAccess() const { return fFunctionalAccess.HasAllFunctionalAccess(); }
  void SetHasAllFunctionalAccess() { fFunctionalAccess.SetHasAllFunctionalAccess(); }
  // False once a read of the user's rights failed (and was swallowed).
  bool FunctionalAccessReadWhole() const { return fFunctionalAccess.ReadWhole(); }
  bool HasRequiredFunctionalAccess(const std::string& FunctionString, const std::string& Required,
                                   int32_t ProductID, bool Default) const;
  std::string GetFunctionalAccessString(const std::string& FunctionString,
                                        int32_t ProductID) const;
  bool FunctionalAccessExists(const std::string& FunctionString) const;
  // Adds the function definitions of FNV to List (all access without FNV).
  void GetFunctionalAccess(core::TFunctionalAccessList& List);

  // ---- code values and error texts (code_values.h, error_translation.h)
  virtual std::string GetCodeValue(const std::string& Category, const std::string& Code,
                                   const std::string& DefaultVal);
  virtual std::string TranslateSQLException(const std::string& RawExcept);
  // Whether the schema has the table HTB.
  virtual bool getUseHTB();

  // ---- transactions (transaction.h)
  // Every caller passes true; the ID reservation's own transaction passes
  // false so that it never waits at the gate.
  void StartTransaction(bool AllowBottleneck) override;
  void Commit() override;
  void Rollback() override;
  void TransactionTouchTable(const std::string& Tbl);
  void IncTransactionTicker();
  void addDataEvent(const TKODataEvent& ADataEvent);
  void clearDataEvents();
  void loadDataEventsFromStream(platform::TStream& AStream);
  const TKODataEventList* DataEvents() const;
  TChangedRecordStore& ChangedRecordStore() { return *fChangedRecordStore; }

  // ---- ID ranges (id_ranges.h)
  virtual void ReserveIdRange(const std::string& Tbl, int32_t ReserveNo, int32_t& Low,
                              int32_t& High);
  // ReserveIdRange of one value; its Low.
  int32_t ReserveSingleTableID(const std::string& Tbl);
  virtual void SetupIdTable();

  // ---- stored functions of calculated fields (db_calc_fields.h)
  // Every table of the schema; with CreateStoredFns the functions are
  // created in the database, and each text goes to ScriptOutFN when set.
  void ProcessDBCalcfields(bool CreateStoredFns);
  TDBCalcFields& DBCalcFields() { return *fDBCalcFields; }
  // Runs the one statement through a query from the cache.
  virtual void RunFnCreationSQL(const std::string& SQLString);
  // The sink for generated stored-function texts; empty unless set.
  Callback<void(const std::string& Line)> ScriptOutFN;

  // ---- every row of a query of the session, for the rights and ID readers
  void ForEachRow(sql::Tq3SQL& SqlObject, const Callback<void(const TRowValues&)>& Row) override;

  // ---- supported database functions and scripts
  // A sorted list of the upper-cased key names of [SupportedFns] of the
  // layered configuration.
  virtual TStringListRef GetSupportedFns();
  // Whether the upper-cased name is among the supported functions; false
  // before Open has filled them.
  bool Supported(const std::string& fn) override;
  const TStringListRef& SupportedFns() const { return fSupportedFunctions; }
  // Reads the ID multiplier and addition from the code table.
  virtual void GetIDMultiplierAndAddition();
  // Lists the scripts of the configured folder ([Database] ScriptDirectory,
  // sql_script.h's ListScriptFiles), which becomes ScriptDir; no folder
  // configured raises (Open swallows it, leaving the list empty).
  virtual void FillScriptList();
  // Reads the header of the script file at FilePath.
  virtual void FillScriptDetails(TScriptDetails& ScriptDetails, const std::string& FilePath);
  // The SQL text of one parameter value (sql_script.h).
  virtual std::string ScriptParamReplacementString(const std::string& ParamType,
                                                   const std::string& ParamVal);
  // Whether RunScript binds the parameter values (ScriptParamValue) in
  // place of writing their text into the statements. A database that runs
  // scripts for clients it does not trust binds them.
  virtual bool ScriptParametersBound() { return false; }
  // Runs the script at Index of the list, statement by statement, in one
  // transaction (rolled back when the run fails); ParameterStrings holds one
  // value per script parameter, in the script's order. A DROP statement
  // that fails with EDatabaseObjectMissing is passed over; any other
  // statement error rolls the whole run back and is raised
  // (EDatabaseSessionError naming the statement); LogFn, when set, hears of
  // each statement run. A list name that is not a plain file name of the
  // scripts folder is refused.
  virtual void RunScript(int32_t Index, const core::TStringList& ParameterStrings,
                         const Callback<void(const std::string& Line)>& LogFn);
  virtual int32_t GetScriptCount();
  virtual std::string GetScriptDescription(int32_t Index);
  // The script file names, each with its TScriptDetails as its object (a
  // hook that supplies the list supplies them so).
  const TStringListRef& ScriptList() const { return fScriptList; }
  // The scripts folder, ending in "/".
  std::string ScriptDir;

  // ---- per-session property objects (driver_registry.h)
  // The object registered under PropName, made once per session on first
  // request. An object already held must satisfy IsRequiredClass ("Assertion
  // failure" otherwise); an unregistered name gives null. The typed form
  // checks against T and answers the object as T (null when a newly made one
  // is of another class).
  TDatabaseProperty* GetDBProperty(const std::string& PropName,
                                   const std::function<bool(TDatabaseProperty*)>& IsRequiredClass);
  template <class T>
  T* GetDBProperty(const std::string& PropName) {
    return dynamic_cast<T*>(GetDBProperty(
        PropName, [](TDatabaseProperty* p) { return dynamic_cast<T*>(p) != nullptr; }));
  }

  // ---- other shared operations
  std::string GetApplicationName() override;
  // The hook's reader when set, else a reader over the whole named file (no
  // lines and not existing for a missing file); the caller owns it.
  std::unique_ptr<core::TTextFileReader> GetFileReader(const std::string& FileName);
  // Adds "Str1=Str2" unless Str1 (any case) is already defined: the first
  // one wins.
  void SetReplacementStr(const std::string& Str1, const std::string& Str2);
  const core::TStringList& StringOverrides() const { return fStringOverrides; }

  // ---- state read by the layers above
  const std::string& GUIDSession() const { return fGUIDSession; }
  int32_t OriginatorID() const { return fIdentity.OriginatorID; }
  int32_t OriginatorUserID() const { return fIdentity.OriginatorUserID; }
  int32_t DelegateAsID() const { return fIdentity.DelegateAsID; }
  int32_t DelegateAsUserID() const { return fIdentity.DelegateAsUserID; }
  int32_t CacheID() const { return fIdentity.CacheID; }
  int32_t IDMultiplier() const { return fIdRanges.IDMultiplier(); }
  int32_t IDAddition() const { return fIdRanges.IDAddition(); }
  const std::string& UserTbl() const { return fIdentity.UserTbl; }
  int32_t UserTblID() const { return fIdentity.UserTblID; }
  const std::string& UserLogon() const { return fUserLogon; }
  int32_t TransactionTicker() const { return fTransactions.TransactionTicker(); }
  bool TransactionFailure() const { return fTransactions.TransactionFailure(); }
  const std::string& TransactionFailureMessage() const {
    return fTransactions.TransactionFailureMessage();
  }
  const core::TStringList& TransactionTouchedTables() const {
    return fTransactions.TouchedTables();
  }
  bool NeedsPasswordAuthentication() const { return fNeedsPasswordAuthentication; }
  const RPWAthenticationOptions& PasswordAuthenticationOptions() const {
    return fPasswordAuthenticationOptions;
  }

 protected:
  // ---- the transaction host's remaining answers
  std::shared_ptr<const schema::TTableStructure> OnCommitTriggerStructure() override;
  sql::TQ3Database& TriggerSession() override { return *this; }
  // ---- the ID-range host's remaining answers
  sql::TQ3Database& IdSession() override { return *this; }
  TRowReader& IdRows() override { return *this; }
  // ---- the security and identity readers' host
  sql::TQ3Database& SecuritySession() override { return *this; }
  // Rows with their logic columns read whole.
  TRowReader& SecurityRows() override;
  schema::TTableStructure* SecurityStructure() override { return fStructure.get(); }
  const schema::TTableStructure* IdStructure() override { return fStructure.get(); }
  void BeginDirtyReadIsolation() override;
  void RestoreIsolation() override;

  // The driver records a failure of the transaction it could not raise.
  void SetTransactionFailure(const std::string& Message);
  // The driver's hook for the ID multiplier and addition, or one that reads
  // them elsewhere, sets them here.
  TSessionIdRanges& IdRanges() { return fIdRanges; }

  // Fields the driver and the identity and authentication components set.
  bool FLoginPrompt = false;
  std::string fUserLogon;
  // Who the session acts for: logon, user, resource, originator, delegation
  // and cache identity.
  TSessionIdentity fIdentity;
  bool fNeedsPasswordAuthentication = false;
  RPWAthenticationOptions fPasswordAuthenticationOptions;
  TStringListRef fScriptList;
  TStringListRef fFilterGroups;
  TStringListRef fSupportedFunctions;

 private:
  // The logon name was taken from the user name at an open (not given, nor
  // the process's own): a reopen under another user takes that user's.
  bool fNetworkLogonIsUserName = false;
  // Runs one guarded step of Open: its failure is dropped.
  static void Guarded(const std::function<void()>& step);
  void OpenIdentities();
  void OpenScripts();
  std::string ReadDescription(const std::string& Table, const std::string& Field,
                              const std::string& IDField, int32_t ID, bool& Found);

  std::map<std::string, std::unique_ptr<TDatabaseProperty>> fDBProperties;
  std::unique_ptr<sql::Tq3SQL> fSQLFlavour;
  core::TStringList fStringOverrides;
  std::string fGUIDSession;
  std::string fLoginDescr;
  int32_t fLoginLastRes = 0;
  int32_t fLoginLastUser = 0;
  int32_t fLoginLastOriginator = 0;
  TStructureRef fStructure;
  // The generator's views of the structure's tables, one per table for as
  // long as the structure is held.
  std::map<const void*, std::unique_ptr<sql::SchemaTableView>> tableViews_;
  std::unique_ptr<TQueryCache> fQueryCache;
  std::unique_ptr<TDBObjStreamer> fObjStreamer;
  TSessionFunctionalAccess fFunctionalAccess;
  TSessionTransactions fTransactions{*this};
  TSessionIdRanges fIdRanges{*this};
  std::unique_ptr<TChangedRecordStore> fChangedRecordStore;
  std::unique_ptr<TSQLErrorTranslator> fTranslator;
  class CalcFieldHost;
  std::unique_ptr<CalcFieldHost> fCalcFieldHost;
  std::unique_ptr<TDBCalcFields> fDBCalcFields;
  // ---- security, identity and the calculated-fields script
  class SecurityRowReader;
  std::unique_ptr<SecurityRowReader> fSecurityRows;
  class ScriptHost;
  std::unique_ptr<ScriptHost> fScriptHost;
  TSessionLogicSet fLogicSet;
  TSessionStructureSecurity fStructureSecurity;
  TTransIsolation fSavedIsolation = tiReadCommitted;
};

// The process's application code, which the SQL generator quotes where a
// logic expression asks for the application; setting it also gives it to
// the record layer (schema::SetApplicationNameFn). Start-up only: set before
// requests run, read-only afterwards.
void SetApplicationName(const std::string& Name);
const std::string& ApplicationName();

}  // namespace kov::database
