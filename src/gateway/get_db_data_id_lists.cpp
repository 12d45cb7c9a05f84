// The gateway's id lists: the ordered ids of every record of a table that
// the user may view and that passes the page's filter, optionally only those
// with bookings in a date window, ordered by the page's sort entries. List
// pages fetch the ids first and then load records a page at a time.
//
// Table and column names reach the SQL only as the schema spells them; the
// conditions are the calling code's texts (a browser's filter reaches the
// caller as a key of KeepCondition, never as text).

#include <charconv>

#include "appclient/driver/dist_database.h"
#include "core/text/ascii_case.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::gateway {

namespace {

bool IsBlank(const std::string& AText) {
  return AText.find_first_not_of(" \t\r\n") == std::string::npos;
}

// A date-time as a bound parameter of a condition.
std::string DateTimeParam(core::TDateTime AValue) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(AValue));
  (void)ec;
  return "_PRM(" + std::string(buffer, end) + ", T)";
}

// The bookings (or requests) of table B that overlap the window; none
// without a window.
std::string BookingDateCondition(const std::string& B, core::TDateTime AStart,
                                 core::TDateTime AEnd) {
  if (AStart == 0 || AEnd == 0) return {};
  return B + "." + B + "_START < " + DateTimeParam(AEnd) + " AND " + B + "." + B + "_END > " +
         DateTimeParam(AStart);
}

bool IsCalcField(schema::TFieldInfo* AField) {
  return dynamic_cast<schema::TTableFunctionFieldInfo*>(AField) != nullptr;
}

struct IdListSettings {
  bool cacheEntries = true;
  bool useExists = true;
};

IdListSettings ReadIdListSettings() {
  IdListSettings s;
  if (const server::TKovServerGlobals* globals = server::ServerGlobals()) {
    s.cacheEntries = globals->FCacheIdListEntries;
    s.useExists = globals->FPlnUseExistsForFilterResTask;
  }
  return s;
}

}  // namespace

std::unique_ptr<sql::Tq3Query> TGetDbData::GetIdList(sql::Tq3SQL& ASql) {
  return OpenQuery(ASql, true);
}

schema::TTableInfo& TGetDbData::RequireLinkedTable(schema::TTableInfo& AFrom,
                                                   const std::string& ATable) {
  schema::TTableInfo& table = RequireTable(ATable);
  const std::string column = AFrom.TableName() + "_" + table.TableName() + "_ID";
  if (AFrom.GetFieldInfo(column) == nullptr)
    throw Exception("The table \"" + AFrom.TableName() + "\" has no link to \"" +
                    table.TableName() + "\"");
  return table;
}

void TGetDbData::AddIdListSortEntry(sql::Tq3SQL& ASql, schema::TTableInfo& ATable,
                                    const RSortField& AEntry) {
  const std::string& T = ATable.TableName();
  schema::TFieldInfo* field = ATable.GetFieldOrFunctionField(AEntry.Field, false);
  if (field == nullptr) {
    // An entry that names no field is refused: its text would reach the
    // SQL as an expression.
    if (!AEntry.Alias.empty())
      throw Exception("The sort entry \"" + AEntry.Field + "\" is no field of \"" + T + "\"");
    return;
  }
  if (!field->GetFieldSecurity().Contains(core::scRead))
    throw Exception("The column \"" + field->FieldName() + "\" may not be read");
  const std::string& name = field->FieldName();
  if (IsCalcField(field)) {
    if (!IsFieldAdded(ASql, name)) ASql.AddSQLField(T, kCalcPrefix + name, name);
    ASql.AddSQLSortField("", name, AEntry.SortOrder);
    return;
  }
  if (field->IsDetailField() && GetTableInfo(field->MasterTable()) != nullptr) {
    const std::string master = field->MasterTable();
    AddDetailTable(ASql, T, *field, true);
    ASql.AddSQLSortField(GetLinkedTableAlias(*field), GetMasterTblFieldName(master),
                         AEntry.SortOrder);
  }
  if (field->FieldType() == core::ftString && name != T + "_DESCR") {
    // A missing value sorts as a blank.
    const std::string alias = "NullVal_" + name;
    if (!IsFieldAdded(ASql, alias)) ASql.AddSQLField("", "_NULLVAL(" + T + "." + name + ", ' ')", alias);
    ASql.AddSQLSortField("", alias, AEntry.SortOrder);
  } else {
    ASql.AddSQLSortField(T, name, AEntry.SortOrder);
  }
}

