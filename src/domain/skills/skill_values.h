#pragma once

// One resource's skill values in one attribute set, to and from browser
// applications as JSON: which skills (attributes) the resource has, in
// which order, and the value of each field of each skill, pending requests
// included. Reading builds the entity from the session's attribute updater
// for the resource; storing stages the entity's edits, clears and
// rejections on the updater and applies them at once, so the updater (and
// behind it the server) decides what the user may change and what becomes
// a request for approval. Blob values (files) travel as the key of an
// uploaded file when stored, and are read one at a time as a
// "SKLFIELDBLOBVALUE" entity.
//
// Not thread-safe: made, filled, refreshed or stored and written by one
// request's thread with the thread's database session.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/field_type.h"
#include "core/json/json_fwd.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "database/attributes/attribute_records.h"
#include "entity/impl/entity_impl.h"

namespace kov::database {
class TAttributeCollection;
}

namespace kov::domain {

// The request JSON of a skill value entity is malformed: a member of the
// wrong type, one the entity does not know, or a value out of range.
class ESkillValuesJson : public Exception {
 public:
  KOV_ERROR_NAME("ESkillValuesJson")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// The records behind one value: the attribute, the field of that id in the
// attribute's class and the field's type.
struct TSklAttrData {
  database::RAttr Attr;
  database::RAttrField Field;
  database::RAttrFieldType FieldType;
};
// Raises "Could not find Attribute Fields for Attribute ID: <id>" when the
// attribute's class has no field of that id, and the catalogue's errors
// for an unknown attribute or class.
TSklAttrData GetSklAttrData(const database::TAttributeCollection& catalogue, int32_t AttrId,
                            int32_t FieldId);

// Whether values of the type are files (blob, memo, Oracle blob).
bool IsSkillBlobType(core::TFieldType type);

// The "Value" member of a field value of the type; a discarded JSON value
// when the member is left out (a null number, Boolean or float).
nlohmann::ordered_json SkillValueJson(core::TFieldType type, const core::Variant& value);
// The date-time form of the JSON: "yyyy-mm-ddThh:nn:ss".
std::string SkillDateTimeText(core::TDateTime value);

class TSkillFieldValueEntity : public entity::TEntityImpl {
  KOV_ENTITY_CLASS(TSkillFieldValueEntity)
 public:
  int32_t AttrId() const { return FAttrId; }
  void SetAttrId(int32_t value) { FAttrId = value; }
  int32_t FieldId() const { return FFieldId; }
  void SetFieldId(int32_t value) { FFieldId = value; }
  int32_t SetId() const { return FSetId; }
  void SetSetId(int32_t value) { FSetId = value; }
  const core::Variant& Value() const { return FValue; }
  void SetValue(const core::Variant& value) { FValue = value; }
  bool Deleted() const { return FDeleted; }
  void SetDeleted(bool value) { FDeleted = value; }
  bool IsRequest() const { return FIsRequest; }
  void SetIsRequest(bool value) { FIsRequest = value; }
  core::TDateTime Date() const { return FDate; }
  void SetDate(core::TDateTime value) { FDate = value; }
  int32_t ATHID() const { return FATHID; }
  void SetATHID(int32_t value) { FATHID = value; }

  // The field value's JSON, typed by the field; an empty object without a
  // session on the thread.
  nlohmann::ordered_json getJsonAsSuperObject() override;

 private:
  int32_t FAttrId = 0;
  int32_t FFieldId = 0;
  int32_t FSetId = 0;
  core::Variant FValue = core::Variant::Null();
  bool FDeleted = false;
  bool FIsRequest = false;
  core::TDateTime FDate = 0;
  int32_t FATHID = 0;
};

class TSkillFieldBlobValueEntity : public TSkillFieldValueEntity {
  KOV_ENTITY_CLASS(TSkillFieldBlobValueEntity)
 public:
  int32_t ResId() const { return FResId; }
  void SetResId(int32_t value) { FResId = value; }
  bool LoadBlob() const { return FLoadBlob; }
  void SetLoadBlob(bool value) { FLoadBlob = value; }
  void SetRawBlob(const core::Variant& blob) { FRawBlob = blob; }
  bool Loaded() const { return FLoaded; }

  // Loads the blob (from the session's updater unless it holds one) and
  // makes Value its URL, or a data URI without a temporary-file creator;
  // false when the resource has no such value.
  bool refreshFromRepository() override;
  nlohmann::ordered_json getJsonAsSuperObject() override;

 private:
  int32_t FResId = 0;
  bool FLoadBlob = false;
  core::Variant FRawBlob = core::Variant::Null();
  std::string FFileName;
  bool FLoaded = false;
};

class TSkillValueEntity : public entity::TEntityImpl {
  KOV_ENTITY_CLASS(TSkillValueEntity)
 public:
  int32_t AttrId() const { return FAttrId; }
  void SetAttrId(int32_t value) { FAttrId = value; }
  bool Deleted() const { return FDeleted; }
  void SetDeleted(bool value) { FDeleted = value; }
  int32_t SortOrder() const { return FSortOrder; }
  void SetSortOrder(int32_t value) { FSortOrder = value; }
  bool IsRequest() const { return FIsRequest; }
  void SetIsRequest(bool value) { FIsRequest = value; }
  const std::vector<std::shared_ptr<TSkillFieldValueEntity>>& Fields() const { return FFields; }
  void AddFieldValue(std::shared_ptr<TSkillFieldValueEntity> value);

  nlohmann::ordered_json getJsonAsSuperObject() override;

 private:
  int32_t FAttrId = 0;
  bool FDeleted = false;
  int32_t FSortOrder = -1;
  bool FIsRequest = false;
  std::vector<std::shared_ptr<TSkillFieldValueEntity>> FFields;
};

class TSkillValuesEntity : public entity::TEntityImpl {
  KOV_ENTITY_CLASS(TSkillValuesEntity)
 public:
  // SetId starts as the configured skill update set.
  TSkillValuesEntity();

  int32_t ResId() const { return FResId; }
  void SetResId(int32_t value) { FResId = value; }
  int32_t SetId() const { return FSetId; }
  void SetSetId(int32_t value) { FSetId = value; }
  const std::vector<std::shared_ptr<TSkillValueEntity>>& SkillValues() const {
    return FSkillValues;
  }
  void AddSkillValue(std::shared_ptr<TSkillValueEntity> value);

  // Reads the resource's values in SetId and its request set (every set
  // when SetId is 0 or less); always true.
  bool refreshFromRepository() override;
  // Stages the changes the skill values carry and applies them at once;
  // the flag is not used (the updater applies in one transaction).
  void storeToRepository(bool startTransaction) override;
  nlohmann::ordered_json getJsonAsSuperObject() override;
  std::string getJson() override;
  // Fills the entity from request JSON in its own form; ESkillValuesJson
  // for malformed JSON, leaving the entity as it was.
  void setJson(const std::string& AJson) override;

 private:
  int32_t FResId = 0;
  int32_t FSetId = -1;
  std::vector<std::shared_ptr<TSkillValueEntity>> FSkillValues;
};

}  // namespace kov::domain
