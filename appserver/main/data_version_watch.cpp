#include "appserver/main/data_version_watch.h"

#include <utility>

#include "appserver/sqlite/sqlite_connection.h"

namespace kov::appserver {

TDataVersionWatch::TDataVersionWatch(std::string path) : path_(std::move(path)) {}

TDataVersionWatch::~TDataVersionWatch() = default;

TDataVersionWatch::Stamp TDataVersionWatch::Now() {
  platform::MutexLock guard(lock_);
  if (!connection_) {
    connection_ = std::make_unique<SqliteConnection>(path_, true);
    ++opened_;
  }
  try {
    SqliteStatement version = connection_->Prepare("PRAGMA main.data_version");
    version.Step();
    return {opened_, version.ColumnInteger(0)};
  } catch (...) {
    // A connection that failed is not trusted to have seen every commit.
    connection_.reset();
    throw;
  }
}

}  // namespace kov::appserver
