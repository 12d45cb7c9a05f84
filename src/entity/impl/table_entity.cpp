/*
 * Ties an entity to one row of a schema table. Loading moves the table's record dataset to the id,
 * opens the queries for the dependents and copies in the values that differ, counting the changes.
 * Reading a name tries the table's stored fields, then its calculated fields, then linked field
 * paths; writing accepts stored fields alone and runs in an update batch. The table has to be set
 * before the id, because the id is kept under a name built from the table code. Schema lookups go
 * through the current session and give null when there is none.
 */
#include "entity/impl/table_entity.h"

#include "containers/handlers.h"
#include "core/stream/history_array.h"
#include "core/text/pattern_match.h"
#include "core/text/string_list.h"
#include "core/variant/variant_collection.h"
#include "core/variant/variant_utils.h"
#include "database/attachments/attachment_list.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/attributes/attachment_list_impl.h"
#include "entity/attributes/function_value_list.h"
#include "entity/attributes/linked_value_list.h"
#include "entity/attributes/table_records.h"
#include "entity/dataset/field_helpers.h"
#include "entity/entity_log.h"
#include "entity/list/entity_list.h"
#include "entity/registry/attributes_properties_registry.h"
#include "entity/registry/entity_factories.h"
#include "platform/convert_error.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"
#include "sql/database.h"

namespace kov::entity {

namespace {

bool Matches(const std::string& name, std::string_view pattern) {
  return core::PatternMatch(std::string_view(name), pattern, false, u'*', u'?', u'\\');
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
  // The part becomes a piece of the pattern, so a * or ? in it would act as a wildcard; the
  // callers here pass plain fragments.
  return core::PatternMatch(std::string_view(text), std::string_view("*" + part + "*"), false, u'*',
                            u'?', u'\0');
}

// The value a null takes when it is stored in a field of that type.
core::Variant NullReplacement(const std::string& name, core::TFieldType type) {
  switch (type) {
    case core::ftString:
    case core::ftWideString:
      return core::Variant(std::string());
    case core::ftSmallint:
    case core::ftFloat:
    case core::ftDate:
    case core::ftTime:
    case core::ftDateTime:
      return core::Variant(int32_t{0});
    case core::ftInteger:
      // A null in an integer field PARENT_ID is stored as -1, which isAttributeValueSet reports as
      // not set. A null in a field ending in _BIT becomes false, and in other integer fields 0.
      if (Matches(name, "*_ID")) return core::Variant(int32_t{-1});
      if (Matches(name, "*_BIT")) return core::Variant(false);
      return core::Variant(int32_t{0});
    default:
      // Field types not named above keep the null.
      return core::Variant::Null();
  }
}

// The history entries a path element's filter values select: none, the
// whole history; one date, the id valid then (null when none is); two, the
// ids of the entries that start between them.
core::Variant FilterHistory(const core::Variant& value, const core::TFilterParams* filter) {
  const core::THistoryArray& history = core::VarHistoryArrayGetHistoryArray(value);
  if (filter == nullptr || filter->Params.empty()) return core::VarCollectionCreate(history);
  if (filter->Params.size() == 1) {
    const core::TDateTime at = filter->Params[0].AsDate();
    const core::TLinkedMVFieldBit* valid = nullptr;
    // The entries may come in any order, as the whole history is scanned for the latest start that
    // is not after the date. With starts on days 10, 20 and 30, day 25 selects the entry of day 20
    // and day 5 selects none. Of two entries with the same start the later one in the list wins.
    for (const core::TLinkedMVFieldBit& bit : history)
      if (bit.HistoryStart() <= at && (valid == nullptr || bit.HistoryStart() >= valid->HistoryStart()))
        valid = &bit;
    return valid ? core::Variant(valid->HistoryID()) : core::Variant::Null();
  }
  const core::TDateTime start = filter->Params[0].AsDate();
  const core::TDateTime end = filter->Params[1].AsDate();
  core::THistoryArray between;
  // Both bounds are inclusive: with starts on days 10, 20 and 30, the range 10 to 20 selects the
  // first two. A range without entries gives an empty collection, not a null.
  for (const core::TLinkedMVFieldBit& bit : history)
    if (bit.HistoryStart() >= start && bit.HistoryStart() <= end) between.push_back(bit);
  return core::VarCollectionCreate(between);
}

}  // namespace

const TEntityClass& TTableEntity::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TTableEntity>(
      "TTableEntity", TEntityImpl::StaticClass(), [](core::TPropertyTableBuilder<TTableEntity>& p) {
        p.Integer("EntityId", [](const TTableEntity& e) {
          // The cast is needed because getId is not a const method, although it just reads the
          // stored id.
          return const_cast<TTableEntity&>(e).getId();
        });
        p.String("Table", [](const TTableEntity& e) { return e.FEntityTable; });
      });
  return cls;
}

