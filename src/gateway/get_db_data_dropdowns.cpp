// The gateway's drop-down lists: the distinct values of one column, a
// table's records as description and id, and the simple type-ahead of one
// column; and the condition helpers the type-ahead and id lists share.
// Table and column names reach the SQL only as the schema spells them and
// only when the user may read the column; typed texts travel as literals
// with their quotes doubled.

#include "appclient/driver/dist_database.h"
#include "core/text/ascii_case.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "server/settings/server_globals.h"
#include "sql/param_macro.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::gateway {

namespace {

// Fills selection lists from single tables, or from jobs joined to bookings, and caps their
// length. Plain text lists run from GetOneField to GetOneFieldWithSel, description and id pairs
// come from GetDescrFieldList or GetMyJobsList, and one GetFieldList overload returns an open
// query for type-ahead. Columns named by a caller pass through RequireReadableStoredField before
// they enter a statement. GetOneFieldWithSel swallows read errors and returns what it has, while
// the pair lists and the type-ahead query raise them. The short methods at the end only fix the
// table, the column and the grouping.
constexpr int32_t kDefaultMaxDropDownSize = 100;

// A missing settings object, or a setting of zero or less, gives the default, so the list queries
// here never run with a zero or negative cap.
int32_t MaxDropDownSize() {
  server::TKovServerGlobals* globals = server::ServerGlobals();
  return globals != nullptr && globals->FMaxDropDownSize > 0 ? globals->FMaxDropDownSize
                                                             : kDefaultMaxDropDownSize;
}

// Strips spaces only, not tabs or line breaks. For "  ab " the first other character is at 2 and
// the last at 3, so 3 - 2 + 1 = 2 characters are kept. Text made only of spaces returns early,
// before the npos position could reach substr.
std::string TrimBlanks(const std::string& AText) {
  const size_t first = AText.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return AText.substr(first, AText.find_last_not_of(' ') - first + 1);
}

// A null reads as empty text, so the loops that drop blank entries drop nulls too.
std::string FieldText(schema::TField& AField) {
  return AField.IsNull() ? std::string() : AField.AsString();
}

}  // namespace

// Gives callers a column that exists and that the user may read, or throws with a message naming
// the column. Callers should take the name from the returned field rather than reuse their own
// argument.
schema::TTableFieldInfo& TGetDbData::RequireReadableStoredField(const std::string& ATable,
                                                               const std::string& AField) {
  schema::TTableInfo& table = RequireTable(ATable);
  schema::TTableFieldInfo* field = table.GetFieldInfo(AField);
  if (field == nullptr)
    throw Exception("The table \"" + table.TableName() + "\" has no column \"" + AField + "\"");
  if (!field->GetFieldSecurity().Contains(core::scRead))
    throw Exception("The column \"" + field->FieldName() + "\" may not be read");
  return *field;
}

// The empty match term means that no filter is added.
TOneFieldList TGetDbData::GetOneField(const std::string& TableN, const std::string& lName,
                                      bool lDoGroup, const std::string& lDescr) {
  return GetOneFieldWithSel(TableN, lName, std::string(), lDoGroup, lDescr);
}

// With lDoGroup the list holds distinct, non-blank values in ascending order; without it, it holds
// one entry per row, blanks and repeats included. AMatchTerm counts only when grouping. An empty
// result can mean no connection, a refused column or simply no data, since exceptions end in the
// catch below.
TOneFieldList TGetDbData::GetOneFieldWithSel(const std::string& TableN, const std::string& lName,
                                             const std::string& AMatchTerm, bool lDoGroup,
                                             const std::string& lDescr) {
  TOneFieldList list;
  if (!Connected()) return list;
  try {
    schema::TTableFieldInfo& field = RequireReadableStoredField(TableN, lName);
    const std::string code = GetTableInfo(TableN)->TableName();
    const std::string name = field.FieldName();
    std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
    object->AddSQLTable(code, code, false, std::string(), true);
    // The generator writes an alias inside double quotes as it is: one that
    // holds a double quote could end the alias early, so the column's own
    // name stands in for it.
    const bool aliasUsable = !lDescr.empty() && lDescr.find('"') == std::string::npos;
    object->AddSQLField(code, name, aliasUsable ? lDescr : name);
    if (lDoGroup) {
      object->SetSortType(sql::ssGroup);
      // Sorting puts equal values next to each other, which the comparison with the last entry in
      // the reading loop relies on.
      object->AddSQLSortField(code, name, sql::q3oAsc);
      // The term may stand anywhere in the value and case is ignored: "tax" finds "Corporate Tax".
      if (!AMatchTerm.empty())
        object->SetCondition("_UPPER(" + name + ") like _UPPER(" +
                             StringParam(*object, "%" + AMatchTerm + "%") + ")");
    }
    // The cap applies to the rows read, before blanks and repeats are dropped, so the finished
    // list can be shorter than the limit even when more values exist.
    object->SetMaxRows(MaxDropDownSize());
    std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, false);
    sql::TQueryReturn giveBack(query);
    schema::TQ3DataSet& ds = QueryDataset(*query);
    for (; !ds.Eof(); ds.Next()) {
      std::string text = FieldText(ds.Fields(0));
      // Rows "", "Audit", "Audit", "Tax" give "Audit", "Tax". The trimmed text only decides
      // whether a value is blank; the value itself is stored untrimmed.
      if (lDoGroup && (TrimBlanks(text).empty() || (!list.empty() && list.back() == text)))
        continue;
      list.push_back(std::move(text));
    }
  } catch (const std::exception&) {
    // A list that cannot be read offers what it has so far.
  }
  return list;
}

