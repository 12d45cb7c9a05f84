/*
 * Runs a database session from opening to teardown and is the single point through which the other
 * layers reach its schema, identity, rights, queries and transactions. Open connects first, then
 * loads the structure, resolves the identity, and only then adapts the structure and the rights to
 * that user, so its order matters. At many steps an installed hook is asked first and the
 * session's own method fills in. Much of the remaining code forwards to helper objects the session
 * owns, or to free functions given the session and fStructure. Small nested adapters show those
 * helpers only the part of the session they need.
 */
#include "database/session.h"

#include <optional>
#include <random>

#include "core/fn_access.h"
#include "core/ini/config_ini.h"
#include "core/locale/code_pages.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "core/text/text_file_reader.h"
#include "database/changes/changed_record_store.h"
#include "database/code_values.h"
#include "database/changes/data_event.h"
#include "database/scripts/db_calc_fields.h"
#include "database/security/delegation.h"
#include "database/driver_registry.h"
#include "database/error_translation.h"
#include "database/object_store/db_obj_streamer.h"
#include "database/query_cache.h"
#include "database/schema_load/schema_lookup.h"
#include "database/thread_state.h"
#include "platform/exception.h"
#include "platform/guid.h"
#include "platform/process_paths.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/data_layer_settings.h"
#include "sql/dialects/access_sql.h"
#include "sql/dialects/db2_sql.h"
#include "sql/dialects/oracle_sql.h"
#include "sql/dialects/sqlserver_sql.h"
#include "sql/expressions/sql_assert.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_table_view.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

// The session's identity when no GUID can be made: a random number in
// 0..2147483646 from the same source, else from the system's generator.
std::string FallbackSessionIdentity() {
  uint32_t value = 0;
  // The system generator is asked only when this source fails, so value is then overwritten whole.
  if (!platform::CryptoRandomBytes(reinterpret_cast<uint8_t*>(&value), sizeof value)) {
    std::random_device device;
    value = device();
  }
  // The remainder keeps the number within a non-negative 32-bit integer: 4294967295, for instance,
  // becomes 1.
  return std::to_string(value % 2147483647U);
}

}  // namespace

// What the stored-function builder needs of the session.
class TQ3Database::CalcFieldHost : public TDBCalcFieldHost {
 public:
  explicit CalcFieldHost(TQ3Database& session) : fSession(session) {}

  sql::TQ3Database& CalcSession() override { return fSession; }
  std::unique_ptr<sql::TQ3DBSQL> GetUDFSQLObject(schema::TTableFunctionFieldInfo& CF) override {
    std::unique_ptr<sql::Tq3SQL> made = fSession.GetUDFSQLObject(CF);
    // The cast is tested while made still owns the object, so the throw below frees it. Ownership
    // is released only once the cast has succeeded, and the same object is then wrapped again
    // under its other type.
    auto* generator = dynamic_cast<sql::TQ3DBSQL*>(made.get());
    if (!generator)
      throw EDatabaseSessionError("The session's SQL objects cannot build stored functions");
    made.release();
    return std::unique_ptr<sql::TQ3DBSQL>(generator);
  }
  void RunFnCreationSQL(const std::string& SQLString) override {
    fSession.RunFnCreationSQL(SQLString);
  }
  bool CheckDBCFExists(const std::string& CF) override { return fSession.CheckDBCFExists(CF); }
  // The pointer is borrowed: it holds only until SetStructure replaces the structure.
  schema::TTableStructure* CalcStructure() override { return fSession.fStructure.get(); }
  TScriptOutFn ScriptOutFN() override { return fSession.ScriptOutFN; }

 private:
  TQ3Database& fSession;
};

// The security and identity readers' rows: logic columns are read whole.
class TQ3Database::SecurityRowReader : public TRowReader {
 public:
  explicit SecurityRowReader(TQ3Database& session) : fSession(session) {}
  void ForEachRow(sql::Tq3SQL& SqlObject, const Callback<void(const TRowValues&)>& Row) override {
    ForEachRowOf(fSession, SqlObject, Row, true);
  }

 private:
  TQ3Database& fSession;
};