TTableEntity::TTableEntity() = default;
TTableEntity::~TTableEntity() = default;

std::shared_ptr<IKovaniTableEntity> TTableEntity::NewInstance() {
  return NewEntity<TTableEntity>();
}

void TTableEntity::CreateEmptyEntity(const IKovaniEntityRef&) {
  // The parent given here is not attached: only setParentEntity attaches one.
  // The dependent list first: the flag operations of the base ask it.
  FDependentEntities = TEntityList::getEmptyCollection();
  TEntityImpl::CreateEmptyEntity(nullptr);
  database::TQ3Database* session = database::CurrentSession();
  FFunctionFieldsValues = std::make_unique<TAttributeFunctionValueList>();
  FFunctionFieldsValues->SetTableName(FEntityTable);
  // The callbacks of both value lists capture a bare pointer to this entity. That holds because
  // the entity owns the lists and they go with it.
  FFunctionFieldsValues->SetDrivingValuesCallback(
      [this](const std::string& name, int32_t id) { return getFieldValueCallback(name, id); });
  // The value lists are given the session that is current now, whereas getTableInfo asks for the
  // current session at each call.
  FFunctionFieldsValues->SetDatabase(session);
  FUseCachedFunctionFieldsValues = false;
  FLinkedFieldsValues = std::make_unique<TAttributeLinkedValueList>();
  FLinkedFieldsValues->SetTableName(FEntityTable);
  FLinkedFieldsValues->SetGetFieldValueFunction(
      [this](const core::TStringList& path) { return getFieldListAttributeValue(path); });
  FLinkedFieldsValues->SetDatabase(session);
}

TTableEntity* TTableEntity::getTableEntity(const IKovaniEntityRef& entity) {
  TEntity* object = entity ? entity->getImplementingObject() : nullptr;
  if (object == nullptr) {
    EntityLogDebug("TTableEntity.getTableEntity: Passed an invalid parameter");
    return nullptr;
  }
  // An entity of another kind gives null and a debug line, not an exception, so callers have to
  // check the result.
  auto* table = dynamic_cast<TTableEntity*>(object);
  if (table == nullptr) EntityLogDebug("The entity passed as parameter is not of type TTableEntity");
  return table;
}

// ---------------------------------------------------------------- binding

void TTableEntity::setTable(const std::string& ATable, bool AFireChange) {
  const std::string table = SchemaTableCode(ATable);
  // The batch itself marks nothing dirty; closing it notifies the listeners just when the entity
  // was dirty already.
  if (AFireChange) beginUpdate();
  // Changing the table does not carry the id over. After a change from ABC to XYZ, getId reads
  // XYZ_ID and no longer sees the value kept under ABC_ID.
  FEntityTable = table;
  // The attachment list and the two value lists hold the table name themselves, so they have to
  // change together with FEntityTable.
  if (database::TAttachmentList* list = TAttachmentListImpl::ListOf(FAttachmentsListImpl))
    list->SetTbl(table);
  FFunctionFieldsValues->SetTableName(table);
  FLinkedFieldsValues->SetTableName(table);
  if (AFireChange) endUpdate();
}

void TTableEntity::setId(int32_t id) {
  beginUpdate();
  try {
    // For table ABC the id is kept as ABC_ID. The setAttributeValue of this class refuses names
    // the registry does not know, which is why the other branch below calls the base directly.
    const std::string idName = FEntityTable + "_ID";
    // Without the table in the schema the id is kept all the same, so that
    // an entity of an unknown table still knows its id.
    if (getAttributesProperties()->getAttributeIndex(idName) >= 0)
      setAttributeValue(idName, core::Variant(id), false);
    else
      TEntityImpl::setAttributeValue(idName, core::Variant(id), false);
    // The attachment list has its own copy of the id and has to follow it.
    if (database::TAttachmentList* list = TAttachmentListImpl::ListOf(FAttachmentsListImpl))
      list->SetID(id);
  } catch (...) {
    endUpdate();
    throw;
  }
  endUpdate();
}

