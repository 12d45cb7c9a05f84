// The wall chart's name rows and the planner's editable master tables.

#include "bookingdata/wall_chart/wall_chart_names.h"

#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/wall_chart/id_order.h"
#include "core/text/string_utils.h"
#include "core/xml/xml_readers.h"
#include "database/session.h"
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

namespace kov::bookingdata {

namespace {

using read_support::IsPlainAlias;
using read_support::ReadableField;

const gateway::TKvpNumberFormatterManager& NamesFormatter(gateway::TGetDbData& AGateway) {
  // The gateway's own formatter wins; when it has none, the shared default is used, so callers
  // always get a usable reference.
  const gateway::TKvpNumberFormatterManager* own = AGateway.NumberFormatterManager();
  return own != nullptr ? *own : gateway::TGetDbData::DefaultFormatter();
}

// Table names are pasted into SQL text, so finding an entry is not enough: the name must equal the
// schema's own spelling. The callers build column names such as T_ID and T_DESCR from the result.
std::string NamesTable(gateway::TGetDbData& AGateway, const std::string& ATable) {
  schema::TTableInfo* info = AGateway.GetTableInfo(ATable);
  if (info == nullptr || info->TableName() != ATable)
    throw Exception("The table \"" + ATable + "\" is not in the schema");
  return ATable;
}

std::string IdCondition(const std::string& AColumn, const std::vector<int32_t>& AIds) {
  // An empty id list must select nothing, and "(1=0)" does that without an empty list in the SQL.
  // Ids 4 and 9 on RES_ID give "RES_ID in _IDARRAY(4,9)".
  if (AIds.empty()) return "(1=0)";
  std::string text = AColumn + " in _IDARRAY(";
  for (size_t i = 0; i < AIds.size(); ++i) text += (i ? "," : "") + std::to_string(AIds[i]);
  return text + ")";
}

// Sorts by a computed column, as the SQL has no other way to know the order of the caller's list.
// With no ids there is no order to build, and IdCondition already selects no rows.
void AddIdOrder(sql::Tq3SQL& ASql, const std::string& T, const std::vector<int32_t>& AIds) {
  if (AIds.empty()) return;
  ASql.AddSQLField("", IdOrderExpression(T, AIds), "SortField");
  ASql.AddSQLSortField("", "SortField");
}

std::string WithExtQuery(const std::string& ACondition, const std::string& AExtQuery) {
  // A condition of blanks only counts as none; appending it would leave a dangling AND.
  if (core::Trim(AExtQuery).empty()) return ACondition;
  return "(" + ACondition + ") AND " + AExtQuery;
}

bool IsCalc(schema::TFieldInfo* AInfo) {
  // A null info casts to null as well, so the answer is then false.
  return dynamic_cast<schema::TTableFunctionFieldInfo*>(AInfo) != nullptr;
}

// One column of the names table as a group or extra column; the sort key
// with AAddSort. A field the table lacks or the user may not read reads
// N/A (and sorts nothing).
void AddNamesColumn(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql, const std::string& T,
                    const std::string& AField, core::TDateTime ASDate, core::TDateTime AEDate,
                    bool AAddSort) {
  schema::TFieldInfo* info = ReadableField(AGateway, T, AField);
  if (info == nullptr) {
    // The name comes from the request and becomes an alias in the SQL, so only a plain one is
    // accepted. An alias that is already selected is not added twice.
    if (IsPlainAlias(AField) && !gateway::IsFieldAdded(ASql, AField))
      ASql.AddSQLField("", "'N/A'", AField);
    return;
  }
  // From here on the schema's spelling is used, not the requested one.
  const std::string& F = info->FieldName();
  if (info->IsDetailField()) {
    gateway::AddFieldToSql(ASql, info, T, *AGateway.Database(), true, false, "_1");
    // A link column holds only an id, so the rows are sorted by the description of the linked
    // master record through its joined alias.
    if (AAddSort) {
      const std::string master = info->MasterTable();
      ASql.AddSQLSortField(gateway::GetLinkedTableAlias(*info),
                           master + gateway::GetDescrPostFix(master));
    }
  } else if (IsCalc(info)) {
    // A calculated field is selected by its prefixed name and worked out for the requested dates,
    // which is why this function needs them.
    if (!gateway::IsFieldAdded(ASql, F))
      ASql.AddSQLField(T, gateway::kCalcPrefix + F, F, ASDate, AEDate);
    // The value exists only as a result column, so the sort names the alias without a table.
    if (AAddSort) ASql.AddSQLSortField("", F);
  } else {
    // A column that is already selected comes again under a second alias: RES_ID as a group column
    // finds RES_ID taken by the row's id and becomes RES_ID_1. The sort below uses the table
    // column, so the alias does not matter to it.
    ASql.AddSQLField(T, F, gateway::IsFieldAdded(ASql, F) ? F + "_1" : F);
    if (AAddSort) ASql.AddSQLSortField(T, F);
  }
}

// The column that describes each name: T_DESCR, or the last of the
// leading group entries of the names table.
std::string DescriptionColumn(const std::string& T, const gateway::TFieldTableArray& AFields) {
  // With the entries RES.A, RES.B, JOB.C and T = RES the result is B. When the first entry belongs
  // to another table, or there are none, it stays RES_DESCR.
  std::string column = T + "_DESCR";
  for (const gateway::RFieldTable& entry : AFields) {
    // Stops rather than skips: entries of T that come after another table's entry are not
    // considered.
    if (entry.TableName != T) break;
    column = entry.FieldName;
  }
  return column;
}

// Ownership of the open query passes to the caller. If generating or opening fails, the query goes
// back to the cache here, because the caller never receives it.
std::unique_ptr<sql::Tq3Query> OpenNamesQuery(gateway::TGetDbData& AGateway,
                                              sql::Tq3SQL& AObject) {
  std::unique_ptr<sql::Tq3Query> query = AGateway.Database()->GetQuery();
  try {
    query->GenerateSQLFromSqlObject(AObject);
    query->Open();
  } catch (...) {
    sql::Tq3Query::FreeToCache(std::move(query));
    throw;
  }
  return query;
}

}  // namespace

gateway::RNode GetTblNamesAsXmlNode(gateway::TGetDbData& AGateway,
                                    const core::TStringList& ATblNames) {
  auto xml = gateway::GetStructuredOutputterForFormat("xml");
  gateway::RNode tables = xml->GetCollectionNode("editmastertbls", {});
  for (int32_t i = 0; i < ATblNames.Count(); ++i) {
    schema::TTableInfo* info = AGateway.GetTableInfo(ATblNames[i]);
    // A code the schema does not know is left out, so the result can be shorter than the list.
    if (info == nullptr) continue;
    xml->AddNode(tables, xml->GetCollectionNode(
                             "tbl", {xml->GetValueNode("name", ATblNames[i], "String"),
                                     xml->GetValueNode("descr", info->TableDescription(),
                                                       "String")}));
  }
  return tables;
}

gateway::RNode GetWallChartNamesAsXmlNode(gateway::TGetDbData& AGateway,
                                          const std::vector<int32_t>& AIds,
                                          const std::string& ANamesTable,
                                          const std::string& AExtQuery,
                                          const std::string& AExtFields, bool AOrderByName) {
  // Raises before any SQL is built when the table name is not exactly the schema's.
  const std::string T = NamesTable(AGateway, ANamesTable);
  std::unique_ptr<sql::Tq3SQL> object = AGateway.Database()->GetSQLObject();
  object->AddSQLTable(T, T);
  object->AddSQLField(T, T + "_ID", T + "_ID");
  object->AddSQLField(T, T + "_DESCR", T + "_DESCR");
  if (AOrderByName) object->AddSQLSortField(T, T + "_DESCR");
  // The result aliases in the order they were selected. They serve twice below, to find each
  // column in the dataset and to name its element.
  std::vector<std::string> extra;
  const std::unique_ptr<core::TStringList> fields = core::GetListFromXml(AExtFields);
  // A null list means the text did not parse. That is logged where there are server globals, and
  // the names are still returned, without extra fields.
  if (fields == nullptr) {
    if (server::TKovServerGlobals* globals = server::ServerGlobals())
      globals->LogError("Error getting planner names: the extra field list is no XML list");
  } else {
    for (int32_t i = 0; i < fields->Count(); ++i) {
      const std::string F = (*fields)[i];
      // A field the table lacks, or one the user may not read, reads N/A.
      schema::TFieldInfo* info = ReadableField(AGateway, T, F);
      if (info == nullptr) {
        // A name that is not plain cannot serve as an alias, so the field is dropped altogether; a
        // plain one keeps its place as a constant N/A column.
        if (!IsPlainAlias(F)) continue;
        object->AddSQLField("", "'N/A'", F);
        extra.push_back(F);
      } else if (IsCalc(info)) {
        // Unlike the group names query, no date range is passed to the calculated field here.
        object->AddSQLField(T, gateway::kCalcPrefix + info->FieldName(), info->FieldName());
        extra.push_back(info->FieldName());
      } else if (info->IsDetailField()) {
        // A link field is shown as its master's description, so its element carries the master's
        // name: a link to DEPT gives DEPT_DESCR, not the name of the requested field.
        const std::string master = info->MasterTable();
        gateway::AddDetailTable(*object, T, *info, false);
        object->AddSQLField(master, master + "_DESCR", master + "_DESCR");
        extra.push_back(master + "_DESCR");
      } else {
        object->AddSQLField(T, info->FieldName(), info->FieldName());
        extra.push_back(info->FieldName());
      }
    }
  }
  std::string condition = IdCondition(T + "_ID", AIds);
  // The id order is added only when sorting by name was not asked for; otherwise the description
  // is the sort key set above.
  if (!AOrderByName) AddIdOrder(*object, T, AIds);
  object->SetCondition(WithExtQuery(condition, AExtQuery));

  auto xml = gateway::GetStructuredOutputterForFormat("xml");
  gateway::RNode names = xml->GetCollectionNode("names", {});
  std::unique_ptr<sql::Tq3Query> query = OpenNamesQuery(AGateway, *object);
  // Hands the query back on every way out, also when a column look-up or the formatting raises.
  // The field references below belong to its dataset and must not outlive it.
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  schema::TField& id = ds.FieldByName(T + "_ID");
  schema::TField& descr = ds.FieldByName(T + "_DESCR");
  // Columns are looked up once and read again for each row. The list runs parallel to the aliases,
  // so both must be filled in the same order.
  std::vector<schema::TField*> extraColumns;
  for (const std::string& alias : extra) extraColumns.push_back(&ds.FieldByName(alias));
  const gateway::TKvpNumberFormatterManager& formatter = NamesFormatter(AGateway);
  for (ds.First(); !ds.Eof(); ds.Next()) {
    gateway::RNode name = xml->GetCollectionNode(
        "name", {xml->GetValueNode("id", id.AsInteger(), "Integer"),
                 xml->GetValueNode("val", descr.AsString(), "String")});
    for (size_t i = 0; i < extra.size(); ++i)
      xml->AddNode(name,
                   xml->GetValueNode(extra[i], formatter.FormatField(*extraColumns[i]), "String"));
    names.Children.push_back(std::move(name));
  }
  return names;
}

std::unique_ptr<sql::Tq3Query> GetWallChartGroupNamesQuery(
    gateway::TGetDbData& AGateway, const std::vector<int32_t>& AIds, core::TDateTime ASDate,
    core::TDateTime AEDate, const std::string& ANamesTable, const std::string& AExtQuery,
    const core::TStringList* AExtFields, const gateway::TFieldTableArray& AFieldTableArray,
    bool AOrderByName) {
  const std::string T = NamesTable(AGateway, ANamesTable);
  std::unique_ptr<sql::Tq3SQL> object = AGateway.Database()->GetSQLObject();
  object->AddSQLTable(T, T);
  // The id must be selected first and the description second, because GetWallChartGroupNamesAsXml
  // reads the description by position.
  object->AddSQLField(T, T + "_ID", T + "_ID");
  const std::string descr = DescriptionColumn(T, AFieldTableArray);
  // The description column is required, so a missing one raises, while a missing group or extra
  // column only reads N/A.
  schema::TFieldInfo* descrInfo = AGateway.GetFieldOrFunctionFieldInfo(T, descr, false);
  if (descrInfo == nullptr)
    throw Exception("The table \"" + T + "\" has no column \"" + descr + "\"");
  // A description the user may not read keeps its place as N/A.
  if (ReadableField(AGateway, T, descr) == nullptr)
    object->AddSQLField("", "'N/A'", descrInfo->FieldName());
  else
    gateway::AddFieldToSql(*object, descrInfo, T, *AGateway.Database(), true, false, "_1");
  object->SetStartDate(ASDate);
  object->SetEndDate(AEDate);
  std::string condition = IdCondition(T + "." + T + "_ID", AIds);
  // Added before the group columns' sort keys, so the order of the ids leads and the groups do not
  // rearrange the page.
  if (!AOrderByName) AddIdOrder(*object, T, AIds);
  for (const gateway::RFieldTable& entry : AFieldTableArray) {
    // The description is already the second column, so the group columns end just before it. For
    // the entries A, B, C of T, C is the description and A and B are added here with their sort
    // keys.
    if (entry.FieldName == descr) break;
    if (entry.TableName == T) AddNamesColumn(AGateway, *object, T, entry.FieldName, ASDate, AEDate, true);
  }
  // Comes after the group keys, so names are sorted within their groups.
  if (AOrderByName) object->AddSQLSortField(T, T + "_DESCR");
  // Extra fields add no sort key, and one that is already selected, as a group column for example,
  // is not selected again.
  if (AExtFields != nullptr)
    for (int32_t i = 0; i < AExtFields->Count(); ++i)
      if (!gateway::IsFieldAdded(*object, (*AExtFields)[i]))
        AddNamesColumn(AGateway, *object, T, (*AExtFields)[i], ASDate, AEDate, false);
  object->SetCondition(WithExtQuery(condition, AExtQuery));
  return OpenNamesQuery(AGateway, *object);
}

gateway::RNode GetWallChartGroupNamesAsXml(
    gateway::TGetDbData& AGateway, const std::vector<int32_t>& AIds, core::TDateTime ASDate,
    core::TDateTime AEDate, const std::string& ANamesTable, const std::string& AExtQuery,
    const core::TStringList* AExtFields, const gateway::TFieldTableArray& AFieldTableArray,
    bool AOrderByName) {
  const std::string T = NamesTable(AGateway, ANamesTable);
  std::unique_ptr<sql::Tq3Query> query =
      GetWallChartGroupNamesQuery(AGateway, AIds, ASDate, AEDate, T, AExtQuery, AExtFields,
                                  AFieldTableArray, AOrderByName);
  // The query came open from GetWallChartGroupNamesQuery, which leaves its return to the caller.
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  auto xml = gateway::GetStructuredOutputterForFormat("xml");
  gateway::RNode names = xml->GetCollectionNode("names", {});
  const gateway::TKvpNumberFormatterManager& formatter = NamesFormatter(AGateway);
  // The description is the second column: T_DESCR, or the group column
  // that stands for it.
  for (ds.First(); !ds.Eof(); ds.Next()) {
    gateway::RNode name = xml->GetCollectionNode(
        "name", {xml->GetValueNode("id", ds.FieldByName(T + "_ID").AsInteger(), "Integer"),
                 xml->GetValueNode("val", ds.Fields(1).AsString(), "String")});
    if (!AFieldTableArray.empty()) {
      gateway::RNode gfields = xml->GetCollectionNode("gfields", {});
      int32_t currentId = -1;
      std::string currentValue;
      for (const gateway::RFieldTable& entry : AFieldTableArray) {
        // T_DESCR is already written as "val". When a group column stands for the description, the
        // loop does not stop at it, and it appears here as well.
        if (entry.FieldName == T + "_DESCR") break;
        if (entry.TableName == T) {
          // As the query selected it: a field the user may not read is N/A.
          schema::TFieldInfo* info = ReadableField(AGateway, T, entry.FieldName);
          // A look-up that gives null for an absent column, so such a group gets an empty value
          // instead of an error.
          schema::TField* column = ds.FindField(entry.FieldName);
          if (info != nullptr && info->IsDetailField() && column != nullptr) {
            // A link column gives the linked id with the master's description, so groups can be
            // told apart by id. A null link gives -1.
            currentId = column->IsNull() ? -1 : column->AsInteger();
            schema::TField* master = ds.FindField(gateway::GetLinkedFieldAlias(*info, false));
            currentValue = master != nullptr ? master->AsString() : std::string();
          } else {
            // Values without a linked record have the id -1 and the formatted text. An unreadable
            // link field also comes here, so its group shows -1 and N/A.
            currentId = -1;
            currentValue = column != nullptr ? formatter.FormatField(*column) : std::string();
          }
        }
        xml->AddNode(gfields, xml->GetCollectionNode(
                                  "gfield", {xml->GetValueNode("id", currentId, "Integer"),
                                             xml->GetValueNode("val", currentValue, "String")}));
      }
      xml->AddNode(name, gfields);
    } else {
      // Columns 0 and 1 are already written as "id" and "val", so the further columns start at 2.
      for (int32_t i = 2; i < ds.FieldCount(); ++i)
        xml->AddNode(name, xml->GetValueNode(ds.Fields(i).FieldName(),
                                             formatter.FormatField(ds.Fields(i)), "String"));
    }
    names.Children.push_back(std::move(name));
  }
  return names;
}

}  // namespace kov::bookingdata
