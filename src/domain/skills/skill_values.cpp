// The skill value entities: their classes with the published properties
// request JSON fills, the catalogue look-up of a value's field, and the
// JSON they are written as.

#include "domain/skills/skill_values.h"

#include <cstdio>

#include "core/json/json.h"
#include "database/attributes/attribute_view.h"
#include "database/attributes/session_catalogue.h"
#include "database/thread_state.h"
#include "domain/skills/skill_value_hooks.h"
#include "entity/json/json_writer.h"

namespace kov::domain {

const entity::TEntityClass& TSkillFieldValueEntity::StaticClass() {
  using C = TSkillFieldValueEntity;
  // The table is built once, on the first call. Its names are the published ones that request JSON
  // uses, so renaming one changes the format.
  static const entity::TEntityClass cls = entity::TEntityClass::Of<C>(
      "TSkillFieldValueEntity", TEntityImpl::StaticClass(), [](core::TPropertyTableBuilder<C>& p) {
        p.Integer("AttrId", &C::AttrId, &C::SetAttrId);
        p.Integer("FieldId", &C::FieldId, &C::SetFieldId);
        p.Integer("SetId", &C::SetId, &C::SetSetId);
        p.VariantValue("Value", &C::Value, &C::SetValue);
        p.Boolean("Deleted", &C::Deleted, &C::SetDeleted);
        p.Boolean("IsRequest", &C::IsRequest, &C::SetIsRequest);
        p.DateTime("Date", &C::Date, &C::SetDate);
        p.Integer("ATHID", &C::ATHID, &C::SetATHID);
      });
  return cls;
}

const entity::TEntityClass& TSkillFieldBlobValueEntity::StaticClass() {
  using C = TSkillFieldBlobValueEntity;
  // Lists just the properties this class adds; those of a plain field value are declared by the
  // parent class named here.
  static const entity::TEntityClass cls = entity::TEntityClass::Of<C>(
      "TSkillFieldBlobValueEntity", TSkillFieldValueEntity::StaticClass(),
      [](core::TPropertyTableBuilder<C>& p) {
        p.Integer("ResId", &C::ResId, &C::SetResId);
        p.Boolean("LoadBlob", &C::LoadBlob, &C::SetLoadBlob);
      });
  return cls;
}

const entity::TEntityClass& TSkillValueEntity::StaticClass() {
  using C = TSkillValueEntity;
  // The field list is not in this table; RegisterSkillEntities registers it separately as
  // "Fields", as it does "SkillValues" for the class below.
  static const entity::TEntityClass cls = entity::TEntityClass::Of<C>(
      "TSkillValueEntity", TEntityImpl::StaticClass(), [](core::TPropertyTableBuilder<C>& p) {
        p.Integer("AttrId", &C::AttrId, &C::SetAttrId);
        p.Boolean("Deleted", &C::Deleted, &C::SetDeleted);
        p.Integer("SortOrder", &C::SortOrder, &C::SetSortOrder);
        p.Boolean("IsRequest", &C::IsRequest, &C::SetIsRequest);
      });
  return cls;
}

const entity::TEntityClass& TSkillValuesEntity::StaticClass() {
  using C = TSkillValuesEntity;
  static const entity::TEntityClass cls = entity::TEntityClass::Of<C>(
      "TSkillValuesEntity", TEntityImpl::StaticClass(), [](core::TPropertyTableBuilder<C>& p) {
        p.Integer("ResId", &C::ResId, &C::SetResId);
        p.Integer("SetId", &C::SetId, &C::SetSetId);
      });
  return cls;
}

// ------------------------------------------------------------ look-ups

TSklAttrData GetSklAttrData(const database::TAttributeCollection& catalogue, int32_t AttrId,
                            int32_t FieldId) {
  TSklAttrData data;
  data.Attr = catalogue.GetAttr(AttrId);
  const database::RAttrClass cls = catalogue.GetAttrClass(data.Attr.AttrClass);
  // The field is looked for only in the attribute's own class, so a field id that belongs to
  // another class ends in the exception below.
  for (const database::RAttrField& field : cls.fields) {
    if (field.ID != FieldId) continue;
    data.Field = field;
    data.FieldType = catalogue.GetAttrFieldType(field.FieldType);
    return data;
  }
  throw Exception("Could not find Attribute Fields for Attribute ID: " + std::to_string(AttrId));
}

bool IsSkillBlobType(core::TFieldType type) {
  return type == core::ftBlob || type == core::ftMemo || type == core::ftOraBlob;
}

// ------------------------------------------------------------ JSON out

std::string SkillDateTimeText(core::TDateTime value) {
  const core::DateParts parts = core::DecodeDateTime(value);
  // The usual text takes 19 characters and the terminator, for example 2024-03-05T07:08:09.
  // Fractions of a second are not written.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.year, parts.month,
                parts.day, parts.hour, parts.minute, parts.second);
  return text;
}