// What the calculated-fields script reader needs of the session.
class TQ3Database::ScriptHost : public ICalcScriptHost {
 public:
  explicit ScriptHost(TQ3Database& session) : fSession(session) {}
  std::string GetUnderlyingDBCode() override { return fSession.GetUnderlyingDBCode(); }
  uint32_t ApplicationCodePage() override { return fSession.ApplicationCodePage(); }
  std::string GetCodeValue(const std::string& Category, const std::string& Code) override {
    return fSession.GetCodeValue(Category, Code, std::string());
  }
  // This is the session's own list, not a copy, so strings registered through SetReplacementStr
  // are visible to the script reader.
  core::TStringList& StringOverrides() override { return fSession.fStringOverrides; }
  std::unique_ptr<core::TTextFileReader> GetFileReader(const std::string& FileName) override {
    return fSession.GetFileReader(FileName);
  }

 private:
  TQ3Database& fSession;
};

// The nested hosts only store the reference to the session here, which is why they can be made
// while it is still under construction. fDBCalcFields dereferences fCalcFieldHost, so that member
// must be declared, and thereby initialised, before it.
TQ3Database::TQ3Database()
    : fQueryCache(std::make_unique<TQueryCache>()),
      fChangedRecordStore(std::make_unique<TChangedRecordStore>()),
      fTranslator(std::make_unique<TSQLErrorTranslator>()),
      fCalcFieldHost(std::make_unique<CalcFieldHost>(*this)),
      fDBCalcFields(std::make_unique<TDBCalcFields>(*fCalcFieldHost)),
      fSecurityRows(std::make_unique<SecurityRowReader>(*this)),
      fScriptHost(std::make_unique<ScriptHost>(*this)) {
  const std::optional<std::string> guid = platform::NewGuidString();
  fGUIDSession = guid ? *guid : FallbackSessionIdentity();
}

std::unique_ptr<TSessionThreadInstallation> TQ3Database::InstallOnThread() { return nullptr; }

TQ3Database::~TQ3Database() {
  ForgetCurrentSession(*this);
  fTransactions.clearDataEvents();
  fSQLFlavour.reset();
  fFunctionalAccess.SetFunctionalAccessList(nullptr);
  // The views are built on tables belonging to the structure, so they must go before the structure
  // does.
  tableViews_.clear();
  fStructure.reset();
  fDBProperties.clear();
  fFilterGroups.reset();
  fSupportedFunctions.reset();
  // Cached queries close their results as they go; a failure cannot leave a
  // destructor.
  try {
    ClearQueryCache();
  } catch (const std::exception&) {
  }
  fScriptList.reset();
}

// Runs one opening step and drops its failure, so that a step which cannot be completed does not
// stop the ones after it. The order of the handlers matters: the general one would swallow a
// refused logon if it stood first. Changes a step made before failing are not undone.
void TQ3Database::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const EUnknownLogon&) {
    // A refused logon is no failed step: the session must not open.
    throw;
  } catch (const std::exception&) {
    // These steps leave their fields as they were.
  }
}

void TQ3Database::Open() {
  // The ShowLogin of this class answers false whenever a prompt is wanted, so a generic prompt
  // succeeds only where a derived session supplies its own dialog.
  if (GetLoginPrompt() && UseGenericLoginPrompt() && !ShowLogin())
    throw EDatabaseSessionError("Login Cancelled");
  DoOpen();
  // A logon name set beforehand is kept. One taken from GetUserName is marked by the flag, so
  // opening again as someone else replaces it. If GetUserName answers nothing, the name stays
  // empty and LookupUserID later falls back to the network name.
  if (fIdentity.NetworkLogon.empty() || fNetworkLogonIsUserName) {
    fIdentity.NetworkLogon = GetUserName();
    fNetworkLogonIsUserName = !fIdentity.NetworkLogon.empty();
  }
  // The length is set before filling, so that the cache has its limit when the first queries
  // arrive.
  fQueryCache->SetLength(QueryCacheLength());
  PopulateQueryCache();
  fSQLFlavour = GetSQLObject();
  // The structure must be in place before the identities, whose lookups ask which tables and logon
  // columns exist. A hook that answers null falls through to GetStructure, but a structure already
  // held is kept and not loaded again.
  if (fOnGetStructure) SetStructure(fOnGetStructure());
  if (!fStructure) SetStructure(GetStructure());
  OpenIdentities();
  OpenScripts();
  if (fOnGetFilterGroups) fFilterGroups = fOnGetFilterGroups(fStructure);
  if (!fFilterGroups) fFilterGroups = GetFilterGroups(fStructure);
  if (fOnGetSupportedfns) fSupportedFunctions = fOnGetSupportedfns();
  if (!fSupportedFunctions) fSupportedFunctions = GetSupportedFns();
  // The hook replaces the default step instead of adding to it. This needs the user ID, so it
  // cannot move ahead of OpenIdentities.
  if (fOnModifyStructure)
    fOnModifyStructure(*this);
  else
    ModifyStructure();
  // Rights are worked out from the user and the structure, hence after both. A hook again takes
  // the place of the default.
  if (fOnModifyFunctionalAccess)
    fOnModifyFunctionalAccess(*this);
  else
    ModifyFunctionalAccess();
  DoAfterOpen();
  const sql::TDataLayerSettings& settings = sql::DataLayerSettings();
  // Set last, so the configured filter overwrites one chosen by DoAfterOpen or by an earlier step.
  SetDefaultFilter(settings.DEFAULTFILTER, settings.DEFAULTFILTERPARAM);
}

