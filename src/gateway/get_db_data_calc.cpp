// The gateway's reads of calculated fields: resources' values for a window
// or for each period of a view or forecast column, one value of any table,
// calculated tables, and the single values the pages show. Names are taken
// only as the schema spells them.

#include <algorithm>
#include <cmath>

#include "appclient/driver/dist_database.h"
#include "core/text/string_list.h"
#include "core/time/calendar_dates.h"
#include "core/xml/xml_dates.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "server/settings/server_globals.h"
#include "sql/param_macro.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::gateway {

namespace {

// Builds queries whose columns are mostly calculated fields bound to a date window, then either
// hands the open query to the caller or reads one value from it. A request finds its table through
// RequireTable and its field through RequireCalcField, adds the field under kCalcPrefix with a
// start and an end date, sets a condition and goes to OpenQuery. GetCalcTable differs: it selects
// a table's readable stored fields and sets one window for the whole statement. Failures surface
// differently: the methods returning a query rethrow through RaiseWithExpMessage, while
// GetDoubleCalcField and GetResOverallocationThreshold turn them into a fallback value.
void DebugLine(const std::string& AText) {
  if (server::TKovServerGlobals* globals = server::ServerGlobals()) globals->LogWarning(AText);
}

std::string ResCondition(int32_t AResID) { return "RES_ID = " + sql::IntegerParamMacro(AResID); }

// The end of the period that starts at AStart.
core::TDateTime PeriodEnd(TViewType AViewType, core::TDateTime AStart) {
  // The end is the period's last day, not the next period's start: a day ends on itself, and a
  // week starting on the 1st ends on the 7th.
  switch (AViewType) {
    case wtDay:
      return AStart;
    case wtWeek:
      return AStart + 6;
    default:
      // Any other view type counts as monthly. A start of 1 March steps to 1 April, and minus one
      // day gives 31 March. The fraction of AStart is its time of day, added on top of the month
      // step.
      return core::GetDateafterNoMonths(AStart, 1) + (AStart - std::floor(AStart)) - 1;
  }
}

// Must stay in step with PeriodEnd: the next start is one day after the end given there, so
// consecutive periods neither overlap nor leave a gap.
core::TDateTime NextPeriodStart(TViewType AViewType, core::TDateTime AStart) {
  switch (AViewType) {
    case wtDay:
      return AStart + 1;
    case wtWeek:
      return AStart + 7;
    default:
      return core::GetDateafterNoMonths(AStart, 1) + (AStart - std::floor(AStart));
  }
}

}  // namespace

// Turns a failed lookup into an exception, so callers can use the reference without a null check
// and an unknown name never becomes part of a statement.
schema::TTableFunctionFieldInfo& TGetDbData::RequireCalcField(schema::TTableInfo& ATable,
                                                              const std::string& AName) {
  schema::TTableFunctionFieldInfo* field = ATable.GetFunctionFieldInfo(AName);
  if (field == nullptr) throw Exception("Attempting to use invalid calculated field");
  return *field;
}

// Returns one column per distinct field, all over the same window, with the field's description as
// the column alias. The result is null when there is no connection, so the caller has to test it
// before reading.
std::unique_ptr<sql::Tq3Query> TGetDbData::GetCalcFields(const std::vector<std::string>& lNames,
                                                         int32_t lResID, core::TDateTime sDate,
                                                         core::TDateTime eDate) {
  if (!Connected()) return nullptr;
  try {
    schema::TTableInfo& table = RequireTable("RES");
    std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
    object->AddSQLTable("RES", "RES");
    std::vector<std::string> added;
    for (const std::string& name : lNames) {
      schema::TTableFunctionFieldInfo& field = RequireCalcField(table, name);
      // Repeats are judged by the schema's name, not the caller's text, so two requests that
      // resolve to the same field still give one column.
      if (std::find(added.begin(), added.end(), field.FieldName()) != added.end()) continue;
      added.push_back(field.FieldName());
      object->AddSQLField("RES", kCalcPrefix + field.FieldName(), field.GetFieldDescription(),
                          sDate, eDate);
    }
    object->SetCondition(ResCondition(lResID));
    return OpenQuery(*object, false);
  } catch (const std::exception& e) {
    core::TStringList names;
    for (const std::string& name : lNames) names.Add(name);
    // The requested names are logged before the rethrow, so they reach the log even when a caller
    // such as GetResOverallocationThreshold swallows the exception.
    DebugLine("getcalcField: " + names.Text());
    RaiseWithExpMessage(e);
  }
}

