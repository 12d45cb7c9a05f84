#include "appclient/driver/remote_tables.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "appclient/communicator.h"
#include "appclient/connection/dist_key_provider.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/connection/sealed_cache_file.h"
#include "appclient/data/distributed_table.h"
#include "core/log/core_log.h"
#include "core/stream/stream.h"
#include "core/text/ascii_case.h"
#include "core/thread/thread_state.h"
#include "schema/record_settings.h"
#include "schema/records/cache/cache_file.h"
#include "schema/tables/table_info.h"

namespace kov::appclient {

namespace {

thread_local TRemoteTables* tCollector = nullptr;
TRemoteTables*& CollectorSlot() { return tCollector; }
core::TThreadLocalPart<TRemoteTables*, CollectorSlot> collectorPart("remote table collector");
[[maybe_unused]] const bool collectorPartRegistered = core::RegisterThreadStatePart(collectorPart);

void InstallSetUpHook() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetRemoteTableSetUp([](TDistributedConnection& connection, schema::TTableInfo& table) {
      if (tCollector != nullptr) tCollector->Note(connection, table);
    });
  });
}

// The rows the table's last session left in the cache folder, which the
// server may have changed since: a row is taken as it is where a query gives
// its change count and the count matches, and is fetched again where it is
// met without one (TInternalTable::FetchCachedRecord). A cache that cannot be read is passed
// over: the rows then come from the server. So is one that is not this
// user's private regular file: it is opened without following a link or
// blocking, so a link or pipe put in its place neither lends its rows nor
// holds the session up.
void LoadRecordCache(TDistributedConnection& connection, TDistributedTable& table,
                     const schema::TTableInfo& info) {
  const schema::TRecordLayerSettings& settings = schema::RecordLayerSettings();
  if (settings.SharedStructure || connection.CacheDirectory().empty() || !info.HasChangeCount())
    return;
  const std::string file = connection.CacheDirectory() + info.TableName() + schema::CacheExtension();
  // Set once the file's bytes are in hand: a failure before that (a refused
  // sealed file is already gone; a key that could not be fetched) says
  // nothing against the file.
  bool fileRead = false;
  try {
    // Read whole first: the rows are parsed in many small reads.
    std::vector<uint8_t> bytes;
    if (settings.EncryptCache) {
      if (!ReadSealedCache([&]() -> TDistKeyProvider& { return connection.KeyProvider(); },
                           {TCacheFileKind::Records, info.TableName()}, file, bytes))
        return;
      fileRead = true;
    } else {
      std::optional<std::vector<uint8_t>> held =
          schema::PrivateCacheFileBytes(file, std::numeric_limits<uint64_t>::max());
      if (!held) return;
      bytes = std::move(*held);
    }
    core::TMemoryStream stream(std::move(bytes));
    table.LoadCache(stream);
  } catch (const std::exception& e) {
    core::Log("unable to load cache for table " + info.TableName() + " [" + e.what() + "]");
    // A sealed file whose rows cannot be loaded is of no further use: its
    // rows come from the server and the next close writes it afresh.
    std::error_code ec;
    if (settings.EncryptCache && fileRead) std::filesystem::remove(file, ec);
  }
}

// Opens the table for the connection, links it to its server object and
// loads the record cache its last session left in the connection's cache
// folder; a failure passes on.
std::unique_ptr<TDistributedTable> SetUpTable(TDistributedConnection& connection,
                                              schema::TTableInfo& table) {
  // The table's server object is made through the connection's
  // communicator, which need not be the thread's current one.
  const TCurrentCommunicatorScope communicator(connection.ConnectionCommunicator());
  TCommunicator& comm = *connection.ConnectionCommunicator();
  // A look-up inside a batch the caller opened: the set-up's exchanges send
  // what the batch holds so far, and the batch is opened again for the
  // caller's later commands.
  const int32_t batchLevel = comm.BatchLevel;
  struct ReopenBatch {
    TCommunicator& comm;
    int32_t level;
    ~ReopenBatch() {
      while (comm.BatchLevel < level) comm.StartCommunicationBatch();
    }
  } reopen{comm, batchLevel};
  auto remote = std::make_unique<TDistributedTable>(table);
  remote->SetConnectionIDs(connection.UserID(), connection.ResID(), connection.OriginatingResID());
  remote->CreateLinkToServer();
  remote->Open();
  remote->SetUpFieldsList();
  LoadRecordCache(connection, *remote, table);
  return remote;
}

}  // namespace

TRemoteTables::TRemoteTables() = default;
TRemoteTables::~TRemoteTables() = default;

void TRemoteTables::Note(TDistributedConnection& connection, schema::TTableInfo& table) {
  std::lock_guard guard(lock_);
  Entry& entry = tables_[&table];
  entry = Entry{};
  entry.connection = &connection;
}

TDistributedTable* TRemoteTables::SetUpOnce(const schema::TTableInfo* info, Entry& entry) {
  if (entry.table) return entry.table.get();
  // A look-up of the table while its own set-up runs finds it not yet there.
  if (entry.connection == nullptr) return nullptr;
  TDistributedConnection& connection = *std::exchange(entry.connection, nullptr);
  try {
    entry.table = SetUpTable(connection, const_cast<schema::TTableInfo&>(*info));
  } catch (const std::exception& e) {
    // The next look-up tries again: a link that failed once (a lost or
    // refused message) may serve then, and a table that cannot be served
    // raises again.
    entry.connection = &connection;
    core::Log("Table " + info->TableName() + " could not be set up: " + e.what());
    throw;
  }
  return entry.table.get();
}

TDistributedTable& TRemoteTables::KeepWithoutLink(TDistributedConnection& connection,
                                                   schema::TTableInfo& table) {
  std::lock_guard guard(lock_);
  std::unique_ptr<TDistributedTable>& kept = tables_[&table].table;
  if (!kept) {
    kept = std::make_unique<TDistributedTable>(table);
    kept->SetConnectionIDs(connection.UserID(), connection.ResID(), connection.OriginatingResID());
  }
  return *kept;
}

TDistributedTable* TRemoteTables::Find(const schema::TTableInfo* table) {
  std::lock_guard guard(lock_);
  const auto found = tables_.find(table);
  return found == tables_.end() ? nullptr : SetUpOnce(found->first, found->second);
}

TDistributedTable* TRemoteTables::FindByName(const std::string& name) {
  std::lock_guard guard(lock_);
  for (auto& [info, entry] : tables_)
    if (core::SameText(info->TableName(), name)) return SetUpOnce(info, entry);
  return nullptr;
}

TDistributedTable* TRemoteTables::FindSetUp(const schema::TTableInfo* table) const {
  std::lock_guard guard(lock_);
  const auto found = tables_.find(table);
  return found == tables_.end() ? nullptr : found->second.table.get();
}

void TRemoteTables::Clear() {
  std::lock_guard guard(lock_);
  tables_.clear();
}

TRemoteTableCollectScope::TRemoteTableCollectScope(TRemoteTables& tables)
    : previous_(tCollector) {
  InstallSetUpHook();
  tCollector = &tables;
}

TRemoteTableCollectScope::~TRemoteTableCollectScope() { tCollector = previous_; }

}  // namespace kov::appclient
