// The standard booking columns and the booking record read from them.

#include "bookingdata/wall_chart/booking_row_link.h"

#include "database/session.h"
#include "gateway/colours/color_schemes.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "gateway/sql_assembly.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "server/settings/server_globals.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

namespace {

// A column that was not selected reads the same as a null one, so callers can use rows from
// queries with fewer columns. -1 stands for no ID, and it also makes the "== 1" tests on flags
// false.
int32_t RowInt(schema::TQ3DataSet& ADS, const char* AName) {
  schema::TField* f = ADS.FindField(AName);
  return f == nullptr || f->IsNull() ? -1 : f->AsInteger();
}

// A missing or null number becomes 0, not -1 as in RowInt, since it is used for times and
// loadings.
double RowFloat(schema::TQ3DataSet& ADS, const char* AName) {
  schema::TField* f = ADS.FindField(AName);
  return f == nullptr || f->IsNull() ? 0 : f->AsFloat();
}

std::string RowText(schema::TQ3DataSet& ADS, const char* AName) {
  schema::TField* f = ADS.FindField(AName);
  return f == nullptr || f->IsNull() ? std::string() : f->AsString();
}

}  // namespace

// Adds to a query that already contains BKG. The names and aliases chosen here are those
// BookingFromRow looks up, so a column renamed in one has to be renamed in the other. AJoin
// applies to JOB and RES alone; the other joins are left outer, so a booking without a type or
// component still gives a row.
void AddStdBookingColumns(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql,
                          const std::string& AColScheme, sql::TSQLJoinType AJoin) {
  database::TQ3Database& db = *AGateway.Database();
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  ASql.AddSQLTable("CMP", "CMP");
  ASql.AddSQLTable("BTY", "BTY");
  ASql.AddSQLField("BKG", "BKG_ID");
  ASql.AddSQLField("BKG", "BKG_START");
  ASql.AddSQLField("BKG", "BKG_END");
  ASql.AddSQLField("BTY", "BTY_DESCR");
  ASql.AddSQLField("BKG", "BKG_BTY_ID");
  ASql.AddSQLJoin("BKG", "BKG_BTY_ID", "BTY", "BTY_ID", sql::sjLeftOuter);
  // CLT is optional in the schema. Without it no client columns are selected, and BookingFromRow
  // then reads -1 for the client ID and an empty name. The client is reached through the job, not
  // through the booking.
  if (AGateway.GetTableInfo("CLT") != nullptr) {
    ASql.AddSQLTable("CLT", "CLT");
    ASql.AddSQLJoin("JOB", "JOB_CLT_ID", "CLT", "CLT_ID", sql::sjLeftOuter);
    ASql.AddSQLField("CLT", "CLT_ID");
    ASql.AddSQLField("CLT", "CLT_DESCR");
  }
  ASql.AddSQLField("CMP", "CMP_DESCR");
  ASql.AddSQLField("BKG", "BKG_CMP_ID");
  ASql.AddSQLJoin("BKG", "BKG_CMP_ID", "CMP", "CMP_ID", sql::sjLeftOuter);
  ASql.AddSQLTable("JOB", "JOB");
  ASql.AddSQLField("JOB", "JOB_DESCR");
  const std::string adminJob = gateway::GetCalcFieldName("IsAdminJob");
  // Selected only where the schema has the field. The alias is fixed, so the row reader can look
  // for "IsAdminJob" whatever the field itself is called.
  if (db.FieldExists("JOB", adminJob))
    ASql.AddSQLField("JOB", gateway::kCalcPrefix + adminJob, "IsAdminJob");
  if (db.FieldExists("JOB", "IsMyMgrJob"))
    ASql.AddSQLField("JOB", gateway::kCalcPrefix + gateway::GetCalcFieldName("IsMyMgrJob"),
                     "IsMyMgrJob");
  const std::string jobCode =
      globals != nullptr && !globals->FJobCodeField.empty() ? globals->FJobCodeField : "JOB_CODE";
  // The job-code column is a setting: it is selected only when the schema
  // holds it, so that a mistyped setting cannot become SQL text.
  if (AGateway.GetFieldInfo("JOB", jobCode) != nullptr) ASql.AddSQLField("JOB", jobCode, jobCode);
  ASql.AddSQLJoin("BKG", "BKG_JOB_ID", "JOB", "JOB_ID", AJoin);
  // With the setting off, or without settings, the JAS columns are left out and the record gets
  // JasID -1 and an empty JasName.
  if (globals != nullptr && globals->FUseJAS) {
    ASql.AddSQLTable("JAS", "JAS");
    ASql.AddSQLField("BKG", "BKG_JAS_ID");
    ASql.AddSQLField("JAS", "JAS_DESCR");
    ASql.AddSQLJoin("BKG", "BKG_JAS_ID", "JAS", "JAS_ID", sql::sjLeftOuter);
  }
  ASql.AddSQLTable("RES", "RES");
  ASql.AddSQLField("RES", "RES_DESCR");
  ASql.AddSQLJoin("BKG", "BKG_RES_ID", "RES", "RES_ID", AJoin);
  for (const char* name : {"BKG_RES_ID", "BKG_JOB_ID", "BKG_TIME", "BKG_LOADING", "BKG_FIXEDTIME",
                           "BKG_NON_WORK", "BKG_NON_DIARY", "BKG_NOTES", "BKG_TMR_ID",
                           "BKG_STATUS", "BKG_GHOST", "BKG_BKG_ID", "BKG_CHANGE_RES_ID"})
    ASql.AddSQLField("BKG", name);
  // The defaults select the constant 0, so BkgColourVal is present in the result even when no
  // colour scheme can be applied.
  std::string table;
  std::string field = "0";
  if (gateway::TColorSchemes* schemes = AGateway.ColorSchemes()) {
    const std::string schemeTable = schemes->GetSchemeTable(AColScheme);
    schema::TFieldInfo* info = AGateway.GetFieldOrFunctionFieldInfo(
        schemeTable, schemes->GetSchemeFieldName(AColScheme), false);
    // The scheme's column is used only if its table is already part of the query, so this block
    // has to follow the table additions above. A scheme on CLT, for instance, falls back to 0 when
    // that table was not added.
    if (info != nullptr && gateway::IsTableAdded(ASql, schemeTable)) {
      table = schemeTable;
      // Function fields are calculated, so they are named with the calculated-field prefix; plain
      // columns go in under their own name.
      field = dynamic_cast<schema::TTableFunctionFieldInfo*>(info) != nullptr
                  ? gateway::kCalcPrefix + info->FieldName()
                  : info->FieldName();
    }
  }
  ASql.AddSQLField(table, field, "BkgColourVal");
}

