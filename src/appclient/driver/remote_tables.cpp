#include "appclient/driver/remote_tables.h"

#include <filesystem>
#include <mutex>

#include "appclient/communicator.h"
#include "appclient/connection/dist_key_provider.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/connection/sealed_cache_file.h"
#include "appclient/data/distributed_table.h"
#include "core/log/core_log.h"
#include "core/stream/stream.h"
#include "core/text/ascii_case.h"
#include "core/thread/thread_state.h"
#include "platform/files/file_stream.h"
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
      if (tCollector != nullptr) tCollector->SetUp(connection, table);
    });
  });
}

// The rows the table's last session left in the cache folder; refreshed by
// change count as queries meet them. A cache that cannot be read is passed
// over: the rows then come from the server.
void LoadRecordCache(TDistributedConnection& connection, TDistributedTable& table,
                     const schema::TTableInfo& info) {
  const schema::TRecordLayerSettings& settings = schema::RecordLayerSettings();
  if (settings.SharedStructure || connection.CacheDirectory().empty() || !info.HasChangeCount())
    return;
  const std::string file = connection.CacheDirectory() + info.TableName() + schema::CacheExtension();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return;
  // Set once the file's bytes are in hand: a failure before that (a refused
  // sealed file is already gone; a key that could not be fetched) says
  // nothing against the file.
  bool fileRead = false;
  try {
    // Read whole first: the rows are parsed in many small reads.
    core::TMemoryStream stream;
    if (settings.EncryptCache) {
      std::vector<uint8_t> plain;
      ReadSealedCache([&]() -> TDistKeyProvider& { return connection.KeyProvider(); },
                      {TCacheFileKind::Records, info.TableName()}, file, plain);
      fileRead = true;
      if (!plain.empty()) stream.WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
    } else {
      platform::TFileStream disk(file, platform::fmOpenRead);
      stream.CopyFrom(disk, 0);
    }
    stream.SetPosition(0);
    table.LoadCache(stream);
  } catch (const std::exception& e) {
    core::Log("unable to load cache for table " + info.TableName() + " [" + e.what() + "]");
    // A sealed file whose rows cannot be loaded is of no further use: its
    // rows come from the server and the next close writes it afresh.
    if (settings.EncryptCache && fileRead) std::filesystem::remove(file, ec);
  }
}

}  // namespace

TRemoteTables::TRemoteTables() = default;
TRemoteTables::~TRemoteTables() = default;

void TRemoteTables::SetUp(TDistributedConnection& connection, schema::TTableInfo& table) {
  // The table's server object is made through the connection's
  // communicator, which may not be the thread's current one during logon.
  const TCurrentCommunicatorScope communicator(connection.ConnectionCommunicator());
  auto remote = std::make_unique<TDistributedTable>(table);
  remote->SetConnectionIDs(connection.UserID(), connection.ResID(), connection.OriginatingResID());
  remote->CreateLinkToServer();
  remote->Open();
  remote->SetUpFieldsList();
  LoadRecordCache(connection, *remote, table);
  tables_[&table] = std::move(remote);
}

TDistributedTable& TRemoteTables::KeepWithoutLink(TDistributedConnection& connection,
                                                   schema::TTableInfo& table) {
  std::unique_ptr<TDistributedTable>& kept = tables_[&table];
  if (!kept) {
    kept = std::make_unique<TDistributedTable>(table);
    kept->SetConnectionIDs(connection.UserID(), connection.ResID(), connection.OriginatingResID());
  }
  return *kept;
}

TDistributedTable* TRemoteTables::Find(const schema::TTableInfo* table) const {
  const auto found = tables_.find(table);
  return found == tables_.end() ? nullptr : found->second.get();
}

TDistributedTable* TRemoteTables::FindByName(const std::string& name) const {
  for (const auto& [info, table] : tables_)
    if (core::SameText(info->TableName(), name)) return table.get();
  return nullptr;
}

void TRemoteTables::Clear() { tables_.clear(); }

TRemoteTableCollectScope::TRemoteTableCollectScope(TRemoteTables& tables)
    : previous_(tCollector) {
  InstallSetUpHook();
  tCollector = &tables;
}

TRemoteTableCollectScope::~TRemoteTableCollectScope() { tCollector = previous_; }

}  // namespace kov::appclient
