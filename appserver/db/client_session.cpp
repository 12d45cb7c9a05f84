#include "appserver/db/client_session.h"

#include "appserver/dispatch/client_context.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "database/attributes/attribute_view.h"
#include "database/attributes/session_catalogue.h"
#include "database/thread_state.h"
#include "schema/fields/field_link.h"
#include "schema/fields/field_value_security.h"
#include "schema/fields/table_field_info.h"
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

// Gives the user's session its view over the catalogue the server loaded
// under its own rights. A catalogue that cannot be loaded (the failure is
// logged where it is loaded) leaves the session an empty view of its own,
// so that it never loads one under its user's rights.
void AttachAttributeCatalogue(const ClientContext& context, TSqliteDatabase& session) {
  if (context.environment == nullptr || !context.environment->attributeCatalogue ||
      session.HoldsAttributeCatalogue())
    return;
  if (database::HasSessionAttributeCollection(session)) {
    session.NoteAttributeCatalogueHeld();
    return;
  }
  std::shared_ptr<database::TAttributeCollectionCore> core;
  try {
    core = context.environment->attributeCatalogue();
  } catch (const std::exception&) {
    core = std::make_shared<database::TAttributeCollectionCore>();
  }
  database::SetSessionAttributeCollection(
      session, std::make_shared<database::TAttributeCollection>(&session, std::move(core)));
  session.NoteAttributeCatalogueHeld();
}

}  // namespace

TClientSessionScope::TClientSessionScope(const ClientContext& context)
    : session_(ServerSessionOf(context)),
      current_(session_) {
  AttachAttributeCatalogue(context, *session_);
}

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

namespace {

// Whether a table secured by field values has a rule on its rows: a value
// rule of one of its fields, a field default that does not plainly grant
// the right, or a link whose row's rules count for it. Any of them may keep
// some rows from the user, so the table is not reached whole.
bool HasFieldValueRowRule(schema::TTableInfo& table, core::TSecurityMember right) {
  for (int32_t f = 0; f < table.FieldCount(); ++f) {
    schema::TTableFieldInfo* field = table.Field(f);
    if (field == nullptr) continue;
    schema::TFieldSecurityCollection& rules = field->FieldSecurityCollection();
    if (rules.GetSecurityValuesCount() > 0) return true;
    const core::TSecurity byDefault = rules.DefaultSecurity();
    if (!byDefault.Contains(right) && !byDefault.Contains(core::scNotSet)) return true;
    if (!field->HasLinkSecurity()) continue;
    for (const auto& link : field->Links())
      if (link->HasSecurity()) return true;
  }
  return false;
}

}  // namespace

bool MayReachWholeTable(schema::TTableInfo& table, core::TSecurityMember right) {
  if (!table.TableSecurity().Contains(right)) return false;
  if (table.SecurityType() != schema::stLogic) return !HasFieldValueRowRule(table, right);
  std::string logic;
  switch (right) {
    case core::scRead:
      logic = table.GetReadSecurityLogic();
      break;
    case core::scInsert:
      logic = table.GetAppendSecurityLogic();
      break;
    case core::scUpdate:
      logic = table.GetUpdateSecurityLogic();
      break;
    case core::scDelete:
      logic = table.GetDeleteSecurityLogic();
      break;
    default:
      return false;
  }
  const std::string_view trimmed = core::Trim(logic);
  return trimmed.empty() || core::SameText(trimmed, "True");
}

}  // namespace kov::appserver
