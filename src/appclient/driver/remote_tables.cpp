#include "appclient/driver/remote_tables.h"

#include <mutex>

#include "appclient/communicator.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/data/distributed_table.h"
#include "core/text/ascii_case.h"
#include "schema/tables/table_info.h"

namespace kov::appclient {

namespace {

thread_local TRemoteTables* tCollector = nullptr;

void InstallSetUpHook() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetRemoteTableSetUp([](TDistributedConnection& connection, schema::TTableInfo& table) {
      if (tCollector != nullptr) tCollector->SetUp(connection, table);
    });
  });
}

}  // namespace

TRemoteTables::TRemoteTables() = default;
TRemoteTables::~TRemoteTables() = default;

void TRemoteTables::SetUp(TDistributedConnection& connection, schema::TTableInfo& table) {
  // The table's server object is made through the connection's
  // communicator, which may not be the thread's current one during logon.
  std::shared_ptr<TCommunicator> previous = CurrentCommunicator();
  SetCurrentCommunicator(connection.ConnectionCommunicator());
  try {
    auto remote = std::make_unique<TDistributedTable>(table);
    remote->CreateLinkToServer();
    remote->Open();
    remote->SetUpFieldsList();
    tables_[&table] = std::move(remote);
  } catch (...) {
    SetCurrentCommunicator(previous);
    throw;
  }
  SetCurrentCommunicator(previous);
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