// Lays the periods out as columns of one row rather than as rows. The alias is the caller's name
// plus the period's number from 0, so "Utilisation" over two weeks gives Utilisation0 and
// Utilisation1. The caller rebuilds these aliases from its own spelling of the name, which is why
// the schema's spelling is not used there.
std::unique_ptr<sql::Tq3Query> TGetDbData::GetDoubleCalcFields(
    const std::vector<std::string>& ANames, int32_t AResID, TViewType AViewType,
    core::TDateTime ASDate, core::TDateTime AEDate) {
  if (!Connected()) return nullptr;
  try {
    schema::TTableInfo& table = RequireTable("RES");
    std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
    object->AddSQLTable("RES", "RES");
    core::TDateTime start = ASDate;
    core::TDateTime end = PeriodEnd(AViewType, start);
    // Only periods that end on or before AEDate are taken. With weeks starting on the 1st, an
    // AEDate of the 14th gives two periods, ending on the 7th and the 14th, while the 13th gives
    // only the first.
    for (int32_t period = 0; AEDate >= end; ++period) {
      for (const std::string& name : ANames) {
        schema::TTableFunctionFieldInfo& field = RequireCalcField(table, name);
        object->AddSQLField("RES", kCalcPrefix + field.FieldName(), name + std::to_string(period),
                            start, end);
      }
      // The start has to move first, because the new end is worked out from it.
      start = NextPeriodStart(AViewType, start);
      end = PeriodEnd(AViewType, start);
    }
    object->SetCondition(ResCondition(AResID));
    return OpenQuery(*object, false);
  } catch (const std::exception& e) {
    RaiseWithExpMessage(e);
  }
}

// Works like GetDoubleCalcFields for several resources, one row each, with the periods supplied by
// the caller. The number in an alias is the index in ADateRanges, so the order of that vector
// decides which column belongs to which range. RES_DESCR comes first, which puts the calculated
// columns from index 1 on.
std::unique_ptr<sql::Tq3Query> TGetDbData::GetDoubleCalcFieldsIDs(
    const std::vector<std::string>& ANames, const std::vector<int32_t>& AResIDs,
    const std::vector<RForecastDateRange>& ADateRanges) {
  if (!Connected()) return nullptr;
  try {
    schema::TTableInfo& table = RequireTable("RES");
    std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
    object->AddSQLTable("RES", "RES");
    object->AddSQLField("RES", "RES_DESCR", "RES_DESCR");
    for (size_t k = 0; k < ADateRanges.size(); ++k) {
      for (const std::string& name : ANames) {
        schema::TTableFunctionFieldInfo& field = RequireCalcField(table, name);
        object->AddSQLField("RES", kCalcPrefix + field.FieldName(), name + std::to_string(k),
                            ADateRanges[k].StartDate, ADateRanges[k].EndDate);
      }
    }
    std::string ids;
    for (int32_t id : AResIDs) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    // Ids 3, 7 and 9 become "RES_ID in _IDARRAY(3,7,9)". An empty list gets a condition that is
    // never true, so asking for no resources returns no rows rather than all of them.
    object->SetCondition(AResIDs.empty() ? "(1=0)" : "RES_ID in _IDARRAY(" + ids + ")");
    // Rows come back by description, not in the order of AResIDs, so a caller cannot pair them
    // with the ids by position.
    object->AddSQLSortField("RES", "RES_DESCR", sql::q3oAsc);
    return OpenQuery(*object, false);
  } catch (const std::exception& e) {
    RaiseWithExpMessage(e);
  }
}

// Reads only the first row, so ACondition should single out one record. No rows and a null field
// both give a null Variant. Unlike the query methods, this one has no catch: exceptions reach the
// caller as they were thrown.
core::Variant TGetDbData::GetCalcFieldValue(const std::string& ATable, const std::string& AField,
                                            core::TDateTime AStart, core::TDateTime AEnd,
                                            const std::string& AParam,
                                            const std::string& ACondition) {
  schema::TTableInfo& table = RequireTable(ATable);
  schema::TTableFunctionFieldInfo& field = RequireCalcField(table, AField);
  const std::string code = table.TableName();
  std::unique_ptr<sql::Tq3SQL> object = Require().GetSQLObject();
  object->AddSQLTable(code, code);
  object->AddSQLField(code, kCalcPrefix + field.FieldName(), field.FieldName(), AStart, AEnd,
                      AParam);
  object->SetCondition(ACondition);
  std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, false);
  // Declared after the query it refers to, so it is destroyed before it on each way out, including
  // the early return and an exception.
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = QueryDataset(*query);
  if (ds.Eof()) return core::Variant::Null();
  schema::TField& value = ds.FieldByName(field.FieldName());
  return value.IsNull() ? core::Variant::Null() : value.AsVariant();
}

std::string TGetDbData::GetCalcFieldValueAsString(const std::string& ATable,
                                                  const std::string& AField,
                                                  core::TDateTime AStart, core::TDateTime AEnd,
                                                  const std::string& AParam,
                                                  const std::string& ACondition) {
  const core::Variant value = GetCalcFieldValue(ATable, AField, AStart, AEnd, AParam, ACondition);
  // The mask strips the modifier bits from the type code, leaving the base type for the
  // comparison. Null and empty values become an empty string here and never reach AsString.
  const core::TVarType t = value.VarType() & core::varTypeMask;
  return t == core::varNull || t == core::varEmpty ? std::string() : value.AsString();
}

