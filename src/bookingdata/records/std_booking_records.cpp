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

// Optional columns: a column the row lacks reads as -1, 0 or "".
int32_t GetIntField(schema::TQ3DataSet& ds, const std::string& AName) {
  schema::TField* f = ds.FindField(AName);
  return f == nullptr ? -1 : f->AsInteger();
}
double GetFloatField(schema::TQ3DataSet& ds, const std::string& AName) {
  schema::TField* f = ds.FindField(AName);
  return f == nullptr ? 0 : f->AsFloat();
}
std::string GetStrField(schema::TQ3DataSet& ds, const std::string& AName) {
  schema::TField* f = ds.FindField(AName);
  return f == nullptr ? std::string() : f->AsString();
}

// The table and column of the colour scheme's value; an empty table and
// "0" (the constant) when the scheme's field is unknown or its table is
// not part of the query.
void ColourSchemeColumn(gateway::TGetDbData& AGateway, sql::Tq3SQL& lSql,
                        const std::string& AColScheme, std::string& ATable, std::string& AField) {
  ATable.clear();
  AField = "0";
  gateway::TColorSchemes* schemes = AGateway.ColorSchemes();
  if (schemes == nullptr) return;
  const std::string table = schemes->GetSchemeTable(AColScheme);
  const std::string name = schemes->GetSchemeFieldName(AColScheme);
  if (table.empty() || name.empty()) return;
  schema::TFieldInfo* field = AGateway.GetFieldOrFunctionFieldInfo(table, name, false);
  if (field == nullptr || !gateway::IsTableAdded(lSql, table)) return;
  ATable = table;
  AField = dynamic_cast<schema::TTableFunctionFieldInfo*>(field) != nullptr
               ? kCalcPrefix + field->FieldName()
               : field->FieldName();
}

}  // namespace

std::string JobCodeField() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  if (globals == nullptr || globals->FJobCodeField.empty()) return "JOB_CODE";
  return globals->FJobCodeField;
}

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
  lSql.AddSQLJoin("BKG", "BKG_BTY_ID", "BTY", "BTY_ID", sql::sjLeftOuter);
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
  if (session.FieldExists("JOB", adminJob))
    lSql.AddSQLField("JOB", kCalcPrefix + adminJob, "IsAdminJob");
  // The manager flag is asked for by its own name and selected by its
  // configured one.
  if (session.FieldExists("JOB", "IsMyMgrJob"))
    lSql.AddSQLField("JOB", kCalcPrefix + gateway::GetCalcFieldName("IsMyMgrJob"), "IsMyMgrJob");
  const std::string jobCode = JobCodeField();
  lSql.AddSQLField("JOB", jobCode, jobCode);
  lSql.AddSQLJoin("BKG", "BKG_JOB_ID", "JOB", "JOB_ID", lJoinType);
  const server::TKovServerGlobals* globals = server::ServerGlobals();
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
  lSql.AddSQLField(colourTable, colourField, "BkgColourVal");
}

std::unique_ptr<gateway::TBookingData> SetStdBkgObj(schema::TQ3DataSet& dataS,
                                                    bool AOnlyBkgFields) {
  auto booking = std::make_unique<gateway::TBookingData>(
      dataS.FieldByName("BKG_RES_ID").AsInteger(), dataS.FieldByName("BKG_JOB_ID").AsInteger(),
      dataS.FieldByName("BKG_START").AsDateTime(), dataS.FieldByName("BKG_END").AsDateTime());
  booking->setID(dataS.FieldByName("BKG_ID").AsInteger());
  booking->TeamRoleID = GetIntField(dataS, "BKG_TMR_ID");
  booking->setBTYID(GetIntField(dataS, "BKG_BTY_ID"));
  booking->setCompID(GetIntField(dataS, "BKG_CMP_ID"));
  booking->Notes = GetStrField(dataS, "BKG_NOTES");
  booking->JasID = GetIntField(dataS, "BKG_JAS_ID");
  booking->Status = GetStrField(dataS, "BKG_STATUS");
  booking->Bkg_Bkg_ID = GetIntField(dataS, "BKG_BKG_ID");
  booking->setBookTime(GetFloatField(dataS, "BKG_TIME"));
  booking->OrigBkgTime = booking->getBookTime();
  booking->Loading = GetFloatField(dataS, "BKG_LOADING");
  booking->FixedTime = GetIntField(dataS, "BKG_FIXEDTIME") == 1;
  booking->NonWork = GetIntField(dataS, "BKG_NON_WORK") == 1;
  booking->UseNonDiary = GetIntField(dataS, "BKG_NON_DIARY") == 1;
  booking->IsGhost = GetStrField(dataS, "BKG_GHOST") == "G";
  booking->IsBrq = booking->Status == "R";
  if (schema::TField* brqStatus = dataS.FindField("BRQ_STATUS")) {
    // A ghost booking stands for a request line once its request was sent
    // to ghosting.
    const std::string status = brqStatus->AsString();
    booking->IsBrq = booking->IsBrq || (status == "G" && booking->IsGhost);
    if (booking->IsBrq) booking->BrqStatus = status;
  }
  if (schema::TField* deleted = dataS.FindField("BKG_DELETED"))
    booking->Deleted = deleted->AsInteger() == 1;
  if (schema::TField* colour = dataS.FindField("BkgColourVal"))
    booking->ColSchemeVal = colour->AsString();
  booking->UpdatedByRes = GetIntField(dataS, "BKG_CHANGE_RES_ID");
  if (AOnlyBkgFields) return booking;
  booking->JobClientID = GetIntField(dataS, "CLT_ID");
  booking->setJobCode(GetStrField(dataS, JobCodeField()));
  booking->JobClientName = GetStrField(dataS, "CLT_DESCR");
  if (schema::TField* admin = dataS.FindField("IsAdminJob")) booking->IsAdmin = admin->AsString() == "Y";
  if (schema::TField* manager = dataS.FindField("IsMyMgrJob"))
    booking->IsManager = manager->AsString() == "Y";
  booking->setPriority(GetStrField(dataS, "BTY_DESCR"));
  booking->setComponent(GetStrField(dataS, "CMP_DESCR"));
  booking->JasName = GetStrField(dataS, "JAS_DESCR");
  booking->setJobName(GetStrField(dataS, "JOB_DESCR"));
  booking->setResName(GetStrField(dataS, "RES_DESCR"));
  return booking;
}

BookingArray GetBookingsByIds(gateway::TGetDbData& AGateway, const std::vector<int32_t>& ABkgIds) {
  BookingArray result;
  database::TQ3Database& session = RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  object->AddSQLTable("BKG", "BKG");
  AddStdBkgFields(AGateway, *object, "Default", sql::sjInner);
  std::string ids;
  for (const int32_t id : ABkgIds) {
    if (id <= 0) continue;
    if (!ids.empty()) ids += ",";
    ids += std::to_string(id);
  }
  object->SetCondition(ids.empty() ? "(1 = 0)" : "BKG_ID IN (" + ids + ")");
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  for (; !ds.Eof(); ds.Next()) result.push_back(SetStdBkgObj(ds, false));
  query->Close();
  return result;
}

}  // namespace kov::bookingdata
