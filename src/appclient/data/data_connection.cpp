#include "appclient/data/data_connection.h"

namespace kov::appclient {

namespace {
thread_local IDataConnection* tCurrentConnection = nullptr;
}  // namespace

IDataConnection* CurrentDataConnection() { return tCurrentConnection; }

TCurrentDataConnectionScope::TCurrentDataConnectionScope(IDataConnection* connection)
    : previous_(tCurrentConnection) {
  tCurrentConnection = connection;
}

TCurrentDataConnectionScope::~TCurrentDataConnectionScope() { tCurrentConnection = previous_; }

}  // namespace kov::appclient
