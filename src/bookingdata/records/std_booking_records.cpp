// The standard booking columns and the booking record made from them.

#include "bookingdata/records/std_booking_records.h"

#include "bookingdata/read_support/booking_query.h"
#include "database/session.h"
#include "gateway/colours/color_schemes.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "gateway/sql_assembly.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/function_field.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

using namespace read_support;

namespace {

using gateway::kCalcPrefix;

// Optional columns: a column the query lacks reads as -1, 0 or "".
int32_t IntOf(const schema::TField* AField) { return AField == nullptr ? -1 : AField->AsInteger(); }
// A missing number reads as 0, unlike the -1 of IntOf, so a caller cannot tell an absent BKG_TIME
// or BKG_LOADING from a stored 0.
double FloatOf(const schema::TField* AField) { return AField == nullptr ? 0 : AField->AsFloat(); }
std::string StrOf(const schema::TField* AField) {
  return AField == nullptr ? std::string() : AField->AsString();
}

// The table and column of the colour scheme's value; an empty table and
// "0" (the constant) when the scheme's field is unknown or its table is
// not part of the query.
void ColourSchemeColumn(gateway::TGetDbData& AGateway, sql::Tq3SQL& lSql,
                        const std::string& AColScheme, std::string& ATable, std::string& AField) {
  // Both results hold the constant from the start, so each early return below leaves a pair that
  // AddStdBkgFields can select as it is.
  ATable.clear();
  AField = "0";
  gateway::TColorSchemes* schemes = AGateway.ColorSchemes();
  if (schemes == nullptr) return;
  const std::string table = schemes->GetSchemeTable(AColScheme);
  const std::string name = schemes->GetSchemeFieldName(AColScheme);
  if (table.empty() || name.empty()) return;
  schema::TFieldInfo* field = AGateway.GetFieldOrFunctionFieldInfo(table, name, false);
  // IsTableAdded is asked about the query as built so far, so the call has to come after the
  // tables are added; asked earlier, a scheme on RES would fall back to "0".
  if (field == nullptr || !gateway::IsTableAdded(lSql, table)) return;
  ATable = table;
  // A function field is selected under its prefixed name, a plain column under its bare one; the
  // kind of the field info decides which.
  AField = dynamic_cast<schema::TTableFunctionFieldInfo*>(field) != nullptr
               ? kCalcPrefix + field->FieldName()
               : field->FieldName();
}

}  // namespace

// AddStdBkgFields selects the job code under this name and TStdBkgColumns looks it up by the same
// call, so both must see the same setting; otherwise the lookup finds nothing and the job code
// reads as empty.
std::string JobCodeField() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  if (globals == nullptr || globals->FJobCodeField.empty()) return "JOB_CODE";
  return globals->FJobCodeField;
}