void TQ3Database::OpenIdentities() {
  // Each part has its own guard: a failure over the ID multiplier, say, still lets the user and
  // resource be resolved.
  Guarded([this] {
    bool supplied = false;
    if (fOnGetIDMultiplierAddition) {
      // The hook works on the values as they are, and may change them even
      // when it answers that it supplied nothing.
      int32_t multiplier = fIdRanges.IDMultiplier();
      int32_t addition = fIdRanges.IDAddition();
      supplied = fOnGetIDMultiplierAddition(multiplier, addition);
      fIdRanges.SetIDMultiplier(multiplier);
      fIdRanges.SetIDAddition(addition);
    }
    if (!supplied) GetIDMultiplierAndAddition();
  });
  Guarded([this] {
    if (fOnGetUserID) fIdentity.UserID = fOnGetUserID();
    // An ID already known, from the hook or from before, is not looked up again. A lookup that
    // finds no user raises EUnknownLogon, which passes the guard and ends Open.
    if (fIdentity.UserID == -1) fIdentity.UserID = LookupUserID();
  });
  Guarded([this] {
    // The user lookup may already have set ResID. The hook's answer overwrites it, and with -1 the
    // resource is read afresh through LookupResID.
    if (fOnGetResID) fIdentity.ResID = fOnGetResID();
    if (fIdentity.ResID == -1) fIdentity.ResID = LookupResID();
  });
  // The opening identity is copied here, before any delegation, so that LoginDescr can later tell
  // who opened the session from whom it acts as.
  fIdentity.OriginatorID = fIdentity.ResID;
  fIdentity.OriginatorUserID = fIdentity.UserID;
  Guarded([this] { fIdentity.CacheID = GetCacheID(); });
}

void TQ3Database::OpenScripts() {
  Guarded([this] {
    if (fOnGetScriptList) {
      // ScriptDir changes only once the hook has returned; if the hook throws, the list and the
      // folder both stay as they were.
      fScriptList = fOnGetScriptList();
      ScriptDir = platform::ExecutableFolder() + "Scripts/";
    } else {
      // The list exists before it is filled, so a failure in FillScriptList leaves an empty or
      // partial list and not a null one.
      fScriptList = std::make_shared<core::TStringList>();
      FillScriptList();
    }
  });
}

// ---------------------------------------------------------------- login

bool TQ3Database::ShowLogin() { return !GetLoginPrompt(); }

std::string TQ3Database::GetNetworkLogon() { return GetNetworkName(); }

std::string TQ3Database::GetNetworkName() {
  // The system is asked only while no name is held, and its answer is kept for the later lookups.
  if (fIdentity.NetworkLogon.empty()) fIdentity.NetworkLogon = core::GetNetworkName();
  return fIdentity.NetworkLogon;
}

