/*
 * Keeps the entities in the first F_Count slots of F_Entities and each one's attribute row at the
 * same index of F_NonModelAttributes. The two vectors are resized together and may be longer than
 * the count, so walks over items stop at F_Count, not at the vector's size. The changing methods
 * check their argument first and then work inside InBatch; both pops go through RemoveAt, which
 * moves an entity removed with ownership to F_Deleted. getPopedIterator, mergeList and
 * copyDataFrom pass those removed entities on to other lists. TEntityIterator sees a list only
 * through the collection interface and holds no copy of the items.
 */
#include "entity/list/entity_list.h"

#include <algorithm>

#include "entity/entity_log.h"
#include "platform/convert_error.h"
#include "entity/registry/entity_factories.h"

namespace kov::entity {

namespace {

// Also the smallest size AdjustCapacity grows to, 2 * max(n, 5).
constexpr int32_t kInitialCapacity = 10;

// Releases a table entity's attachments as it leaves a slot.
void ReleaseAttachmentsOf(const IKovaniEntityRef& entity) {
  // The cast gives null for an empty slot and for an entity that is no table entity, so both pass
  // through untouched.
  if (auto table = std::dynamic_pointer_cast<IKovaniTableEntity>(entity)) table->releaseAttachments();
}

// The row an item starts with on entering the list; spare slots have an empty row instead.
TEntityList::TAttributeRow SelectedRow() { return {{"SELECTED", core::Variant(true)}}; }

}  // namespace

const TEntityClass& TEntityList::StaticClass() {
  // Built once, at the first call. The parent's descriptor is an argument here, so it exists
  // before this one.
  static const TEntityClass cls = TEntityClass::Of<TEntityList>(
      "TEntityList", TEntityImpl::StaticClass(), [](core::TPropertyTableBuilder<TEntityList>& p) {
        p.Integer("Count", [](const TEntityList& l) { return l.F_Count; });
      });
  return cls;
}

TEntityList::TEntityList() = default;
TEntityList::~TEntityList() = default;

// Brings the list to its empty starting state, with the base part set up first.
void TEntityList::CreateEmptyEntity(const IKovaniEntityRef&) {
  TEntityImpl::CreateEmptyEntity(nullptr);
  F_Count = 0;
  // Both vectors must get the same length: code that indexes one by a slot number uses that number
  // for the other too.
  F_Entities.assign(kInitialCapacity, nullptr);
  F_NonModelAttributes.assign(kInitialCapacity, TAttributeRow());
  F_Deleted.clear();
  // The list's own class stands in until setDefaultItemClass names another.
  F_DefaultItemClass = &StaticClass();
  fListWideAttributes.clear();
  FRepositoryDirty = false;
}

// ---------------------------------------------------------------- class functions

std::shared_ptr<IKovaniEntityCollection> TEntityList::getEmptyCollection() {
  return NewEntity<TEntityList>();
}

std::shared_ptr<ISelectableCollection> TEntityList::getEmptySelectableCollection() {
  return NewEntity<TEntityList>();
}

std::shared_ptr<ISelectableCollection> TEntityList::getSelectableCollection(
    const IKovaniEntityRef& AEntity) {
  if (!AEntity) {
    EntityLogDebug("TSelectableList.getSelectableCollection: nil parameter passed");
    return nullptr;
  }
  // The cast goes through the implementing object, not the reference passed in, so what counts is
  // the object that stands behind the entity.
  TEntity* object = AEntity->getImplementingObject();
  auto result = object ? std::dynamic_pointer_cast<ISelectableCollection>(object->Self()) : nullptr;
  if (!result)
    EntityLogDebug(
        "TSelectableList.getSelectableCollection: the entity passed doesn't support the "
        "ISelectableCollection interface");
  return result;
}

// The pointer returned does not own the list; the caller has to keep the entity alive while using
// it.
TEntityList* TEntityList::getEntityList(const IKovaniEntityRef& entity) {
  TEntity* object = entity ? entity->getImplementingObject() : nullptr;
  auto* list = dynamic_cast<TEntityList*>(object);
  if (list == nullptr) EntityLogDebug("TEntityList: entity passed as object of different type");
  return list;
}

// ---------------------------------------------------------------- range and capacity

void TEntityList::checkInRange(int32_t index, bool AInsert) const {
  // Compares with the count, not the capacity, so spare slots are out of range. With 3 items an
  // insert may use 0 to 3 and other access 0 to 2; an empty list accepts only an insert at 0.
  if (index >= 0 && (index < F_Count || (AInsert && index == F_Count))) return;
  EntityLogError(
      "TEntityList.checkInRange: Trying to insert an item on an index which is not available");
  throw ERangeError(
      "TEntityList.checkInRange: Trying to access an item with an index which is out of bounds");
}

// Growing: the 11th item in 10 slots gives 22. Shrinking: with 22 slots, 11 items are below 22 / 2
// + 1 = 12, so 12 slots remain. The new size is above n in both cases, so no item is cut off and a
// free slot is left, which keeps an alternating add and remove from resizing each time. One call
// halves at most once, and n = 0 leaves the capacity alone.
void TEntityList::AdjustCapacity(int32_t n, bool AMayShrink) {
  const int32_t capacity = Capacity();
  int32_t next = capacity;
  if (n > capacity)
    next = 2 * std::max(n, 5);
  else if (AMayShrink && n >= 1 && n < capacity / 2 + 1)
    next = std::max(capacity / 2 + 1, 5);
  if (next == capacity) return;
  F_Entities.resize(static_cast<size_t>(next));
  F_NonModelAttributes.resize(static_cast<size_t>(next));
}

// ---------------------------------------------------------------- items and membership

IKovaniEntityRef TEntityList::getItem(int32_t index) {
  // A read outside the items answers nothing: callers test for null, and
  // the slots past the count hold no item of the list.
  if (index < 0 || index >= F_Count) {
    EntityLogDebug("TEntityList.getItem: no item at index " + std::to_string(index));
    return nullptr;
  }
  return F_Entities[static_cast<size_t>(index)];
}

// A linear search for the first match. A null entity is never found, even when a slot is null, and
// contains, mergeList and subtractList inherit that. Null slots are handed to the compare function
// as they are.
int32_t TEntityList::indexOf(const IKovaniEntityRef& entity,
                             TEntityCompareFunction ACompareFunction) {
  if (!entity) {
    EntityLogDebug("TEntityList.indexOf: passed nil entity as parameter");
    return -1;
  }
  const TEntityCompareFunction compare = ACompareFunction ? ACompareFunction : &equalEntities;
  for (int32_t i = 0; i < F_Count; ++i)
    if (compare(entity, F_Entities[static_cast<size_t>(i)])) return i;
  return -1;
}

bool TEntityList::contains(const IKovaniEntityRef& entity) { return indexOf(entity, nullptr) != -1; }

int32_t TEntityList::getTableEntityIndex(const std::string& AEntityTable, int32_t AEntityId) {
  for (int32_t i = 0; i < F_Count; ++i) {
    // Items that are no table entities give null here and are passed over.
    auto table = std::dynamic_pointer_cast<IKovaniTableEntity>(F_Entities[static_cast<size_t>(i)]);
    if (table && table->getTable() == AEntityTable && table->getId() == AEntityId) return i;
  }
  return -1;
}

std::shared_ptr<IEntityIterator> TEntityList::getIterator() {
  // The iterator shares ownership of the list and reads it live, so it sees later changes.
  return std::make_shared<TEntityIterator>(
      std::dynamic_pointer_cast<IKovaniEntityCollection>(Self()));
}

std::shared_ptr<IEntityIterator> TEntityList::getPopedIterator() {
  // The references are collected in a separate list, so F_Deleted may change during the walk. The
  // entities themselves are shared, not cloned.
  std::shared_ptr<TEntityList> removed = NewEntity<TEntityList>();
  for (const IKovaniEntityRef& entity : F_Deleted) {
    if (!entity) {
      EntityLogWarning("TEntityList.getPopedIterator: the list contains a nil entity");
      continue;
    }
    removed->addEntity(entity);
  }
  return std::make_shared<TEntityIterator>(removed);
}

std::vector<int32_t> TEntityList::GetIDArray() { throw EEntityError("Missing implementation"); }

// ---------------------------------------------------------------- changing the items

int32_t TEntityList::addEntity(const IKovaniEntityRef& entity) {
  return insertEntity(entity, F_Count);
}

int32_t TEntityList::insertEntity(const IKovaniEntityRef& entity, int32_t index) {
  // Stands before the batch, so a bad index raises with nothing changed and no batch opened.
  checkInRange(index, true);
  return InBatch([&] {
    // Must come before the rotations, which need a free slot at F_Count. They bring that slot to
    // index: A B C _ with index 1 becomes A _ B C, and slot 1 is then filled.
    AdjustCapacity(F_Count + 1, false);
    // Items from index on move up one slot with their rows.
    std::rotate(F_Entities.begin() + index, F_Entities.begin() + F_Count,
                F_Entities.begin() + F_Count + 1);
    std::rotate(F_NonModelAttributes.begin() + index, F_NonModelAttributes.begin() + F_Count,
                F_NonModelAttributes.begin() + F_Count + 1);
    // A null entity is stored like any other and counts as an item.
    F_Entities[static_cast<size_t>(index)] = entity;
    F_NonModelAttributes[static_cast<size_t>(index)] = SelectedRow();
    ++F_Count;
    setDirty(true);
    return index;
  });
}

// Does not check the index, open a batch or set the dirty flag; the popEntity methods do what they
// need of that around it.
IKovaniEntityRef TEntityList::RemoveAt(int32_t index, bool ownership) {
  // This copy of the reference keeps the entity alive once its slot is emptied, so it can be
  // returned.
  IKovaniEntityRef entity = F_Entities[static_cast<size_t>(index)];
  ReleaseAttachmentsOf(entity);
  if (ownership) {
    // A null item is recorded too; getPopedIterator skips it with a warning.
    F_Deleted.push_back(entity);
    setRepositoryDirty(true);
  }
  // Later items move down one slot with their rows; the freed last slot is
  // emptied.
  std::rotate(F_Entities.begin() + index, F_Entities.begin() + index + 1,
              F_Entities.begin() + F_Count);
  std::rotate(F_NonModelAttributes.begin() + index, F_NonModelAttributes.begin() + index + 1,
              F_NonModelAttributes.begin() + F_Count);
  --F_Count;
  F_Entities[static_cast<size_t>(F_Count)].reset();
  F_NonModelAttributes[static_cast<size_t>(F_Count)].clear();
  // Comes last, when the count is lowered and the freed slot is empty, so a shrink cuts off spare
  // slots only.
  AdjustCapacity(F_Count, true);
  return entity;
}

IKovaniEntityRef TEntityList::popEntity(bool ownership) {
  // Needed before the batch: F_Count - 1 would hand RemoveAt the index -1.
  if (F_Count == 0) {
    EntityLogDebug("Trying to pop unexisting element");
    throw ERangeError("TEntityList.popEntity(): Popping elements from an empty collection");
  }
  return InBatch([&] { return RemoveAt(F_Count - 1, ownership); });
}

IKovaniEntityRef TEntityList::popEntity(int32_t index, bool ownership) {
  checkInRange(index);
  return InBatch([&] {
    IKovaniEntityRef entity = RemoveAt(index, ownership);
    // subtractList removes through this overload, so it marks the list dirty only when an item was
    // really taken out.
    setDirty(true);
    return entity;
  });
}

void TEntityList::replaceEntity(int32_t index, const IKovaniEntityRef& entity) {
  checkInRange(index);
  InBatch([&] {
    // The old item leaves without being recorded in F_Deleted, unlike a pop with ownership.
    ReleaseAttachmentsOf(F_Entities[static_cast<size_t>(index)]);
    F_Entities[static_cast<size_t>(index)] = entity;
    setDirty(true);
  });
}

void TEntityList::clear() {
  InBatch([&] {
    // Only the first F_Count slots need emptying, since the spare ones hold no entity. The items
    // are not recorded in F_Deleted.
    for (int32_t i = 0; i < F_Count; ++i) {
      ReleaseAttachmentsOf(F_Entities[static_cast<size_t>(i)]);
      F_Entities[static_cast<size_t>(i)].reset();
    }
    // The count drops before the flags are set, so a walk over the items finds none and the
    // entities that left keep their own flags.
    F_Count = 0;
    for (TAttributeRow& row : F_NonModelAttributes) row.clear();
    setDirty(true);
    setRepositoryDirty(false);
  });
}

int32_t TEntityList::mergeList(const std::shared_ptr<IKovaniEntityCollection>& entity_list,
                               bool ASkipDuplicates, TEntityCompareFunction ACompareFunction) {
  if (!entity_list) {
    EntityLogDebug("TEntityList.mergeList: nil parameter passed");
    return 0;
  }
  // Each addEntity opens a batch of its own inside this one; the outer batch joins them into one
  // change.
  return InBatch([&] {
    int32_t added = 0;
    for (int32_t i = 0; i < entity_list->getCount(); ++i) {
      IKovaniEntityRef entity = entity_list->getItem(i);
      // The search covers the items added so far, so of two equal entries in the other list only
      // the first is added. Null entries are never found and so are added each time.
      if (ASkipDuplicates && indexOf(entity, ACompareFunction) != -1) continue;
      addEntity(entity);
      ++added;
    }
    std::shared_ptr<IEntityIterator> removed = entity_list->getPopedIterator();
    while (removed->hasNext()) F_Deleted.push_back(removed->next());
    // Set even when every entry was skipped as a duplicate.
    setDirty(true);
    return added;
  });
}

int32_t TEntityList::subtractList(const std::shared_ptr<IKovaniEntityCollection>& entity_list,
                                  TEntityCompareFunction ACompareFunction) {
  if (!entity_list) return 0;
  return InBatch([&] {
    // The result is the count's change: 5 items of which 2 are removed give -2.
    const int32_t before = F_Count;
    std::shared_ptr<IEntityIterator> it = entity_list->getIterator();
    while (it->hasNext()) {
      // Searched afresh for each entry, since a pop shifts the later items. One entry removes at
      // most one item, the first that matches.
      const int32_t index = indexOf(it->next(), ACompareFunction);
      if (index != -1) popEntity(index, true);
    }
    return F_Count - before;
  });
}

void TEntityList::copyDataFrom(const IKovaniEntityRef& entity, bool copy_ids) {
  TEntityList* source = getEntityList(entity);
  if (source == nullptr) {
    EntityLogError("Trying to copy data from a non TEntityList object");
    throw EConvertError("Trying to copy data from a non TEntityList object");
  }
  InBatch([&] {
    // Leaves the list-wide attributes in place, and nothing below copies the source's.
    clear();
    F_DefaultItemClass = source->F_DefaultItemClass;
    // Makes room for the indexed writes below, as clear keeps the old capacity: 10 slots taking 15
    // items become 30.
    AdjustCapacity(source->F_Count, true);
    for (int32_t i = 0; i < source->F_Count; ++i) {
      const IKovaniEntityRef& item = source->F_Entities[static_cast<size_t>(i)];
      F_Entities[static_cast<size_t>(i)] = item ? item->clone(copy_ids) : nullptr;
      F_NonModelAttributes[static_cast<size_t>(i)] =
          source->F_NonModelAttributes[static_cast<size_t>(i)];
      // Raised item by item, so if a clone raises, the count covers just the slots already filled.
      F_Count = i + 1;
    }
    // The removed entities are cloned with their ids whatever copy_ids says, because they stand
    // for stored rows still to be deleted.
    F_Deleted.clear();
    for (const IKovaniEntityRef& removed : source->F_Deleted)
      F_Deleted.push_back(removed ? removed->clone(true) : nullptr);
    setDirty(true);
  });
}

IKovaniEntityRef TEntityList::clone(bool copy_ids) { return cloneCollection(copy_ids); }

std::shared_ptr<IKovaniEntityCollection> TEntityList::cloneCollection(bool copy_ids) {
  // Created through ClassType(), so a derived list is cloned into its own class and not into a
  // plain TEntityList.
  std::shared_ptr<TEntity> copy = ClassType().CreateEmptyEntity(nullptr);
  auto collection = std::dynamic_pointer_cast<IKovaniEntityCollection>(copy);
  if (!collection) {
    EntityLogWarning("TEntityList.cloneCollection: Source Class is not TClassKovaniEntityList");
    return nullptr;
  }
  copy->copyDataFrom(Self(), copy_ids);
  return collection;
}

// ---------------------------------------------------------------- the list as an entity

bool TEntityList::Equals(const IKovaniEntityRef& entity) {
  if (!entity) {
    EntityLogDebug("TEntityList.equals: Nil parameter: ");
    return false;
  }
  auto other = std::dynamic_pointer_cast<IKovaniEntityCollection>(entity);
  // With equal counts established, finding each item of this list in the other is enough: A B
  // equals B A. The cost is one search per item.
  if (!other || other->getCount() != F_Count) return false;
  for (int32_t i = 0; i < F_Count; ++i)
    if (!other->contains(F_Entities[static_cast<size_t>(i)])) return false;
  return true;
}

std::shared_ptr<core::ISLPInteraction> TEntityList::getFilteredVersion(
    const core::TFilterParams* Params) {
  if (Params == nullptr || Params->Params.empty()) return Self();
  if (Params->Params.size() > 1) return nullptr;
  // An index outside the list walks into nothing rather than a stray slot.
  const int32_t index = Params->Params[0].AsInteger();
  if (index < 0 || index >= F_Count) return nullptr;
  return F_Entities[static_cast<size_t>(index)];
}

core::HeaderEntries TEntityList::getHeaderEntities(core::WriteMode AWriteMode) {
  // The first entry carries the name and no text; the items follow with text and no name. Null
  // items get no entry.
  core::HeaderEntries entries{{"entities", ""}};
  for (int32_t i = 0; i < F_Count; ++i) {
    const IKovaniEntityRef& item = F_Entities[static_cast<size_t>(i)];
    if (!item) continue;
    entries.push_back({"", AWriteMode == core::WM_Xml ? item->getXml() : item->getText()});
  }
  return entries;
}

// ---------------------------------------------------------------- the items' flags

namespace {

// The item's entity object, or null with the warning all four flag walks
// share.
TEntityImpl* FlagTarget(const IKovaniEntityRef& item, int32_t index) {
  // An implementing object that is no TEntityImpl ends up null here as well, so it gets the same
  // warning and the walks go on to the next item.
  auto* object = item ? dynamic_cast<TEntityImpl*>(item->getImplementingObject()) : nullptr;
  if (object == nullptr)
    EntityLogWarning("TEntityList.setDependentEntitiesDirty: nil entity in list at index " +
                     std::to_string(index));
  return object;
}

}  // namespace

// Sets the flag on the items alone; the list's own flag is not touched here.
void TEntityList::setDependentEntitiesDirty(bool AIsDirty) {
  for (int32_t i = 0; i < F_Count; ++i)
    if (TEntityImpl* item = FlagTarget(F_Entities[static_cast<size_t>(i)], i))
      item->setDirty(AIsDirty);
}

void TEntityList::setDependentEntitiesRepositoryDirty(bool AIsDirty) {
  for (int32_t i = 0; i < F_Count; ++i)
    if (TEntityImpl* item = FlagTarget(F_Entities[static_cast<size_t>(i)], i))
      item->setRepositoryDirty(AIsDirty);
}

bool TEntityList::isAnyDependentEntityDirty() {
  // Stops at the first dirty item, so later slots are neither asked nor warned about. An empty
  // list answers false.
  for (int32_t i = 0; i < F_Count; ++i)
    if (TEntityImpl* item = FlagTarget(F_Entities[static_cast<size_t>(i)], i))
      if (item->isDirty()) return true;
  return false;
}

bool TEntityList::isAnyDependentEntityRepositoryDirty() {
  for (int32_t i = 0; i < F_Count; ++i)
    if (TEntityImpl* item = FlagTarget(F_Entities[static_cast<size_t>(i)], i))
      if (item->isRepositoryDirty()) return true;
  return false;
}

// ---------------------------------------------------------------- iterator

TEntityIterator::TEntityIterator(std::shared_ptr<IKovaniEntityCollection> collection)
    : F_EntityList(std::move(collection)) {}

bool TEntityIterator::hasNext() {
  if (!F_EntityList) {
    EntityLogWarning("TEntityIterator.hasNext: There is an empty collection");
    return false;
  }
  // F_IterationIndex is the item returned last, -1 before the first. With 2 items the test runs 0
  // < 2, 1 < 2, then 2 < 2, which ends the walk.
  return F_IterationIndex + 1 < F_EntityList->getCount();
}

IKovaniEntityRef TEntityIterator::next() {
  // Repeats the test of hasNext, so calling next alone is allowed. On failure the index stays, and
  // an item added later can still be reached.
  if (!F_EntityList || F_IterationIndex + 1 >= F_EntityList->getCount()) {
    EntityLogError("TEntityIterator.checkInRange: index out of range");
    throw ERangeError("TEntityIterator.checkInRange: index out of range");
  }
  // Removing the item just returned moves its successor into the same index, and the next step
  // then passes over that one.
  ++F_IterationIndex;
  return F_EntityList->getItem(F_IterationIndex);
}

}  // namespace kov::entity
