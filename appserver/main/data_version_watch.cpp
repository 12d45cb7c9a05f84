#include "appserver/main/data_version_watch.h"

#include <utility>

#include "appserver/sqlite/sqlite_connection.h"

namespace kov::appserver {

TDataVersionWatch::TDataVersionWatch(std::string path) : path_(std::move(path)) {}

TDataVersionWatch::~TDataVersionWatch() = default;

TDataVersionWatch::Stamp TDataVersionWatch::Now() {
  platform::MutexLock guard(lock_);
  try {
    if (!connection_) {
      connection_ = std::make_unique<SqliteConnection>(path_, true);
      ++opened_;
      version_ =
          std::make_unique<SqliteStatement>(connection_->Prepare("PRAGMA main.data_version"));
    }
    // Reset at once, so that no read stays open on the file between looks.
    struct ResetAfter {
      SqliteStatement& statement;
      ~ResetAfter() { statement.Reset(); }
    } reset{*version_};
    version_->Step();
    return {opened_, version_->ColumnInteger(0)};
  } catch (...) {
    // A connection that failed is not trusted to have seen every commit.
    version_.reset();
    connection_.reset();
    throw;
  }
}

}  // namespace kov::appserver
