// The wall chart's grouping fields on a booking query.

#include "bookingdata/wall_chart/group_field_link.h"

#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

namespace {

// Both alias functions ask this one test whether an entry is a link column, so the table alias and
// the value alias of an entry cannot disagree. Null stands for an unknown field as well as for a
// plain one.
schema::TFieldInfo* LinkColumn(gateway::TGetDbData& AGateway, const gateway::RFieldTable& AEntry) {
  schema::TFieldInfo* info =
      AGateway.GetFieldOrFunctionFieldInfo(AEntry.TableName, AEntry.FieldName, false);
  return info != nullptr && info->IsDetailField() ? info : nullptr;
}

}  // namespace

std::string GroupFieldTableAlias(gateway::TGetDbData& AGateway, const gateway::RFieldTable& AEntry,
                                 int32_t AUnq) {
  schema::TFieldInfo* link = LinkColumn(AGateway, AEntry);
  if (link == nullptr) return AEntry.TableName;
  const std::string M = link->MasterTable();
  // If JOB_CLI_ID links to CLI, entry 2 on JOB gives "CLI_JOB2", while BKG_CLI_ID gives plain
  // "CLI", the same alias a direct join of that table to the booking takes, so the two share one
  // join.
  return AEntry.TableName == "BKG" ? M : M + "_" + AEntry.TableName + std::to_string(AUnq);
}

std::string GroupFieldValueAlias(gateway::TGetDbData& AGateway, const gateway::RFieldTable& AEntry,
                                 int32_t AUnq) {
  schema::TFieldInfo* link = LinkColumn(AGateway, AEntry);
  if (link == nullptr) return AEntry.FieldName;
  const std::string L = GroupFieldTableAlias(AGateway, AEntry, AUnq);
  // The entry number ends up in the name once either way: "BKG_CLI_ID__CLI1" gets it here,
  // "JOB_CLI_ID__CLI_JOB2" already has it from the table alias.
  return AEntry.FieldName + "__" + L + (AEntry.TableName == "BKG" ? std::to_string(AUnq) : "");
}

// The position of an entry in AFields is the number in its aliases, so a reader must pass the same
// position to the alias functions. BKG is expected in the query already, as the tables are joined
// to it. Sort keys follow the order of the entries.
void AddGroupFieldsToBookingQuery(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql,
                                  const gateway::TFieldTableArray& AFields, bool AAddSortFields,
                                  core::TDateTime AStart, core::TDateTime AEnd) {
  for (size_t f = 0; f < AFields.size(); ++f) {
    const gateway::RFieldTable& entry = AFields[f];
    schema::TTableInfo* tableInfo = AGateway.GetTableInfo(entry.TableName);
    if (tableInfo == nullptr)
      throw Exception("The grouping table \"" + entry.TableName + "\" is not in the schema");
    const std::string T = tableInfo->TableName();
    if (!gateway::IsTableAdded(ASql, T)) {
      // The link is checked before the table is added, so an entry that raises here has put
      // nothing of its own into the query.
      if (AGateway.GetFieldInfo("BKG", "BKG_" + T + "_ID") == nullptr)
        throw Exception("Bookings have no link to the grouping table \"" + T + "\"");
      ASql.AddSQLTable(T, T);
      ASql.AddSQLJoin("BKG", "BKG_" + T + "_ID", T, T + "_ID", sql::sjLeftOuter);
    }
    if (!gateway::IsFieldAdded(ASql, T + "_ID")) ASql.AddSQLField(T, T + "_ID", T + "_ID");
    schema::TFieldInfo* info = AGateway.GetFieldOrFunctionFieldInfo(T, entry.FieldName, false);
    if (info == nullptr) {
      // The text is selected under the requested field name, so a read by that name still finds a
      // column. A constant cannot order rows, so no sort key is added.
      if (!gateway::IsFieldAdded(ASql, entry.FieldName))
        ASql.AddSQLField("", "'N/A'", entry.FieldName);
      continue;
    }
    const std::string F = info->FieldName();
    // A link column whose master table is not in the schema falls through to the plain branch and
    // shows its raw value.
    if (info->IsDetailField() && AGateway.GetTableInfo(info->MasterTable()) != nullptr) {
      const std::string M = info->MasterTable();
      const std::string L = GroupFieldTableAlias(AGateway, entry, static_cast<int32_t>(f));
      const std::string V = GroupFieldValueAlias(AGateway, entry, static_cast<int32_t>(f));
      if (!gateway::IsTableAliasAdded(ASql, L)) {
        ASql.AddSQLTable(M, L);
        ASql.AddSQLJoin(T, F, L, M + "_ID", sql::sjLeftOuter);
      }
      if (!gateway::IsFieldAdded(ASql, L + "_ID")) ASql.AddSQLField(T, T + "_ID", L + "_ID");
      const std::string descr = M + gateway::GetDescrPostFix(M);
      if (!gateway::IsFieldAdded(ASql, V)) ASql.AddSQLField(L, descr, V);
      if (AAddSortFields) ASql.AddSQLSortField(L, descr);
      continue;
    }
    const bool calc = dynamic_cast<schema::TTableFunctionFieldInfo*>(info) != nullptr;
    if (!gateway::IsFieldAdded(ASql, F)) {
      if (!calc) {
        ASql.AddSQLField(T, F, F);
      } else if (!static_cast<schema::TTableFunctionFieldInfo*>(info)->HasParameters()) {
        // The calculation is selected under the bare field name and gets the date range.
        ASql.AddSQLField(T, gateway::kCalcPrefix + F, F, AStart, AEnd);
      }
    }
    if (AAddSortFields) {
      // A calculated field that takes parameters is not selected, so
      // there is nothing to sort by.
      if (calc) {
        if (gateway::IsFieldAdded(ASql, F)) ASql.AddSQLSortField("", F);
      } else {
        ASql.AddSQLSortField(T, F);
      }
    }
  }
}

}  // namespace kov::bookingdata
