// The skill values entity filled from request JSON, in the form it is
// written in: {"ResId", "SetId", "SkillValues": [{"AttrId", "SortOrder",
// "Deleted", "IsRequest", "Fields": [{"FieldId", "SetId", "AttrId",
// "IsRequest", "Date", "ATHID", "Value", "Deleted"}]}]}. What the entity
// only writes ("IsRequest", "Date", "ATHID", a blob's "Value" object) is
// accepted and not taken; any other member, or a member of the wrong type,
// refuses the whole text.

#include <limits>
#include <string>

#include "core/json/json.h"
#include "domain/skills/skill_values.h"
#include "entity/json/lenient_json_reader.h"

namespace kov::domain {

namespace {

using Json = nlohmann::ordered_json;

// The most skills and fields of one skill one text may carry.
constexpr size_t kMaxSkillValues = 10000;
constexpr size_t kMaxFieldValues = 1000;

// Marked noreturn so that helpers which return a value can end in this call; each refusal in this
// file goes through it and surfaces as ESkillValuesJson.
[[noreturn]] void RefuseSkillValues(const std::string& what) { throw ESkillValuesJson(what); }

// Takes a number only when it is held as an integer, so 5.0 and "5" are both refused.
int32_t IntegerMember(const Json& value, const std::string& name, const char* owner) {
  if (value.is_number_integer()) {
    const int64_t number = value.get<int64_t>();
    // The range is checked on the 64-bit value before the cast, since narrowing first would hide
    // an overflow: 2147483647 passes, 2147483648 falls through to the refusal.
    if (number >= std::numeric_limits<int32_t>::min() &&
        number <= std::numeric_limits<int32_t>::max())
      return static_cast<int32_t>(number);
  }
  RefuseSkillValues("\"" + name + "\" of " + owner + " must be a 32-bit integer");
}

// Besides true and false, the integers 0 and 1 are taken; 2 or the text "true" is refused.
bool BooleanMember(const Json& value, const std::string& name, const char* owner) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer() && (value.get<int64_t>() == 0 || value.get<int64_t>() == 1))
    return value.get<int64_t>() == 1;
  RefuseSkillValues("\"" + name + "\" of " + owner + " must be true or false");
}

// Hands back the same reference it was given, so callers can loop over the checked array without
// copying it. The size is checked before the caller converts the first item.
const Json& ArrayMember(const Json& value, const std::string& name, const char* owner,
                        size_t limit) {
  if (!value.is_array()) RefuseSkillValues("\"" + name + "\" of " + owner + " must be an array");
  if (value.size() > limit)
    RefuseSkillValues("\"" + name + "\" of " + owner + " holds more than " + std::to_string(limit) +
                      " items");
  return value;
}

// Has to run before a value's members are walked: items() also works on an array, where the names
// would be the positions "0", "1" and so on.
void RequireObject(const Json& value, const char* subject) {
  if (!value.is_object()) RefuseSkillValues(std::string(subject) + " must be a JSON object");
}

[[noreturn]] void Unknown(const std::string& name, const char* owner) {
  RefuseSkillValues("Unknown member \"" + name + "\" in " + owner);
}

// A field's value: a number, true or false, or text; null for none.
core::Variant ScalarValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return core::Variant::Null();
    case Json::value_t::boolean: return core::Variant(value.get<bool>());
    case Json::value_t::number_integer: return core::Variant(value.get<int64_t>());
    // The JSON library keeps non-negative whole numbers as unsigned, while the variant is built
    // from a signed 64-bit one. 9223372036854775807 still fits; one more leaves the switch and is
    // refused.
    case Json::value_t::number_unsigned:
      if (value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return core::Variant(static_cast<int64_t>(value.get<uint64_t>()));
      break;
    case Json::value_t::number_float: return core::Variant(value.get<double>());
    case Json::value_t::string: return core::Variant(value.get<std::string>());
    default: break;
  }
  RefuseSkillValues("\"Value\" of a field value must be a number, true or false, text or null");
}

