/*
 * Finds the value a request row gives for a column, and lists the columns that may be written.
 * GetPriorityFields ranks the query fields that carry a column, and GetEntityValue tries their
 * aliases in that order against the row's JSON; the id and change-count readers build on it. A
 * reference to another row of the request takes precedence over the JSON. A result of false means
 * "not given", so the caller leaves the column alone, while true with a Null value means "clear
 * it". Both field lists are cached by table pointer and handed out by reference, so a table's
 * metadata must stay unchanged while the strategy is in use.
 */
#include "structsql/update/search_value_strategy.h"

#include <algorithm>
#include <climits>
#include <set>

#include "core/json/json.h"
#include "core/stream/history_array.h"
#include "core/time/calendar_dates.h"
#include "platform/exception.h"
#include "schema/fields/function_field.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/metadata_field.h"
#include "structsql/metadata/metadata_table.h"
#include "structsql/update/update_model.h"
#include "structsql/utils/fields_provider.h"
#include "structsql/utils/json_utils.h"
#include "structsql/utils/value_converter.h"

namespace kov::structsql {

namespace {

// A field without schema information counts as not calculated, because the cast of a null pointer
// gives null.
bool IsCalculated(const TMetadataField& AField) {
  return dynamic_cast<const schema::TTableFunctionFieldInfo*>(AField.Field()) != nullptr;
}

// For these links the key is kept in a column of the parent's row, which is why
// GetUpdateableFields adds that column to the parent.
bool LinksBySingleRow(schema::TLinkType ALink) {
  return ALink == schema::ltManyToOne || ALink == schema::ltOneToOne;
}

[[noreturn]] void RefuseValue(std::string AText, const schema::TFieldInfo* AType,
                              const TMetadataTable* ATable, const TMetadataField& AField);

// Each entry must be an object with its linked id and, when given, a start
// that reads as a date: an entry passed over would answer the row as
// written while the column lost it.
core::Variant HistoryFromJson(const core::Json& AArray, const TMetadataTable* ATable,
                              const TMetadataField& AField) {
  core::THistoryArray history;
  for (const core::Json& element : AArray) {
    // An entry that is no object takes the end iterator, and so fails the test below just like an
    // object without HistoryID.
    const auto id = element.is_object() ? element.find("HistoryID") : element.end();
    // An id beyond 32 bits names no row; read as 0 it would be passed on
    // as some other value than the one sent.
    const bool fits = id != element.end() && id->is_number_integer() &&
                      (id->is_number_unsigned() ? id->get<uint64_t>() <= INT32_MAX
                                                : id->get<int64_t>() >= INT32_MIN &&
                                                      id->get<int64_t>() <= INT32_MAX);
    // Only JSON integers pass, so "12" as a string and 12.5 are refused. 3000000000 is compared as
    // an unsigned number and exceeds INT32_MAX, 2147483647, so it is refused before the cast could
    // wrap it.
    if (!fits) RefuseValue(element.dump(), AField.Field(), ATable, AField);
    core::TLinkedMVFieldBit bit;
    bit.LinkedID = static_cast<int32_t>(id->get<int64_t>());
    const auto start = element.find("HistoryStart");
    // A missing or null start is allowed and leaves the entry's Index at its default.
    if (start != element.end() && !start->is_null()) {
      // The fallback lies far outside real dates, so getting it back means that the start could
      // not be read.
      constexpr core::TDateTime kUnread = -1e9;
      const core::TDateTime read = GetDateFromJsonObject(element, "HistoryStart", kUnread);
      if (read == kUnread) RefuseValue(element.dump(), AField.Field(), ATable, AField);
      // An entry is in force from the start of its day: two starts on one
      // day would leave the first in force for less than a day.
      bit.Index = core::DateOf(read);
    }
    history.push_back(bit);
  }
  return core::VarHistoryArrayCreate(history);
}

[[noreturn]] void RefuseValue(std::string AText, const schema::TFieldInfo* AType,
                              const TMetadataTable* ATable, const TMetadataField& AField) {
  // Keeps the error text short whatever the client sent: a value of 100 bytes is shown as its
  // first 64 and "...".
  constexpr size_t kShown = 64;
  if (AText.size() > kShown) AText = AText.substr(0, kShown) + "...";
  throw InvalidSQLQueryTypeException(AText, FieldTypeNameOf(AType),
                                     "table " + ATable->TableName() + ", field " + AField.GetAlias());
}

}  // namespace

// Collects the visible, uncalculated fields of the query without the id and the change count, then
// adds the link columns, which are needed even when the query does not select them. The add helper
// drops empty names and repeats, so a column selected twice under different aliases is written
// once.
const std::vector<std::string>& TStructuredSQLSearchValueStrategy::GetUpdateableFields(
    TMetadataTable* ATable) {
  auto cached = FUpdatableFieldsByTable.find(ATable);
  if (cached != FUpdatableFieldsByTable.end()) return cached->second;
  const std::set<std::string> ignore{FFieldsProvider->GetIdField(ATable->TableName()),
                                     FFieldsProvider->GetChangeCountField(ATable->TableName())};
  std::vector<std::string> fields;
  auto add = [&fields](const std::string& name) {
    if (!name.empty() && std::find(fields.begin(), fields.end(), name) == fields.end()) {
      fields.push_back(name);
    }
  };
  for (const TMetadataField* field : ATable->Fields()) {
    if (!field->HideFromOutput() && !IsCalculated(*field) && ignore.count(field->FieldName()) == 0) {
      add(field->FieldName());
    }
  }
  // In a one-to-many link the child's row holds the parent's key, so the column belongs to this
  // table.
  if (ATable->ParentTable() != nullptr && ATable->LinkType() == schema::ltOneToMany) {
    add(ATable->JoinField2());
  }
  // Here this table's row holds the child's key, so the join column is written on this side.
  for (const TMetadataTable* child : ATable->ChildTables()) {
    if (LinksBySingleRow(child->LinkType())) add(child->JoinField());
  }
  // References to map elements stay valid when other tables are added later, so callers may keep
  // the result.
  return FUpdatableFieldsByTable.emplace(ATable, std::move(fields)).first->second;
}

// Hidden fields are left out, since their aliases are not part of the row a client sees. If a
// column is selected once plainly and once as "Title", the "Title" field comes first. A column the
// query does not select gives an empty list, which is cached as well.
const std::vector<TMetadataField*>& TStructuredSQLSearchValueStrategy::GetPriorityFields(
    TMetadataTable* ATable, const std::string& AFieldName) {
  auto& byName = FPriorityFieldsByTable[ATable];
  auto cached = byName.find(AFieldName);
  if (cached != byName.end()) return cached->second;
  std::vector<TMetadataField*> fields;
  for (TMetadataField* field : ATable->Fields()) {
    if (field->FieldName() == AFieldName && !field->HideFromOutput()) fields.push_back(field);
  }
  // An aliased field first: a client names the column it changes by the
  // alias it was given; stable so that position breaks ties.
  std::stable_sort(fields.begin(), fields.end(), [](const TMetadataField* L, const TMetadataField* R) {
    return (L->GetAlias() != L->FieldName()) && (R->GetAlias() == R->FieldName());
  });
  return byName.emplace(AFieldName, std::move(fields)).first->second;
}

bool TStructuredSQLSearchValueStrategy::GetEntityValue(const core::Json* AEntity,
                                                       TMetadataTable* ATable,
                                                       const std::string& AFieldName,
                                                       core::Variant& AValue,
                                                       TMetadataField*& AMetadataField) {
  if (AEntity == nullptr || !AEntity->is_object()) return false;
  for (TMetadataField* field : GetPriorityFields(ATable, AFieldName)) {
    auto member = AEntity->find(field->GetAlias());
    if (member == AEntity->end()) continue;
    // An explicit null is a value: it ends the search and clears the column, where an absent
    // member lets the next alias be tried.
    if (member->is_null()) {
      AValue = core::Variant::Null();
      AMetadataField = field;
      return true;
    }
    if (!field->IsHistoryField()) {
      // An object or array under a plain column's alias is not that column's value, for example a
      // nested row of the same name, so the next field is tried.
      if (member->is_object() || member->is_array()) continue;
      AMetadataField = field;
      const std::string text = JsonValueText(*member);
      // A value the column cannot take is refused: passing it over would
      // answer the row as written while the database keeps the old value,
      // and an id passed over would make a change into an insert.
      if (!TStructuredSQLValueConverter().ConvertToVariant(text, field->Field(), AValue)) {
        RefuseValue(text, field->Field(), ATable, *field);
      }
      return true;
    }
    // A history column takes nothing but an array; an empty one is still a value and gives a
    // history without entries.
    if (!member->is_array()) continue;
    AValue = HistoryFromJson(*member, ATable, *field);
    AMetadataField = field;
    return true;
  }
  return false;
}

// Looks first for a reference to another row of the request. A reference to no row gives Null, and
// one to a cancelled row gives false, so that the column keeps what it has. The metadata field is
// null on the successful paths through a reference, and callers must test it before use.
bool TStructuredSQLSearchValueStrategy::GetEntityValue(const TStructuredSQLTableEntitity& AEntity,
                                                       const std::string& AFieldName,
                                                       core::Variant& AValue,
                                                       TMetadataField*& AMetadataField) {
  TStructuredSQLTableEntitity* referred = nullptr;
  if (AEntity.FindReferToEntity(AFieldName, referred)) {
    AMetadataField = nullptr;
    if (referred == nullptr) {
      AValue = core::Variant::Null();
      return true;
    }
    if (referred->Cancelled()) return false;
    // The referred row must have its id by now, so tables have to be written in an order that puts
    // it before the rows pointing at it.
    if (referred->Id() < 0) throw Exception("Assertion failure");
    AValue = core::Variant(referred->Id());
    return true;
  }
  return GetEntityValue(AEntity.JSONData(), AEntity.Table(), AFieldName, AValue, AMetadataField);
}

// Unlike GetEntityId this returns true for an id given as null, with a Null variant.
bool TStructuredSQLSearchValueStrategy::GetEntityIdAsVariant(const core::Json* AEntity,
                                                             TMetadataTable* ATable,
                                                             core::Variant& AId) {
  TMetadataField* field = nullptr;
  return GetEntityValue(AEntity, ATable, FFieldsProvider->GetIdField(ATable->TableName()), AId,
                        field);
}

// Null counts as not given here, so an id sent as null reads like a missing one. A number outside
// 32 bits is refused instead of cut down, since a shortened id could name another row.
bool TStructuredSQLSearchValueStrategy::IntegerOf(const core::Json* AEntity,
                                                  TMetadataTable* ATable,
                                                  const std::string& AFieldName, int32_t& AValue) {
  core::Variant value;
  TMetadataField* field = nullptr;
  if (!GetEntityValue(AEntity, ATable, AFieldName, value, field) || value.IsNull()) return false;
  const int64_t number = value.AsInt64();
  if (number < INT32_MIN || number > INT32_MAX) {
    // The JSON overload sets the field whenever it returns true, so it can be dereferenced here.
    RefuseValue(std::to_string(number), field->Field(), ATable, *field);
  }
  AValue = static_cast<int32_t>(number);
  return true;
}

bool TStructuredSQLSearchValueStrategy::GetEntityId(const core::Json* AEntity,
                                                    TMetadataTable* ATable, int32_t& AId) {
  return IntegerOf(AEntity, ATable, FFieldsProvider->GetIdField(ATable->TableName()), AId);
}

bool TStructuredSQLSearchValueStrategy::GetEntityChangeCount(const core::Json* AEntity,
                                                             TMetadataTable* ATable,
                                                             int32_t& AChangeCount) {
  return IntegerOf(AEntity, ATable, FFieldsProvider->GetChangeCountField(ATable->TableName()),
                   AChangeCount);
}

// With an output property "Order" the row of {"Order": {...}} is the inner object; without one the
// element itself is the row. The result points into the caller's document, so changes made through
// it change the request. A non-null element that lacks the wrapper raises, while a null element
// gives null.
core::Json* TStructuredSQLSearchValueStrategy::ExtractEntityFromWrapper(core::Json* AEntity,
                                                                        TMetadataTable* ATable) {
  if (AEntity == nullptr || AEntity->is_null()) return nullptr;
  const std::string& property = ATable->OutputProperty();
  if (property.empty()) return AEntity;
  if (AEntity->is_object()) {
    auto member = AEntity->find(property);
    if (member != AEntity->end()) return &*member;
  }
  throw Exception("Entity not found in wrapper object for table: " + ATable->TableName() +
                  " and property name:" + property);
}

}  // namespace kov::structsql
