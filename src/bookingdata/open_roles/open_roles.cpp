// Open roles and available jobs.

#include "bookingdata/open_roles/open_roles.h"

#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/records/std_booking_records.h"
#include "database/session.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

using namespace read_support;

namespace {

using gateway::kCalcPrefix;

// The configured list columns that are stored fields, each once.
void AddAvailJobsFields(sql::Tq3SQL& ASql, const gateway::TAvailJobsFields& AFields) {
  // Call this after the fixed columns are in place: the check on names already added then covers
  // them as well as repeats within the configured list. Null entries and calculated fields are
  // passed over without an error.
  for (const auto& field : AFields) {
    if (field == nullptr || field->IsCalcField) continue;
    if (gateway::IsFieldAdded(ASql, field->FieldName)) continue;
    ASql.AddSQLField(field->TableName, field->FieldName, field->FieldName);
  }
}

// The job column of the own-resource match, as the schema spells it.
std::string OpenRoleJobColumn(gateway::TGetDbData& AGateway, const std::string& AJobField) {
  // JOB is tried first, so a name known to both tables resolves to the JOB column. Only the
  // schema's own spelling is returned, so the caller's text never reaches the SQL; a name found in
  // neither table ends in the exception below.
  for (const char* table : {"JOB", "TMR"})
    if (schema::TFieldInfo* field = AGateway.GetFieldInfo(table, AJobField))
      return std::string(table) + "." + field->FieldName();
  throw Exception("The job field \"" + AJobField + "\" is no column of the team requests' jobs");
}

}  // namespace

std::unique_ptr<sql::Tq3Query> GetOpenRoles(gateway::TGetDbData& AGateway, core::TDateTime AStart,
                                            core::TDateTime AEnd,
                                            const gateway::TAvailJobsFields& AFields,
                                            const std::string& ACondition,
                                            const std::string& AResField,
                                            const std::string& AJobField) {
  database::TQ3Database& session = RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  try {
    object->AddSQLTable("TMR", "TMR");
    object->AddSQLTable("JOB", "JOB");
    // The inner join drops a team request that has no matching job row.
    object->AddSQLJoin("JOB", "JOB_ID", "TMR", "TMR_JOB_ID", sql::sjInner);
    object->AddSQLField("TMR", "TMR_ID");
    object->AddSQLField("TMR", "TMR_DESCR");
    object->AddSQLField("TMR", std::string(kCalcPrefix) + "TMRStart", "TMRStart");
    object->AddSQLField("TMR", std::string(kCalcPrefix) + "TMREnd", "TMREnd");
    object->AddSQLField("JOB", "JOB_ID");
    object->AddSQLField("JOB", "JOB_DESCR");
    object->AddSQLField("", "0", "PREFERENCE");
    object->AddSQLSortField("", "TMRStart");
    AddAvailJobsFields(*object, AFields);
    // Two periods overlap when each starts no later than the other ends. For a window of 10 to 14
    // March, a request from 14 to 20 March is kept (14 <= 14 and 20 >= 10), while one starting on
    // 15 March fails the first test.
    const std::string dates = "#FNFLD(TMRStart) <= " + YmdMacro(AEnd, ",") +
                              " AND #FNFLD(TMREnd) >= " + YmdMacro(AStart, ",");
    std::string condition = ACondition.empty() ? dates : ACondition + " AND " + dates;
    // Both names are needed for the own-resource match; with either one empty, the list is limited
    // by the dates and ACondition alone.
    if (!AResField.empty() && !AJobField.empty()) {
      schema::TFieldInfo* resField = AGateway.GetFieldOrFunctionFieldInfo("RES", AResField, false);
      // The job column is looked up only inside this branch, so an unknown AJobField raises only
      // when the resource field was found.
      if (resField != nullptr) {
        const std::string own = std::to_string(AGateway.GetResID());
        // A calculated field has to be written as an _FN call over RES, whereas a stored field is
        // selected by its column name.
        const std::string value =
            dynamic_cast<schema::TTableFunctionFieldInfo*>(resField) != nullptr
                ? "_FN(" + resField->FieldName() + ", RES, RES)"
                : resField->FieldName();
        // The subselect reads the value from the user's own RES row, so for resource 42 it ends in
        // "RES_ID = 42)". If that row is missing or its value is null, the equality holds for no
        // request and the list comes back empty.
        condition += " AND " + OpenRoleJobColumn(AGateway, AJobField) + " = (Select " + value +
                     " From RES Where RES_ID = " + own + ")";
      }
    }
    object->SetCondition(condition);
  } catch (const std::exception& e) {
    // Any standard exception from building the statement leaves here as the platform's Exception,
    // keeping just its message.
    throw Exception(e.what());
  }
  return OpenBookingQuery(session, *object);
}

std::unique_ptr<sql::Tq3Query> GetAvailableJobs(gateway::TGetDbData& AGateway,
                                                const gateway::TAvailJobsFields& lFields,
                                                const std::string& lWhereClause) {
  // This test must come before RequireSession, which raises when there is no connection; here the
  // caller gets a null query instead and has to check for it.
  if (!AGateway.Connected()) return nullptr;
  database::TQ3Database& session = RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  try {
    object->AddSQLTable("BKG", "BKG");
    // Only BKG is added directly, yet the grade column, the condition and the sort below name RES
    // and JOB, so they depend on this call having brought those tables in.
    AddStdBkgFields(AGateway, *object, "Default", sql::sjInner);
    object->AddSQLField("RES", std::string(kCalcPrefix) + "CurrGrade", "CGrade");
    AddAvailJobsFields(*object, lFields);
    // A booking whose deleted flag was never set is not deleted.
    std::string condition = "RES_DESCR like 'zz%' AND _NULLVAL(BKG_DELETED, 0) <> 1";
    if (!lWhereClause.empty()) condition += " AND " + lWhereClause;
    object->SetCondition(condition);
    object->AddSQLSortField("JOB", "JOB_DESCR");
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
  return OpenBookingQuery(session, *object);
}

}  // namespace kov::bookingdata
