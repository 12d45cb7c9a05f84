// The booking lists of resources or jobs and the editable record query.

#include "bookingdata/booking_lists/booking_lists.h"

#include "bookingdata/booking_dialog/additional_fields.h"
#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/records/std_booking_records.h"
#include "bookingdata/visibility/booking_visibility.h"
#include "bookingdata/wall_chart/id_order.h"
#include "database/session.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"
#include "sql/param_macro.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

namespace {

// The names in the caller's order: selected as "SortField", sorted first.
void AddListIdOrder(sql::Tq3SQL& ASql, const std::string& N, const std::vector<int32_t>& AIds) {
  // Without ids there is no "SortField" column, and sorting starts with the name's description.
  if (AIds.empty()) return;
  ASql.AddSQLField("", IdOrderExpression(N, AIds), "SortField");
  ASql.AddSQLSortField("", "SortField");
}

// Counts display lines as the planner draws them: a line per name and,
// after the first change of name, per project; the projects of the first
// name (before any change) are counted into AProjCount when it is ACurrName.
class TDisplayLines {
 public:
  // Expects rows grouped by name and then project, since it compares only with the previous row.
  // The rows (1,10), (1,11), (2,11), (2,12) give 4 lines. With ACurrNameID at -1 on entry, it
  // becomes 1 and AProjCount grows by 2.
  void Row(int32_t AName, int32_t AProject, int32_t& ACurrNameID, int32_t& AProjCount) {
    // Taking over the first name keeps the first row from counting as a change of name. An
    // ACurrNameID of -1 asks for the first name in the result; another value is left alone.
    if (first_) {
      first_ = false;
      name_ = AName;
      if (ACurrNameID == -1) ACurrNameID = AName;
    }
    if (AName != name_ || (nameChanged_ && AProject != project_)) {
      ++lines_;
      nameChanged_ = true;
      name_ = AName;
      project_ = AProject;
    } else if (!nameChanged_ && AProject != project_) {
      // If the caller's name is not the first in the result, its projects are not counted and
      // AProjCount keeps its value.
      if (AName == ACurrNameID) ++AProjCount;
      project_ = AProject;
      ++lines_;
    }
  }
  int32_t Lines() const { return lines_; }

 private:
  bool first_ = true;
  // Once set it stays set, so projects of later names add lines but no longer touch AProjCount.
  bool nameChanged_ = false;
  int32_t name_ = -1;
  // Starts at -1 so that the first row's project differs from it and opens the first line.
  int32_t project_ = -1;
  int32_t lines_ = 0;
};

// Raises instead of going on without rights, because the ghost condition in GetBookings is built
// from them.
const security::TUserSecurity& ListRights(gateway::TGetDbData& AGateway) {
  const security::TUserSecurity* rights = AGateway.UserSec();
  if (rights == nullptr) throw Exception("The user's rights are not known to the gateway");
  return *rights;
}

}  // namespace