// The skill's attribute and the set of the whole text are put in first, so a field without its own
// "SetId" or "AttrId" still ends up with both. A "SetId" on the field then replaces the inherited
// one.
std::shared_ptr<TSkillFieldValueEntity> FieldValueOf(const Json& object, int32_t attrId,
                                                     int32_t setId) {
  constexpr const char* kOwner = "a field value";
  RequireObject(object, "A field value");
  auto field = std::make_shared<TSkillFieldValueEntity>();
  field->SetAttrId(attrId);
  field->SetSetId(setId);
  // A flag rather than a test of the id, so that a "FieldId" of 0 still counts as given.
  bool hasField = false;
  for (const auto& [name, value] : object.items()) {
    if (name == "FieldId") {
      field->SetFieldId(IntegerMember(value, name, kOwner));
      hasField = true;
    } else if (name == "SetId") {
      field->SetSetId(IntegerMember(value, name, kOwner));
    } else if (name == "AttrId") {
      // Compared only, never stored: the field already has the skill's attribute id.
      if (IntegerMember(value, name, kOwner) != attrId)
        RefuseSkillValues("A field value names another attribute than its skill value");
    } else if (name == "Deleted") {
      field->SetDeleted(BooleanMember(value, name, kOwner));
    } else if (name == "Value") {
      // A blob's value as written (an object) stands for no change.
      if (!value.is_object()) field->SetValue(ScalarValue(value));
    } else if (name == "IsRequest") {
      (void)BooleanMember(value, name, kOwner);
    } else if (name == "ATHID") {
      (void)IntegerMember(value, name, kOwner);
    } else if (name == "Date") {
      if (!value.is_string()) RefuseSkillValues("\"Date\" of a field value must be text");
    } else {
      Unknown(name, kOwner);
    }
  }
  if (!hasField) RefuseSkillValues("A field value has no \"FieldId\"");
  return field;
}

// Members arrive in written order, so "Fields" may come before "AttrId". The id is therefore
// looked up ahead of the loop, because each field is built with it and checked against it.
std::shared_ptr<TSkillValueEntity> SkillValueOf(const Json& object, int32_t setId) {
  constexpr const char* kOwner = "a skill value";
  RequireObject(object, "A skill value");
  auto skill = std::make_shared<TSkillValueEntity>();
  const auto attr = object.find("AttrId");
  if (attr == object.end()) RefuseSkillValues("A skill value has no \"AttrId\"");
  skill->SetAttrId(IntegerMember(*attr, "AttrId", kOwner));
  for (const auto& [name, value] : object.items()) {
    if (name == "AttrId") continue;
    if (name == "SortOrder") {
      const int32_t order = IntegerMember(value, name, kOwner);
      // -1 means no stored place; storeToRepository writes a position only from 0 upwards.
      if (order < -1) RefuseSkillValues("\"SortOrder\" of a skill value must be -1 or more");
      skill->SetSortOrder(order);
    } else if (name == "Deleted") {
      skill->SetDeleted(BooleanMember(value, name, kOwner));
    } else if (name == "IsRequest") {
      (void)BooleanMember(value, name, kOwner);
    } else if (name == "Fields") {
      for (const Json& item : ArrayMember(value, name, kOwner, kMaxFieldValues))
        skill->AddFieldValue(FieldValueOf(item, skill->AttrId(), setId));
    } else {
      Unknown(name, kOwner);
    }
  }
  return skill;
}

}  // namespace

// Everything is read into locals and moved into the entity at the end, so a refusal halfway
// through leaves the entity as it was.
void TSkillValuesEntity::setJson(const std::string& AJson) {
  constexpr const char* kOwner = "the skill values";
  Json object;
  if (!entity::TryParseLenientJson(AJson, object))
    RefuseSkillValues("The skill values are not valid JSON");
  RequireObject(object, "The skill values");
  // An id the text leaves out keeps the entity's present value. The skill list has no such
  // fallback: without "SkillValues" it becomes empty.
  int32_t resId = FResId;
  int32_t setId = FSetId;
  if (const auto it = object.find("ResId"); it != object.end())
    resId = IntegerMember(*it, "ResId", kOwner);
  // Read before the skills, wherever it stands in the text, since it is the default set of their
  // fields.
  if (const auto it = object.find("SetId"); it != object.end())
    setId = IntegerMember(*it, "SetId", kOwner);
  std::vector<std::shared_ptr<TSkillValueEntity>> values;
  for (const auto& [name, value] : object.items()) {
    if (name == "ResId" || name == "SetId") continue;
    // Throws for a strange name, so the loop below sees "SkillValues" alone.
    if (name != "SkillValues") Unknown(name, kOwner);
    for (const Json& item : ArrayMember(value, name, kOwner, kMaxSkillValues))
      values.push_back(SkillValueOf(item, setId));
  }
  // From here on nothing is parsed or refused, so the ids and the list change together.
  FResId = resId;
  FSetId = setId;
  FSkillValues = std::move(values);
}

}  // namespace kov::domain