std::string TQ3Database::ReadDescription(const std::string& Table, const std::string& Field,
                                         const std::string& IDField, int32_t ID, bool& Found) {
  std::unique_ptr<sql::Tq3SQL> sqlObject = GetSQLObject();
  sqlObject->AddSQLTable(Table, Table);
  sqlObject->AddSQLField(Table, Field);
  sqlObject->SetCondition(IDField + " = " + std::to_string(ID));
  const std::optional<core::Variant> value = FirstValueOf(*this, *sqlObject);
  // Found tells a missing row from one whose description is empty, which the returned text alone
  // cannot show.
  Found = value.has_value();
  return Found ? core::VarToStr(*value) : std::string();
}

std::string TQ3Database::LoginDescr() {
  const int32_t res = GetResID();
  const int32_t user = GetUserID();
  // The text depends on resource, user and originator, so a change in one of them, such as a
  // delegation, discards it. An empty text is not treated as cached and is read again at the next
  // call.
  if (res != fLoginLastRes || user != fLoginLastUser ||
      fIdentity.OriginatorID != fLoginLastOriginator)
    fLoginDescr.clear();
  if (fLoginDescr.empty()) {
    bool found = false;
    if (res > 0) {
      const auto describe = [&](int32_t id) {
        const std::string text = ReadDescription("RES", "RES_DESCR", "RES_ID", id, found);
        return found ? text : std::string("Unknown");
      };
      const std::string resource = describe(res);
      // The second query is spared when the originator is the resource itself or is not known.
      const std::string originator = fIdentity.OriginatorID > 0 && fIdentity.OriginatorID != res
                                         ? describe(fIdentity.OriginatorID)
                                         : resource;
      // With originator 7 described as "Desk" and resource 12 as "Van", the text is "Desk acting
      // as Van". Equal descriptions, two "Unknown" among them, are shown once.
      fLoginDescr = originator != resource ? originator + " acting as " + resource : resource;
    } else if (user > 0) {
      fLoginDescr = ReadDescription("USR", "USR_FULLNAME", "USR_ID", user, found);
    }
  }
  fLoginLastRes = res;
  fLoginLastUser = user;
  fLoginLastOriginator = fIdentity.OriginatorID;
  return fLoginDescr;
}

// ---------------------------------------------------------------- security and identity

int32_t TQ3Database::LookupUserID() {
  // Called for its side effect: it fills NetworkLogon, which the lookup below reads.
  GetNetworkName();
  fIdentity.UserID =
      database::LookupUserID(*this, fIdentity, ReadIdentitySettings(core::ConfigIni()));
  // The result is stored before this check, so a refused logon leaves UserID at -1.
  RequireKnownUser(fIdentity);
  return fIdentity.UserID;
}

int32_t TQ3Database::LookupResID() { return database::LookupResID(*this, fIdentity); }

int32_t TQ3Database::GetCacheID() { return database::GetCacheID(*this); }

void TQ3Database::SetDelegate(int32_t DelegateID) {
  // The functional access held was worked out for one user, so the delegation code is given the
  // means to rebuild it for another.
  database::SetDelegate(*this, fIdentity, DelegateID, [this] { RecreateFunctionalAccess(); });
}

std::shared_ptr<ILogicStringsSet> TQ3Database::GetLogicSet() {
  // The holder receives a way to make the set, not a finished one, so it can decide when the set
  // is built.
  return fLogicSet.GetLogicSet([this] { return InternalCreateLogicSet(); });
}

std::shared_ptr<ILogicStringsSet> TQ3Database::InternalCreateLogicSet() {
  return database::InternalCreateLogicSet(*this);
}

bool TQ3Database::GetLogic(const std::string& Name, std::string& Logic) {
  const std::shared_ptr<ILogicStringsSet> set = GetLogicSet();
  // An unknown name leaves Logic untouched; the caller must look at the answer before using it.
  if (!set->HasLogic(Name)) return false;
  Logic = set->GetLogic(Name, std::string());
  return true;
}

TRowReader& TQ3Database::SecurityRows() { return *fSecurityRows; }

void TQ3Database::GetFnFieldsDetails(schema::TTableStructure& AStructure,
                                     const std::string& FilePath,
                                     const TLinkSaveProc& LinkSaveProc) {
  database::GetFnFieldsDetails(*fScriptHost, AStructure, FilePath, LinkSaveProc);
}

uint32_t TQ3Database::ApplicationCodePage() { return core::APPCP(); }

