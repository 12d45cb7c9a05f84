/*
 * Checks field names against the schema of the calling thread's session. Both public functions go
 * through Require, which stops at the first name that IsTableField turns down. An empty list
 * passes even when the table is unknown.
 */
#include "dispatch/rest/rest_fields.h"

#include "database/session.h"
#include "database/thread_state.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"

namespace kov::dispatch {

namespace {

// A stored or calculated field of the table; for a sort, a stored one the
// user may read.
bool IsTableField(schema::TTableInfo& table, const std::string& name, bool sorting) {
  // A stored field decides alone: if the user may not read it, a calculated field of that name is
  // not consulted.
  if (schema::TTableFieldInfo* field = table.GetFieldInfo(name))
    return !sorting || field->GetFieldSecurity().Contains(core::scRead);
  return table.GetFunctionFieldInfo(name) != nullptr;
}

void Require(const std::string& ATable, const core::TStringList& ANames, bool sorting) {
  database::TQ3Database* session = database::CurrentSession();
  schema::TTableInfo* table = session ? session->GetSchemaTableInfo(ATable) : nullptr;
  for (int32_t i = 0; i < ANames.Count(); ++i) {
    const std::string& name = ANames.Get(i);
    // Without a session or a known table the first name raises. An unreadable sort field gets the
    // same message as a missing one, so the text does not tell them apart.
    if (table == nullptr || !IsTableField(*table, name, sorting))
      throw ERestFieldError("The table " + ATable + " has no field \"" + name + "\"");
  }
}

}  // namespace

void RequireTableFields(const std::string& ATable, const core::TStringList& ANames) {
  Require(ATable, ANames, false);
}

void RequireSortFields(const std::string& ATable, const core::TStringList& ANames) {
  Require(ATable, ANames, true);
}

}  // namespace kov::dispatch
