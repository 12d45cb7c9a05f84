/*
 * Binds the writes made during one object's life to a savepoint or a transaction, chosen once in
 * the constructor. Commit keeps them; a destructor reached without it undoes them.
 */
#include "appserver/db/write_scope.h"

#include <exception>
#include <string>
#include <string_view>

#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/log/core_log.h"

namespace kov::appserver {

namespace {

// The savepoint's statements, compiled once on the connection and kept
// (a command of a client's transaction batch opens and releases one).
constexpr std::string_view kOpen = "SAVEPOINT kov_client_changes";
constexpr std::string_view kRollBack = "ROLLBACK TO kov_client_changes";
constexpr std::string_view kRelease = "RELEASE kov_client_changes";

void RunFixed(TSqliteDatabase& session, std::string_view text) {
  SqliteStatement& statement = session.Connection().Upkeep(text);
  const SqliteResetAfterRead reset{statement};
  while (statement.Step()) {
  }
}

}  // namespace

TWriteScope::TWriteScope(TSqliteDatabase& session)
    : session_(session), inClientTransaction_(session.GetInTransaction()) {
  if (inClientTransaction_)
    RunFixed(session_, kOpen);
  else
    session_.StartTransaction(true);
}

TWriteScope::~TWriteScope() {
  if (done_) return;
  try {
    if (inClientTransaction_) {
      // ROLLBACK TO undoes the writes but leaves the savepoint open, so the release must follow or
      // it would stay on the client's transaction.
      RunFixed(session_, kRollBack);
      RunFixed(session_, kRelease);
    } else {
      session_.Rollback();
    }
  } catch (const std::exception& e) {
    // Logged, not raised: an exception leaving a destructor would end the process.
    core::Log(std::string("Rolling back a client's changes failed: ") + e.what());
  }
}

void TWriteScope::Commit() {
  if (inClientTransaction_)
    RunFixed(session_, kRelease);
  else
    session_.Commit();
  // Reached only when the release or commit did not raise; otherwise the destructor still rolls
  // back.
  done_ = true;
}

}  // namespace kov::appserver
