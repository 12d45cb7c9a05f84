#include "appserver/db/write_scope.h"

#include <exception>
#include <string>

#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/log/core_log.h"

namespace kov::appserver {

namespace {
constexpr const char* kSavepoint = "kov_client_changes";
}

TWriteScope::TWriteScope(TSqliteDatabase& session)
    : session_(session), inClientTransaction_(session.GetInTransaction()) {
  if (inClientTransaction_)
    session_.Connection().Exec(std::string("SAVEPOINT ") + kSavepoint);
  else
    session_.StartTransaction(true);
}

TWriteScope::~TWriteScope() {
  if (done_) return;
  try {
    if (inClientTransaction_) {
      session_.Connection().Exec(std::string("ROLLBACK TO ") + kSavepoint);
      session_.Connection().Exec(std::string("RELEASE ") + kSavepoint);
    } else {
      session_.Rollback();
    }
  } catch (const std::exception& e) {
    core::Log(std::string("Rolling back a client's changes failed: ") + e.what());
  }
}

void TWriteScope::Commit() {
  if (inClientTransaction_)
    session_.Connection().Exec(std::string("RELEASE ") + kSavepoint);
  else
    session_.Commit();
  done_ = true;
}

}  // namespace kov::appserver
