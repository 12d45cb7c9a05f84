/*
 * Describes columns and their dated values to the browser as nodes made by the outputter passed
 * in. GetFieldInfoXmlNode reads the field info directly and takes the derived entries, such as
 * control type and rights, from the small helpers above it. GetHistoryArrayAsXml also needs the
 * gateway, to turn the ids of the entries into names. Nothing is kept between calls.
 */
#include "gateway/field_metadata.h"

#include "core/field_type.h"
#include "gateway/get_db_data.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"

namespace kov::gateway {

bool FieldIsBoolean(const std::string& AFieldName) {
  constexpr std::string_view kSuffix = "_BIT";
  // The length test must come first: for a shorter name the unsigned subtraction would wrap and
  // compare would raise out_of_range. The comparison heeds letter case, so "X_BIT" passes and
  // "x_bit" does not.
  return AFieldName.size() >= kSuffix.size() &&
         AFieldName.compare(AFieldName.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

std::string GetStrFieldTypeFromInfo(schema::TFieldInfo& AFieldInfo) {
  switch (AFieldInfo.FieldType()) {
    case core::ftSmallint:
    case core::ftInteger:
      // The suffix counts only for the integer types; a float column named "..._BIT" remains a
      // number.
      return FieldIsBoolean(AFieldInfo.FieldName()) ? "ftBoolean" : "ftNumber";
    case core::ftFloat:
      return "ftNumber";
    case core::ftDate:
    case core::ftDateTime:
      return "ftDate";
    default:
      return "ftString";
  }
}

std::string FieldSecurityText(schema::TFieldInfo& AFieldInfo) {
  const core::TSecurity security = AFieldInfo.GetFieldSecurity();
  static constexpr std::pair<core::TSecurityMember, const char*> kNames[] = {
      {core::scRead, "read"},
      {core::scInsert, "insert"},
      {core::scUpdate, "update"},
      {core::scDelete, "delete"}};
  std::string text;
  // The order of the text follows kNames, not the set: rights to update and read give
  // "read,update". No rights give an empty text.
  for (const auto& [member, name] : kNames) {
    if (!security.Contains(member)) continue;
    if (!text.empty()) text += ",";
    text += name;
  }
  return text;
}

RNode GetFieldInfoXmlNode(IStructuredOutputter& AXml, schema::TFieldInfo& AFieldInfo) {
  // This cast decides between calculated and stored columns. calc is null exactly when stored is
  // true, so each use of calc below must stay behind a "!stored" test.
  auto* calc = dynamic_cast<schema::TTableFunctionFieldInfo*>(&AFieldInfo);
  const bool stored = calc == nullptr;
  const bool detail = AFieldInfo.IsDetailField();
  // A calculated column is never reported as linked or history, whatever its MultiValueType. The
  // two flags exclude each other, and only with one of them set is "htbl" filled.
  const bool multi = stored && AFieldInfo.MultiValueType() == schema::mv_Linked;
  const bool history = stored && AFieldInfo.MultiValueType() == schema::mv_History;
  const std::string& name = AFieldInfo.FieldName();
  return AXml.GetCollectionNode(
      "field",
      {AXml.GetValueNode("name", name, "String"),
       AXml.GetValueNode("descr", AFieldInfo.GetFieldDescription(), "String"),
       AXml.GetValueNode("width", static_cast<int32_t>(AFieldInfo.GetSize()), "Integer"),
       AXml.GetValueNode("type", GetStrFieldTypeFromInfo(AFieldInfo), "String"),
       AXml.GetValueNode("isdetail", detail, "IntBool"),
       AXml.GetValueNode("masterTable", detail ? AFieldInfo.MasterTable() : std::string(),
                         "String"),
       AXml.GetValueNode("mandatory", AFieldInfo.GetMandatory(), "IntBool"),
       AXml.GetValueNode("num-chars", AFieldInfo.GetCharSetMaxSizeChars(), "Integer"),
       AXml.GetValueNode("hidden", AFieldInfo.Hidden(), "IntBool"),
       AXml.GetValueNode("calc", !stored, "IntBool"),
       AXml.GetValueNode("calcAndBool", !stored && FieldIsBoolean(name), "IntBool"),
       AXml.GetValueNode("fieldSecurity", FieldSecurityText(AFieldInfo), "String"),
       AXml.GetValueNode("datesens", !stored && calc->DateSensitive(), "IntBool"),
       AXml.GetValueNode("hasdef", AFieldInfo.DefaultValues().Count() > 1, "IntBool"),
       AXml.GetValueNode("ismult", multi, "IntBool"),
       AXml.GetValueNode("ishist", history, "IntBool"),
       AXml.GetValueNode("defval", AFieldInfo.GetDefaultValue(), "String"),
       AXml.GetValueNode("htbl",
                         multi || history ? AFieldInfo.GetMultiValueTable() : std::string(),
                         "String")});
}

RNode GetHistoryArrayAsXml(const core::THistoryArray& AHistArray, IStructuredOutputter& AXml,
                           TGetDbData& ADbData, schema::TFieldInfo* AFieldInfo) {
  RNode history = AXml.GetCollectionNode("history", {});
  // The caller still gets a valid node without children, so it can add the result to its document
  // unchecked.
  if (AFieldInfo == nullptr) return history;
  const std::string table = AFieldInfo->GetMultiValueTable();
  // The nodes keep the order of the array, and each entry costs one name look-up in the column's
  // multi-value table.
  for (const core::TLinkedMVFieldBit& entry : AHistArray) {
    AXml.AddNode(history,
                 AXml.GetCollectionNode(
                     "hist", {AXml.GetValueNode("id", entry.HistoryID(), "Integer"),
                              AXml.GetValueNode("name", ADbData.GetNameFromID(table, entry.HistoryID()),
                                                "String"),
                              AXml.GetValueNode("date", core::Variant::Date(entry.HistoryStart()),
                                                "Date")}));
  }
  return history;
}

}  // namespace kov::gateway