int32_t TTableEntity::getId() {
  // -1 stands for "no id": for an entity without a table, and below for one whose id was not set
  // yet.
  if (FEntityTable.empty()) return -1;
  // Reads through the base on purpose. The getAttributeValue of this class throws for a name
  // outside the registry, while the id has to be readable for an unknown table as well.
  const core::Variant id = TEntityImpl::getAttributeValue(FEntityTable + "_ID");
  if (id.IsNull() || id.IsEmpty()) return -1;
  return core::getVariantOfType(id, core::ftInteger).AsInteger();
}

schema::TTableInfo* TTableEntity::getTableInfo() {
  database::TQ3Database* session = database::CurrentSession();
  return session ? session->GetSchemaTableInfo(FEntityTable) : nullptr;
}

schema::TFieldInfo* TTableEntity::getFieldInfo(const std::string& name) {
  schema::TTableInfo* info = getTableInfo();
  return info ? info->GetFieldOrFunctionField(name) : nullptr;
}

// ---------------------------------------------------------------- loading

std::shared_ptr<IKovaniTableEntity> TTableEntity::findTableEntity(const std::string& table,
                                                                  int32_t id) {
  // Stands outside the try block, so a failure to create the entity reaches the caller unchanged.
  std::shared_ptr<IKovaniTableEntity> entity = getNewEntityFromTable(table);
  try {
    TTableEntity* object = getTableEntity(entity);
    if (object == nullptr) throw EEntityNotFound("The entity of table " + table + " is not a table entity");
    object->fillEntity(id);
    object->setRepositoryDirty(false);
  } catch (const EEntityNotFound&) {
    // Passed on as it is, with its own text. Other standard exceptions are logged and turned into
    // EEntityNotFound below, so a failed load shows as one type.
    throw;
  } catch (const std::exception& e) {
    const std::string text = "Error while filling in the object from table " + table + ": " + e.what();
    EntityLogError(text);
    throw EEntityNotFound(text);
  }
  return entity;
}

int32_t TTableEntity::fillEntity(int32_t id) {
  const std::string notFound = NotFoundText(id);
  try {
    schema::TTableInfo* info = getTableInfo();
    database::TQ3Database* session = database::CurrentSession();
    schema::TInternalTable* table = (session && info) ? TableRecords(*session, *info) : nullptr;
    if (table == nullptr) throw EEntityNotFound("No record cache for table " + FEntityTable);
    schema::TMoveToDataSetPtr ds = table->GetMoveToDataSet();
    ds->MoveTo(id);
    // Standing at the end after MoveTo means that the table has no row with this id.
    if (ds->Eof()) {
      EntityLogTrace(notFound);
      throw EEntityNotFound(notFound);
    }
    // For table ABC and id 42 the condition reads ABC_ID=_PRM(42,i).
    TDependentQueries dependents = prepareDependentEntitiesQueries(
        FEntityTable + "_ID=_PRM(" + std::to_string(id) + ",i)", FEntityTable);
    // The queries have to be open before populateDependentEntities reads their rows.
    dependents.OpenAll();
    // The sum is the number of changes; refreshFromRepository takes a result above 0 as "something
    // changed".
    const int32_t result = populateFromDataset(ds.get()) +
                           populatePropertyAttributesFromDataset(*ds) +
                           populateDependentEntities(dependents);
    // Taking over a new id marks the entity as waiting to be stored, although its values have just
    // come from the repository, so the flag is cleared after the populating.
    setRepositoryDirty(false);
    return result;
  } catch (const std::exception& e) {
    // The caller sees "not found" whatever the cause; the log keeps the
    // cause (a refusal or a lost connection reads differently there).
    EntityLogDebug("Error while retrieving object with ID: " + std::to_string(id) + ": " + e.what());
    throw EEntityNotFound(notFound);
  }
}