// Fills a booking from the current row and does not move the dataset. The resource, job, start,
// end and ID are read directly and must be in the row; the rest goes through the Row helpers,
// which tolerate absent columns.
std::unique_ptr<gateway::TBookingData> BookingFromRow(schema::TQ3DataSet& ADS,
                                                      bool AOnlyBkgFields) {
  auto b = std::make_unique<gateway::TBookingData>(
      ADS.FieldByName("BKG_RES_ID").AsInteger(), ADS.FieldByName("BKG_JOB_ID").AsInteger(),
      ADS.FieldByName("BKG_START").AsDateTime(), ADS.FieldByName("BKG_END").AsDateTime());
  b->setID(ADS.FieldByName("BKG_ID").AsInteger());
  b->TeamRoleID = RowInt(ADS, "BKG_TMR_ID");
  b->setBTYID(RowInt(ADS, "BKG_BTY_ID"));
  b->setCompID(RowInt(ADS, "BKG_CMP_ID"));
  b->Notes = RowText(ADS, "BKG_NOTES");
  b->JasID = RowInt(ADS, "BKG_JAS_ID");
  b->Status = RowText(ADS, "BKG_STATUS");
  b->Bkg_Bkg_ID = RowInt(ADS, "BKG_BKG_ID");
  b->setBookTime(RowFloat(ADS, "BKG_TIME"));
  // Keeps the time as loaded beside the working value. It is read back from the booking, so it has
  // to come after setBookTime.
  b->OrigBkgTime = b->getBookTime();
  b->Loading = RowFloat(ADS, "BKG_LOADING");
  // Only a stored 1 sets these flags; 0, null and an absent column all give false.
  b->FixedTime = RowInt(ADS, "BKG_FIXEDTIME") == 1;
  b->NonWork = RowInt(ADS, "BKG_NON_WORK") == 1;
  b->UseNonDiary = RowInt(ADS, "BKG_NON_DIARY") == 1;
  // Only 'G' makes a ghost here; a row marked 'D' or 'C' does not count as one.
  b->IsGhost = RowText(ADS, "BKG_GHOST") == "G";
  b->IsBrq = b->Status == "R";
  if (ADS.FindField("BRQ_STATUS") != nullptr) {
    const std::string brqStatus = RowText(ADS, "BRQ_STATUS");
    // A booking not of status 'R' still counts as a request when it is a ghost and its request is
    // ghosted too: status 'P', mark 'G' and BRQ_STATUS 'G' give true. With mark 'C' it stays an
    // ordinary booking and BrqStatus is not set. IsGhost must be known before this test.
    if (!b->IsBrq) b->IsBrq = brqStatus == "G" && b->IsGhost;
    if (b->IsBrq) b->BrqStatus = brqStatus;
  }
  // Tested for presence first, so a query without the column leaves the record's own initial value
  // in place.
  if (ADS.FindField("BKG_DELETED") != nullptr) b->Deleted = RowInt(ADS, "BKG_DELETED") == 1;
  if (ADS.FindField("BkgColourVal") != nullptr) b->ColSchemeVal = RowText(ADS, "BkgColourVal");
  b->UpdatedByRes = RowInt(ADS, "BKG_CHANGE_RES_ID");
  // The names and descriptions below come from joined tables; callers that select only BKG columns
  // stop here.
  if (AOnlyBkgFields) return b;
  b->JobClientID = RowInt(ADS, "CLT_ID");
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  // Chosen by the same rule as in AddStdBookingColumns, so both use the same column. If the schema
  // lacked that column it was not selected, and the job code is read as empty.
  const std::string jobCode =
      globals != nullptr && !globals->FJobCodeField.empty() ? globals->FJobCodeField : "JOB_CODE";
  b->setJobCode(RowText(ADS, jobCode.c_str()));
  b->JobClientName = RowText(ADS, "CLT_DESCR");
  if (ADS.FindField("IsAdminJob") != nullptr) b->IsAdmin = RowText(ADS, "IsAdminJob") == "Y";
  if (ADS.FindField("IsMyMgrJob") != nullptr) b->IsManager = RowText(ADS, "IsMyMgrJob") == "Y";
  b->setPriority(RowText(ADS, "BTY_DESCR"));
  b->setComponent(RowText(ADS, "CMP_DESCR"));
  b->JasName = RowText(ADS, "JAS_DESCR");
  b->setJobName(RowText(ADS, "JOB_DESCR"));
  b->setResName(RowText(ADS, "RES_DESCR"));
  return b;
}

}  // namespace kov::bookingdata