// No value means no connection, while an empty list means that no record matched. Column names are
// built from the table's code, so BTY is read through BTY_DESCR and BTY_ID, and a table without
// such a description column raises an exception.
std::optional<TDescrList> TGetDbData::GetDescrFieldList(const std::string& lTableName,
                                                        const std::string& lSelection,
                                                        const std::string& lOrderField) {
  if (!Connected()) return std::nullopt;
  try {
    const std::string code = RequireTable(lTableName).TableName();
    const std::string descr = RequireReadableStoredField(code, code + "_DESCR").FieldName();
    const std::string order =
        lOrderField.empty() ? descr : RequireReadableStoredField(code, lOrderField).FieldName();
    std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
    object->AddSQLTable(code, code);
    // The id is column 0 and the description column 1, and the reading loop takes them by index,
    // so these two calls must keep their order.
    object->AddSQLField(code, code + "_ID", code + "_ID");
    object->AddSQLField(code, descr, descr);
    object->AddSQLSortField(code, order, sql::q3oAsc);
    if (!lSelection.empty()) object->SetCondition(lSelection);
    object->SetMaxRows(MaxDropDownSize());
    std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, false);
    sql::TQueryReturn giveBack(query);
    TDescrList list;
    for (schema::TQ3DataSet& ds = QueryDataset(*query); !ds.Eof(); ds.Next())
      list.push_back({FieldText(ds.Fields(1)), ds.Fields(0).AsInteger()});
    return list;
  } catch (const std::exception& e) {
    RaiseWithExpMessage(e);
  }
}

// The join yields a job once for each of the resource's bookings on it. Unlike GetDescrFieldList,
// a missing connection gives an empty list here.
TDescrList TGetDbData::GetMyJobsList(int32_t lResID) {
  TDescrList list;
  if (!Connected()) return list;
  try {
    std::unique_ptr<sql::Tq3SQL> object = FDatabase->GetSQLObject();
    object->AddSQLTable("JOB", "JOB");
    object->AddSQLTable("BKG", "BKG");
    object->AddSQLField("JOB", "JOB_ID", "JOB_ID");
    object->AddSQLField("JOB", "JOB_DESCR", "JOB_DESCR");
    object->AddSQLJoin("JOB", "JOB_ID", "BKG", "BKG_JOB_ID");
    object->SetCondition("BKG_RES_ID = " + sql::IntegerParamMacro(lResID));
    // The order matters for more than display: it brings a job's repeated rows together so that
    // the loop below can drop them.
    object->AddSQLSortField("JOB", "JOB_DESCR", sql::q3oAsc);
    object->SetMaxRows(MaxDropDownSize());
    std::unique_ptr<sql::Tq3Query> query = OpenQuery(*object, false);
    sql::TQueryReturn giveBack(query);
    for (schema::TQ3DataSet& ds = QueryDataset(*query); !ds.Eof(); ds.Next()) {
      std::string text = FieldText(ds.Fields(1));
      // Repeats are recognised by description, not by id, and the first row's id is the one kept.
      if (TrimBlanks(text).empty() || (!list.empty() && list.back().Descr == text)) continue;
      list.push_back({std::move(text), ds.Fields(0).AsInteger()});
    }
    return list;
  } catch (const std::exception& e) {
    RaiseWithExpMessage(e);
  }
}

