#include "appserver/db/client_session.h"

#include "appserver/dispatch/client_context.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "database/thread_state.h"
#include "schema/security_violation.h"
#include "schema/tables/table_info.h"

namespace kov::appserver {

namespace {

TSqliteDatabase* ServerSessionOf(const ClientContext& context) {
  auto* session = dynamic_cast<TSqliteDatabase*>(&context.RequireSession());
  if (session == nullptr)
    throw EServerSessionError("The session is not on the server database");
  return session;
}

}  // namespace

TClientSessionScope::TClientSessionScope(const ClientContext& context)
    : session_(ServerSessionOf(context)),
      current_(std::make_unique<database::CurrentSessionScope>(session_)) {}

TClientSessionScope::~TClientSessionScope() = default;

schema::TTableInfo& RequireUserTable(database::TQ3Database& session, const std::string& name) {
  schema::TTableInfo* table = session.GetSchemaTableInfo(name);
  if (table == nullptr) throw EServerTableNotFound("Table " + name + " not found");
  return *table;
}

void RequireTableRight(schema::TTableInfo& table, core::TSecurityMember right) {
  if (table.TableSecurity().Contains(right)) return;
  switch (right) {
    case core::scInsert:
      throw schema::ETableSecurityViolation(
          "Attempted to insert into table where inserts not allowed");
    case core::scUpdate:
      throw schema::ETableSecurityViolation(
          "Attempted to edit a record for which permission was not granted");
    case core::scDelete:
      throw schema::ETableSecurityViolation(
          "Attempted to delete a record for which permission was not granted");
    default:
      throw schema::ETableSecurityViolation("Attempted to read table " + table.TableName() +
                                            " for which permission was not granted");
  }
}

}  // namespace kov::appserver