// Builds one query for the given resources or jobs, then turns each row into a booking while
// TDisplayLines counts the lines. AProjCount is added to, not reset, so the caller sets its start
// value. Without a connection the result is empty and both counters stay as they were.
BookingArray GetWallchartBookings(gateway::TGetDbData& AGateway, const std::vector<int32_t>& lIDs,
                                  core::TDateTime sDate, core::TDateTime eDate, bool AIsResView,
                                  bool AIsProjView, int32_t& ACurrNameID, int32_t& AProjCount,
                                  int32_t AProjPos, const std::string& AColScheme,
                                  const core::TStringList* AExtBkgFields, bool AShowBkg,
                                  bool AShowGhost, bool AShowBrq) {
  BookingArray bookings;
  if (!AGateway.Connected()) return bookings;
  // Moves the limit to the following midnight so the last day counts in full: with 10 March as the
  // end, a booking starting at 14:00 that day is still found.
  eDate += 1;
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  // N is the table the rows are grouped by, P the other side of the booking. They build the table
  // and column names below, such as BKG_RES_ID.
  const std::string N = AIsResView ? "RES" : "JOB";
  const std::string P = AIsResView ? "JOB" : "RES";
  std::unique_ptr<sql::Tq3SQL> object = read_support::RequireSession(AGateway).GetSQLObject();
  object->AddSQLTable("BKG", "BKG");
  // An overlap test: a booking that began before sDate or runs on past eDate is included, provided
  // some of it touches the period.
  std::string condition = "BKG.BKG_START <= " + read_support::YmdMacro(eDate) +
                          " AND BKG.BKG_END >= " + read_support::YmdMacro(sDate);
  AddStdBkgFields(AGateway, *object, AColScheme, sql::sjInner);
  if (AShowBrq) {
    object->AddSQLField("BKG", "BKG_DELETED");
    object->AddSQLTable("BRQ", "BRQ");
    object->AddSQLField("BRQ", "BRQ_STATUS");
    // Right outer with BKG on the right, so that ordinary bookings without a request stay in the
    // list.
    object->AddSQLJoin("BRQ", "BRQ_ID", "BKG", "BKG_BRQ_ID", sql::sjRightOuter);
  }
  // The calls up to BRQ_STATUS set the sort order, so their sequence matters. The caller's id
  // order has to come first, and the line count relies on rows of one name being together.
  AddListIdOrder(*object, N, lIDs);
  object->AddSQLSortField(N, N + "_DESCR");
  // Keeps two names with the same description apart, so their rows do not mix.
  object->AddSQLSortField(N, N + "_ID");
  object->AddSQLSortField(P, P + "_DESCR");
  object->AddSQLSortField("BKG", "BKG_START");
  if (AShowBrq) object->AddSQLSortField("BRQ", "BRQ_STATUS", core::q3oDesc);
  condition += " AND (BKG_" + N + "_ID in _IDARRAY(" + read_support::IdListText(lIDs) + "))";
  gateway::RBkgVisibility visibility;
  visibility.ShowBkg = AShowBkg;
  visibility.ShowGhost = AShowGhost;
  visibility.ShowBrq = AShowBrq;
  condition += " AND (" + AGateway.GetBkgStatusCondition(visibility) + ")";
  // Without settings the selectable conditions apply, the stricter of the two choices.
  if (globals == nullptr || globals->FPlnUseIsSelectable) {
    const std::string viewable = gateway::GetCalcFieldName("IsViewable");
    for (const char* table : {"RES", "JOB"}) {
      const std::string selectable = AGateway.GetIsSelectableCond(table, viewable);
      // An empty condition is left out, as "AND ()" would not be valid SQL.
      if (!selectable.empty()) condition += " AND (" + selectable + ")";
    }
  }
  object->SetCondition(condition);
  object->SetMaxRows(globals != nullptr ? globals->FMaxBkgRows : 2000);
  // The null bar list selects the settings' bar fields. The call in the row loop must pass the
  // same two lists.
  AddAdditionalBkgFields(AGateway, *object, AExtBkgFields, nullptr);
  std::unique_ptr<sql::Tq3Query> query =
      read_support::OpenBookingQuery(read_support::RequireSession(AGateway), *object);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  const TStdBkgColumns columns(ds);
  TDisplayLines lines;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::unique_ptr<gateway::TBookingData> booking = columns.Read(false);
    SetAdditionalBkgFields(AGateway, ds, *booking, AExtBkgFields, nullptr);
    // Both ids are read before the booking is moved into the result, after which the pointer is
    // empty.
    const int32_t name = AIsResView ? booking->getResID() : booking->getJobID();
    const int32_t project = AIsResView ? booking->getJobID() : booking->getResID();
    bookings.push_back(std::move(booking));
    lines.Row(name, project, ACurrNameID, AProjCount);
    if (AIsProjView && lines.Lines() > AProjPos + 30) break;
  }
  return bookings;
}