bool TTableEntity::refreshFromRepository() {
  beginUpdate();
  bool changed = false;
  try {
    // An entity not stored yet has the id -1 and no row to read again.
    if (getId() <= 0) {
      const std::string text =
          "TEntity.refreshFromRepository: Refreshing a non valid ID based resource, table: " +
          FEntityTable;
      EntityLogDebug(text);
      throw EEntityNotFound(text);
    }
    changed = fillEntity(getId()) > 0;
    // The field values were written straight into the model list without touching the flags, so
    // the entity is marked here; without this the endUpdate below might tell the listeners
    // nothing.
    if (changed) setDirty(true);
    // Has to come after setDirty(true), which also sets the repository flag, while the values now
    // match the stored row.
    setRepositoryDirty(false);
  } catch (...) {
    endUpdate();
    throw;
  }
  endUpdate();
  return changed;
}

int32_t TTableEntity::populateFromDataset(schema::TQ3DataSet* ds) {
  if (ds == nullptr) {
    EntityLogWarning("TTableEntity.populateFromDataset: empty dataset passed through");
    return 0;
  }
  schema::TField* idField = ds->FindField(FEntityTable + "_ID");
  // A dataset without the id column, or with the id the entity already has, counts as no change.
  if (idField == nullptr || idField->AsInteger() == getId()) return 0;
  setId(idField->AsInteger());
  return 1;
}

TDependentQueries TTableEntity::prepareDependentEntitiesQueries(const std::string&,
                                                                const std::string&) {
  // The empty holder stands for a table without dependents: OpenAll then opens nothing, and
  // populateDependentEntities adds 0 to the change count.
  return TDependentQueries();
}

int32_t TTableEntity::populateDependentEntities(TDependentQueries&) { return 0; }

void TTableEntity::setSqlForDerivedEntity(sql::Tq3SQL&, const std::string&) {}

bool TTableEntity::IsUnstoredField(const std::string& name) const {
  // For table ABC these are ABC_DUMBED and ABC_PROTECTEDFIELDS. A load skips them even when the
  // dataset has such a field.
  return name == FEntityTable + "_DUMBED" || name == FEntityTable + "_PROTECTEDFIELDS";
}

int32_t TTableEntity::populatePropertyAttributesFromDataset(schema::TQ3DataSet& ds) {
  int32_t changes = 0;
  std::shared_ptr<IEntityAttributesProperties> properties = getAttributesProperties();
  for (int32_t i = 0; i < properties->getAttributeCount(); ++i) {
    const std::string name = properties->getAttributeName(i);
    // Published properties are skipped because getAttributeValue reads them from the object, so a
    // value in the model list would stay hidden. A field the dataset lacks keeps its present
    // value.
    if (isAttributeObjectProperty(name) || IsUnstoredField(name) || ds.FindField(name) == nullptr)
      continue;
    core::Variant value = F_ModelAttributeValues->getAttributeIndex(name) >= 0
                              ? F_ModelAttributeValues->getAttributeValue(name)
                              : core::Variant::Null();
    const int32_t before = changes;
    populateFieldFromDataset(ds, name, value, changes);
    // Written just when the counter moved, and directly into the list, so a load opens no batch
    // and sets no dirty flag for each field.
    if (changes != before) F_ModelAttributeValues->setAttributeValue(name, value);
  }
  // Calculated values may depend on the fields just loaded, so the cached ones are no longer used.
  FUseCachedFunctionFieldsValues = false;
  return changes;
}

int32_t TTableEntity::populateFunctionPropertyAttributesFromDataset(schema::TQ3DataSet& ds) {
  int32_t changes = 0;
  std::shared_ptr<IEntityAttributesProperties> properties = getFunctionAttributesProperties();
  for (int32_t i = 0; i < properties->getAttributeCount(); ++i) {
    const std::string name = properties->getAttributeName(i);
    if (ds.FindField(name) == nullptr) continue;
    core::Variant value = FFunctionFieldsValues->GetCachedValue(name);
    populateFieldFromDataset(ds, name, value, changes);
    // Stored even when the value did not change, because GetCalculatedFieldValue uses the cache
    // just for names that are set in it.
    FFunctionFieldsValues->setAttributeValue(name, value);
  }
  // From now on calculated fields are answered from the cache, until a write or a load of the
  // plain fields clears the flag. A caller that loads both kinds therefore has to load the plain
  // fields first.
  FUseCachedFunctionFieldsValues = true;
  return changes;
}

