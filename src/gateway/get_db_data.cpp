/*
 * Carries one user's session with the application server from log-on to close, and answers schema,
 * transaction and record-text requests over it. Connect opens the database and then sets up what
 * depends on it: colour schemes, resource diaries and the calculated-field cache. CloseConnection
 * lets go of these before it closes the database. In between, some methods go through Require and
 * raise without a session, while others test Connected and answer null, false, empty text or -1.
 * Reads build an SQL object, generate the query from it, take the first row and close.
 */
#include "gateway/get_db_data.h"

#include "appclient/connection/delegates_list.h"
#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "appclient/communicator.h"
#include "appclient/connection/distributed_connection.h"
#include "core/text/ascii_case.h"
#include "database/attributes/session_catalogue.h"
#include "database/schema_load/schema_lookup.h"
#include "database/thread_state.h"
#include "domain/module/working_days.h"
#include "gateway/colours/color_schemes.h"
#include "gateway/exp_message.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"
#include "server/settings/server_globals.h"
#include "sql/param_macro.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::gateway {

TGetDbData::TGetDbData() = default;

TGetDbData::~TGetDbData() {
  try {
    CloseConnection();
  } catch (...) {
    // A destructor never raises; CloseConnection has logged what it could.
  }
}

// Tests only that the database object exists, whereas Connected also asks whether its connection
// is up.
appclient::Tq3DistDatabase& TGetDbData::Require() const {
  if (!FDatabase) throw Exception("The data gateway is not connected");
  return *FDatabase;
}

void TGetDbData::Connect(const std::string& AUser, const std::string& APassword,
                         const std::string& AServerIP, int32_t DelegationID) {
  // Conditions kept for the browser were composed for the earlier log-on.
  FKeptConditions.clear();
  FDatabase = std::make_unique<appclient::Tq3DistDatabase>(AServerIP, APassword, false, AUser,
                                                           DelegationID);
  // If this raises, the steps below do not run and the unopened object stays in FDatabase until
  // the next Connect or CloseConnection.
  FDatabase->Open();
  // Must come before GetDBProperty, which finds the schemes by the name their factory is
  // registered under.
  RegisterColorSchemes();
  FColScheme = FDatabase->GetDBProperty<TColorSchemes>(kColorSchemesProperty);
  {
    // The block ends this scope before CallCalcField opens one of its own.
    database::CurrentSessionScope current(FDatabase.get());
    FResDiarys = domain::TryGetResDiaries(*FDatabase, "RES");
  }
  FCalcFieldCache = std::make_unique<TCalcFieldCache>();
  CallCalcField();
}

// Gives -1 when there is no connection, when the schema lacks the table or the field, or when no
// row comes back; a Null count gives 0. Connect ignores the number, but an exception from the
// query passes through it and makes the log-on fail.
int32_t TGetDbData::CallCalcField() {
  if (!Connected()) return -1;
  schema::TTableInfo* table = GetTableInfo("MPL");
  if (table == nullptr || table->GetFunctionFieldInfo("MPLCount") == nullptr) return -1;
  database::CurrentSessionScope current(FDatabase.get());
  std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
  std::unique_ptr<sql::Tq3Query> query = FDatabase->GetQuery();
  sql::TQueryReturn giveBack(query);
  object->AddSQLTable("MPL", "MPL");
  object->AddSQLField("MPL", "Q3Calcfn_MPLCount", "MPLCount");
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  // The cast is unchecked: it relies on a Tq3DistDatabase handing out Tq3DistQuery objects.
  // GetRecordText relies on the same.
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  int32_t count = -1;
  if (!ds.Eof()) {
    schema::TField& value = ds.FieldByName("MPLCount");
    count = value.IsNull() ? 0 : value.AsInteger();
  }
  query->Close();
  return count;
}

void TGetDbData::CloseConnection() {
  // The cached values are the closed session's: a later Connect, perhaps as
  // another user, starts with an empty cache of its own.
  FCalcFieldCache.reset();
  FKeptConditions.clear();
  if (!FDatabase) return;
  // Null when the connection is already down; the steps below then run without a current session,
  // and the reset does nothing.
  std::unique_ptr<database::CurrentSessionScope> current = MakeCurrent();
  try {
    FResDiarys.reset();
    // The schemes belong to the database session and go with it.
    FColScheme = nullptr;
    // Moving the pointer out first means that the gateway counts as not connected even if Close
    // raises; the object is then destroyed at the end of the try block.
    std::unique_ptr<appclient::Tq3DistDatabase> closing = std::move(FDatabase);
    // The scope was made with a plain pointer to the database and is declared outside the try
    // block, so without this reset it would outlive the object it refers to.
    current.reset();
    closing->Close();
  } catch (const Exception& e) {
    // A failed close is logged, when there are server globals to log to, and goes no further.
    // Exceptions of other types pass on to the caller; the destructor catches those.
    if (server::TKovServerGlobals* globals = server::ServerGlobals())
      globals->LogError(std::string("Exception when closing database: ") + e.what());
  }
}

// The session stays current for as long as the caller holds the result, which must be released
// before the database is destroyed. Without a connection the result is null.
std::unique_ptr<database::CurrentSessionScope> TGetDbData::MakeCurrent() {
  if (!Connected()) return nullptr;
  return std::make_unique<database::CurrentSessionScope>(FDatabase.get());
}

database::TQ3Database* TGetDbData::Database() { return FDatabase.get(); }

bool TGetDbData::Connected() const { return FDatabase && FDatabase->GetConnected(); }

// The pointer leads to the database's own list, so it must not be kept beyond CloseConnection or a
// new Connect.
const appclient::TDelegatesList* TGetDbData::GetDelegatesList() const {
  return Connected() ? &FDatabase->GetDelegatesList() : nullptr;
}