bool TQ3Database::ConnectionTest() {
  throw EDatabaseSessionError("Connection Test not Implemented");
}

// ---------------------------------------------------------------- driver

std::string TQ3Database::GetUnderlyingDBCode() {
  // There is no default branch, so a value outside the listed types falls out of the switch and
  // gives an empty code.
  switch (DBType()) {
    case dbAccess:
      return "ACC";
    case dbOracle:
      return "ORA";
    case dbParadox:
      return "PDX";
    case dbSQLServer:
      return "SQL";
    case dbDB2:
      return "DB2";
  }
  return std::string();
}

void TQ3Database::ReadSectionValuesFromIni(const std::string&, const std::string&,
                                           core::TStringList&) {}

int32_t TQ3Database::ReadIntegerFromIni(const std::string&, const std::string&, const std::string&,
                                        int32_t ADefault) {
  // This class reads no ini source, so the caller's default always comes back.
  return ADefault;
}

std::unique_ptr<sql::Tq3SQL> TQ3Database::GetSQLObject() {
  switch (DBType()) {
    case dbOracle:
      return std::make_unique<sql::Tq3OracleSQL>(this);
    case dbSQLServer:
      return std::make_unique<sql::TQ3SQLServerSQL>(this);
    case dbDB2:
      return std::make_unique<sql::TQ3DB2SQL>(this);
    case dbAccess:
    case dbParadox:
      // Paradox has no generator of its own here: it shares the Access one, as does an unlisted
      // type.
      break;
  }
  return std::make_unique<sql::Tq3AccessSQL>(this);
}

std::unique_ptr<sql::Tq3SQL> TQ3Database::GetUDFSQLObject(schema::TTableFunctionFieldInfo&) {
  // The field's details are ignored here, so stored functions get the same dialect as ordinary
  // queries.
  return GetSQLObject();
}

sql::Tq3SQL& TQ3Database::SQLFlavour() {
  // Until Open has made the session's own object, the base class answers.
  return fSQLFlavour ? *fSQLFlavour : sql::TQ3Database::SQLFlavour();
}

// ---------------------------------------------------------------- queries

std::unique_ptr<sql::Tq3Query> TQ3Database::GetQuery() {
  // The caller owns the query whether it is reused or new. A reused one may come back with its
  // live request still on, so that is switched off. Its database needs no setting, because
  // AddQueryToCache takes only queries of this session.
  if (fQueryCache->Count() > 0) {
    core::Log("Getting Query from Cache");
    std::unique_ptr<sql::Tq3Query> query = fQueryCache->Pop();
    query->SetRequestLive(false);
    return query;
  }
  std::unique_ptr<sql::Tq3Query> query = CreateQuery();
  query->SetDataBase(this);
  return query;
}

bool TQ3Database::AddQueryToCache(std::unique_ptr<sql::Tq3Query>& query) {
  if (!query) return false;
  // A query without a database is adopted by this session. One that belongs to another session is
  // refused and stays with the caller, since GetQuery would hand it out without checking.
  if (!query->Database()) query->SetDataBase(this);
  if (query->Database() != this) return false;
  return fQueryCache->Push(query);
}

bool TQ3Database::QueryCacheFull() const { return fQueryCache->Full(); }

int32_t TQ3Database::NoQueriesInCache() const { return fQueryCache->Count(); }

void TQ3Database::ClearQueryCache() { fQueryCache->Clear(); }

// ---------------------------------------------------------------- schema

void TQ3Database::SetStructure(TStructureRef AStructure) {
  // Setting the structure already held must not drop the views, as callers may hold pointers to
  // them. For a different one the views go first, because they refer to the tables of the old
  // structure.
  if (AStructure == fStructure) return;
  tableViews_.clear();
  fStructure = std::move(AStructure);
}

void TQ3Database::ModifyStructure() { fStructureSecurity.ModifyStructure(*this, GetUserID()); }

// Pointers handed out by GetTableInfo are dangling after this call.
void TQ3Database::ForgetTableViews() { tableViews_.clear(); }

schema::TTableInfo* TQ3Database::GetSchemaTableInfo(const std::string& TableName) {
  return database::GetTableInfo(fStructure.get(), TableName);
}