// ---------------------------------------------------------------- attributes

// Only a table of the schema is kept in the registry.
std::shared_ptr<IEntityAttributesProperties> TTableEntity::getAttributesProperties() {
  return GetAttributesPropertiesRegistry().getEntityAttributesProperties(
      FEntityTable, false, getTableInfo() != nullptr);
}

std::shared_ptr<IEntityAttributesProperties> TTableEntity::getFunctionAttributesProperties() {
  return GetAttributesPropertiesRegistry().getEntityAttributesProperties(
      FEntityTable, true, getTableInfo() != nullptr);
}

core::Variant TTableEntity::getAttributeValue(const std::string& name) {
  if (getAttributesProperties()->getAttributeIndex(name) >= 0) {
    core::Variant value = TEntityImpl::getAttributeValue(name);
    // These hold a set of entries rather than one value of the field's type, so they are returned
    // without conversion.
    if (core::isCollectionVariant(value) || core::isHistoryArrayVariant(value)) return value;
    schema::TFieldInfo* field = getFieldInfo(name);
    return field ? core::getVariantOfType(value, field->FieldType()) : value;
  }
  schema::TTableInfo* info = getTableInfo();
  if (info != nullptr && info->GetFunctionFieldInfo(name) != nullptr)
    return GetCalculatedFieldValue(name);
  // The last attempt takes the name as a linked field path. A name that fails here too is unknown
  // and ends in EAttributeNotFound.
  if (FLinkedFieldsValues->AddFieldIfNeeded(name)) return FLinkedFieldsValues->getAttributeValue(name);
  EntityLogWarning("TTableEntity.getAttributeValue: fied not in repository - " + name);
  throw EAttributeNotFound(name);
}

void TTableEntity::setAttributeValue(const std::string& name, const core::Variant& value,
                                     bool AIsDelta) {
  beginUpdate();
  try {
    // Narrower than reading: a name that getAttributeValue finds just as a calculated or linked
    // field is refused here.
    if (getAttributesProperties()->getAttributeIndex(name) < 0) {
      EntityLogWarning(
          "TTableEntity.setAttributeValue: The attribute passed as parameter is not recognized - " +
          name);
      throw EAttributeNotFound(name);
    }
    core::Variant stored = value;
    // Without a schema entry for the field the null is stored as it is.
    if (stored.IsNull())
      if (schema::TFieldInfo* field = getFieldInfo(name))
        stored = NullReplacement(name, field->FieldType());
    // Another field may feed the calculated ones, so their cached values go out of use with a
    // write, even if the new value turns out to be equal.
    FUseCachedFunctionFieldsValues = false;
    // The base opens a second batch inside this one; its end leaves the count above 0, so the
    // listeners are told once, by the outer endUpdate.
    TEntityImpl::setAttributeValue(name, getTranslatedValue(name, stored), AIsDelta);
  } catch (...) {
    endUpdate();
    throw;
  }
  endUpdate();
}

bool TTableEntity::HasAttributeSet(const std::string& name, core::Variant& value) {
  // False means that the table has no such field, and value is then left untouched. True says
  // nothing about the content, which may be null.
  if (getAttributesProperties()->getAttributeIndex(name) < 0) return false;
  value = getAttributeValue(name);
  return true;
}

core::Variant TTableEntity::getTranslatedValue(const std::string&, const core::Variant& value) {
  return value;
}

core::Variant TTableEntity::getFieldValueCallback(const std::string& fieldName, int32_t) {
  // The id is ignored: the values that drive a calculated field come from this entity, including
  // changes not stored yet.
  return getAttributeValue(fieldName);
}

core::Variant TTableEntity::getFieldListAttributeValue(const core::TStringList& fieldList) {
  // The first path element "entity", in upper or lower case, gives the class name without its
  // first letter, so TTableEntity answers TableEntity.
  if (fieldList.Count() > 0 && containers::CompareUtf16OrdinalNoCase(fieldList[0], "entity") == 0)
    return core::Variant(ClassName().substr(1));
  schema::TTableInfo* info = getTableInfo();
  // A table info exists just when there is a session, so the session can be dereferenced on this
  // branch.
  schema::TInternalTable* table = info ? TableRecords(*database::CurrentSession(), *info) : nullptr;
  if (table == nullptr) return TEntityImpl::getFieldListAttributeValue(fieldList);
  // The record table follows the path, but the first element is read from this entity, so the
  // links start from its present values and not from those of the stored row.
  return table->GetLinkedFieldValueAsVar(
      fieldList, [this](const core::TStringList& path) { return getFirstFieldAttributeValue(path); });
}