// The column names and aliases given here are the ones TStdBkgColumns searches for. Renaming one
// of its optional columns on one side only raises no error: the value just reads as missing.
void AddStdBkgFields(gateway::TGetDbData& AGateway, sql::Tq3SQL& lSql,
                     const std::string& AColScheme, sql::TSQLJoinType lJoinType) {
  database::TQ3Database& session = RequireSession(AGateway);
  lSql.AddSQLTable("CMP", "CMP");
  lSql.AddSQLTable("BTY", "BTY");
  lSql.AddSQLField("BKG", "BKG_ID");
  lSql.AddSQLField("BKG", "BKG_START");
  lSql.AddSQLField("BKG", "BKG_END");
  lSql.AddSQLField("BTY", "BTY_DESCR");
  lSql.AddSQLField("BKG", "BKG_BTY_ID");
  // The outer join keeps a booking whose type has no BTY row; CMP, CLT and JAS are joined the same
  // way for the same reason.
  lSql.AddSQLJoin("BKG", "BKG_BTY_ID", "BTY", "BTY_ID", sql::sjLeftOuter);
  // Without table CLT the client columns are left out, and Read then gives a client id of -1 and
  // an empty client name.
  if (session.TableExists("CLT")) {
    lSql.AddSQLTable("CLT", "CLT");
    lSql.AddSQLJoin("JOB", "JOB_CLT_ID", "CLT", "CLT_ID", sql::sjLeftOuter);
    lSql.AddSQLField("CLT", "CLT_ID");
    lSql.AddSQLField("CLT", "CLT_DESCR");
  }
  lSql.AddSQLField("CMP", "CMP_DESCR");
  lSql.AddSQLField("BKG", "BKG_CMP_ID");
  lSql.AddSQLJoin("BKG", "BKG_CMP_ID", "CMP", "CMP_ID", sql::sjLeftOuter);
  lSql.AddSQLTable("JOB", "JOB");
  lSql.AddSQLField("JOB", "JOB_DESCR");
  const std::string adminJob = gateway::GetCalcFieldName("IsAdminJob");
  // When the schema lacks the field, no IsAdminJob column is selected and Read leaves the record's
  // IsAdmin untouched.
  if (session.FieldExists("JOB", adminJob))
    lSql.AddSQLField("JOB", kCalcPrefix + adminJob, "IsAdminJob");
  // The manager flag is asked for by its own name and selected by its
  // configured one.
  if (session.FieldExists("JOB", "IsMyMgrJob"))
    lSql.AddSQLField("JOB", kCalcPrefix + gateway::GetCalcFieldName("IsMyMgrJob"), "IsMyMgrJob");
  const std::string jobCode = JobCodeField();
  lSql.AddSQLField("JOB", jobCode, jobCode);
  // With sjInner a booking without a matching job drops out of the result; an outer join keeps it
  // with no job values. The resource join below follows the same choice.
  lSql.AddSQLJoin("BKG", "BKG_JOB_ID", "JOB", "JOB_ID", lJoinType);
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  // Missing globals count as UseJAS off; JasID then reads as -1 and JasName as empty.
  if (globals != nullptr && globals->FUseJAS) {
    lSql.AddSQLTable("JAS", "JAS");
    lSql.AddSQLField("BKG", "BKG_JAS_ID");
    lSql.AddSQLField("JAS", "JAS_DESCR");
    lSql.AddSQLJoin("BKG", "BKG_JAS_ID", "JAS", "JAS_ID", sql::sjLeftOuter);
  }
  lSql.AddSQLTable("RES", "RES");
  lSql.AddSQLField("RES", "RES_DESCR");
  lSql.AddSQLJoin("BKG", "BKG_RES_ID", "RES", "RES_ID", lJoinType);
  for (const char* name :
       {"BKG_RES_ID", "BKG_JOB_ID", "BKG_TIME", "BKG_LOADING", "BKG_FIXEDTIME", "BKG_NON_WORK",
        "BKG_NON_DIARY", "BKG_NOTES", "BKG_TMR_ID", "BKG_STATUS", "BKG_GHOST", "BKG_BKG_ID",
        "BKG_CHANGE_RES_ID"})
    lSql.AddSQLField("BKG", name);
  std::string colourTable;
  std::string colourField;
  ColourSchemeColumn(AGateway, lSql, AColScheme, colourTable, colourField);
  // The alias is selected even when no scheme column was found, as the constant 0 with no table.
  lSql.AddSQLField(colourTable, colourField, "BkgColourVal");
}

// Keeps pointers to the fields rather than values, so one object serves each row as the dataset
// moves on. BRQ_STATUS and BKG_DELETED are looked up here although AddStdBkgFields does not select
// them; a query that wants them adds them itself.
TStdBkgColumns::TStdBkgColumns(schema::TQ3DataSet& ADataSet)
    : fId(&ADataSet.FieldByName("BKG_ID")),
      fResId(&ADataSet.FieldByName("BKG_RES_ID")),
      fJobId(&ADataSet.FieldByName("BKG_JOB_ID")),
      fStart(&ADataSet.FieldByName("BKG_START")),
      fEnd(&ADataSet.FieldByName("BKG_END")),
      fTeamRoleId(ADataSet.FindField("BKG_TMR_ID")),
      fBtyId(ADataSet.FindField("BKG_BTY_ID")),
      fCmpId(ADataSet.FindField("BKG_CMP_ID")),
      fNotes(ADataSet.FindField("BKG_NOTES")),
      fJasId(ADataSet.FindField("BKG_JAS_ID")),
      fStatus(ADataSet.FindField("BKG_STATUS")),
      fBkgBkgId(ADataSet.FindField("BKG_BKG_ID")),
      fTime(ADataSet.FindField("BKG_TIME")),
      fLoading(ADataSet.FindField("BKG_LOADING")),
      fFixedTime(ADataSet.FindField("BKG_FIXEDTIME")),
      fNonWork(ADataSet.FindField("BKG_NON_WORK")),
      fNonDiary(ADataSet.FindField("BKG_NON_DIARY")),
      fGhost(ADataSet.FindField("BKG_GHOST")),
      fBrqStatus(ADataSet.FindField("BRQ_STATUS")),
      fDeleted(ADataSet.FindField("BKG_DELETED")),
      fColour(ADataSet.FindField("BkgColourVal")),
      fChangeResId(ADataSet.FindField("BKG_CHANGE_RES_ID")),
      fClientId(ADataSet.FindField("CLT_ID")),
      fJobCode(ADataSet.FindField(JobCodeField())),
      fClientName(ADataSet.FindField("CLT_DESCR")),
      fIsAdmin(ADataSet.FindField("IsAdminJob")),
      fIsManager(ADataSet.FindField("IsMyMgrJob")),
      fBtyDescr(ADataSet.FindField("BTY_DESCR")),
      fCmpDescr(ADataSet.FindField("CMP_DESCR")),
      fJasDescr(ADataSet.FindField("JAS_DESCR")),
      fJobDescr(ADataSet.FindField("JOB_DESCR")),
      fResDescr(ADataSet.FindField("RES_DESCR")) {}