schema::TTableInfo* TQ3Database::GetTableInfoFromDescr(const std::string& TableDescr) {
  return database::GetTableInfoFromDescr(fStructure.get(), TableDescr);
}

bool TQ3Database::TableExists(const std::string& TableName) {
  return database::TableExists(fStructure.get(), TableName);
}

schema::TFieldInfo* TQ3Database::GetFieldInfo(const std::string& TableName,
                                              const std::string& FieldName) {
  return database::GetFieldInfo(fStructure.get(), TableName, FieldName);
}

bool TQ3Database::FieldExists(const std::string& TableName, const std::string& FieldName) {
  return database::FieldExists(fStructure.get(), TableName, FieldName);
}

std::string TQ3Database::GetTableAlias(const std::string& TableName) {
  return database::GetTableAlias(fStructure.get(), TableName);
}

std::string TQ3Database::GetFieldAlias(const std::string& TableName, const std::string& FieldName) {
  return database::GetFieldAlias(fStructure.get(), TableName, FieldName);
}

schema::TInternalTable* TQ3Database::InternalTableAt(int32_t) { return nullptr; }

void TQ3Database::GetTableNames(core::TStringList& List) {
  database::GetTableNames([this](core::TStringList& names) { DoGetTableNames(names); }, List);
}

const sql::SqlSchemaTable* TQ3Database::GetTableInfo(const std::string& TableName) {
  if (!fStructure) return nullptr;
  schema::TTableInfo* table = fStructure->GetTableInfo(TableName);
  if (!table) return nullptr;
  // Views are made on first use and keyed by the table object, not by the name asked for, so
  // spellings the structure resolves to one table share a view. The session owns the view, and the
  // pointer holds until the views are cleared or the structure is replaced.
  std::unique_ptr<sql::SchemaTableView>& view = tableViews_[table];
  if (!view) view = std::make_unique<sql::SchemaTableView>(*table);
  return view.get();
}

std::string TQ3Database::GetFilterSQL(const std::string& Tbl, const std::string& FilterName) {
  // A missing structure, like an unknown table, gives an empty filter and no error.
  schema::TTableInfo* table = fStructure ? fStructure->GetTableInfo(Tbl) : nullptr;
  return table ? table->GetFilterSQL(FilterName) : std::string();
}

bool TQ3Database::GetMacroFormat(const std::string& MacroName, std::string& Format) {
  // Without a structure the answer is false and Format keeps its value.
  return fStructure && fStructure->GetMacroFormat(MacroName, Format);
}

void TQ3Database::PopulateFilterCases(core::TStringList& FilterCases) {
  core::TStringList names;
  // Sorting goes together with the duplicate rule: a filter name defined on several tables is
  // gathered once.
  names.SetSorted(true);
  names.SetDuplicates(core::dupIgnore);
  if (fStructure) {
    for (int32_t i = 0; i < fStructure->Count(); ++i) {
      const schema::TTableInfo* table = fStructure->GetTable(i);
      if (!table) continue;
      for (const schema::TTableSQLFilter& filter : table->SQLFilters())
        names.Add(filter.FilterName);
    }
  }
  FilterCases.AddStrings(names);
}

std::string TQ3Database::GetDefaultFilterSQL(const std::string& Tbl) {
  return GetFilterSQL(Tbl, fDefaultFilter);
}

std::string TQ3Database::GetDefaultFilterParams() {
  // Unset parameters come back as a quoted empty text, so there is still an argument to place in
  // the SQL.
  return fDefaultFilterParams.empty() ? std::string("''") : fDefaultFilterParams;
}

void TQ3Database::SetDefaultFilter(const std::string& FilterName, const std::string& ParamsStr) {
  fDefaultFilter = FilterName;
  fDefaultFilterParams = ParamsStr;
}

// ---------------------------------------------------------------- rights

void TQ3Database::SetFunctionalAccessList(std::shared_ptr<core::TFunctionalAccessList> List) {
  fFunctionalAccess.SetFunctionalAccessList(std::move(List));
}

void TQ3Database::RecreateFunctionalAccess() {
  // Starting from a fresh list keeps rights of the previous user from lingering. The choice
  // between hook and default is the same as in Open.
  fFunctionalAccess.SetFunctionalAccessList(core::TFunctionalAccessList::Create());
  if (fOnModifyFunctionalAccess)
    fOnModifyFunctionalAccess(*this);
  else
    ModifyFunctionalAccess();
}