core::Variant TTableEntity::getFirstFieldAttributeValue(const core::TStringList& fieldList) {
  if (fieldList.Count() == 0) throw EEntityError("Assertion failure: an empty field path");
  core::Variant value = getAttributeValue(fieldList[0]);
  if (!core::isHistoryArrayVariant(value)) return value;
  // The filter values hang on the path element as its object; without any the whole history is
  // returned.
  return FilterHistory(value, fieldList.ObjectAs<core::TFilterParams>(0).get());
}

core::Variant TTableEntity::GetCalculatedFieldValue(const std::string& name) {
  schema::TTableInfo* info = getTableInfo();
  schema::TTableFunctionFieldInfo* field = info ? info->GetFunctionFieldInfo(name) : nullptr;
  const auto typed = [field](const core::Variant& v) {
    return field ? core::getVariantOfType(v, field->FieldType()) : v;
  };
  // The flag says that the cache matches the current fields, and the second test that this name
  // was really filled, so both are needed.
  if (FUseCachedFunctionFieldsValues && FFunctionFieldsValues->hasAttributeSet(name))
    return typed(FFunctionFieldsValues->GetCachedValue(name));
  if (IKovaniEntityRef parent = getParentEntity()) {
    TTableEntity* owner = getTableEntity(parent);
    if (owner != nullptr && owner->CanPopulateChildFunctionField(FEntityTable, name, getId())) {
      // The parent may answer by filling this child's cache, for example for a whole list at once.
      // It returns nothing, so the cache is looked at again afterwards.
      owner->OnChildrenFunctionFieldEvaluationRequested(FEntityTable, name);
      if (FUseCachedFunctionFieldsValues && FFunctionFieldsValues->hasAttributeSet(name))
        return typed(FFunctionFieldsValues->GetCachedValue(name));
    }
    // A dependent never evaluates a calculated field by itself.
    return typed(core::Variant());
  }
  return typed(FFunctionFieldsValues->getAttributeValue(name));
}

bool TTableEntity::CanPopulateChildFunctionField(const std::string&, const std::string&, int32_t) {
  // By default a parent declines, and a dependent's calculated field that is not cached then comes
  // out as an empty value converted to the field's type.
  return false;
}

void TTableEntity::OnChildrenFunctionFieldEvaluationRequested(const std::string&,
                                                              const std::string&) {}

// ---------------------------------------------------------------- logic

std::string TTableEntity::GetTypeLogic(const std::string& AType, std::string& FullyExpandedReason) {
  std::string result = TEntityImpl::GetTypeLogic(AType, FullyExpandedReason);
  // An answer from the base wins; the session's logic strings are asked just when it has none.
  if (!result.empty()) return result;
  if (database::TQ3Database* session = database::CurrentSession())
    if (std::shared_ptr<database::ILogicStringsSet> logic = session->GetLogicSet())
      result = logic->GetLogic(FEntityTable + "." + AType, "");
  return result;
}

std::shared_ptr<core::ICleaner> TTableEntity::PushReason(const std::string& ReasonString,
                                                         const std::string& DefaultError) {
  return CheckAndPushReason("TTableEntity." + ReasonString, ReasonString, DefaultError);
}

// ---------------------------------------------------------------- equality, copy, clone

bool TTableEntity::Equals(const IKovaniEntityRef& entity) {
  if (!entity) return false;
  TEntity* object = entity->getImplementingObject();
  if (object == nullptr) {
    EntityLogWarning("TTableEntity.Equals: nil TEntity object");
    return false;
  }
  auto* other = dynamic_cast<TTableEntity*>(object);
  // The table has to match, not the class: two different table entity classes on the same table
  // can be equal.
  if (other == nullptr || other->FEntityTable != FEntityTable) return false;
  std::shared_ptr<IEntityAttributesProperties> properties = getAttributesProperties();
  for (int32_t i = 0; i < properties->getAttributeCount(); ++i) {
    const std::string name = properties->getAttributeName(i);
    // Change counters and update stamps never make two rows different.
    if (ContainsNoCase(name, "_change_") || ContainsNoCase(name, "_updated_")) continue;
    // Both sides are read through getAttributeValue and so converted to the field's type first.
    // The id is compared like other fields, so a clone without ids differs from a source that has
    // one.
    if (!core::equivalentVariants(getAttributeValue(name), other->getAttributeValue(name)))
      return false;
  }
  return FDependentEntities->Equals(other->FDependentEntities);
}

