/*
 * Keeps one connection pointer per thread for the data code and ties table-change notices to the
 * transaction they belong to. Scopes set and restore the pointer, and the lookup reads it.
 */
#include "appclient/data/data_connection.h"

#include "appclient/connection/connection_state.h"
#include "appclient/connection/distributed_connection.h"
#include "core/thread/thread_state.h"
#include "database/changes/table_generations.h"

namespace kov::appclient {

namespace {
thread_local IDataConnection* tCurrentConnection = nullptr;
IDataConnection*& ConnectionSlot() { return tCurrentConnection; }
core::TThreadLocalPart<IDataConnection*, ConnectionSlot> dataConnectionPart("data connection");
[[maybe_unused]] const bool dataConnectionPartRegistered =
    core::RegisterThreadStatePart(dataConnectionPart);
}  // namespace

// A scope's connection first, else the server connection the thread made
// current (which clears itself from every thread when it goes).
IDataConnection* CurrentDataConnection() {
  if (tCurrentConnection != nullptr) return tCurrentConnection;
  return CurrentConnection();
}

void NoteTableChangeTaken(IDataConnection* ATransaction, const std::string& ATable) {
  if (ATransaction == nullptr) {
    database::NoteTableChanged(ATable);
    return;
  }
  // The name is captured by value because the handler runs after this call has returned.
  ATransaction->RegisterInterestInTransaction([ATable](bool committed) {
    if (committed) database::NoteTableChanged(ATable);
  });
}

TCurrentDataConnectionScope::TCurrentDataConnectionScope(IDataConnection* connection)
    : previous_(tCurrentConnection) {
  // A null connection here does not hide the server connection: the lookup then falls back to it.
  tCurrentConnection = connection;
}

// Nested scopes must end in reverse order, on the thread that began them.
TCurrentDataConnectionScope::~TCurrentDataConnectionScope() { tCurrentConnection = previous_; }

}  // namespace kov::appclient
