// The gateway's field metadata: one column, a table's columns and a group of
// columns named by descriptions, as the XML the browser builds controls from.

#include <algorithm>

#include "core/text/ascii_case.h"
#include "core/xml/xml_helpers.h"
#include "gateway/field_metadata.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace kov::gateway {

namespace {

// Turns schema metadata into XML: fields are looked up, described by GetFieldInfoXmlNode and
// collected under a "fields" node. Nodes are built with one outputter and rendered here with a
// fresh one, except that GetGroupInfoAsXmlNode returns its node unrendered for the caller to
// place. Lookups that find nothing mostly give an empty or placeholder result instead of an
// exception.
std::string RenderTopNode(const RNode& ANode) {
  auto xml = GetStructuredOutputterForFormat("xml");
  xml->AddNode(ANode);
  return xml->GetData(true);
}

// AllowHidden bypasses the visibility test completely; the other filters in GetFieldInfosAsXml
// still apply.
bool ReadableOrAllowed(schema::TFieldInfo& AField, bool AllowHidden) {
  return AllowHidden || TGetDbData::IsFieldVisible(&AField);
}

// The text of the element named AName among ANode's children; empty when
// there is none.
std::string ChildText(const core::IXMLNodePtr& ANode, const std::string& AName) {
  if (!ANode) return std::string();
  core::IXMLNodeListPtr children = ANode->ChildNodes();
  if (!children) return std::string();
  for (int32_t i = 0; i < children->Count(); ++i) {
    core::IXMLNodePtr child = children->GetNode(i);
    // The name must match in case as well, and the first match wins.
    if (child && child->NodeName() == AName) return child->NodeValAsString();
  }
  return std::string();
}

}  // namespace

// An unknown field, or one that is not a detail field, keeps the name it was given, so callers can
// pass any field through here.
std::string TGetDbData::GetLinkedFieldDSName(const std::string& ATable, const std::string& AField) {
  schema::TTableFieldInfo* field = GetFieldInfo(ATable, AField);
  if (field == nullptr || !field->IsDetailField()) return AField;
  return GetLinkedFieldAlias(*field, false);
}

// The description column is the table's code plus the suffix from GetDescrPostFix, which is asked
// per table instead of assuming one ending. An unknown table gives an empty text.
std::string TGetDbData::GetNameFromID(const std::string& ATable, int32_t AID) {
  schema::TTableInfo* table = GetTableInfo(ATable);
  if (table == nullptr) return std::string();
  return GetRecordText(table->TableName(), AID,
                       table->TableName() + GetDescrPostFix(table->TableName()));
}

// The final true makes the lookup go by description; the other calls here pass false to look up by
// name. lFieldName is written only on success.
bool TGetDbData::GetFieldNameFromDescr(const std::string& lTableName,
                                       const std::string& lFieldDescr,
                                       std::string& lFieldName) {
  schema::TFieldInfo* field = GetFieldOrFunctionFieldInfo(lTableName, lFieldDescr, true);
  if (field == nullptr) return false;
  lFieldName = field->FieldName();
  return true;
}

// An unknown field gives a "nofield" element, so the reader still receives a well-formed document.
std::string TGetDbData::GetFieldInfoAsXml(const std::string& ATable, const std::string& AField) {
  auto xml = GetStructuredOutputterForFormat("xml");
  schema::TFieldInfo* field = GetFieldOrFunctionFieldInfo(ATable, AField, false);
  return RenderTopNode(field != nullptr ? GetFieldInfoXmlNode(*xml, *field)
                                        : xml->GetCollectionNode("nofield", {}));
}

std::string TGetDbData::GetFieldInfosAsXml(const std::string& ATable,
                                           const std::string& ACalcFieldFlag,
                                           bool AllowDateSensitiveCalcFields, bool AllowHidden,
                                           bool AllowHistoryFields) {
  auto xml = GetStructuredOutputterForFormat("xml");
  RNode fields = xml->GetCollectionNode("fields", {});
  schema::TTableInfo* table = GetTableInfo(ATable);
  // An unknown table gives an empty "fields" element, the same as a table whose fields are all
  // filtered out.
  if (table == nullptr) return RenderTopNode(fields);
  std::vector<std::pair<std::string, schema::TFieldInfo*>> taken;
  for (schema::TFieldInfo* field : table->getOrderedFieldList().Items()) {
    if (field == nullptr || !ReadableOrAllowed(*field, AllowHidden)) continue;
    if (auto* calc = dynamic_cast<schema::TTableFunctionFieldInfo*>(field)) {
      if (calc->DateSensitive() && !AllowDateSensitiveCalcFields) continue;
      // Calculated fields that need parameters are left out whatever the arguments say, and the
      // rest must carry ACalcFieldFlag. Stored fields are never tested for the flag.
      if (calc->HasParameters() || !calc->ContainsFlag(ACalcFieldFlag)) continue;
    } else if (!AllowHistoryFields && !field->GetMultiValueTable().empty()) {
      continue;
    }
    // The upper-cased description is only a sort key. It puts "apple" before "Banana", which plain
    // byte order would reverse.
    taken.emplace_back(core::UpperAscii(field->GetFieldDescription()), field);
  }
  // A stable sort keeps fields with equal descriptions in the schema's order, so the output does
  // not vary between calls.
  std::stable_sort(taken.begin(), taken.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : taken) xml->AddNode(fields, GetFieldInfoXmlNode(*xml, *entry.second));
  return RenderTopNode(fields);
}

// Expects a top element "xml" whose "row" children each hold two parts, the first containing a
// "table" element and the second a "field" element, both filled with descriptions. Unusable rows
// are skipped and the rest keep their order. A missing or differently named top element gives a
// default RNode, not an empty "fields" node.
RNode TGetDbData::GetGroupInfoAsXmlNode(const std::string& AXml) {
  auto xml = GetStructuredOutputterForFormat("xml");
  core::IXMLNodePtr top = core::GetTopNodeFromXml(AXml);
  if (!top || top->NodeName() != "xml") return RNode();
  RNode fields = xml->GetCollectionNode("fields", {});
  core::IXMLNodeListPtr rows = top->ChildNodes();
  for (int32_t i = 0; rows && i < rows->Count(); ++i) {
    core::IXMLNodePtr row = rows->GetNode(i);
    if (!row || row->NodeType() != core::ntElement || row->NodeName() != "row") continue;
    core::IXMLNodeListPtr parts = row->ChildNodes();
    // The parts are read by position below, so a row with more or fewer than two children is
    // passed over.
    if (!parts || parts->Count() != 2) continue;
    schema::TTableInfo* table = GetTableInfoFromDescr(ChildText(parts->GetNode(0), "table"));
    if (table == nullptr) continue;
    std::string fieldName;
    // A description that names no column of the table adds nothing.
    if (!GetFieldNameFromDescr(table->TableName(), ChildText(parts->GetNode(1), "field"),
                               fieldName))
      continue;
    // The description has been resolved to a name by now, so this second lookup goes by name to
    // get the field itself.
    schema::TFieldInfo* field = GetFieldOrFunctionFieldInfo(table->TableName(), fieldName, false);
    if (field != nullptr) xml->AddNode(fields, GetFieldInfoXmlNode(*xml, *field));
  }
  return fields;
}

}  // namespace kov::gateway
