/*
 * Converts a saved search's resource and skill lines to JSON and back. Writing goes from the
 * search to its lines, and a skill line starts from the resource line's object and adds to it.
 * Reading fills each line in a fixed order: its keys first, then its field type from the schema or
 * the skill catalogue, and last its date, which depends on that type. New lines gather in a
 * temporary search and replace the old ones only once all have been read.
 */
#include "gateway/models/search_fav_json.h"

#include <limits>
#include <utility>

#include "core/json/json.h"
#include "core/json/variant_json.h"
#include "core/time/calendar_dates.h"
#include "core/variant/variant_text.h"
#include "core/xml/xml_dates.h"
#include "database/attributes/attribute_view.h"
#include "entity/json/json_writer.h"
#include "entity/json/lenient_json_reader.h"
#include "gateway/data_gateway.h"
#include "gateway/get_db_data.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"

namespace kov::gateway {

namespace {

// A member's value as text: a string as it is, null as the empty text, any
// other value as its JSON text (5, 2.5, true).
std::string SearchJsonText(const core::Json& AValue) {
  const core::Variant text = core::JsonAsText(AValue);
  return text.IsNull() ? std::string() : text.AsString();
}

// The text as a 32-bit integer, ADefault when it is not one.
int32_t SearchTextAsInt(const std::string& AText, int32_t ADefault) {
  // Parsed at 64 bits so that the range can be tested before narrowing: 3000000000 is a valid
  // integer but exceeds 2147483647, so it gives ADefault.
  int64_t value = 0;
  if (core::ParseVariantInteger(AText, value) != core::TextNumber::Ok ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return ADefault;
  return static_cast<int32_t>(value);
}

// The pointer leads into AObject and lives no longer than that member. Null for a non-object lets
// an array element such as 5 pass through the readers as a line without keys.
const core::Json* SearchMember(const core::Json& AObject, const char* AKey) {
  if (!AObject.is_object()) return nullptr;
  auto it = AObject.find(AKey);
  return it == AObject.end() ? nullptr : &*it;
}

void ReadSearchText(const core::Json& AObject, const char* AKey, std::string& AField) {
  // A missing key keeps the field, while a key holding null empties it.
  if (const core::Json* value = SearchMember(AObject, AKey)) AField = SearchJsonText(*value);
}

// ADefault stands for a value that is present but unusable, not for a missing key. On a new line,
// "valueControlValID" holding "abc" gives -1, while leaving the key out keeps the initial 0.
void ReadSearchInt(const core::Json& AObject, const char* AKey, int32_t ADefault, int32_t& AField) {
  if (const core::Json* value = SearchMember(AObject, AKey))
    AField = SearchTextAsInt(SearchJsonText(*value), ADefault);
}

// The keys every line has.
void ReadResLineKeys(TSearchResData& ALine, const core::Json& AObject) {
  ReadSearchText(AObject, "fieldName", ALine.FFieldName);
  ReadSearchText(AObject, "tableName", ALine.FTableName);
  ReadSearchText(AObject, "valueControlVal", ALine.FValue);
  ReadSearchInt(AObject, "valueControlValID", -1, ALine.FIDValue);
  ReadSearchInt(AObject, "operID", 0, ALine.FOperator);
  ReadSearchInt(AObject, "tbllogical", 0, ALine.FLogical);
}

void SetDateFromValue(TSearchResData& ALine) {
  // The type must be settled before this runs; a line whose type is still unknown keeps its date
  // untouched.
  if (IsDateFieldType(ALine.FFieldType)) ALine.FDateValue = GetDateFromControlStr(ALine.FValue);
}

// One new line per element of the member, when it is an array.
template <class Line, class Fill>
void ReadLineArray(const core::Json& AObject, const char* AKey, std::vector<Line>& ALines, Fill AFill) {
  const core::Json* array = SearchMember(AObject, AKey);
  if (array == nullptr || !array->is_array()) return;
  ALines.reserve(array->size());
  // The line is added before it is filled, so an exception in AFill leaves a half-read line in
  // ALines. Callers therefore pass lists they can throw away.
  for (const core::Json& element : *array) AFill(ALines.emplace_back(), element);
}

}  // namespace

core::Json SearchResDataToJson(const TSearchResData& ASearchResData, const std::string& ADateFormat) {
  const TSearchResData& line = ASearchResData;
  core::Json out = core::Json::object();
  out["fieldName"] = line.FFieldName;
  out["tableName"] = line.FTableName;
  out["valueControlValID"] = line.FIDValue;
  out["valueControlVal"] = line.FValue;
  // Worked out afresh from the value, date, type and operator; the line's own FDisplayValue is not
  // used here.
  out["valueDisplayVal"] = TSearchResData::GetDisplayValue(
      line.FValue, line.FDateValue, line.FFieldName, line.FFieldType, line.FOperator, ADateFormat);
  out["fieldDescr"] = line.FFieldAlias;
  out["operID"] = line.FOperator;
  out["tbllogical"] = line.FLogical;
  out["isDate"] = IsDateFieldType(line.FFieldType);
  return out;
}

core::Json SearchSkillDataToJson(const TSearchSkillData& ASearchSkillData,
                                 const std::string& ADateFormat) {
  const TSearchSkillData& line = ASearchSkillData;
  core::Json out = SearchResDataToJson(line, ADateFormat);
  out["attrID"] = line.FSklAttrID;
  out["attrName"] = line.FSklAttr;
  out["parAttrID"] = line.FSklParAttrID;
  out["parAttrName"] = line.FSklParAttrName;
  out["fieldID"] = line.FSklFieldID;
  // Replaces the text the resource-line call stored under this key. For a plain text field with
  // value 12 and display value Expert, that call wrote 12 and this one leaves Expert.
  out["valueDisplayVal"] = TSearchResData::GetDisplayValue(
      line.FDisplayValue, line.FDateValue, std::string(), line.FFieldType, line.FOperator, ADateFormat);
  return out;
}

core::Json SearchFavToJsonObject(const TSearchFav& ASearchFav, const std::string& ADateFormat) {
  // Starting from explicit arrays makes a search without lines write [] rather than null.
  core::Json resLines = core::Json::array();
  for (const TSearchResData& line : ASearchFav.FResLineData)
    resLines.push_back(SearchResDataToJson(line, ADateFormat));
  core::Json skillLines = core::Json::array();
  for (const TSearchSkillData& line : ASearchFav.FSkillLineData)
    skillLines.push_back(SearchSkillDataToJson(line, ADateFormat));
  core::Json out = core::Json::object();
  out["reslines"] = std::move(resLines);
  out["skilllines"] = std::move(skillLines);
  out["scr_id"] = ASearchFav.SavedID();
  return out;
}

std::string SearchFavToJson(const TSearchFav& ASearchFav, const std::string& ADateFormat) {
  return entity::WriteJsonText(SearchFavToJsonObject(ASearchFav, ADateFormat));
}

void SetSearchResDataFromJson(TSearchResData& ASearchResData, const core::Json& AObject,
                              IGetDBData* ADb) {
  TSearchResData& line = ASearchResData;
  ReadResLineKeys(line, AObject);
  if (ADb != nullptr) {
    // The look-up uses the table and field names just read from the keys, so it must come after
    // them. A null table skips it and leaves type and description alone.
    if (schema::TTableInfo* table = ADb->GetTableInfo(line.FTableName)) {
      // A field the user may not read is one the schema does not have: its
      // type and description are not given away.
      schema::TFieldInfo* field = table->GetFieldOrFunctionField(line.FFieldName);
      // The field is used only after this test accepts it.
      if (TGetDbData::IsFieldVisible(field)) {
        line.FFieldType = field->FieldType();
        line.FFieldAlias = field->GetFieldDescription();
      }
    }
  }
  SetDateFromValue(line);
}

void SetSearchSkillDataFromJson(TSearchSkillData& ASearchSkillData, const core::Json& AObject,
                                const database::TAttributeCollection* AAttributeCollection) {
  TSearchSkillData& line = ASearchSkillData;
  ReadResLineKeys(line, AObject);
  ReadSearchInt(AObject, "attrID", -1, line.FSklAttrID);
  ReadSearchInt(AObject, "parAttrID", -1, line.FSklParAttrID);
  ReadSearchInt(AObject, "fieldID", -1, line.FSklFieldID);
  ReadSearchText(AObject, "attrName", line.FSklAttr);
  ReadSearchText(AObject, "parAttrName", line.FSklParAttrName);
  if (AAttributeCollection != nullptr) {
    // An exception from this look-up passes through the array reader and ends the whole update
    // before the search is touched.
    const database::RAttr attr = AAttributeCollection->GetAttr(line.FSklAttrID);
    // An attribute without a class (a heading of the tree) has no fields.
    if (attr.AttrClass != 0) {
      for (const database::RAttrField& field : AAttributeCollection->GetAttrClass(attr.AttrClass).fields) {
        // The field is looked for only within the attribute's own class, and its type code is then
        // translated by the catalogue into the field type that decides date handling.
        if (field.ID != line.FSklFieldID) continue;
        line.FFieldType = AAttributeCollection->GetAttrFieldType(field.FieldType).FieldType;
        break;
      }
    }
  }
  SetDateFromValue(line);
}

void UpdateSearchFavFromJsonObject(TSearchFav& ASearchFav, const core::Json& AObject,
                                   IGetDBData* ADb) {
  if (!AObject.is_object()) return;
  // Read into a new search first, so a line that raises leaves the lines
  // the search had.
  TSearchFav read;
  ReadLineArray(AObject, "reslines", read.FResLineData,
                [&](TSearchResData& line, const core::Json& element) {
                  SetSearchResDataFromJson(line, element, ADb);
                });
  const database::TAttributeCollection* catalogue = nullptr;
  ReadLineArray(AObject, "skilllines", read.FSkillLineData,
                [&](TSearchSkillData& line, const core::Json& element) {
                  // The catalogue is fetched at the first skill line and reused for the rest, so a
                  // search without skill lines never asks for it.
                  if (ADb != nullptr && catalogue == nullptr) catalogue = &ADb->GetSklAttrs();
                  SetSearchSkillDataFromJson(line, element, catalogue);
                });
  // Both lists are replaced even if the object has just one of the keys: an empty object {} leaves
  // the search with no lines. The saved id, escalation entries and the search's single values
  // stay.
  ASearchFav.ClearData();
  ASearchFav.FResLineData = std::move(read.FResLineData);
  ASearchFav.FSkillLineData = std::move(read.FSkillLineData);
}

void UpdateSearchFavFromJson(TSearchFav& ASearchFav, const std::string& AJson, IGetDBData* ADb) {
  core::Json object;
  // Only a parse failure stops here; a text that parses to something other than an object is
  // turned away by the next call.
  if (!entity::TryParseLenientJson(AJson, object)) return;
  UpdateSearchFavFromJsonObject(ASearchFav, object, ADb);
}

std::string TSearchFav::GetAsJson(const std::string& ADateFormat) const {
  return SearchFavToJson(*this, ADateFormat);
}

void TSearchFav::SetFromJson(const std::string& AJson, IGetDBData* ADb) {
  UpdateSearchFavFromJson(*this, AJson, ADb);
}

core::TDateTime GetDateFromControlStr(const std::string& ADate, core::TDateTime ATodayDate) {
  std::string day, month, year;
  // A text without three parts, such as 5/2024, falls back to the given day instead of failing, so
  // a date line read from it depends on when it is read.
  if (!core::SplitDayMonthYear(ADate, day, month, year)) return core::DateOf(ATodayDate);
  // The encoder takes year, month, day, the reverse of the text's order. As each part falls back
  // on its own, 31/x/2024 gives 31 January 2024.
  return core::EncodeDayMonthYear(SearchTextAsInt(year, 2000), SearchTextAsInt(month, 1),
                                  SearchTextAsInt(day, 1));
}

core::TDateTime GetDateFromControlStr(const std::string& ADate) {
  return GetDateFromControlStr(ADate, core::TodayDate());
}

}  // namespace kov::gateway
