/*
 * Turns schema information into the node lists that describe the columns of a look-up drop-down.
 * GetDescrDropDownAsRNodes picks the route: RES, JOB and CLT go to their own builders, and other
 * tables are handled in place. On each route OwnDropDown is tried first, and a layout written in
 * the code is built only when the table has no drop-down fields of its own. The resulting lists
 * start with the type node, followed by the columns and, on most routes, a flag node. Nothing is
 * kept between calls.
 */
#include "webctl/descriptions/dropdown_columns.h"

#include "gateway/get_db_data.h"
#include "webctl/descriptions/description_nodes.h"
#include "platform/exception.h"
#include "schema/fields/field_info.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "server/settings/server_globals.h"
#include "webctl/session_helpers/web_utils.h"

namespace kov::webctl {
namespace {

using description_nodes::Collection;
using description_nodes::Value;
using gateway::ARNode;
using gateway::RNode;

RNode Col(const std::string& table, const std::string& field, const std::string& descr,
          int32_t width) {
  return Collection("col", {Value("table", table, "String"), Value("field", field, "String"),
                            Value("descr", descr, "String"), Value("width", width, "Integer")});
}

RNode MultiColType() { return Value("type", std::string("ctMultiCol"), "String"); }

// Turns a null look-up into an exception, so the RES, JOB and CLT builders can work with a
// reference and need no null check of their own.
schema::TTableInfo& RequireTable(gateway::TGetDbData& db, const char* table) {
  schema::TTableInfo* info = db.GetTableInfo(table);
  if (info == nullptr) throw Exception(std::string("The table \"") + table + "\" is not in the schema");
  return *info;
}

// The stored field's description, or nothing when the table has no such
// stored field.
bool StoredDescription(gateway::TGetDbData& db, const char* table, const char* field,
                       std::string& description) {
  // On a missing field the description is left as it was, so a caller that ignores the result
  // keeps whatever text it passed in.
  schema::TTableFieldInfo* info = db.GetFieldInfo(table, field);
  if (info == nullptr) return false;
  description = info->GetFieldDescription();
  return true;
}

// The table's own drop-down fields after "type", when it has any.
bool OwnDropDown(const schema::TTableInfo& table, ARNode& nodes) {
  // Returning before the first push keeps the caller's list empty on false, and the caller can
  // then go on to its fixed layout.
  if (table.DropDownFieldList().empty()) return false;
  nodes.push_back(MultiColType());
  gateway::AppendRNodes(nodes, GetDropDownFieldsAsRNodes(table));
  return true;
}

}  // namespace

ARNode GetDropDownFieldsAsRNodes(const schema::TTableInfo& ATableInfo) {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  RNode cols = Collection("cols");
  for (const auto& field : ATableInfo.DropDownFieldList()) {
    std::string name = field->FieldPath;
    // Only the part up to the first dot is cut: "A.B" becomes "B" and "A.B.C" becomes "B.C". A
    // path without a dot is used whole.
    if (const size_t dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
    // The replacement is looked up by the shortened name, so this has to follow the cut. Without
    // server globals the shortened name stands.
    if (globals) name = globals->GetDropDownFieldReplacement(name);
    cols.Children.push_back(
        Col(ATableInfo.TableName(), name, field->DisplayName, field->DefaultWidth));
  }
  return {cols, Value("usefillsql", true, "Boolean")};
}

ARNode GetResComboAsRNodes(gateway::TGetDbData& ADbData) {
  ARNode nodes;
  if (OwnDropDown(RequireTable(ADbData, "RES"), nodes)) return nodes;
  std::string descr;
  StoredDescription(ADbData, "RES", "RES_DESCR", descr);
  // This column is there even if the schema lacks RES_DESCR; its description is then the empty
  // string. The office column below is added only when its field exists.
  RNode cols = Collection("cols", {Col("RES", "RES_DESCR", descr, 250)});
  if (StoredDescription(ADbData, "RES", "RES_OFFICE", descr))
    cols.Children.push_back(Col("RES", "RES_OFFICE", descr, 250));
  return {MultiColType(), cols, Value("usefillsql", true, "Boolean")};
}

ARNode GetJobComboAsRNodes(gateway::TGetDbData& ADbData) {
  ARNode nodes;
  if (OwnDropDown(RequireTable(ADbData, "JOB"), nodes)) return nodes;
  std::string descr;
  StoredDescription(ADbData, "JOB", "JOB_DESCR", descr);
  RNode cols = Collection("cols", {Col("JOB", "JOB_DESCR", descr, 250)});
  if (StoredDescription(ADbData, "JOB", "JOB_CODE", descr))
    cols.Children.push_back(Col("JOB", "JOB_CODE", descr, 90));
  // The column shows CLT_DESCR of CLT but is titled with the description of JOB_CLT_ID, the field
  // in JOB. Both the CLT table and that field must therefore exist.
  if (ADbData.GetTableInfo("CLT") != nullptr && StoredDescription(ADbData, "JOB", "JOB_CLT_ID", descr))
    cols.Children.push_back(Col("CLT", "CLT_DESCR", descr, 100));
  return {MultiColType(), cols, Value("usefillsql", true, "Boolean")};
}

ARNode GetCltComboAsRNodes(gateway::TGetDbData& ADbData) {
  ARNode nodes;
  schema::TTableInfo& clt = RequireTable(ADbData, "CLT");
  if (OwnDropDown(clt, nodes)) return nodes;
  std::string descr;
  StoredDescription(ADbData, "CLT", "CLT_DESCR", descr);
  RNode cols = Collection("cols", {Col("CLT", "CLT_DESCR", descr, 200)});
  // A null result just leaves the code column out. The description is taken from the field object
  // itself, not through StoredDescription.
  if (schema::TFieldInfo* code = clt.GetFieldOrFunctionField("CLT_CODE", false))
    cols.Children.push_back(Col("CLT", "CLT_CODE", code->GetFieldDescription(), 90));
  // This fixed layout ends without a fill flag, whereas the list from OwnDropDown carries
  // "usefillsql" for CLT too.
  return {MultiColType(), cols};
}

ARNode GetDescrDropDownAsRNodes(gateway::TGetDbData& ADbData, const std::string& ATable,
                                const std::string& AField) {
  // The names are compared exactly, including case. These three routes raise when their table is
  // absent, while another unknown table yields one empty node further down.
  if (ATable == "RES") return GetResComboAsRNodes(ADbData);
  if (ATable == "JOB") return GetJobComboAsRNodes(ADbData);
  if (ATable == "CLT") return GetCltComboAsRNodes(ADbData);
  schema::TTableInfo* table = ADbData.GetTableInfo(ATable);
  if (table == nullptr) return {RNode()};
  ARNode nodes;
  if (OwnDropDown(*table, nodes)) return nodes;
  schema::TFieldInfo* field = table->GetFieldOrFunctionField(AField, false);
  if (field == nullptr) return {RNode()};
  // The column takes the name held by the schema field, not AField as passed. The flag here is
  // "usefieldsql", unlike the "usefillsql" of the multi-column layouts.
  return {MultiColType(),
          Collection("cols", {Col(ATable, field->FieldName(), GetFieldDescription(*field), 350)}),
          Value("usefieldsql", true, "Boolean")};
}

}  // namespace kov::webctl
