#include "entity/json/entity_json.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <cmath>
#include <vector>

#include "core/json/json.h"
#include "core/objects/property_table.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/base/entity.h"
#include "entity/base/published_values.h"
#include "entity/command/feedback.h"
#include "entity/command/prompt.h"
#include "entity/contract/entity_errors.h"
#include "entity/impl/entity_impl.h"
#include "entity/impl/table_entity.h"
#include "entity/json/json_writer.h"
#include "entity/json/lenient_json_reader.h"
#include "entity/registry/entity_factories.h"
#include "platform/convert_error.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"

namespace kov::entity {
namespace {

core::Json NumberOrNull(double value) {
  return std::isfinite(value) ? core::Json(value) : core::Json(nullptr);
}

// A date that has no text form (NaN, outside years 1 to 9999) is null.
core::Json DateOrEmpty(double value) {
  if (value == 0) return "";
  std::string text;
  return TryJsonDateText(value, text) ? core::Json(std::move(text)) : core::Json(nullptr);
}

// A text as the JSON it holds; a text that is not wholly JSON stays a
// string, so no part of it is lost or taken for structure. A text nesting
// beyond the reader's limit raises.
core::Json JsonOrText(const std::string& text) {
  core::Json value;
  if (TryParseLenientJson(text, value)) return value;
  return text;
}

// How many containers deep a value nests ("[]" is 1, a scalar 0).
int NestingDepth(const core::Json& value) {
  int deepest = 0;
  if (value.is_structured())
    for (const core::Json& member : value) deepest = std::max(deepest, NestingDepth(member));
  return value.is_structured() ? deepest + 1 : 0;
}

// A stored memo is written as the JSON it holds only up to this nesting;
// deeper it stays its text, so that no value a user saved can push a reply
// that carries it (entity, list, envelope) past the writer's limit.
constexpr int kMaxMemoDepth = 64;

core::Json MemoValue(const std::string& text) {
  try {
    core::Json value = JsonOrText(text);
    return NestingDepth(value) <= kMaxMemoDepth ? value : core::Json(text);
  } catch (const EJsonTooDeep&) {
    return text;
  }
}

bool IsIntegerField(core::TFieldType type) {
  return type == core::ftSmallint || type == core::ftInteger || type == core::ftLargeint;
}

// A table entity's stored attribute by its field type.
void WriteTableAttribute(core::Json& object, const std::string& name, core::TFieldType type,
                         const core::Variant& value) {
  if (IsIntegerField(type)) {
    if (!value.IsNull()) object[name] = value.AsInt64();
  } else if (type == core::ftFloat) {
    object[name] = value.IsNull() ? core::Json(nullptr) : NumberOrNull(value.AsDouble());
  } else if (type == core::ftDate || type == core::ftDateTime) {
    object[name] = value.IsNull() ? core::Json(nullptr) : DateOrEmpty(value.AsDate());
  } else if (type == core::ftMemo || type == core::ftWideMemo) {
    object[name] = MemoValue(value.IsNull() ? std::string("{}") : core::VarToStr(value));
  } else {
    object[name] = core::VarToStr(value);
  }
}

bool IsMultiValueField(const std::string& table, const std::string& name) {
  schema::TFieldInfo* field = GetFieldInfo(table, name);
  return field && (field->MultiValueType() == schema::mv_History ||
                   field->MultiValueType() == schema::mv_Linked);
}

// A non-model attribute by its variant type; false when it has no JSON form.
bool NonModelValue(const core::Variant& value, core::Json& out) {
  switch (value.BaseType()) {
    case core::varSmallint:
    case core::varInteger:
    case core::varWord:
    case core::varLongWord:
    case core::varInt64:
      out = value.AsInt64();
      return true;
    case core::varSingle:
      out = static_cast<int64_t>(std::llround(value.AsDouble()));
      return true;
    case core::varDouble:
      out = NumberOrNull(value.AsDouble());
      return true;
    case core::varDate:
      out = DateOrEmpty(value.AsDate());
      return true;
    case core::varOleStr:
    case core::varString:
    case core::varUString:
      out = value.AsString();
      return true;
    case core::varBoolean:
      out = value.AsBoolean() ? 1 : 0;
      return true;
    default:
      return false;
  }
}

void WriteNonModelAttributes(TEntityImpl& entity, core::Json& object) {
  IAttributeValueList& values = entity.getNonModelAttributeValues();
  for (int32_t i = 0; i < values.getAttributeCount(); ++i) {
    const core::Variant value = values.getAttributeValue(i);
    if (value.IsNull()) continue;
    core::Json json;
    if (value.IsArray()) {
      const core::VariantArray& array = value.ArrayData();
      json = core::Json::array();
      for (int64_t k = 0; k < array.ElementCount(); ++k) {
        core::Json element;
        if (!NonModelValue(array.At(k), element)) element = nullptr;
        json.push_back(std::move(element));
      }
    } else if (!NonModelValue(value, json)) {
      continue;
    }
    object[values.getAttributeName(i)] = std::move(json);
  }
}

void WriteTableEntity(TTableEntity& entity, core::Json& object, bool addAllCalcFields,
                      const core::TStringList* calcFieldsToAdd,
                      const core::TStringList* linkedDescrFieldsToAdd) {
  const std::string table = entity.getTable();
  std::shared_ptr<IEntityAttributesProperties> props = entity.getAttributesProperties();
  for (int32_t i = 0; i < props->getAttributeCount(); ++i) {
    const std::string name = props->getAttributeName(i);
    const core::TFieldType type = props->getAttributeType(i);
    // No entity class publishes a history array yet, so a multi-value field
    // is written from null by the rule of its type.
    const core::Variant value =
        IsMultiValueField(table, name) ? core::Variant::Null() : entity.getAttributeValue(name);
    WriteTableAttribute(object, name, type, value);
  }
  std::shared_ptr<IEntityAttributesProperties> calc = entity.getFunctionAttributesProperties();
  const auto writeCalc = [&](int32_t index) {
    const std::string name = calc->getAttributeName(index);
    WriteTableAttribute(object, name, calc->getAttributeType(index),
                        entity.GetCalculatedFieldValue(name));
  };
  if (addAllCalcFields) {
    for (int32_t i = 0; i < calc->getAttributeCount(); ++i) writeCalc(i);
  } else if (calcFieldsToAdd) {
    for (int32_t i = 0; i < calcFieldsToAdd->Count(); ++i) {
      const int32_t index = calc->getAttributeIndex(calcFieldsToAdd->Get(i));
      if (index >= 0) writeCalc(index);
    }
  }
  if (linkedDescrFieldsToAdd) {
    for (int32_t i = 0; i < linkedDescrFieldsToAdd->Count(); ++i) {
      auto* field = static_cast<schema::TFieldInfo*>(linkedDescrFieldsToAdd->GetObject(i).get());
      if (field == nullptr) continue;
      object[field->FieldName() + "_DESCR"] =
          core::VarToStr(entity.getAttributeValue(linkedDescrFieldsToAdd->Get(i)));
    }
  }
}

// The entities (and lists) whose objects are being built, outermost first:
// published object properties may link back, and a link back has no JSON
// form.
using TEntityPath = std::vector<const void*>;

// Puts an entity on the path for the time its object is built; raises when
// it is already there or the links nest beyond what the writer writes.
class TPathEntry {
 public:
  TPathEntry(TEntityPath& path, const void* entity, const std::string& name) : path_(path) {
    if (std::find(path.begin(), path.end(), entity) != path.end())
      throw EEntityError("The entity \"" + name +
                         "\" links back to itself through its properties; it has no JSON form");
    if (path.size() >= static_cast<size_t>(kMaxJsonDepth / 2))
      throw EEntityError("The entity \"" + name + "\" is linked too deep to be written as JSON");
    path.push_back(entity);
  }
  ~TPathEntry() { path_.pop_back(); }
  TPathEntry(const TPathEntry&) = delete;
  TPathEntry& operator=(const TPathEntry&) = delete;