void TQ3Database::ModifyFunctionalAccess() {
  fFunctionalAccess.ModifyFunctionalAccess(*this, *this, fStructure.get(), GetUserID());
}

void TQ3Database::GetFunctionalAccess(core::TFunctionalAccessList& List) {
  fFunctionalAccess.GetFunctionalAccess(*this, *this, fStructure.get(), List);
}

bool TQ3Database::HasRequiredFunctionalAccess(const std::string& FunctionString,
                                              const std::string& Required, int32_t ProductID,
                                              bool Default) const {
  return fFunctionalAccess.HasRequiredFunctionalAccess(FunctionString, Required, ProductID,
                                                       Default);
}

std::string TQ3Database::GetFunctionalAccessString(const std::string& FunctionString,
                                                   int32_t ProductID) const {
  return fFunctionalAccess.GetFunctionalAccessString(FunctionString, ProductID);
}

bool TQ3Database::FunctionalAccessExists(const std::string& FunctionString) const {
  return fFunctionalAccess.FunctionalAccessExists(FunctionString);
}

// ---------------------------------------------------------------- code values

void TQ3Database::ForEachRow(sql::Tq3SQL& SqlObject, const Callback<void(const TRowValues&)>& Row) {
  // Unlike SecurityRowReader, this does not ask for logic columns to be read whole.
  ForEachRowOf(*this, SqlObject, Row);
}

std::string TQ3Database::GetCodeValue(const std::string& Category, const std::string& Code,
                                      const std::string& DefaultVal) {
  return database::GetCodeValue(*this, Category, Code, DefaultVal);
}

std::string TQ3Database::TranslateSQLException(const std::string& RawExcept) {
  return fTranslator->TranslateSQLException(*this, fStructure.get(), RawExcept);
}

// Decided by the loaded structure, without a query, so it follows a change of structure.
bool TQ3Database::getUseHTB() { return TableExists("HTB"); }

// ---------------------------------------------------------------- transactions

void TQ3Database::StartTransaction(bool AllowBottleneck) {
  fTransactions.StartTransaction(AllowBottleneck);
}

void TQ3Database::Commit() { fTransactions.Commit(); }

void TQ3Database::Rollback() { fTransactions.Rollback(); }

void TQ3Database::TransactionTouchTable(const std::string& Tbl) {
  fTransactions.TransactionTouchTable(Tbl);
}

void TQ3Database::IncTransactionTicker() { fTransactions.IncTransactionTicker(); }

void TQ3Database::addDataEvent(const TKODataEvent& ADataEvent) {
  fTransactions.addDataEvent(ADataEvent);
}

void TQ3Database::clearDataEvents() { fTransactions.clearDataEvents(); }

void TQ3Database::loadDataEventsFromStream(platform::TStream& AStream) {
  fTransactions.loadDataEventsFromStream(AStream);
}

const TKODataEventList* TQ3Database::DataEvents() const { return fTransactions.DataEvents(); }

void TQ3Database::SetTransactionFailure(const std::string& Message) {
  fTransactions.SetTransactionFailure(Message);
}

std::shared_ptr<const schema::TTableStructure> TQ3Database::OnCommitTriggerStructure() {
  // The shared reference keeps this structure alive for its receiver even if SetStructure replaces
  // it meanwhile.
  return fStructure;
}

// ---------------------------------------------------------------- ID ranges

void TQ3Database::ReserveIdRange(const std::string& Tbl, int32_t ReserveNo, int32_t& Low,
                                 int32_t& High) {
  fIdRanges.ReserveIdRange(Tbl, ReserveNo, Low, High);
}

int32_t TQ3Database::ReserveSingleTableID(const std::string& Tbl) {
  int32_t low = 0;
  int32_t high = 0;
  // A range of one ID is reserved, so its lower end is the ID itself.
  ReserveIdRange(Tbl, 1, low, high);
  return low;
}

void TQ3Database::SetupIdTable() { fIdRanges.SetupIdTable(); }

void TQ3Database::GetIDMultiplierAndAddition() { fIdRanges.GetIDMultiplierAndAddition(); }