// ---------------------------------------------------------------- the dependents' flags

namespace {

// The dependent list as an entity list, or null with the warning all four
// flag operations share.
TEntityList* DependentList(const std::shared_ptr<IKovaniEntityCollection>& dependents) {
  auto* list = dependents ? dynamic_cast<TEntityList*>(dependents->getImplementingObject()) : nullptr;
  if (list == nullptr)
    EntityLogWarning("TTableEntity.setDependentEntitiesDirty: not of the right object type");
  return list;
}

}  // namespace

void TTableEntity::setDependentEntitiesDirty(bool AIsDirty) {
  // Changes the flags of the list alone, where the base version would set this entity's own flag.
  if (TEntityList* list = DependentList(FDependentEntities)) list->setDirty(AIsDirty);
}

void TTableEntity::setDependentEntitiesRepositoryDirty(bool AIsDirty) {
  if (TEntityList* list = DependentList(FDependentEntities)) list->setRepositoryDirty(AIsDirty);
}

bool TTableEntity::isAnyDependentEntityDirty() {
  TEntityList* list = DependentList(FDependentEntities);
  // Without a usable list the entity counts as having no dirty dependents, and its own flag
  // decides.
  return list != nullptr && list->isDirty();
}

bool TTableEntity::isAnyDependentEntityRepositoryDirty() {
  TEntityList* list = DependentList(FDependentEntities);
  return list != nullptr && list->isRepositoryDirty();
}

void TTableEntity::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  // One batch around the whole copy, so the listeners hear of it once and not for each attribute.
  beginUpdate();
  try {
    TTableEntity* other = entity ? dynamic_cast<TTableEntity*>(entity->getImplementingObject())
                                 : nullptr;
    if (other == nullptr) {
      EntityLogError("Copying data from non TTableEntity entity");
      throw EConvertError("Copying data from non TTableEntity entity");
    }
    // An entity without a table takes over that of the source. This has to come before the
    // comparison below, which would otherwise refuse the copy.
    if (FEntityTable.empty()) setTable(other->FEntityTable, false);
    // Class and table both have to match, since the attributes are copied by name.
    if (ClassName() != other->ClassName() || FEntityTable != other->FEntityTable) {
      EntityLogError("Copying data between incompatible types, this : " + ClassName() +
                     " and entity: " + other->ClassName());
      throw EConvertError("Incompatible entity types being copied");
    }
    TEntityImpl::copyDataFrom(entity, copy_ids);
    // The base copies the id field along with the others, so the id is set after it: the source's
    // id 42 stays 42 with copy_ids and becomes -1, a new row, without.
    setId(copy_ids ? other->getId() : -1);
    // Hands the table name to the attachment and value lists once more; the attributes are not
    // affected.
    setTable(FEntityTable, true);
  } catch (...) {
    endUpdate();
    throw;
  }
  endUpdate();
}

std::shared_ptr<IKovaniTableEntity> TTableEntity::cloneTableEntity(bool copy_ids) {
  // The result of clone is a general entity reference. If it turns out not to be a table entity,
  // the caller gets an exception and not a null.
  auto result = std::dynamic_pointer_cast<IKovaniTableEntity>(clone(copy_ids));
  if (!result) {
    EntityLogError(
        "TTableEntity.cloneTableEntity: The clone method does not return an IKovaniTableEntity "
        "object!");
    throw EEntityError("The clone method does not retunr an IKovaniTableEntity object!");
  }
  return result;
}

// ---------------------------------------------------------------- output

core::HeaderEntries TTableEntity::getHeaderEntities(core::WriteMode) {
  // The mode is ignored, so the text and XML forms show the same three pairs; an entity without an
  // id shows -1.
  return {{"table entity", ""}, {"table", FEntityTable}, {"id", std::to_string(getId())}};
}

}  // namespace kov::entity
