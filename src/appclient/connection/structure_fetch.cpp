// The schema fetch of a server connection: the locally cached table
// definitions go to the server as names and hashes, the server answers the
// changed and new definitions, the scripts, the user's rights and the names
// of deleted tables.

#include <mutex>

#include "appclient/connection/connection_settings.h"
#include "appclient/connection/connection_state.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/connection/fitness_fields.h"
#include "appclient/connection/served_definitions.h"
#include "appclient/connection/shared_structure.h"
#include "appclient/connection/structure_cache.h"
#include "core/fn_access.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "database/scripts/script_list_part.h"
#include "protocol/commands/distributed_connection_codec.h"
#include "schema/fields/field_info_list.h"
#include "schema/record_settings.h"
#include "schema/tables/table_definitions_part.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::appclient {

namespace {

TRemoteTableSetUp& RemoteTableSetUp() {
  static TRemoteTableSetUp setUp;
  return setUp;
}

int32_t DefinitionHash(schema::TTableInfo& table) {
  // A hash that fails once is computed once more; a second failure passes on.
  try {
    return table.HashVal(0);
  } catch (const std::exception&) {
    return table.HashVal(0);
  }
}

bool Contains(const TTableDefinitions& tables, const std::string& name) {
  for (const auto& [tableName, table] : tables)
    if (core::SameText(tableName, name)) return true;
  return false;
}

}  // namespace

void SetRemoteTableSetUp(TRemoteTableSetUp setUp) { RemoteTableSetUp() = std::move(setUp); }

void TDistributedConnection::SetUpTables(
    size_t count, const std::function<schema::TTableInfo&(size_t)>& table,
    const std::function<void(size_t, const std::exception&)>& failed) {
  const TRemoteTableSetUp& setUp = RemoteTableSetUp();
  if (!setUp) return;
  // From the last table to the first, in one communication batch.
  TCommunicator& comm = GetCommunicator();
  comm.StartCommunicationBatch();
  try {
    for (size_t i = count; i-- > 0;) {
      schema::TTableInfo& info = table(i);
      if (!info.HasID()) continue;
      try {
        setUp(*this, info);
      } catch (const std::exception& e) {
        failed(i, e);
      }
    }
  } catch (...) {
    comm.PostCommunicationBatch();
    throw;
  }
  comm.PostCommunicationBatch();
}

void TDistributedConnection::SetUpSharedTables(schema::TTableStructure& structure) {
  SetUpTables(
      static_cast<size_t>(structure.Count()),
      [&](size_t i) -> schema::TTableInfo& { return *structure.GetTable(static_cast<int32_t>(i)); },
      [&](size_t i, const std::exception& e) {
        // The shared schema keeps the table for its other connections.
        core::Log("Table " + structure.Strings(static_cast<int32_t>(i)) +
                  " is not served to this connection: " + e.what());
      });
}

std::shared_ptr<schema::TTableStructure> TDistributedConnection::GetStructure() {
  const bool shared = schema::RecordLayerSettings().SharedStructure;
  // The shared schema is one per user for the whole process: its fetches
  // run one at a time, so a user's logons at once build it once. A schema of
  // the connection's own touches nothing another logon uses (the cache
  // files are installed whole, by rename), so such logons fetch side by side.
  std::unique_lock guard(SharedStructureLock(), std::defer_lock);
  if (shared) guard.lock();
  if (shared) {
    std::shared_ptr<core::TFunctionalAccessList> fnAccess;
    if (auto structure = GetSharedStructure(fUserID, fnAccess)) {
      fStoredFnAccess = std::move(fnAccess);
      // The definitions are shared, the tables' server objects are this
      // connection's own: without them no table could be read.
      SetUpSharedTables(*structure);
      return structure;
    }
  }
  auto result = std::make_shared<schema::TTableStructure>();
  detail::SetCurrentStructureOf(this, result);
  result->SetServerCode(fServerCode);
  if (core::LogStream().Logging) core::Log("Getting table structure");
  TTableDefinitions cached;
  TDefinitionForms forms;
  if (!shared)
    cached = schema::RecordLayerSettings().EncryptCache
                 ? ReadStructureCache(
                       fCacheDirectory, [this]() -> TDistKeyProvider& { return KeyProvider(); },
                       &forms)
                 : ReadStructureCache(fCacheDirectory, {}, &forms);
  for (auto& entry : cached) RemoveFitnessFnCalcFields(*entry.second);

  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TStructureRequest::kCommand);
  protocol::TStructureRequest request;
  request.cached.reserve(cached.size());
  for (size_t i = 0; i < cached.size(); ++i) {
    schema::TTableInfo& table = *cached[i].second;
    // The same bytes read the same definition: its hash is known from an
    // earlier logon.
    request.cached.push_back(
        {cached[i].first, forms.Hash(i, [&table] { return DefinitionHash(table); })});
  }
  request.Write(stream);
  // A later logon whose cache file holds the same bytes copies these
  // definitions instead of reading them again.
  forms.Keep();
  protocol::TCommandStream* reply = SendCall(stream);
  if (reply == nullptr) throw Exception("The connection to the server is closing");

  TTableDefinitions tables;
  schema::TTableDefinitionsPart definitions(
      [&tables](protocol::TCommandStream& in) { tables = ReadServedDefinitions(in); });
  fScriptStrings.Clear();
  database::TScriptListPart scripts(fScriptStrings);
  protocol::TStructureReply answer(definitions, scripts);
  answer.Read(*reply);
  fStoredFnAccess = answer.rest.rights;
  if (!shared) result->SetFunctionalAccessList(answer.rest.rights);
  const core::TStringList& deleted = answer.rest.deleted;

  // Cached definitions the server neither resent nor deleted are still
  // current.
  for (auto& entry : cached) {
    if (deleted.IndexOf(entry.first) >= 0 || Contains(tables, entry.first)) continue;
    tables.push_back(std::move(entry));
  }
  cached.clear();

  // Each table is set up for remote use; one that cannot be is left out.
  for (auto& entry : tables) entry.second->SetOwningStructure(result.get());
  SetUpTables(tables.size(), [&](size_t i) -> schema::TTableInfo& { return *tables[i].second; },
              [&](size_t i, const std::exception& e) {
                core::Log("Table " + tables[i].first + " left out of the schema: " + e.what());
                tables.erase(tables.begin() + static_cast<std::ptrdiff_t>(i));
              });

  for (auto& [name, table] : tables) {
    // A copy of a definition kept from an earlier logon has its index.
    if (!table->FieldsList().HasNameIndex()) table->FieldsList().IndexNames();
    table->IndexLinks();
    result->AddObject(name, std::move(table));
  }
  // The resource table gets the fitness fields; the attribute catalogue,
  // which would give them to every table with attributes, is not fetched.
  const int32_t res = result->IndexOf("RES");
  if (res >= 0) {
    const int32_t format = ConnectionSettings().FitnessNumFormattingID;
    AddFitnessFnCalcField(*result->GetTable(res), 0, format);
    AddFitnessFnCalcField(*result->GetTable(res), 1, format);
  }
  result->IndexNames();
  if (shared) SaveSharedUserStructure(fUserID, result, fStoredFnAccess);
  return result;
}

}  // namespace kov::appclient
