#pragma once

// What every data servant does first: the logged-on client's session on the
// server database, made current on the calling thread for the length of one
// command, and the tables of that user's schema with the user's rights on
// them.

#include <string>

#include "core/db/security.h"
#include "database/thread_state.h"
#include "platform/exception.h"

namespace kov::database {
class TQ3Database;
}  // namespace kov::database
namespace kov::schema {
class TTableInfo;
}

namespace kov::appserver {

struct ClientContext;
class TSqliteDatabase;

// A table the user's schema does not hold.
class EServerTableNotFound : public Exception {
 public:
  KOV_ERROR_NAME("EServerTableNotFound")
  KOV_ERROR_CATEGORY(kNotFound)
  using Exception::Exception;
};
// A session that is not on the server database.
class EServerSessionError : public Exception {
 public:
  KOV_ERROR_NAME("EServerSessionError")
  using Exception::Exception;
};

// Not thread-safe: one thread at a time; made and ended on the thread that
// runs the command.
class TClientSessionScope {
 public:
  // Raises "Not logged on" for a client that has not logged on.
  explicit TClientSessionScope(const ClientContext& context);
  ~TClientSessionScope();
  TClientSessionScope(const TClientSessionScope&) = delete;
  TClientSessionScope& operator=(const TClientSessionScope&) = delete;

  TSqliteDatabase& Session() const { return *session_; }

 private:
  TSqliteDatabase* session_;
  // Held in place: a scope is made for every command.
  database::CurrentSessionScope current_;
};

// The table of that name (any case) in the session's schema; raises
// EServerTableNotFound "Table <name> not found" when there is none.
schema::TTableInfo& RequireUserTable(database::TQ3Database& session, const std::string& name);

// Raises schema::ETableSecurityViolation unless the user's rights on the
// table include the right (scRead, scInsert, scUpdate or scDelete).
void RequireTableRight(schema::TTableInfo& table, core::TSecurityMember right);

// Whether the user's rights on the table include the right for every row:
// the table grants it and no row rule narrows it (a row logic other than
// "True", or any rule of a field's values or links).
bool MayReachWholeTable(schema::TTableInfo& table, core::TSecurityMember right);

}  // namespace kov::appserver