std::unique_ptr<gateway::TBookingData> TStdBkgColumns::Read(bool AOnlyBkgFields) const {
  auto booking = std::make_unique<gateway::TBookingData>(
      fResId->AsInteger(), fJobId->AsInteger(), fStart->AsDateTime(), fEnd->AsDateTime());
  booking->setID(fId->AsInteger());
  booking->TeamRoleID = IntOf(fTeamRoleId);
  booking->setBTYID(IntOf(fBtyId));
  booking->setCompID(IntOf(fCmpId));
  booking->Notes = StrOf(fNotes);
  booking->JasID = IntOf(fJasId);
  booking->Status = StrOf(fStatus);
  booking->Bkg_Bkg_ID = IntOf(fBkgBkgId);
  booking->setBookTime(FloatOf(fTime));
  // Taken through the getter after setBookTime, so the original time starts equal to the record's
  // current one.
  booking->OrigBkgTime = booking->getBookTime();
  booking->Loading = FloatOf(fLoading);
  // An absent flag column reads as -1, which is not 1, so the flag becomes false; the next two
  // work alike.
  booking->FixedTime = IntOf(fFixedTime) == 1;
  booking->NonWork = IntOf(fNonWork) == 1;
  booking->UseNonDiary = IntOf(fNonDiary) == 1;
  booking->IsGhost = StrOf(fGhost) == "G";
  booking->IsBrq = booking->Status == "R";
  if (fBrqStatus != nullptr) {
    // A ghost booking stands for a request line once its request was sent
    // to ghosting.
    const std::string status = fBrqStatus->AsString();
    // Needs IsGhost and Status set above. BRQ_STATUS "G" on a row with BKG_GHOST "G" makes it a
    // request line with BrqStatus "G"; the same status on a row that is no ghost, with BKG_STATUS
    // other than "R", leaves IsBrq false and BrqStatus unset.
    booking->IsBrq = booking->IsBrq || (status == "G" && booking->IsGhost);
    if (booking->IsBrq) booking->BrqStatus = status;
  }
  if (fDeleted != nullptr) booking->Deleted = fDeleted->AsInteger() == 1;
  if (fColour != nullptr) booking->ColSchemeVal = fColour->AsString();
  booking->UpdatedByRes = IntOf(fChangeResId);
  if (AOnlyBkgFields) return booking;
  booking->JobClientID = IntOf(fClientId);
  booking->setJobCode(StrOf(fJobCode));
  booking->JobClientName = StrOf(fClientName);
  if (fIsAdmin != nullptr) booking->IsAdmin = fIsAdmin->AsString() == "Y";
  if (fIsManager != nullptr) booking->IsManager = fIsManager->AsString() == "Y";
  booking->setPriority(StrOf(fBtyDescr));
  booking->setComponent(StrOf(fCmpDescr));
  booking->JasName = StrOf(fJasDescr);
  booking->setJobName(StrOf(fJobDescr));
  booking->setResName(StrOf(fResDescr));
  return booking;
}

std::unique_ptr<gateway::TBookingData> SetStdBkgObj(schema::TQ3DataSet& dataS,
                                                    bool AOnlyBkgFields) {
  return TStdBkgColumns(dataS).Read(AOnlyBkgFields);
}

BookingArray GetBookingsByIds(gateway::TGetDbData& AGateway, const std::vector<int32_t>& ABkgIds) {
  BookingArray result;
  database::TQ3Database& session = RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  // Declared after query, so it is destroyed first, while query still exists, also when an
  // exception leaves the function.
  sql::TQueryReturn giveBack(query);
  object->AddSQLTable("BKG", "BKG");
  // The inner joins mean that an id whose booking has no matching job or resource yields no
  // record, so the result can be shorter than the list of ids.
  AddStdBkgFields(AGateway, *object, "Default", sql::sjInner);
  std::string ids;
  for (const int32_t id : ABkgIds) {
    // For the ids 5, 0, -1, 9 the list becomes "5,9" and the condition "BKG_ID IN (5,9)". An id
    // given twice does not repeat its row.
    if (id <= 0) continue;
    if (!ids.empty()) ids += ",";
    ids += std::to_string(id);
  }
  // An empty IN list is not valid standard SQL, so a condition that is false for each row stands
  // in for it; the query still runs and returns nothing.
  object->SetCondition(ids.empty() ? "(1 = 0)" : "BKG_ID IN (" + ids + ")");
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  const TStdBkgColumns columns(ds);
  for (; !ds.Eof(); ds.Next()) result.push_back(columns.Read(false));
  query->Close();
  return result;
}

}  // namespace kov::bookingdata
