/*
 * Turns stored texts and dataset fields into the values and display texts that pages and reports
 * use. Driving-field XML is parsed once, when TKovDataDependantInfo is built, and its values are
 * converted only when asked for, by the kind of the schema column found then. The report session
 * list takes no lock itself, so a caller must hold it across a look-up and the use of the index
 * found.
 */
#include "gateway/kvp_types.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "core/time/date_format.h"
#include "core/xml/xml_helpers.h"
#include "core/xml/xml_readers.h"
#include "gateway/data_gateway.h"
#include "gateway/kvp_common.h"
#include "gateway/outputter/structured_outputter.h"
#include "gateway/text_numbers.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"

namespace kov::gateway {

TViewType GetViewTypeFromStr(const std::string& AStr) {
  if (AStr == "week") return wtWeek;
  if (AStr == "day") return wtDay;
  return wtMonth;
}

void FreeComboObjects(core::TStringList* AList, int32_t AStart) {
  if (AList == nullptr) return;
  // Only the objects are set to null; the items stay in the list. A negative start counts as 0.
  for (int32_t i = std::max(AStart, 0); i < AList->Count(); ++i) AList->PutObject(i, nullptr);
}

void TRepSessionList::AddObject(const std::string& ASessionId, int32_t AProcessId) {
  // Ids are not checked for duplicates: one added twice has two entries, and IndexOf finds the
  // first.
  fItems.emplace_back(ASessionId, AProcessId);
}

void TRepSessionList::Delete(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count())
    throw Exception("List index out of bounds (" + std::to_string(AIndex) + ")");
  // Later entries move down by one, so an index got from IndexOf before this call may now name
  // another session.
  fItems.erase(fItems.begin() + AIndex);
}

int32_t TRepSessionList::IndexOf(const std::string& ASessionId) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (core::SameText(fItems[static_cast<size_t>(i)].first, ASessionId)) return i;
  return -1;
}

int32_t TRepSessionList::GetObj(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count())
    throw Exception("List index out of bounds (" + std::to_string(AIndex) + ")");
  return fItems[static_cast<size_t>(AIndex)].second;
}

TKvpNumberFormatterManager::TKvpNumberFormatterManager(
    std::unique_ptr<core::TNumberFormat> AFloat, std::unique_ptr<core::TNumberFormat> AInteger)
    : fFloat(std::move(AFloat)), fInteger(std::move(AInteger)) {
  // Checked once here because the formatting methods and both accessors dereference the formats
  // without a test.
  if (!fFloat || !fInteger) throw Exception("The number formatter needs both number formats");
}

std::string TKvpNumberFormatterManager::FormatField(schema::TField& AField) const {
  // A null field is answered before the typed reads, so it is not formatted as a number.
  if (AField.IsNull()) return AField.AsString();
  if (AField.DataType() == core::ftInteger) return fInteger->DoFormat(AField.AsInteger());
  // No column is known here, so the format's own decimal places apply; the overload below uses the
  // column's.
  if (AField.DataType() == core::ftFloat)
    return fFloat->DoFormat(AField.AsFloat(), fFloat->GetDecimalPlaces(), false);
  return AField.AsString();
}

std::string TKvpNumberFormatterManager::FormatField(schema::TField& AField,
                                                    schema::TFieldInfo* AFieldInfo,
                                                    bool AEditing,
                                                    const std::string& ADateFormat) const {
  // Not const: most values are answered as this text, moved out, not copied.
  std::string text = AField.AsString();
  if (AFieldInfo == nullptr || AField.IsNull()) return text;
  const core::TFieldType type = AField.DataType();
  if (AEditing) {
    if (type != core::ftFloat) return text;
    char buffer[64];
    // printf takes a negative precision as none given and writes six decimals, so the count is
    // raised to at least 0. With 2 digits, 2.5 becomes "2.50", without the display format.
    std::snprintf(buffer, sizeof buffer, "%.*f", std::max(AFieldInfo->getDecimalDigits(), 0),
                  AField.AsFloat());
    return buffer;
  }
  if (type == core::ftInteger) return fInteger->DoFormat(AField.AsInteger());
  if (type == core::ftFloat)
    return fFloat->DoFormat(AField.AsFloat(), AFieldInfo->getDecimalDigits(), false);
  // Dates of 0 or less fall through to the field's own text.
  if ((type == core::ftDate || type == core::ftDateTime) && AField.AsDateTime() > 0) {
    // "dd/mm/yyyy" becomes "dd/mm/yyyy hh:mm"; the test is case-sensitive, so a format with
    // "HH:MM" gets the suffix as well.
    const std::string format =
        ADateFormat.find("hh:mm") == std::string::npos ? ADateFormat + " hh:mm" : ADateFormat;
    return core::FormatDateTime(format, AField.AsDateTime());
  }
  return text;
}