void TQ3Database::BeginDirtyReadIsolation() {
  // There is a single slot for the saved level, so these calls must not be nested: a second one
  // would save the dirty-read level, and RestoreIsolation could no longer return to the first.
  fSavedIsolation = GetTransIsolation();
  SetTransIsolation(tiDirtyRead);
}

void TQ3Database::RestoreIsolation() { SetTransIsolation(fSavedIsolation); }

// ---------------------------------------------------------------- stored functions

void TQ3Database::ProcessDBCalcfields(bool CreateStoredFns) {
  fDBCalcFields->ProcessDBCalcfields(CreateStoredFns, ScriptOutFN);
}

void TQ3Database::RunFnCreationSQL(const std::string& SQLString) {
  database::RunFnCreationSQL(*this, SQLString);
}

// ---------------------------------------------------------------- functions and scripts

TQ3Database::TStringListRef TQ3Database::GetSupportedFns() {
  core::TStringList keys;
  core::ConfigIni().ReadSection("SupportedFns", keys);
  auto list = std::make_shared<core::TStringList>();
  list->SetSorted(true);
  // Names are stored upper-cased because Supported upper-cases its argument before searching; the
  // two must stay in step.
  for (int32_t i = 0; i < keys.Count(); ++i) list->Add(core::UpperAscii(keys[i]));
  return list;
}

bool TQ3Database::Supported(const std::string& fn) {
  // Before the list is loaded, no function counts as supported.
  return fSupportedFunctions && fSupportedFunctions->IndexOf(core::UpperAscii(fn)) >= 0;
}

int32_t TQ3Database::GetScriptCount() { return fScriptList ? fScriptList->Count() : 0; }

std::string TQ3Database::GetScriptDescription(int32_t Index) {
  // Before Open there is no list: an index is out of range as in an empty one.
  return fScriptList ? fScriptList->Get(Index) : core::TStringList().Get(Index);
}

// ---------------------------------------------------------------- properties

TDatabaseProperty* TQ3Database::GetDBProperty(
    const std::string& PropName, const std::function<bool(TDatabaseProperty*)>& IsRequiredClass) {
  // Names differing only in case share one property object.
  const std::string key = core::UpperAscii(PropName);
  const auto held = fDBProperties.find(key);
  if (held != fDBProperties.end()) {
    if (IsRequiredClass && !IsRequiredClass(held->second.get()))
      throw sql::EAssertionFailed("Assertion failure");
    return held->second.get();
  }
  TDatabasePropertyCreateFactory* factory = FindDatabasePropertyFactory(PropName);
  // Nothing is stored for an unknown name, so a factory registered later is still found by the
  // next call.
  if (!factory) return nullptr;
  std::unique_ptr<TDatabaseProperty> made = factory->CreateProperty(*this);
  // The plain pointer is taken before ownership moves into the map. The session keeps the object
  // until it is destroyed, so callers must not delete it.
  TDatabaseProperty* result = made.get();
  fDBProperties[key] = std::move(made);
  return result;
}

// ---------------------------------------------------------------- other

namespace {

std::string& ApplicationNameSlot() {
  // Built on first use, so it can be called during static initialisation in other source files.
  static std::string name;
  return name;
}

}  // namespace

void SetApplicationName(const std::string& Name) {
  ApplicationNameSlot() = Name;
  // The record and security-SQL layers read the same code.
  schema::SetApplicationNameFn([] { return ApplicationNameSlot(); });
}

const std::string& ApplicationName() { return ApplicationNameSlot(); }

std::string TQ3Database::GetApplicationName() { return ApplicationName(); }

std::unique_ptr<core::TTextFileReader> TQ3Database::GetFileReader(const std::string& FileName) {
  // An installed hook has the last word: even a null reader from it is returned, with no fallback
  // to the script file.
  if (fGetFileReaderFn) return fGetFileReaderFn(FileName);
  return OpenScriptFile(FileName);
}

void TQ3Database::SetReplacementStr(const std::string& Str1, const std::string& Str2) {
  // Must run before the scripts are read for the replacement to count in them, as ScriptHost
  // passes this same list on.
  database::SetReplacementStr(fStringOverrides, Str1, Str2);
}

}  // namespace kov::database
