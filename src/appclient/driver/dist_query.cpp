/*
 * Hands a composed SQL object to a remote dataset and opens that dataset for its rows.
 * GenerateSQLFromSqlObject adjusts the object, copies it into FQuery and sets the dataset up
 * inside a communication batch; DoOpen then posts the batches and opens the dataset, so generating
 * has to come before opening. Preparing, closing and batch editing are passed straight to the same
 * dataset, while the calls that need SQL text raise.
 */
#include "appclient/driver/dist_query.h"

#include <atomic>
#include <mutex>

#include "appclient/communicator.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/data/remote_query_dataset.h"
#include "appclient/driver/dist_database.h"
#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "core/stream/stream.h"
#include "core/text/ascii_case.h"
#include "core/text/sql_text.h"
#include "platform/exception.h"
#include "sql/sql_object.h"

namespace kov::appclient {

namespace {

// [SAVESQL]: every SQL object a query receives is written to a file of its
// own, for diagnostics.
struct SaveSqlSettings {
  bool save = false;
  std::string folder;
};

// Read once, at the first call, and kept for the life of the process: an edit to the ini takes
// effect only after a restart.
const SaveSqlSettings& SaveSql() {
  static const SaveSqlSettings settings = [] {
    core::TCustomIniFile& ini = core::ConfigIni();
    SaveSqlSettings s;
    s.save = ini.ReadBool("SAVESQL", "SAVESQL", false);
    s.folder = ini.ReadString("SAVESQL", "SAVESQLDIR", "");
    return s;
  }();
  return settings;
}

// Atomic because queries on different threads may save at the same time; it starts at 0 in each
// run.
std::atomic<int32_t> gSaveSqlCounter{0};

void SaveSqlObject(const sql::Tq3SQL& object) {
  const SaveSqlSettings& settings = SaveSql();
  if (!settings.save) return;
  std::string folder = settings.folder;
  // With the folder "/tmp/sql" the first two objects go to "/tmp/sql/SQL_0" and "/tmp/sql/SQL_1".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  object.WriteToFile(folder + "SQL_" + std::to_string(gSaveSqlCounter++));
}

// Fitness columns, named in any letter case, go to the server under the
// names its generator expands; without parameters they score every
// resource.
void DefaultFitnessParameters(sql::Tq3SQL& object) {
  for (uint16_t i = 0; i < object.FieldCount(); ++i) {
    sql::TSQLField field = object.GetField(i);
    for (const char* name : {"Q3Calcfn_FITNESS", "Q3Calcfn_FITNESS1"}) {
      if (!core::SameText(field.Field, name)) continue;
      field.Field = name;
      // Parameters the caller gave are kept and only the spelling changes; "q3calcfn_fitness"
      // without any goes out as "Q3Calcfn_FITNESS" with "1=1".
      if (field.ParametersString.empty()) field.ParametersString = "1=1";
      object.SetField(i, field);
    }
  }
}

}  // namespace

Tq3DistQuery::Tq3DistQuery(Tq3DistDatabase& database)
    : sql::Tq3Query(&database),
      FDatabase(&database),
      FQuery(std::make_unique<TDistributedSQLQueryDS>(
          database, database.Connection().ConnectionCommunicator())) {}

Tq3DistQuery::~Tq3DistQuery() = default;

core::TStringList& Tq3DistQuery::GetInternalSQL() {
  throw Exception("A query on the application server has no SQL text");
}

bool Tq3DistQuery::GetPrepared() { return FQuery->Prepared(); }
bool Tq3DistQuery::GetUniDirectional() { return FQuery->UniDirectional; }
void Tq3DistQuery::SetUniDirectional(bool Value) { FQuery->UniDirectional = Value; }
void Tq3DistQuery::Prepare() { FQuery->SetPrepared(true); }
void Tq3DistQuery::UnPrepare() { FQuery->SetPrepared(false); }
core::TDataSet& Tq3DistQuery::DS() { return *FQuery; }

void Tq3DistQuery::SetNeedsBlobHandling(bool Value) {
  FQuery->SetNeedsBlobHandling(Value);
  sql::Tq3Query::SetNeedsBlobHandling(Value);
}

void Tq3DistQuery::BatchEditDS() { FQuery->BatchEdit(); }
void Tq3DistQuery::BatchPostDS() { FQuery->BatchPost(); }
void Tq3DistQuery::BatchCancelDS() { FQuery->BatchCancel(); }

void Tq3DistQuery::GenerateSQLFromSqlObject(sql::Tq3SQL& SqlObject) {
  // Saved before the fitness defaults are filled in, so the file shows the object as the caller
  // composed it. The defaults are then written into the caller's own object, not just into the
  // copy.
  SaveSqlObject(SqlObject);
  DefaultFitnessParameters(SqlObject);
  TCommunicator& comm = *FDatabase->Connection().ConnectionCommunicator();
  // Still open when this method returns; DoOpen posts it.
  comm.StartCommunicationBatch();
  FQuery->SetClientSideSort(ClientSideSort());

  // A copy as the stream form carries it, which is what the server receives.
  sql::Tq3SQL& copy = FQuery->SqlObject();
  // The dataset's object is reused from one generation to the next, and look-up fields are added
  // below rather than replaced, so it is emptied first.
  copy.Clear();
  copy.AssignStreamForm(SqlObject);
  copy.SetSecurityContext(SqlObject.SecurityContext());
  // The server cannot call back: a variable condition travels as its text.
  if (!SqlObject.VariableCondition().empty())
    copy.SetCondition(core::SQLAnd(copy.Condition(), SqlObject.ProcessVariableCondition()));
  for (uint16_t i = 0; i < SqlObject.LookupFieldCount(); ++i)
    copy.AddLookupField(SqlObject.GetLookupField(i));

  FQuery->Close();
  FQuery->SetUp();
}

void Tq3DistQuery::Open() { DoOpen(); }

void Tq3DistQuery::DoOpen() {
  FDatabase->Connection().ConnectionCommunicator()->PostAllCommunicationBatches();
  FQuery->Open();
  // Sorting works on the fetched rows, so it has to follow the open.
  if (FQuery->GetClientSideSort()) FQuery->SortDS();
}

int32_t Tq3DistQuery::ExecSQL() {
  throw Exception("SQL text cannot be run on the application server");
}

int32_t Tq3DistQuery::DoExecSQL() {
  // Executing means opening the dataset, which runs the object on the server; -1 stands for no
  // known row count, as in GetRowsAffected.
  DoOpen();
  return -1;
}

void Tq3DistQuery::DoClose() { FQuery->Close(); }

}  // namespace kov::appclient