std::unique_ptr<sql::Tq3Query> TGetDbData::GetIdList(
    const std::string& ATable, const std::string& AQuery, const std::vector<RSortField>& ASortFields,
    const std::vector<std::string>& AFields, core::TDateTime AStart, core::TDateTime AEnd,
    const std::string& ABkgTbl, const std::vector<std::string>& ASelTbls,
    const std::string& ABkgQuery) {
  schema::TTableInfo& table = RequireTable(ATable);
  const std::string T = table.TableName();
  const IdListSettings settings = ReadIdListSettings();
  std::unique_ptr<sql::Tq3SQL> object = Require().GetSQLObject();
  if (AStart != 0 && AEnd != 0) {
    object->SetStartDate(AStart);
    object->SetEndDate(AEnd);
  }
  object->AddSQLTable(T, T, true, "", !settings.cacheEntries);
  object->AddSQLField(T, T + "_ID", "RecCount");

  std::string query = AQuery;
  if (!settings.useExists && !IsBlank(ABkgQuery)) query = AppendWhereCaluses(query, ABkgQuery);

  std::string dateCondition;
  std::string filterText;
  if (!ABkgTbl.empty()) {
    schema::TTableInfo& bookings = RequireTable(ABkgTbl);
    RequireLinkedTable(bookings, T);
    const std::string B = bookings.TableName();
    dateCondition = BookingDateCondition(B, AStart, AEnd);
    bool withRequests = false;
    for (const std::string& s : ASelTbls) withRequests = withRequests || s == "BRQ";
    std::string filterCondition;
    if (settings.useExists) {
      filterText = "Exists (select 1 from " + B + " " + B;
      if (withRequests) {
        RequireLinkedTable(bookings, "BRQ");
        filterText += " LEFT OUTER JOIN BRQ BRQ ON BRQ.BRQ_ID = " + B + "_BRQ_ID";
      }
      filterCondition = B + "." + B + "_" + T + "_ID = " + T + "." + T + "_ID";
    } else {
      object->AddSQLTable(B, B);
      object->AddSQLJoin(T, T + "_ID", B, B + "_" + T + "_ID");
      // A record with several bookings in the window is listed once.
      object->SetSortType(sql::ssGroup);
    }
    for (const std::string& name : ASelTbls) {
      // The Exists form joins the requests above; the join form links
      // them as any other table (left outer, so bookings without a request
      // stay), or a condition on the request's columns would name a table
      // the query does not have.
      if (name == B || (name == "BRQ" && settings.useExists)) continue;
      const std::string S = RequireLinkedTable(bookings, name).TableName();
      if (settings.useExists) {
        filterText += ", " + S + " " + S;
        if (!filterCondition.empty()) filterCondition += " AND ";
        filterCondition += " (" + B + "." + B + "_" + S + "_ID = " + S + "." + S + "_ID)";
      } else {
        AddLinkedTable(*object, B, B + "_" + S + "_ID", S, S + "_ID", false);
      }
    }
    if (settings.useExists) {
      if (!dateCondition.empty())
        filterCondition += filterCondition.empty() ? "(" + dateCondition + ")"
                                                   : " AND (" + dateCondition + ")";
      if (!filterCondition.empty()) filterText += " WHERE " + filterCondition;
      if (!IsBlank(ABkgQuery))
        filterText += (filterCondition.empty() ? " WHERE " : " AND ") + ABkgQuery;
      filterText += ")";
    }
  }

  for (const std::string& line : AFields) {
    const std::string name = line.substr(0, line.find('='));
    schema::TFieldInfo* field = table.GetFieldOrFunctionField(name, false);
    if (field == nullptr || !field->GetFieldSecurity().Contains(core::scRead)) continue;
    if (IsCalcField(field)) {
      if (!IsFieldAdded(*object, field->FieldName()))
        object->AddSQLField(T, kCalcPrefix + field->FieldName(), field->FieldName());
    } else {
      AddFieldToSql(*object, field, T, *FDatabase, true, false, "");
    }
  }
  for (const RSortField& entry : ASortFields) AddIdListSortEntry(*object, table, entry);
  // Ties in the page's sort fall back to description and id.
  if (table.GetFieldInfo(T + "_DESCR") != nullptr) object->AddSQLSortField(T, T + "_DESCR");
  object->AddSQLSortField(T, T + "_ID");

  std::string condition = GetIsSelectableCond(T, GetCalcFieldName("IsViewable"));
  condition = AppendWhereCaluses(condition, query);
  if (settings.useExists) {
    if (!filterText.empty()) condition = AppendWhereCaluses(condition, filterText);
  } else {
    condition = AppendWhereCaluses(condition, dateCondition);
  }
  object->SetCondition(condition);
  return OpenQuery(*object, true);
}

std::unique_ptr<sql::Tq3Query> TGetDbData::GetFilteredIdList(
    const std::string& ATable, const std::string& AQuery, const std::vector<RSortField>& ASortFields,
    const std::vector<std::string>& AFields, const RBkgVisibility& ABkgVisibility,
    core::TDateTime AStart, core::TDateTime AEnd, const std::string& ABkgTbl,
    std::vector<std::string>& ASelTbls, const std::string& ABkgQuery) {
  const std::string visibility = GetBkgStatusCondition(ABkgVisibility);
  // The request-line part of the visibility names BRQ's columns.
  if (ABkgVisibility.ShowBrq) ASelTbls.push_back("BRQ");
  const std::string bookingQuery =
      ABkgQuery.empty() ? visibility : "(" + ABkgQuery + ") AND (" + visibility + ")";
  return GetIdList(ATable, AQuery, ASortFields, AFields, AStart, AEnd, ABkgTbl, ASelTbls,
                   bookingQuery);
}

std::vector<int32_t> TGetDbData::GetIdArray(const std::string& ATable, const std::string& AQuery,
                                            const std::vector<RSortField>& ASortFields,
                                            core::TDateTime AStart, core::TDateTime AEnd,
                                            const std::string& ABkgTbl,
                                            const std::vector<std::string>& ASelTbls,
                                            const std::string& ABkgQuery) {
  std::unique_ptr<sql::Tq3Query> query =
      GetIdList(ATable, AQuery, ASortFields, {}, AStart, AEnd, ABkgTbl, ASelTbls, ABkgQuery);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = QueryDataset(*query);
  ds.Last();
  ds.First();
  std::vector<int32_t> ids;
  ids.reserve(static_cast<size_t>(ds.RecordCount()));
  for (; !ds.Eof(); ds.Next()) ids.push_back(ds.FieldByName("RecCount").AsInteger());
  return ids;
}

int32_t TGetDbData::GetRecordCount(const std::string& ATable, const std::string& AQuery) {
  std::unique_ptr<sql::Tq3Query> query = GetIdList(ATable, AQuery, {}, {}, 0, 0, "", {}, "");
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = QueryDataset(*query);
  ds.First();
  ds.Last();
  return ds.RecordCount();
}

}  // namespace kov::gateway
