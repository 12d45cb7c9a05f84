/*
 * Holds the behaviour of saved searches that needs no stream or JSON code: the text a line's value
 * shows, the sorting of a skill line's attributes into levels, and the making and emptying of a
 * search. Searches made through the class reference start with escalation entries copied from the
 * server settings, while a default-constructed one has none. The settings are also what
 * SetIndSpecData compares attribute classes with, so both paths check for missing server globals
 * first.
 */
#include "gateway/models/search_fav.h"

#include <memory>

#include "core/text/string_list.h"
#include "core/time/date_format.h"
#include "core/variant/variant_text.h"
#include "core/xml/xml_readers.h"
#include "database/attributes/attribute_view.h"
#include "gateway/field_metadata.h"
#include "server/settings/server_globals.h"

namespace kov::gateway {

namespace {

// A flag's value read as the variant conversion reads a text: "True" or
// any non-zero number ("1", "01", "-1") is true; "0", "00", the empty text
// and a text that is no flag at all show false.
bool ValueIsTrue(const std::string& AValue) {
  bool value = false;
  return core::ParseVariantBoolean(AValue, value) && value;
}

// The non-empty names joined as "a, b or c".
std::string NamesAsAlternatives(const std::string& AHistoryXml) {
  std::vector<std::string> names;
  if (AHistoryXml.empty()) return {};
  if (std::unique_ptr<core::TStringList> list = core::GetHistXmlAsList(AHistoryXml)) {
    for (int32_t i = 0; i < list->Count(); ++i)
      if (!(*list)[i].empty()) names.push_back((*list)[i]);
  }
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // With three names the separators are a comma and then "or"; with two there is just "or".
    // Empty names were dropped above, so the last separator always stands before a real name.
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

std::string TSearchResData::GetDisplayValue(const std::string& AValue, core::TDateTime ADateValue,
                                            const std::string& AFieldName,
                                            core::TFieldType AFieldType, int32_t AOperator,
                                            const std::string& ADateFormat) {
  // The operator is tested before the type because the value is then a history list in XML, not a
  // single value; a list on a date or yes/no field must show its names too.
  if (AOperator == OPER_IN_V) return NamesAsAlternatives(AValue);
  if (FieldIsBoolean(AFieldName) || AFieldType == core::ftBoolean)
    return ValueIsTrue(AValue) ? "true" : "false";
  if (IsDateFieldType(AFieldType))
    return ADateValue == 0 ? std::string() : core::FormatDateTime(ADateFormat, ADateValue);
  return AValue;
}

void TSearchSkillData::SetIndSpecData(const database::TAttributeCollection& AAttrs) {
  // Made before the settings are checked, so both members exist after the call even without server
  // globals; data already there is kept.
  if (!FIndData) FIndData.emplace();
  if (!FSpecData) FSpecData.emplace();
  const server::TKovServerGlobals* g = server::ServerGlobals();
  if (g == nullptr) return;
  auto classOf = [&AAttrs](int32_t AAttrID) {
    return AAttrs.GetAttrClass(AAttrs.GetAttr(AAttrID, false).AttrClass).Name;
  };
  // A class name the settings leave empty matches no class.
  auto is = [](const std::string& AName, const std::string& AClass) {
    return !AClass.empty() && AName == AClass;
  };
  const std::string indClass = classOf(FIndSklFieldID);
  // The class of the field tells its level. A top-level field is its own entry, while a sub-level
  // field goes one place down and its attribute takes the top place.
  if (is(indClass, g->FIndClass)) {
    FIndData->SklID = FIndSklFieldID;
    FIndData->SklName = FIndSklField;
    FIndData->SklSubID = 0;
  } else if (is(indClass, g->FSubIndClass)) {
    FIndData->SklID = FIndSklAttrID;
    FIndData->SklName = FIndSklAttr;
    FIndData->SklSubID = FIndSklFieldID;
    FIndData->SklSubName = FIndSklField;
  }
  const std::string specClass = classOf(FSklFieldID);
  TSearchZQXSklData& spec = *FSpecData;
  // The ids shift by depth. With parent attribute 10, attribute 20 and field 30, a specialisation
  // gives 30, 0, 0, a sub-specialisation 20, 30, 0 and a sub-sub-specialisation 10, 20, 30.
  if (is(specClass, g->FSpecClass)) {
    spec.SklID = FSklFieldID;
    spec.SklName = FFieldName;
    spec.SklSubID = 0;
    spec.SklSubSubID = 0;
  } else if (is(specClass, g->FSubSpecClass)) {
    spec.SklID = FSklAttrID;
    spec.SklName = FSklAttr;
    spec.SklSubID = FSklFieldID;
    spec.SklSubName = FFieldName;
    spec.SklSubSubID = 0;
  } else if (is(specClass, g->FSubSubSpecClass)) {
    spec.SklID = FSklParAttrID;
    spec.SklName = FSklParAttrName;
    spec.SklSubID = FSklAttrID;
    spec.SklSubName = FSklAttr;
    spec.SklSubSubID = FSklFieldID;
    spec.SklSubSubName = FFieldName;
  }
}

TSearchFav::TSearchFav(const TREscFields& AEscFields) {
  for (const REscField& field : AEscFields) {
    TEscData& entry = FEscDatas.emplace_back();
    entry.IsSkl = field.IsSkl;
    if (field.IsSkl) entry.AttrField = field.AttrField;
    entry.FName = field.FieldName;
    entry.FLookup = field.FLookupName;
    entry.FUseAndOperator = field.UseAndOperator;
  }
}

core::CFactoryMadeClass TSearchFav::SearchFavClass() {
  // The class reference is built once, on the first call, but its lambda runs for each search made
  // and so reads the server's escalation fields as they are at that moment.
  static const core::TStreamableClass cls{
      StaticClassName(), []() -> std::unique_ptr<core::TStreamableObject> {
        const server::TKovServerGlobals* g = server::ServerGlobals();
        if (g == nullptr) return std::make_unique<TSearchFav>();
        TREscFields fields;
        // The braces fill the gateway's field record by position, so this order must follow that
        // record's own.
        for (const server::REscField& f : g->FTeamEscFields)
          fields.push_back({f.FieldName, f.FLookupName, f.IsSkl, f.AttrField, f.SetOwnVal, f.AllowEdit,
                            f.AllowBlank, f.IsMultiVal, f.UseAndOperator});
        return std::make_unique<TSearchFav>(fields);
      }};
  return &cls;
}

// The pointer leads into FEscDatas, so adding entries or resizing that list can leave it dangling.
TEscData* TSearchFav::GetEscDataByName(const std::string& ALookup) {
  for (TEscData& entry : FEscDatas)
    if (entry.FLookup == ALookup) return &entry;
  return nullptr;
}

std::string TSearchFav::DefaultViewsString() const {
  core::TStringList list;
  for (const std::string& view : FDefaultViews) list.Add(view);
  return list.CommaText();
}

void TSearchFav::SetDefaultViewsString(const std::string& AText) {
  core::TStringList list;
  list.SetCommaText(AText);
  // The new list is completed aside, so an exception while splitting or copying leaves the old
  // views in place.
  std::vector<std::string> views;
  for (int32_t i = 0; i < list.Count(); ++i) views.push_back(list[i]);
  FDefaultViews = std::move(views);
}

// The JSON reader calls this just before it moves new lines in, so loading lines from JSON also
// drops the date ranges and default views.
void TSearchFav::ClearData() {
  FResLineData.clear();
  FSkillLineData.clear();
  FDateRanges.clear();
  FDefaultViews.clear();
}

// Display texts, the "isDate" key and the JSON readers' date parsing all depend on this test, so a
// type added here changes all three.
bool IsDateFieldType(core::TFieldType AFieldType) {
  return AFieldType == core::ftDate || AFieldType == core::ftDateTime;
}

}  // namespace kov::gateway