TKovDataDependantInfo::TKovDataDependantInfo(IGetDBData* ADbData, std::string ATargetTable,
                                             std::string ATargetField,
                                             std::string ADrivingFieldXml)
    : TargetTable(std::move(ATargetTable)),
      TargetField(std::move(ATargetField)),
      DrivingFieldXml(std::move(ADrivingFieldXml)) {
  // The member is read, not the parameter, which was moved from above. A blank text leaves no
  // driving fields and is not parsed.
  if (std::string(core::Trim(DrivingFieldXml)).empty()) return;
  core::IXMLNodePtr top = core::GetTopNodeFromXml(DrivingFieldXml);
  core::IXMLNodeListPtr children = top ? top->ChildNodes() : nullptr;
  for (int32_t i = 0; children && i < children->Count(); ++i) {
    core::IXMLNodePtr child = children->GetNode(i);
    // Text and comments between the elements are skipped, so GetDrivingFieldAtIndex counts
    // elements only. The element's name is not checked.
    if (!child || child->NodeType() != core::ntElement) continue;
    RKovDrivingFieldInfo info;
    info.TableName = child->GetAttributeValAsStr("table");
    info.FieldName = child->GetAttributeValAsStr("name");
    info.DrivingValueStr = child->GetAttributeValAsStr("value");
    schema::TTableInfo* table = ADbData != nullptr ? ADbData->GetTableInfo(info.TableName) : nullptr;
    // An unknown table or field leaves FieldInfo null, but the entry is still kept, so its value
    // can be answered as plain text.
    if (table != nullptr) info.FieldInfo = table->GetFieldOrFunctionField(info.FieldName);
    fFields.push_back(std::move(info));
  }
}

bool TKovDataDependantInfo::GetDrivingFieldByName(const std::string& AFieldName,
                                                  RKovDrivingFieldInfo& AInfo) const {
  bool found = false;
  for (const RKovDrivingFieldInfo& field : fFields) {
    if (field.FieldName != AFieldName) continue;
    // The loop goes on after a match, so of two entries with values "1" and "2" the second is
    // given. AInfo is left untouched when none matches.
    AInfo = field;
    found = true;
  }
  return found;
}

const RKovDrivingFieldInfo& TKovDataDependantInfo::GetDrivingFieldAtIndex(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= GetDrivingFieldCount())
    throw Exception("List index out of bounds (" + std::to_string(AIndex) + ")");
  // The reference points into fFields, which is filled only by the constructor, so it holds while
  // this object lives.
  return fFields[static_cast<size_t>(AIndex)];
}

core::Variant TKovDataDependantInfo::GetDrivingValueForField(const std::string& AFieldName) const {
  RKovDrivingFieldInfo info;
  if (!GetDrivingFieldByName(AFieldName, info)) return core::Variant(int32_t{0});
  const std::string& text = info.DrivingValueStr;
  if (info.FieldInfo == nullptr) return core::Variant(text);
  const schema::TMultivalueType kind = info.FieldInfo->MultiValueType();
  if (kind == schema::mv_History || kind == schema::mv_Linked) {
    // The value of a history or linked column is itself XML, so it is parsed as a document of its
    // own.
    core::IXMLNodePtr top = core::GetTopNodeFromXml(getxmlInitialString() + text);
    core::IXMLNodeListPtr children = top ? top->ChildNodes() : nullptr;
    std::string names;
    for (int32_t i = 0; children && i < children->Count(); ++i) {
      core::IXMLNodePtr hist = children->GetNode(i);
      if (!hist || hist->NodeName() != "hist") continue;
      // Names "A" and "B" give "A, B"; an empty first name adds no leading comma.
      if (!names.empty()) names += ", ";
      names += core::GetNodeValAsStr(hist, "name");
    }
    return core::Variant(names);
  }
  if (info.FieldInfo->FieldType() == core::ftFloat)
    return core::Variant(TKvpCommon::StrToFloatDef(text, 0, '.'));
  if (info.FieldInfo->FieldType() == core::ftInteger) {
    int32_t value = 0;
    // "12" gives the integer 12 and "abc" gives 0, so the variant is an integer either way.
    return core::Variant(TryTextToInt32(text, value) ? value : int32_t{0});
  }
  return core::Variant(text);
}

void TSelectionFields::AddNonBaseTable(const std::string& ATable) {
  // NonBaseTables is public, so names added to it directly bypass this check.
  if (NonBaseTables.IndexOf(ATable) < 0) NonBaseTables.Add(ATable);
}

}  // namespace kov::gateway
