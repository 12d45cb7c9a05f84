// A table's fields added to the select list by the rights they grant.

#include "schema/security_sets.h"
#include "sql/database.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

// Goes through the table's fields in schema order and adds those whose rights include the whole of
// RequiredSecurity. Without a session, or for a table the session does not know, nothing is added
// and no error is raised.
void TQ3DBSQL::addRequiredSecurityFields(const std::string& Name, const std::string& Alias,
                                         core::TSecurity RequiredSecurity) {
  const TTableInfo* info = fDB ? fDB->GetTableInfo(Name) : nullptr;
  if (!info) return;
  // An alias that differs from the name only in letter case counts as none. A real alias also
  // prefixes the column aliases, so alias R2 with field CODE gives R2_CODE, and the same table can
  // be selected twice without its columns clashing.
  const bool aliased = !Alias.empty() && !SameText(Alias, Name);
  for (int32_t f = 0; f < info->FieldCount(); ++f) {
    const SqlSchemaField& field = info->FieldAt(f);
    if (field.IsMultiValue() && !fDB->AddHistoryFieldsByDefault()) continue;
    // The common rights must equal the requirement, so a field holding only part of it is left
    // out.
    if (!(schema::AndSecurity(field.FieldSecurity, RequiredSecurity) == RequiredSecurity)) continue;
    if (aliased)
      AddSQLField(Alias, field.Name, Alias + "_" + field.Name);
    else
      AddSQLField(Name, field.Name, field.Name);
  }
}

void TQ3DBSQL::addReadableFields(const std::string& Name, const std::string& Alias) {
  core::TSecurity read;
  read.Include(core::scRead);
  addRequiredSecurityFields(Name, Alias, read);
}

void TQ3DBSQL::AddSQLTableandRequiredSecurityFields(
    const std::string& Name, const std::string& Alias, bool RequireRecord,
    core::TSecurity RequiredSecurity, const std::string& TableCondition, bool BypassCache,
    const std::string& TableSQL, const std::string& TablePrms) {
  // The table goes in before its fields, which refer to it by name or alias.
  AddSQLTable(Name, Alias, RequireRecord, TableCondition, BypassCache, TableSQL, TablePrms);
  addRequiredSecurityFields(Name, Alias, RequiredSecurity);
}

void TQ3DBSQL::AddSQLTableandFields(const std::string& Name, const std::string& Alias,
                                    bool RequireRecord, const std::string& TableCondition,
                                    bool BypassCache, const std::string& TableSQL,
                                    const std::string& TablePrms) {
  AddSQLTableandRequiredSecurityFields(Name, Alias, RequireRecord, SecuritySet(), TableCondition,
                                       BypassCache, TableSQL, TablePrms);
}

void TQ3DBSQL::AddSQLTableandAllFields(const std::string& Name, const std::string& Alias,
                                       bool RequireRecord, const std::string& TableCondition,
                                       bool BypassCache, const std::string& TableSQL,
                                       const std::string& TablePrms) {
  // The requirement holds no right here, but multi-valued fields still depend on
  // AddHistoryFieldsByDefault.
  AddSQLTableandRequiredSecurityFields(Name, Alias, RequireRecord, core::TSecurity(),
                                       TableCondition, BypassCache, TableSQL, TablePrms);
}

}  // namespace kov::sql