// False means that the column is unknown or unreadable, and lFields is then left as it was. True
// does not promise entries, because GetOneField hides its own read errors and can return a short
// or empty list.
bool TGetDbData::GetFieldList(const std::string& lTableName, const std::string& lFieldName,
                              TOneFieldList& lFields) {
  schema::TTableFieldInfo* field = GetFieldInfo(lTableName, lFieldName);
  if (field == nullptr || !field->GetFieldSecurity().Contains(core::scRead)) return false;
  try {
    lFields = GetOneField(lTableName, field->FieldName(), true, field->GetFieldDescription());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::unique_ptr<sql::Tq3Query> TGetDbData::GetFieldList(const std::string& lTableName,
                                                        const std::string& lFieldName,
                                                        const std::string& lSelection,
                                                        const std::string& lSearchString,
                                                        int32_t lMaxRows, bool lGroup) {
  if (!Connected()) return nullptr;
  // Declared outside the try block because it is opened after it: errors while building the
  // statement go through RaiseWithExpMessage, while those from OpenQuery leave unchanged.
  std::unique_ptr<sql::Tq3SQL> object;
  try {
    const std::string code = RequireTable(lTableName).TableName();
    // The column to list: the named one, else the description.
    const std::string field =
        RequireReadableStoredField(code, lFieldName.empty() ? code + "_DESCR" : lFieldName)
            .FieldName();
    object = FDatabase->GetSQLObject();
    object->AddSQLTable(code, code, true);
    object->AddSQLField(code, field, field);
    object->AddSQLSortField(code, field, sql::q3oAsc);
    // A grouped list has the text column alone, since adding the id would make each record its own
    // group. Ungrouped, the id tells records with the same text apart and, as second sort key,
    // keeps their order fixed.
    if (lGroup) {
      object->SetSortType(sql::ssGroup);
    } else {
      object->AddSQLField(code, code + "_ID", code + "_ID");
      object->AddSQLSortField(code, code + "_ID", sql::q3oAsc);
    }
    std::string condition = lSelection;
    // With -1 there is no row limit and lSearchString is ignored as well, so only lSelection
    // narrows the list.
    if (lMaxRows != -1) {
      object->SetMaxRows(lMaxRows);
      if (!lSearchString.empty()) {
        // The database upper-cases the typed text as it does the column:
        // upper-cased here, a letter the database leaves alone (beyond ASCII
        // on some) would never match the column's.
        const std::string match = object->UppercaseSQL(field) + " Like " +
                                  object->UppercaseSQL(object->SQLString(lSearchString + "%"));
        // Each in parentheses: a selection joined by OR must not let rows
        // that miss the match through.
        condition = AppendWhereCaluses(condition, match);
      }
    }
    if (!condition.empty()) object->SetCondition(condition);
  } catch (const std::exception& e) {
    RaiseWithExpMessage(e);
  }
  return OpenQuery(*object, true);
}

// "a = 1 OR b = 2" with "c = 3" gives "(a = 1 OR b = 2) AND (c = 3)". If one side is blank the
// other comes back trimmed but without parentheses, and two blanks give an empty string, which
// callers take as no condition.
std::string TGetDbData::AppendWhereCaluses(const std::string& First, const std::string& Second) {
  const std::string first = TrimBlanks(First);
  const std::string second = TrimBlanks(Second);
  if (!first.empty() && !second.empty()) return "(" + first + ") AND (" + second + ")";
  return first.empty() ? second : first;
}

// Ungrouped, so each GRD record gives an entry, even when its description is blank or repeats
// another.
TOneFieldList TGetDbData::GetGradeList() { return GetOneField("GRD", "GRD_DESCR", false, ""); }
TOneFieldList TGetDbData::GetGroupNameList() { return GetOneField("RES", "RES_GROUP", true, ""); }
TOneFieldList TGetDbData::GetOfficeList(bool lDoGroup) {
  return GetOneField("RES", "RES_OFFICE", lDoGroup, "");
}
TOneFieldList TGetDbData::GetIndustryList(bool lDoGroup) {
  return GetOneField("RES", "RES_INDUSTRY", lDoGroup, "");
}
TOneFieldList TGetDbData::GetJobIndustryList(bool lDoGroup) {
  return GetOneField("JOB", "JOB_INDUSTRY", lDoGroup, "");
}
// The values come from JOB_CATEGORY of the job table, not from a resource column.
TOneFieldList TGetDbData::GetRegionList(bool lDoGroup) {
  return GetOneField("JOB", "JOB_CATEGORY", lDoGroup, "");
}
TOneFieldList TGetDbData::GetJobOfficeList(bool lDoGroup) {
  return GetOneField("JOB", "JOB_OFFICE", lDoGroup, "");
}
// Ordered by PFT_DISTANCE, a column that is checked and sorted on but not returned.
std::optional<TDescrList> TGetDbData::GetTravelPrefList() {
  return GetDescrFieldList("PFT", "", "PFT_DISTANCE");
}
// Subject to the same cap as the other lists, so records beyond it in description order are left
// out.
std::optional<TDescrList> TGetDbData::GetResList() { return GetDescrFieldList("RES", "", ""); }
std::optional<TDescrList> TGetDbData::GetJobList(const std::string& lSelection) {
  return GetDescrFieldList("JOB", lSelection, "");
}
std::optional<TDescrList> TGetDbData::GetBTYList() { return GetDescrFieldList("BTY", "", ""); }
std::optional<TDescrList> TGetDbData::GetComponentList() {
  return GetDescrFieldList("CMP", "", "");
}

}  // namespace kov::gateway