// A simpler list than GetWallchartBookings: live bookings only, an optional extra sort column, and
// a cut by display lines whatever the view. The user's rights must be known, or ListRights raises.
BookingArray GetBookings(gateway::TGetDbData& AGateway, const std::vector<int32_t>& lIDs,
                         core::TDateTime sDate, core::TDateTime eDate, bool isRes,
                         const std::string& lSort, bool lSortBySDate, bool lUseDate,
                         core::TSQLOrder lOrder, const std::string& AColScheme) {
  BookingArray bookings;
  if (!AGateway.Connected()) return bookings;
  eDate += 1;
  const std::string N = isRes ? "RES" : "JOB";
  const std::string P = isRes ? "JOB" : "RES";
  // The extra sort column is a field of the other table, as the schema
  // spells it.
  schema::TFieldInfo* sortField = nullptr;
  if (!lSort.empty()) {
    sortField = AGateway.GetFieldInfo(P, lSort);
    // lSort becomes a column name in the SQL and cannot be passed as a parameter, so only the
    // schema's exact spelling is accepted; a difference in letter case raises too.
    if (sortField == nullptr || sortField->FieldName() != lSort)
      throw Exception("The table \"" + P + "\" has no column \"" + lSort + "\"");
  }
  std::unique_ptr<sql::Tq3SQL> object = read_support::RequireSession(AGateway).GetSQLObject();
  // Without lUseDate the table carries no restriction, and sDate and eDate have no effect.
  object->AddSQLTable("BKG", "BKG", false,
                      lUseDate ? "BKG.BKG_START <= " + read_support::YmdMacro(eDate) +
                                     " AND BKG.BKG_END >= " + read_support::YmdMacro(sDate)
                               : std::string());
  AddStdBkgFields(AGateway, *object, AColScheme, sql::sjInner);
  AddListIdOrder(*object, N, lIDs);
  object->AddSQLSortField(N, N + "_DESCR");
  object->AddSQLSortField(N, N + "_ID");
  object->AddSQLSortField(P, P + "_DESCR");
  // Comes before the extra column, which then decides only between bookings with the same start.
  if (lSortBySDate) object->AddSQLSortField("BKG", "BKG_START", lOrder);
  if (sortField != nullptr) {
    object->AddSQLSortField(P, lSort);
    if (!isRes) object->AddSQLSortField("BKG", "BKG_RES_ID");
  }
  gateway::RBkgVisibility live;
  live.ShowBkg = true;
  object->SetCondition("BKG_" + N + "_ID in _IDARRAY(" + read_support::IdListText(lIDs) +
                       ") AND (" + GetGhostBkgCond(ListRights(AGateway), live) + ")");
  AddAdditionalBkgFields(AGateway, *object, nullptr, nullptr);
  std::unique_ptr<sql::Tq3Query> query =
      read_support::OpenBookingQuery(read_support::RequireSession(AGateway), *object);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  int32_t lines = 0;
  int32_t name = -1, project = -1;
  const TStdBkgColumns columns(ds);
  for (ds.First(); !ds.Eof() && lines <= 30; ds.Next()) {
    std::unique_ptr<gateway::TBookingData> booking = columns.Read(false);
    SetAdditionalBkgFields(AGateway, ds, *booking, nullptr, nullptr);
    const int32_t n = isRes ? booking->getResID() : booking->getJobID();
    const int32_t p = isRes ? booking->getJobID() : booking->getResID();
    // A line is a run of rows with the same name and project; the same pair coming back after
    // another one counts again.
    if (n != name || p != project) {
      ++lines;
      name = n;
      project = p;
    }
    bookings.push_back(std::move(booking));
  }
  return bookings;
}

// Returns the query open on the record's row, or on no row when the id does not exist. On success
// the query belongs to the caller, so no TQueryReturn guards it here.
std::unique_ptr<sql::Tq3Query> GetEditableDataSet(gateway::TGetDbData& AGateway,
                                                  const std::string& lTableName, int32_t lID,
                                                  bool AUseOrderedList) {
  schema::TTableInfo* table = AGateway.GetTableInfo(lTableName);
  // The name goes into the SQL as it is, so it must match the schema's spelling exactly.
  if (table == nullptr || table->TableName() != lTableName)
    throw Exception("The table \"" + lTableName + "\" is not in the schema");
  const std::string& T = table->TableName();
  database::TQ3Database& session = read_support::RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  if (!AUseOrderedList) {
    object->AddSQLTableandAllFields(T, T, false, "", false, "", "");
  } else {
    object->AddSQLTable(T, T);
    const security::TUserSecurity* rights = AGateway.UserSec();
    // Unknown rights count as not having full diary access.
    const bool fullDiary = rights != nullptr && rights->HasFunctionalAccess("modDiary", "Full");
    const server::TKovServerGlobals* globals = server::ServerGlobals();
    const std::string diaryField =
        globals != nullptr && !globals->FDiaryFieldName.empty() ? globals->FDiaryFieldName
                                                                 : "Diary Group";
    // Two passes put the mandatory fields first, each group in the table's own order: A optional,
    // B mandatory, C mandatory gives B, C, A.
    for (const bool mandatory : {true, false}) {
      for (schema::TFieldInfo* info : table->getOrderedFieldList().Items()) {
        schema::TTableFieldInfo* field = info != nullptr ? info->AsTableField() : nullptr;
        if (field == nullptr || field->GetMandatory() != mandatory) continue;
        const bool shown = gateway::TGetDbData::IsFieldVisible(field);
        // The setting may hold either the column name or its description, so both are compared.
        const bool diary = field->FieldName() == diaryField || field->GetFieldDescription() == diaryField;
        // Hidden fields are left out, except the diary field, which is still selected for a user
        // without full diary access.
        if (!shown && !(diary && !fullDiary)) continue;
        if (!gateway::IsFieldAdded(*object, field->FieldName()))
          object->AddSQLField(T, field->FieldName(), field->FieldName());
      }
    }
    // The key is added even when it is hidden or not in the ordered list, so the record can be
    // identified.
    if (!gateway::IsFieldAdded(*object, T + "_ID")) object->AddSQLField(T, T + "_ID", T + "_ID");
  }
  object->SetCondition(T + "_ID = " + sql::IntegerParamMacro(lID));
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  try {
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    return query;
  } catch (const std::exception& e) {
    // The query has to go back to the cache first, because the next call raises and does not
    // return.
    sql::Tq3Query::FreeToCache(std::move(query));
    gateway::RaiseWithExpMessage(e);
  }
}

}  // namespace kov::bookingdata