bool TGetDbData::HasDelegate(int32_t AResID) {
  const appclient::TDelegatesList* list = GetDelegatesList();
  return list != nullptr && list->ContainsDelegateID(AResID);
}

void TGetDbData::MinimiseMemory() {
  // The record caches stay: they are what spares the next request its
  // round trips. The message buffers only hold the last exchange.
  if (Connected()) FDatabase->Connection().MinimiseMemory();
}

void TGetDbData::StartTransaction() { Require().StartTransaction(true); }
void TGetDbData::Commit() { Require().Commit(); }
void TGetDbData::Rollback() { Require().Rollback(); }

int32_t TGetDbData::GetResID() { return Require().GetResID(); }
int32_t TGetDbData::GetOriginatorID() { return Require().GetOriginatingResID(); }

schema::TTableInfo* TGetDbData::GetTableInfo(const std::string& ATable) {
  return Connected() ? FDatabase->GetSchemaTableInfo(ATable) : nullptr;
}

database::TAttributeCollection& TGetDbData::GetSklAttrs() {
  return database::SessionAttributeCollection(Require());
}

schema::TTableInfo* TGetDbData::GetTableInfoFromDescr(const std::string& ATable) {
  return Connected() ? FDatabase->GetTableInfoFromDescr(ATable) : nullptr;
}

schema::TTableInfo* TGetDbData::GetResFields() { return GetTableInfo("RES"); }
schema::TTableInfo* TGetDbData::GetJobFields() { return GetTableInfo("JOB"); }

schema::TFieldInfo* TGetDbData::GetFieldOrFunctionFieldInfo(const std::string& ATableName,
                                                            const std::string& AFieldName,
                                                            bool AGoByDescription) {
  schema::TTableInfo* table = GetTableInfo(ATableName);
  // Null stands for a missing connection as well as for an unknown table, since GetTableInfo does
  // not tell them apart.
  return table ? table->GetFieldOrFunctionField(AFieldName, AGoByDescription) : nullptr;
}

schema::TTableFieldInfo* TGetDbData::GetFieldInfo(const std::string& lTableName,
                                                  const std::string& lFieldName) {
  schema::TTableInfo* table = GetTableInfo(lTableName);
  return table ? table->GetFieldInfo(lFieldName) : nullptr;
}

schema::TTableFunctionFieldInfo* TGetDbData::GetFunctionFieldInfo(const std::string& lTableName,
                                                                  const std::string& lFieldName) {
  schema::TTableInfo* table = GetTableInfo(lTableName);
  return table ? table->GetFunctionFieldInfo(lFieldName) : nullptr;
}

bool TGetDbData::FieldExists(const std::string& TableName, const std::string& FieldName) {
  return Require().FieldExists(TableName, FieldName);
}

// Takes null as not visible, so the result of a look-up can be passed in directly. A readable
// column that is marked hidden is not visible either.
bool TGetDbData::IsFieldVisible(schema::TFieldInfo* AFieldInfo) {
  return AFieldInfo != nullptr && AFieldInfo->GetFieldSecurity().Contains(core::scRead) &&
         !AFieldInfo->Hidden();
}

// Gives one column of one record as text. Empty text can mean no connection, an unknown or
// invisible column, no such record or a Null value; a failed query raises instead.
std::string TGetDbData::GetRecordText(const std::string& ATable, int32_t AID,
                                      const std::string& AFieldName) {
  if (!Connected()) return std::string();
  // Names reach the SQL only as the schema spells them.
  schema::TTableInfo* table = GetTableInfo(ATable);
  schema::TTableFieldInfo* field = table ? table->GetFieldInfo(AFieldName) : nullptr;
  if (field == nullptr || !IsFieldVisible(field)) return std::string();
  const std::string code = table->TableName();
  try {
    std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
    std::unique_ptr<sql::Tq3Query> query = FDatabase->GetQuery();
    sql::TQueryReturn giveBack(query);
    object->AddSQLTable(code, code);
    object->AddSQLField(code, field->FieldName(), "VALUE");
    // The key column is put together from the table code: for RES the condition begins "RES.RES_ID
    // = ". The id goes through IntegerParamMacro.
    object->SetCondition(code + "." + code + "_ID = " + sql::IntegerParamMacro(AID));
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
    std::string text;
    if (!ds.Eof()) {
      schema::TField& value = ds.FieldByName("VALUE");
      if (!value.IsNull()) text = value.AsString();
    }
    query->Close();
    return text;
  } catch (const std::exception& e) {
    RaiseWithExpMessage(e);
  }
}

std::string TGetDbData::GetResName(int32_t AResID) {
  // Read every time: a name kept from an earlier read would stay the old one
  // after the user or another session renamed the resource.
  std::string name = GetRecordText("RES", AResID, "RES_DESCR");
  // Only the logged-on resource's own name is kept. An empty answer replaces the kept name as
  // well.
  if (Connected() && AResID == FDatabase->GetResID()) FResName = name;
  return name;
}

std::string TGetDbData::GetResourceText(int32_t AResID, const std::string& AFieldName) {
  // Sent through GetResName, whatever the letter case of the field name, so that FResName is
  // refreshed on this path too.
  if (core::SameText(AFieldName, "RES_DESCR")) return GetResName(AResID);
  return GetRecordText("RES", AResID, AFieldName);
}

// Each call of the factory makes a new gateway without a session; until Connect has run, the
// methods that go through Require raise.
void RegisterUserSessionGateway() {
  // Mobile sessions use the same gateway until the mobile interface adds its
  // own kind.
  server::SetUserGatewayFactory([](bool) { return std::make_unique<TGetDbData>(); });
}

}  // namespace kov::gateway