std::unique_ptr<sql::Tq3Query> TGetDbData::GetCalcTable(const std::string& ATable,
                                                        const std::string& ASortField,
                                                        const std::string& AParamString,
                                                        const std::vector<std::string>* AFieldsList) {
  // Thrown outside the try block, so an empty name is neither logged nor passed through
  // RaiseWithExpMessage.
  if (ATable.empty()) throw Exception("There is no table defined");
  try {
    schema::TTableInfo& table = RequireTable(ATable);
    const std::string code = table.TableName();
    std::unique_ptr<sql::Tq3SQL> object = Require().GetSQLObject();
    object->AddSQLTable(code, code, false, "", false, "", AParamString);
    auto readable = [](schema::TFieldInfo* f) {
      return f != nullptr && f->GetFieldSecurity().Contains(core::scRead);
    };
    // A null list means all of the table's fields in schema order, while a given list selects just
    // its names, in its own order. Unknown or unreadable names are skipped silently in both cases,
    // so the result can have fewer columns than were asked for.
    if (AFieldsList != nullptr) {
      for (const std::string& name : *AFieldsList) {
        schema::TTableFieldInfo* field = name.empty() ? nullptr : table.GetFieldInfo(name);
        if (readable(field)) object->AddSQLField(code, field->FieldName(), field->FieldName());
      }
    } else {
      for (schema::TFieldInfo* info : table.getOrderedFieldList().Items()) {
        schema::TTableFieldInfo* field = info != nullptr ? info->AsTableField() : nullptr;
        if (readable(field)) object->AddSQLField(code, field->FieldName(), field->FieldName());
      }
    }
    const core::TDateTime today = core::TodayDate();
    // The window runs from one month back to two months ahead: on 15 June it is 15 May to 15
    // August.
    object->SetStartDate(core::GetDateafterNoMonths(today, -1));
    object->SetEndDate(core::GetDateafterNoMonths(today, 2));
    const server::TKovServerGlobals* globals = server::ServerGlobals();
    // A missing settings object, or a limit of zero or less, falls back to 100 rows.
    object->SetMaxRows(globals != nullptr && globals->FCalcTableRecLimit > 0
                           ? globals->FCalcTableRecLimit
                           : 100);
    if (!ASortField.empty()) {
      // A sort field that is unknown or unreadable is ignored, leaving the rows unsorted instead
      // of failing the request.
      if (schema::TTableFieldInfo* sort = table.GetFieldInfo(ASortField); readable(sort))
        object->AddSQLSortField(code, sort->FieldName(), sql::q3oAsc);
    }
    return OpenQuery(*object, false);
  } catch (const std::exception& e) {
    DebugLine("CalcTable: " + ATable);
    RaiseWithExpMessage(e);
  }
}

// Returns 0 when there is no connection, no row or a null value, and -1 when anything throws, an
// unknown field name included. Callers must test for -1 before using the result in arithmetic.
double TGetDbData::GetDoubleCalcField(const std::string& AName, int32_t AResID,
                                      core::TDateTime ASDate, core::TDateTime AEDate) {
  if (!Connected()) return 0;
  try {
    schema::TTableFunctionFieldInfo& field = RequireCalcField(RequireTable("RES"), AName);
    std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
    object->AddSQLTable("RES", "RES");
    object->AddSQLField("RES", kCalcPrefix + field.FieldName(), field.FieldName(), ASDate, AEDate);
    object->SetCondition(ResCondition(AResID));
    std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, false);
    sql::TQueryReturn giveBack(query);
    schema::TQ3DataSet& ds = QueryDataset(*query);
    double value = 0;
    // With several rows the last one wins, and a null there resets the value to 0.
    for (; !ds.Eof(); ds.Next()) value = ds.Fields(0).IsNull() ? 0 : ds.Fields(0).AsFloat();
    return value;
  } catch (const std::exception&) {
    return -1;
  }
}

double TGetDbData::GetUtilisation(int32_t lResID, core::TDateTime SDate, core::TDateTime EDate) {
  return GetDoubleCalcField("Utilisation", lResID, SDate, EDate);
}

// Passes the 0 and -1 results of GetDoubleCalcField through unchanged.
double TGetDbData::GetAvailability(int32_t lResID, core::TDateTime SDate, core::TDateTime EDate) {
  return GetDoubleCalcField("DGAvail", lResID, SDate, EDate);
}

// Answers "120" whenever no value can be read: no connection, no row, a null or an exception. The
// caller therefore cannot tell the default from a stored 120.
std::string TGetDbData::GetResOverallocationThreshold(int32_t lResID) {
  try {
    // Tested before GetCalcFields is called, since that returns a null query without a connection
    // and the query is dereferenced below.
    if (!Connected()) return "120";
    const core::TDateTime now = core::TodayDate();
    std::unique_ptr<sql::Tq3Query> query =
        GetCalcFields({"ResOverallocationThreshold"}, lResID, now, now + 1);
    sql::TQueryReturn giveBack(query);
    schema::TQ3DataSet& ds = QueryDataset(*query);
    if (ds.Eof() || ds.FieldCount() == 0 || ds.Fields(0).IsNull()) return "120";
    return ds.Fields(0).AsString();
  } catch (const std::exception&) {
    return "120";
  }
}

}  // namespace kov::gateway