 private:
  TEntityPath& path_;
};

core::Json EntityObject(const IKovaniEntityRef& AEntity, bool AAddAllCalcFields,
                        const core::TStringList* ACalcFieldsToAdd,
                        const core::TStringList* ALinkedDescrFieldsToAdd,
                        bool AAddNonModelAttributes, TEntityPath& path);
core::Json ListObject(const std::shared_ptr<IKovaniEntityCollection>& AEntityList,
                      bool AAddAllCalcFields, const core::TStringList* ACalcFieldsToAdd,
                      bool AAddAllLinkedDescrFields, TEntityPath& path);

// A published property's value, null when it cannot be read.
core::Variant PropertyValue(IKovaniEntity& entity, const std::string& name) {
  try {
    return entity.getAttributeValue(name);
  } catch (const std::exception&) {
    return core::Variant::Null();
  }
}

void WritePublishedEntity(TEntity& entity, core::Json& object, bool addAllCalcFields,
                          const core::TStringList* calcFieldsToAdd,
                          const core::TStringList* linkedDescrFieldsToAdd, TEntityPath& path) {
  std::vector<const core::TPropertyInfo*> properties = entity.PublishedProperties().Properties();
  std::sort(properties.begin(), properties.end(),
            [](const core::TPropertyInfo* a, const core::TPropertyInfo* b) {
              return a->Name < b->Name;
            });
  for (const core::TPropertyInfo* info : properties) {
    const core::Variant value = PropertyValue(entity, info->Name);
    switch (info->Kind) {
      case core::TPropertyKind::Integer:
        object[info->Name] = value.IsNull() ? core::Json(nullptr) : core::Json(value.AsInt64());
        break;
      case core::TPropertyKind::Float:
        object[info->Name] = value.IsNull() ? core::Json(nullptr) : NumberOrNull(value.AsDouble());
        break;
      case core::TPropertyKind::Object:
      case core::TPropertyKind::Other: {
        // Links to entities and lists; any other object writes nothing.
        auto linked = std::dynamic_pointer_cast<IKovaniEntity>(value.InterfaceRef());
        if (auto list = std::dynamic_pointer_cast<IKovaniEntityCollection>(linked))
          object[info->Name] = ListObject(list, addAllCalcFields, calcFieldsToAdd, false, path);
        else if (linked)
          object[info->Name] = EntityObject(linked, addAllCalcFields, calcFieldsToAdd,
                                            linkedDescrFieldsToAdd, false, path);
        break;
      }
      default:
        try {
          object[info->Name] = core::VarToStr(value);
        } catch (const std::exception&) {
          object[info->Name] = "";
        }
        break;
    }
  }
}

// The JSON value's text: a string itself, anything else its JSON text.
std::string ValueText(const core::Json& value) {
  return value.is_string() ? value.get<std::string>() : WriteJsonText(value);
}

core::Variant DateFromJson(const core::Json& value) {
  const std::string text = ValueText(value);
  if (text.empty()) return core::Variant::Null();
  core::TDateTime date = 0;
  if (!core::TryTextToDateTime(text, date))
    throw EConvertError("'" + text + "' is not a valid date and time");
  return core::Variant::Date(date);
}

// The JSON text of a date is coarser than the stored day number: it stops at
// the second, and a time of day a database computed (17:30 as julianday
// arithmetic) is a few bits away from the same time read from text. A date
// that comes back as the instant the stored value is written as is therefore
// the stored value unchanged, and keeps its exact bits; reading it from the
// text instead would move the stored date on every read-modify-write.
core::Variant StoredDateWhenSentBack(const core::Variant& stored, const core::Variant& read) {
  if (stored.IsNull() || read.IsNull()) return read;
  core::TDateTime storedDate = 0;
  try {
    storedDate = stored.AsDate();
  } catch (const std::exception&) {
    return read;  // no date stored (a text the column held): nothing to keep
  }
  std::string written;
  core::TDateTime writtenDate = 0;
  if (!TryJsonDateText(storedDate, written) || !core::TryTextToDateTime(written, writtenDate))
    return read;
  return writtenDate == read.AsDate() ? core::Variant::Date(storedDate) : read;
}

bool IsTextField(core::TFieldType type) {
  return type == core::ftString || type == core::ftMemo || type == core::ftWideString ||
         type == core::ftWideMemo;
}

core::Variant ScalarFromJson(const core::Json& value) {
  switch (value.type()) {
    case core::Json::value_t::boolean:
      return core::Variant(value.get<bool>());
    case core::Json::value_t::number_float:
      return core::Variant(value.get<double>());
    case core::Json::value_t::number_integer:
      return core::Variant(value.get<int64_t>());
    case core::Json::value_t::number_unsigned:
      return core::Variant::UInt64(value.get<uint64_t>());
    case core::Json::value_t::string:
      return core::Variant(value.get<std::string>());
    default:
      return core::Variant::Null();
  }
}

// A table attribute's value from JSON. A text field takes any value that is
// not a string or null as its compact JSON text, so that a memo written as
// the JSON it holds reads back as that text. Other fields hold one value: an
// object or an array is refused rather than dropped (a multi-value field
// aside, which no entity class publishes an array for yet).
core::Variant TableValueFromJson(TTableEntity& entity, const std::string& key,
                                 core::TFieldType type, const core::Json& member) {
  if (IsTextField(type))
    return member.is_string() || member.is_null() ? ScalarFromJson(member)
                                                  : core::Variant(WriteJsonText(member));
  if (member.is_structured() && !IsMultiValueField(entity.getTable(), key))
    throw EConvertError("'" + key + "' takes a single value, not a JSON " +
                        (member.is_array() ? "array" : "object"));
  if (type == core::ftDate || type == core::ftDateTime)
    return StoredDateWhenSentBack(entity.getAttributeValue(key), DateFromJson(member));
  return ScalarFromJson(member);
}

// A dotted name is a linked value, read through a link from another
// table's row and never written with this entity: taking it in silence
// would report a change that is not stored. An unknown one is refused as
// such by reading it.
[[noreturn]] void RefuseLinkedValue(TTableEntity& entity, const std::string& key) {
  (void)entity.getAttributeValue(key);
  throw EOperationNotPermitted("The linked value \"" + key + "\" of the entity " +
                               entity.getTable() + " cannot be updated");
}

void PopulateTableEntity(TTableEntity& entity, const core::Json& object) {
  std::shared_ptr<IEntityAttributesProperties> props = entity.getAttributesProperties();
  for (const auto& [key, member] : object.items()) {
    const int32_t index = props->getAttributeIndex(key);
    if (index < 0) {
      if (key.find('.') != std::string::npos) RefuseLinkedValue(entity, key);
      continue;
    }
    const core::Variant value =
        TableValueFromJson(entity, key, props->getAttributeType(index), member);
    entity.setAttributeValue(key, value, false);
  }
}

void PopulatePublishedEntity(TEntity& entity, const core::Json& object) {
  const core::TPropertyTable& table = entity.PublishedProperties();
  for (const auto& [key, member] : object.items()) {
    const core::TPropertyInfo* info = table.Find(key);
    if (info == nullptr || info->Kind == core::TPropertyKind::Object ||
        info->Kind == core::TPropertyKind::DynArray || info->Kind == core::TPropertyKind::Other)
      continue;
    core::Variant value = ScalarFromJson(member);
    if (info->Kind == core::TPropertyKind::Float && member.is_string() &&
        !member.get_ref<const std::string&>().empty())
      value = DateFromJson(member);
    if (value.IsNull()) continue;
    WritePublishedValue(*info, entity, value);
  }
}

core::Json MessageToJSON(IKOMessage& message) {
  core::Json object = core::Json::object();
  object["title"] = message.GetTitle();
  object["description"] = message.GetDescription();
  object["outcome"] = getValidatorOutcome(message.GetLevel());
  if (message.HasDataPart()) {
    object["recordID"] = message.GetRecordID();
    object["dataQualifier"] = message.GetDataQualifier();
  }
  if (message.NumberOfChildren() > 0) {
    core::Json children = core::Json::array();
    for (int32_t i = 0; i < message.NumberOfChildren(); ++i)
      if (IKOMessageRef child = message.GetChild(i)) children.push_back(MessageToJSON(*child));
    object["child"] = std::move(children);
  }
  return object;
}

// An envelope part: null when empty, a string when it is not JSON.
core::Json EnvelopePart(const std::string& text) {
  if (text.empty()) return nullptr;
  return JsonOrText(text);
}

// A prompt's "id": 0 when missing or not a 32-bit integer. A number above
// the signed 64-bit range is held unsigned and is out of range too.
int32_t PromptId(const core::Json& object) {
  auto it = object.find("id");
  if (it == object.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned())
    return it->get<uint64_t>() <= INT32_MAX ? static_cast<int32_t>(it->get<uint64_t>()) : 0;
  const int64_t id = it->get<int64_t>();
  return id >= INT32_MIN && id <= INT32_MAX ? static_cast<int32_t>(id) : 0;
}

std::string MemberText(const core::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return ValueText(*it);
}

core::Json EntityObject(const IKovaniEntityRef& AEntity, bool AAddAllCalcFields,
                        const core::TStringList* ACalcFieldsToAdd,
                        const core::TStringList* ALinkedDescrFieldsToAdd,
                        bool AAddNonModelAttributes, TEntityPath& path) {
  TEntity* entity = AEntity ? AEntity->getImplementingObject() : nullptr;
  if (entity == nullptr) return nullptr;
  core::Json attributes = core::Json::object();
  std::string modelKey;
  if (auto* tableEntity = dynamic_cast<TTableEntity*>(entity)) {
    modelKey = tableEntity->getTable();
    WriteTableEntity(*tableEntity, attributes, AAddAllCalcFields, ACalcFieldsToAdd,
                     ALinkedDescrFieldsToAdd);
  } else {
    modelKey = entity->getModelIdentifier();
    const TPathEntry entry(path, entity, modelKey);
    WritePublishedEntity(*entity, attributes, AAddAllCalcFields, ACalcFieldsToAdd,
                         ALinkedDescrFieldsToAdd, path);
  }
  if (AAddNonModelAttributes)
    if (auto* impl = dynamic_cast<TEntityImpl*>(entity)) WriteNonModelAttributes(*impl, attributes);
  core::Json wrapper = core::Json::object();
  wrapper[modelKey] = std::move(attributes);
  return wrapper;
}

core::Json ListObject(const std::shared_ptr<IKovaniEntityCollection>& AEntityList,
                      bool AAddAllCalcFields, const core::TStringList* ACalcFieldsToAdd,
                      bool AAddAllLinkedDescrFields, TEntityPath& path) {
  core::Json array = core::Json::array();
  if (!AEntityList) return array;
  const TPathEntry entry(path, AEntityList.get(), "list");
  for (int32_t i = 0; i < AEntityList->getCount(); ++i) {
    IKovaniEntityRef item = AEntityList->getItem(i);
    if (!item) continue;
    std::unique_ptr<core::TStringList> linked;
    if (AAddAllLinkedDescrFields)
      if (auto table = std::dynamic_pointer_cast<IKovaniTableEntity>(item))
        linked = GetMDFieldListForTable(table->getTable());
    array.push_back(
        EntityObject(item, AAddAllCalcFields, ACalcFieldsToAdd, linked.get(), false, path));
  }
  return array;
}

}  // namespace

core::Json EntityToSuperObject(const IKovaniEntityRef& AEntity, bool AAddAllCalcFields,
                               const core::TStringList* ACalcFieldsToAdd,
                               const core::TStringList* ALinkedDescrFieldsToAdd,
                               bool AAddNonModelAttributes) {
  TEntityPath path;
  return EntityObject(AEntity, AAddAllCalcFields, ACalcFieldsToAdd, ALinkedDescrFieldsToAdd,
                      AAddNonModelAttributes, path);
}

std::string EntityToJSON(const IKovaniEntityRef& AEntity, bool AAdCalcFields) {
  return WriteJsonText(EntityToSuperObject(AEntity, AAdCalcFields, nullptr, nullptr, false),
                       TJsonTextForm::HtmlEscaped);
}

std::string EntityToJSON(const IKovaniEntityRef& AEntity,
                         const core::TStringList& ACalcFieldsToAdd) {
  return WriteJsonText(EntityToSuperObject(AEntity, false, &ACalcFieldsToAdd, nullptr, false),
                       TJsonTextForm::HtmlEscaped);
}

core::Json EntityListToJSONObject(const std::shared_ptr<IKovaniEntityCollection>& AEntityList,
                                  bool AAddAllCalcFields,
                                  const core::TStringList* ACalcFieldsToAdd,
                                  bool AAddAllLinkedDescrFields) {
  TEntityPath path;
  return ListObject(AEntityList, AAddAllCalcFields, ACalcFieldsToAdd, AAddAllLinkedDescrFields,
                    path);
}

std::string EntityListToJSON(const std::shared_ptr<IKovaniEntityCollection>& AEntityList,
                             bool AAdCalcFields) {
  return WriteJsonText(EntityListToJSONObject(AEntityList, AAdCalcFields, nullptr, false),
                       TJsonTextForm::HtmlEscaped);
}

void PopulateEntityWithJSON(const IKovaniEntityRef& AEntity, const core::Json& AObject) {
  TEntity* entity = AEntity ? AEntity->getImplementingObject() : nullptr;
  if (entity == nullptr || !AObject.is_object()) return;
  if (auto* tableEntity = dynamic_cast<TTableEntity*>(entity))
    PopulateTableEntity(*tableEntity, AObject);
  else
    PopulatePublishedEntity(*entity, AObject);
}

void PopulateEntityWithJSON(const IKovaniEntityRef& AEntity, const std::string& AJson) {
  core::Json object;
  if (TryParseLenientJson(AJson, object)) PopulateEntityWithJSON(AEntity, object);
}

core::Json GetEntityObject(const core::Json& AObject, const std::string& AModelKey) {
  if (AModelKey.empty()) return AObject;
  if (!AObject.is_object()) return nullptr;
  auto it = AObject.find(AModelKey);
  return it == AObject.end() ? core::Json(nullptr) : *it;
}

core::Json GetEntityWrapperJSONObject(const core::Json& AValue, const std::string& AModelKey) {
  if (AModelKey.empty()) return AValue;
  core::Json wrapper = core::Json::object();
  wrapper[AModelKey] = AValue;
  return wrapper;
}

void AddEntityObjectToObject(core::Json& AParent, const std::string& AKey, const core::Json& AValue,
                             const std::string& AModelKey) {
  AParent[AKey] = GetEntityWrapperJSONObject(AValue, AModelKey);
}

void AddEntityObjectToArray(core::Json& AArray, const core::Json& AValue,
                            const std::string& AModelKey) {
  AArray.push_back(GetEntityWrapperJSONObject(AValue, AModelKey));
}

core::Json FeedbackToJSONObject(IKOFeedback& AFeedback) {
  core::Json object = core::Json::object();
  object["title"] = AFeedback.getTitle();
  object["description"] = AFeedback.getDescription();
  object["outcome"] = getValidatorOutcome(AFeedback.getOutcome());
  object["substatus"] = AFeedback.getSubStatusType();
  if (AFeedback.getMessageCount() > 0) {
    core::Json messages = core::Json::array();
    for (int32_t i = 0; i < AFeedback.getMessageCount(); ++i)
      messages.push_back(MessageToJSON(*AFeedback.getMessage(i)));
    object["messages"] = std::move(messages);
  }
  return object;
}

std::string FeedbackToJSON(IKOFeedback& AFeedback) {
  return WriteJsonText(FeedbackToJSONObject(AFeedback), TJsonTextForm::HtmlEscaped);
}

std::string PromptToJSON(IKOPromptHandler& APromptHandler) {
  core::Json array = core::Json::array();
  for (int32_t i = 0; i < APromptHandler.NumberOfPrompt(); ++i) {
    IKOPromptRef prompt = APromptHandler.GetPrompt(i);
    core::Json object = core::Json::object();
    object["target"] = prompt->Target();
    object["handled"] = prompt->Handled();
    object["answer"] = prompt->Answer();
    object["questionTitle"] = prompt->QuestionTitle();
    object["questionText"] = prompt->QuestionText();
    object["answerType"] = prompt->AnswerType();
    object["code"] = prompt->Code();
    object["id"] = prompt->Id();
    array.push_back(std::move(object));
  }
  return WriteJsonText(array, TJsonTextForm::HtmlEscaped);
}

void PopulatePromptWithJSON(IKOPromptHandler* APromptHandler, const std::string& JSONString) {
  if (APromptHandler == nullptr || JSONString.empty()) return;
  core::Json array;
  if (!TryParseLenientJson(JSONString, array) || !array.is_array()) return;
  for (const core::Json& element : array) {
    if (!element.is_object()) continue;
    auto handled = element.find("handled");
    APromptHandler->AddPrompt(
        MemberText(element, "target"), MemberText(element, "questionTitle"),
        MemberText(element, "questionText"), MemberText(element, "answerType"),
        MemberText(element, "answer"),
        handled != element.end() && handled->is_boolean() && handled->get<bool>(),
        MemberText(element, "code"),
        PromptId(element));
  }
}

std::string FormatEntityResponse(const std::string& AResult, const std::string& AFeedback,
                                 const std::string& APrompt) {
  core::Json envelope = core::Json::object();
  envelope["result"] = EnvelopePart(AResult);
  envelope["feedback"] = EnvelopePart(AFeedback);
  envelope["prompt"] = EnvelopePart(APrompt);
  return WriteJsonText(envelope, TJsonTextForm::Plain);
}

std::string FormatEntityResponse(const std::string& AResult, const TJsonWriteFacts& AResultFacts,
                                 const std::string& AFeedback, const std::string& APrompt) {
  // In the envelope the result's values stand one level deeper.
  if (AResult.empty() || !AResultFacts.readsBackSame || AResultFacts.deepest + 1 >= kMaxJsonDepth)
    return FormatEntityResponse(AResult, AFeedback, APrompt);
  std::string out;
  out.reserve(AResult.size() + AFeedback.size() + APrompt.size() + 64);
  out += "{\"result\":";
  out += AResult;
  out += ",\"feedback\":";
  AppendJsonText(out, EnvelopePart(AFeedback), TJsonTextForm::Plain, 1);
  out += ",\"prompt\":";
  AppendJsonText(out, EnvelopePart(APrompt), TJsonTextForm::Plain, 1);
  out += '}';
  return out;
}

schema::TFieldInfo* GetFieldInfo(const std::string& ATableName, const std::string& AFieldName) {
  database::TQ3Database* session = database::CurrentSession();
  schema::TTableInfo* table = session ? session->GetSchemaTableInfo(ATableName) : nullptr;
  return table ? table->GetFieldOrFunctionField(AFieldName) : nullptr;
}

}  // namespace kov::entity