nlohmann::ordered_json SkillValueJson(core::TFieldType type, const core::Variant& value) {
  // Null and empty variants both count as no value; what is written for them depends on the field
  // type.
  const bool null = value.IsNull() || value.IsEmpty();
  switch (type) {
    case core::ftSmallint:
    case core::ftInteger:
    case core::ftLargeint:
      // Discarded is a marker for the caller, which tests is_discarded and leaves the member out.
      // It must not be put into an object as a value.
      if (null) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
      return value.AsInt64();
    case core::ftBoolean:
      if (null) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
      // Booleans are written as the numbers 1 and 0, not as true and false.
      return value.AsBoolean() ? 1 : 0;
    case core::ftFloat:
      if (null) return nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
      return value.AsDouble();
    case core::ftDate:
    case core::ftDateTime: {
      // Dates and texts without a value give an empty string, so their member stays in the JSON,
      // unlike that of a number.
      if (null) return "";
      // A date already held as text is passed on unchanged, without being parsed or brought into
      // the form of SkillDateTimeText.
      if (value.VarType() == core::varString || value.VarType() == core::varUString ||
          value.VarType() == core::varOleStr)
        return value.AsString();
      const core::TDateTime date = value.AsDate();
      // Zero stands for no date, here as in the FDate test of the field value's JSON.
      return date == 0 ? std::string() : SkillDateTimeText(date);
    }
    default:
      return null ? std::string() : value.AsString();
  }
}

nlohmann::ordered_json TSkillFieldValueEntity::getJsonAsSuperObject() {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) return object;
  // The catalogue supplies the field type that decides how the value is written. An unknown
  // attribute or field raises here, and the exception ends the writing of the whole enclosing
  // entity.
  const TSklAttrData data =
      GetSklAttrData(database::SessionAttributeCollection(*session), FAttrId, FFieldId);
  object["FieldId"] = FFieldId;
  object["SetId"] = FSetId;
  object["IsRequest"] = FIsRequest;
  // The date is left out when unset, whereas the ids and the request flag are always written.
  if (FDate != 0) object["Date"] = SkillDateTimeText(FDate);
  object["ATHID"] = FATHID;
  nlohmann::ordered_json value = SkillValueJson(data.FieldType.FieldType, FValue);
  if (!value.is_discarded()) object["Value"] = std::move(value);
  return object;
}

// Needs neither session nor catalogue, since the form depends only on whether the blob was loaded.
nlohmann::ordered_json TSkillFieldBlobValueEntity::getJsonAsSuperObject() {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["FieldId"] = FieldId();
  object["SetId"] = SetId();
  object["AttrId"] = AttrId();
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  if (FLoaded) {
    // Once loaded, Value holds the URL or data URI that refreshFromRepository put there, and that
    // text is what this member carries.
    value["fileName"] = Value().IsNull() ? std::string() : Value().AsString();
    value["loaded"] = true;
  } else {
    // Before loading, the value carries the three ids that tell which blob is meant, in place of
    // any content.
    value["attrid"] = AttrId();
    value["fieldid"] = FieldId();
    value["setid"] = SetId();
    value["loaded"] = false;
  }
  object["Value"] = std::move(value);
  return object;
}

void TSkillValueEntity::AddFieldValue(std::shared_ptr<TSkillFieldValueEntity> value) {
  FFields.push_back(std::move(value));
}

nlohmann::ordered_json TSkillValueEntity::getJsonAsSuperObject() {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["AttrId"] = FAttrId;
  object["SortOrder"] = FSortOrder;
  object["Deleted"] = FDeleted;
  object["IsRequest"] = FIsRequest;
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  // The call is virtual, so a blob value in the list writes its own form. Elements are used
  // without a null check; AddFieldValue must not be given an empty pointer.
  for (const auto& field : FFields) fields.push_back(field->getJsonAsSuperObject());
  object["Fields"] = std::move(fields);
  return object;
}

// The update set is copied at construction: an entity made before SetSkillValueSets runs keeps -1,
// and a later change does not reach it.
TSkillValuesEntity::TSkillValuesEntity() : FSetId(SkillValueSets().UpdateSet) {}

void TSkillValuesEntity::AddSkillValue(std::shared_ptr<TSkillValueEntity> value) {
  FSkillValues.push_back(std::move(value));
}

nlohmann::ordered_json TSkillValuesEntity::getJsonAsSuperObject() {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["ResId"] = FResId;
  object["SetId"] = FSetId;
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  // The JSON nests three levels: the resource's values, each skill, and each skill's fields, in
  // the order they were added. SortOrder is written but does not reorder anything here.
  for (const auto& value : FSkillValues) values.push_back(value->getJsonAsSuperObject());
  object["SkillValues"] = std::move(values);
  return object;
}

std::string TSkillValuesEntity::getJson() {
  return entity::WriteJsonText(getJsonAsSuperObject());
}

}  // namespace kov::domain
