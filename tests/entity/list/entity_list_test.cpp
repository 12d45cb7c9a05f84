// The entity list: storage and capacity, per-item rows that travel with
// their items, selection, common values, merge, subtract, copy, the flags of
// the items and the iterator.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/stream/slp_interaction.h"
#include "core/text/string_list.h"
#include "core/variant/variant_collection.h"
#include "entity/list/entity_list.h"
#include "entity_test_support.h"
#include "platform/convert_error.h"

namespace kov::entity {
namespace {

using testing::CountingListener;
using testing::TTestEntity;

// An item that equals another item of the same name.
class TTestItem : public TTestEntity {
  KOV_ENTITY_CLASS(TTestItem)
 public:
  // Goes by the name alone and ignores the other attributes, so two separately made items called
  // "b" are equal. Merge, subtract and list equality rely on this when no comparison function is
  // passed. A null reference or an object of another class is never equal.
  bool Equals(const IKovaniEntityRef& entity) override {
    auto* other = entity ? dynamic_cast<TTestItem*>(entity->getImplementingObject()) : nullptr;
    return other != nullptr && other->Name() == Name();
  }
};

const TEntityClass& TTestItem::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TTestItem>("TTestItem", TTestEntity::StaticClass());
  return cls;
}

// The flag is cleared after the name is set, so naming leaves no mark and a dirty flag seen later
// comes from the test's own steps.
std::shared_ptr<TTestItem> Item(const std::string& name) {
  auto item = NewEntity<TTestItem>();
  item->SetName(name);
  item->setDirty(false);
  return item;
}

// Adding the items may leave the list itself marked as changed, so tests that look at its flags
// clear them first.
std::shared_ptr<TEntityList> ListOf(const std::vector<std::string>& names) {
  auto list = NewEntity<TEntityList>();
  for (const std::string& name : names) list->addEntity(Item(name));
  return list;
}

// Writes each item as its name, + or - for selected or not, and a space, so the expected strings
// end in a space: "a+ b- ". Every slot must hold an item, because the result of getItem is used
// without a null check.
std::string Names(TEntityList& list) {
  std::string names;
  for (int32_t i = 0; i < list.getCount(); ++i)
    names += core::VarToStr(list.getItem(i)->getAttributeValue("Name")) +
             (list.isEntitySelected(i) ? "+" : "-") + " ";
  return names;
}

// Compares the references themselves, so two items with the same name are different to it, unlike
// with TTestItem::Equals.
bool SameObject(const IKovaniEntityRef& a, const IKovaniEntityRef& b) { return a == b; }

TEST(EntityListTest, CapacityDoublesWhenFullAndShrinksByHalvesNeverBelowFive) {
  auto list = ListOf({});
  EXPECT_EQ(list->Capacity(), 10);
  for (int i = 0; i < 11; ++i) list->addEntity(Item(std::string("i").append(std::to_string(i))));
  // The eleventh item finds all ten slots taken. The new capacity is twice the new count, 2 * 11,
  // and not twice the old capacity.
  EXPECT_EQ(list->Capacity(), 22);
  while (list->getCount() < 20) list->addEntity(Item("more"));
  EXPECT_EQ(list->Capacity(), 22);
  struct Step {
    int32_t count;
    int32_t capacity;
  };
  // From 22 slots the storage drops to 12 when 11 items are left, then to 7 and to 5. The last
  // step shows that it stays at 5 even for a single item.
  for (const Step& step : {Step{11, 12}, Step{5, 7}, Step{3, 5}, Step{1, 5}}) {
    while (list->getCount() > step.count) list->popEntity(false);
    EXPECT_EQ(list->Capacity(), step.capacity) << step.count;
  }
  list->addEntity(Item("x"));
  list->clear();
  EXPECT_EQ(list->getCount(), 0);
  EXPECT_EQ(list->Capacity(), 5);
}

TEST(EntityListTest, RowsTravelWithTheirItemsAndNewItemsAreSelected) {
  auto list = ListOf({"a", "b"});
  EXPECT_EQ(list->getSelectedCount(), 2);
  list->setEntitySelected(0, false);
  // The note is stored for slot 1, which is b at this point. The insertion below moves b to slot
  // 2, and the note has to be found there.
  list->setNonModelAttribute(1, "note", core::Variant("of b"));
  list->insertEntity(Item("new"), 0);
  EXPECT_EQ(Names(*list), "new+ a- b+ ");
  // Asking for "NOTE" finds what was stored as "note", so these names ignore case.
  EXPECT_EQ(core::VarToStr(list->getNonModelAttribute(2, "NOTE")), "of b");
  // Removes first the new item and then a, both from slot 0, so the row of b moves down twice.
  list->popEntity(0, false);
  list->popEntity(0, false);
  EXPECT_EQ(Names(*list), "b+ ");
  EXPECT_EQ(core::VarToStr(list->getNonModelAttribute(0, "note")), "of b");
  // Replacing keeps the slot's row.
  list->setEntitySelected(0, false);
  list->replaceEntity(0, Item("c"));
  EXPECT_EQ(Names(*list), "c- ");
}

TEST(EntityListTest, ABadIndexRaisesTheRangeErrorAndChangesNothing) {
  auto list = ListOf({"a", "b"});
  const std::string message =
      "TEntityList.checkInRange: Trying to access an item with an index which is out of bounds";
  // With two items, index 2 is the first bad one for calls that need an existing item. Inserting
  // at 2 is allowed, so that call uses 3, and the negative case uses -2 because -1 stands for
  // every item.
  const std::vector<std::function<void()>> calls = {
      [&] { list->popEntity(2, true); },
      [&] { list->replaceEntity(5, Item("x")); },
      [&] { list->insertEntity(Item("x"), 3); },
      [&] { list->setNonModelAttribute(2, "n", core::Variant(1)); },
      [&] { list->getNonModelAttribute(2, "n"); },
      [&] { list->hasNonModelAttribute(-2, "n"); },
      [&] { list->setEntityAttribute(2, "Name", core::Variant("x"), false); },
      [&] { list->getEntityAttribute(2, "Name"); },
      [&] { list->setEntitySelected(2, false); },
      [&] { list->isEntitySelected(2); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    try {
      calls[i]();
      ADD_FAILURE() << "no error for call " << i;
    } catch (const ERangeError& e) {
      EXPECT_EQ(e.what(), message) << i;
    }
  }
  // The first call would have moved an item into Deleted, so an empty Deleted shows that the index
  // is checked before anything is touched.
  EXPECT_EQ(Names(*list), "a+ b+ ");
  EXPECT_TRUE(list->Deleted().empty());
  // Count itself is a place to insert at.
  EXPECT_EQ(list->insertEntity(Item("c"), 2), 2);
  // -1 on an empty list is every item of none.
  auto empty = ListOf({});
  empty->setNonModelAttribute(-1, "n", core::Variant(1));
  // Popping without an index needs a last item, so an empty list raises the same kind of error and
  // does not return null.
  EXPECT_THROW(empty->popEntity(false), ERangeError);
}

TEST(EntityListTest, AnItemReadOutsideTheItemsGivesNothing) {
  auto list = ListOf({"a", "b", "c"});
  list->popEntity(false);
  // Below zero, the slot the popped item left, and past the storage.
  for (const int32_t index : {-1, 2, list->Capacity(), 1000}) {
    EXPECT_EQ(list->getItem(index), nullptr) << index;
  }
  EXPECT_EQ(Names(*list), "a+ b+ ");
  ASSERT_NE(list->getItem(1), nullptr);
}

TEST(EntityListTest, PoppingWithOwnershipKeepsTheItemForDeletion) {
  auto list = ListOf({"a", "b", "c"});
  list->setDirty(false);
  list->setRepositoryDirty(false);
  // With false the item goes to the caller alone: the list neither keeps it for deletion nor marks
  // itself as changed.
  IKovaniEntityRef last = list->popEntity(false);
  EXPECT_FALSE(list->isDirty());
  EXPECT_FALSE(list->isRepositoryDirty());
  EXPECT_TRUE(list->Deleted().empty());
  // With true the list keeps the item in Deleted, even though the returned reference is dropped
  // here, and turns repository dirty so that the removal can be saved.
  list->popEntity(true);
  EXPECT_TRUE(list->isRepositoryDirty());
  ASSERT_EQ(list->Deleted().size(), 1u);
  EXPECT_EQ(core::VarToStr(list->Deleted()[0]->getAttributeValue("Name")), "b");
  std::shared_ptr<IEntityIterator> removed = list->getPopedIterator();
  ASSERT_TRUE(removed->hasNext());
  EXPECT_EQ(removed->next(), list->Deleted()[0]);
  EXPECT_FALSE(removed->hasNext());
}

TEST(EntityListTest, MergeAddsTheSameEntitiesAndSubtractRemovesThemForDeletion) {
  auto list = ListOf({"a", "b"});
  auto other = ListOf({"b", "c", "c"});
  other->popEntity(true);  // a removed "c" travels with the merge
  other->setEntitySelected(0, false);
  // The other list now holds b and c. Its b equals ours by name and is skipped, so the result, the
  // number of items added, is 1. Our own b stays selected although the other one is not.
  EXPECT_EQ(list->mergeList(other, true, nullptr), 1);
  EXPECT_EQ(Names(*list), "a+ b+ c+ ");
  // The merged item is the same object in both lists, not a copy, so a change made through one
  // list is seen through the other.
  EXPECT_EQ(list->getItem(2), other->getItem(1));
  EXPECT_EQ(list->Deleted().size(), 1u);
  // With false as the second argument both items are added, although the list already holds that
  // very c object. The count goes from 3 to 5.
  EXPECT_EQ(list->mergeList(other, false, &SameObject), 2);
  EXPECT_EQ(list->mergeList(nullptr, false, nullptr), 0);
  EXPECT_EQ(list->getCount(), 5);

  auto target = ListOf({"a", "b", "c"});
  // The result is the change in count, so removing two items gives -2. The items are matched by
  // name, and z, which matches nothing, is passed over.
  EXPECT_EQ(target->subtractList(ListOf({"a", "c", "z"}), nullptr), -2);
  EXPECT_EQ(Names(*target), "b+ ");
  ASSERT_EQ(target->Deleted().size(), 2u);
}

TEST(EntityListTest, CommonValuesTakeOnlyTheSelectedItemsAndCompareNumbersByValue) {
  auto list = ListOf({"a", "b", "c"});
  list->setEntityAttribute(0, "Qty", core::Variant(int32_t{5}), false);
  list->setEntityAttribute(1, "Qty", core::Variant(5.0), false);
  list->setEntityAttribute(2, "Qty", core::Variant(7), false);
  list->setEntitySelected(2, false);
  // Items a and b hold 5 as an integer and 5.0 as a double, which count as one value. The 7 of c
  // is left out because c is not selected; the next check takes in all items and finds no common
  // value.
  EXPECT_EQ(list->getCommonSelectedAttributeValue("Qty").AsInteger(), 5);
  EXPECT_TRUE(list->getCommonAttributeValue("Qty").IsEmpty());
  EXPECT_FALSE(list->isSameAttributeValue("Qty").AsBoolean());
  // A null is a value that differs from 5; it is not skipped the way a nil item is.
  list->setEntityAttribute(1, "Qty", core::Variant::Null(), false);
  EXPECT_TRUE(list->getCommonSelectedAttributeValue("Qty").IsEmpty());
  EXPECT_FALSE(list->isSameCommonSelectedAttributeValue("Qty"));
  // A number and the same digits as text are different values.
  list->setEntityAttribute(1, "Qty", core::Variant("5"), false);
  EXPECT_FALSE(list->isSameCommonSelectedAttributeValue("Qty"));
  for (int32_t i = 0; i < 3; ++i) list->setEntitySelected(i, false);
  // With nothing selected no two values can differ, so the answer is true, while the common value
  // itself is empty.
  EXPECT_TRUE(list->isSameCommonSelectedAttributeValue("Qty"));
  EXPECT_TRUE(list->getAttributeValue("Qty").IsEmpty());
  // Every item's value in one set.
  list->setEntityAttribute(1, "Qty", core::Variant(6), false);
  core::Variant expected = core::VarCollectionCreate();
  // No item is selected at this point, so finding 5, 6 and 7 shows that the set ignores the
  // selection.
  for (int v : {5, 6, 7}) core::AddToSet(core::Variant(v), expected);
  EXPECT_TRUE(core::SetsEqual(list->getSetAttributeValue("Qty"), expected));
}

TEST(EntityListTest, SettingThroughTheListChangesOnlySelectedItemsThatDiffer) {
  auto list = ListOf({"a", "b", "c"});
  // Index -1 gives every item the value, so all three start from 1 before c is deselected.
  list->setEntityAttribute(-1, "Qty", core::Variant(1), false);
  list->setEntitySelected(2, false);
  list->setDirty(false);
  auto listener = std::make_shared<CountingListener>();
  list->registerModelListener(listener);
  // Both selected items already hold 1, so nothing is written, the list stays unchanged and the
  // listener is not called.
  list->setAttributeValue("Qty", core::Variant(1), false);
  EXPECT_FALSE(list->isDirty());
  EXPECT_EQ(listener->calls, 0);
  list->setAttributeValue("Qty", core::Variant(4), false);
  // Two items changed, but the listener hears of it once.
  EXPECT_EQ(listener->calls, 1);
  EXPECT_EQ(list->getEntityAttribute(0, "Qty").AsInteger(), 4);
  EXPECT_EQ(list->getEntityAttribute(1, "Qty").AsInteger(), 4);
  EXPECT_EQ(list->getEntityAttribute(2, "Qty").AsInteger(), 1);
}

TEST(EntityListTest, CommonValuesAndSettingPassOverNilItems) {
  auto list = ListOf({"a", "b"});
  // The nil takes up slot 1 and moves b to slot 2, which is why b is read at index 2 below.
  list->insertEntity(nullptr, 1);
  list->setAttributeValue("Qty", core::Variant(3), false);
  EXPECT_EQ(list->getEntityAttribute(2, "Qty").AsInteger(), 3);
  EXPECT_EQ(list->getCommonAttributeValue("Qty").AsInteger(), 3);
  EXPECT_TRUE(list->isSameCommonSelectedAttributeValue("Qty"));
  core::Variant expected = core::VarCollectionCreate();
  // The expected set has one member: the two equal values fall together and the nil item adds no
  // empty entry.
  core::AddToSet(core::Variant(3), expected);
  EXPECT_TRUE(core::SetsEqual(list->getSetAttributeValue("Qty"), expected));
}

TEST(EntityListTest, EqualityIsMembershipOnly) {
  EXPECT_TRUE(ListOf({"a", "b"})->Equals(ListOf({"b", "a"})));
  // The b on the right has no partner on the left, so only the left list's items are looked up in
  // the other. With equal counts, repeated items can therefore hide a difference.
  EXPECT_TRUE(ListOf({"a", "a"})->Equals(ListOf({"a", "b"})));
  EXPECT_FALSE(ListOf({"a", "b"})->Equals(ListOf({"a"})));
  EXPECT_FALSE(ListOf({"a"})->Equals(ListOf({"c"})));
  EXPECT_TRUE(ListOf({})->Equals(ListOf({})));
  EXPECT_FALSE(ListOf({})->Equals(nullptr));
  EXPECT_FALSE(ListOf({})->Equals(Item("a")));
}

TEST(EntityListTest, ACopyClonesItemsRowsAndRemovedEntities) {
  auto list = ListOf({"a", "b", "c"});
  list->setEntitySelected(1, false);
  // Leaves c in Deleted, so the copy has a removed entity to take over.
  list->popEntity(true);
  list->SetListWideAttribute("k", core::Variant(1));
  std::shared_ptr<IKovaniEntityCollection> copy = list->cloneCollection(true);
  TEntityList* object = TEntityList::getEntityList(copy);
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(copy->getCount(), 2);
  EXPECT_TRUE(object->isEntitySelected(0));
  EXPECT_FALSE(object->isEntitySelected(1));
  EXPECT_NE(copy->getItem(0), list->getItem(0));
  EXPECT_EQ(object->Deleted().size(), 1u);
  // Values stored for the list as a whole are not copied; reading one that is not there gives
  // Null.
  EXPECT_TRUE(copy->GetListWideAttribute("k").IsNull());
  EXPECT_THROW(object->copyDataFrom(Item("x"), true), EConvertError);
}

TEST(EntityListTest, TheItemsFlagsAreTheListsFlags) {
  auto list = ListOf({"a", "b"});
  list->setDirty(false);
  list->setRepositoryDirty(false);
  EXPECT_FALSE(list->isDirty());
  // The flag is set on the item directly, without going through the list, and must still show when
  // the list is asked.
  std::dynamic_pointer_cast<TEntityImpl>(list->getItem(1))->setRepositoryDirty(true);
  EXPECT_TRUE(list->isRepositoryDirty());
  // Clearing works in the other direction too: the list passes it on to its items.
  list->setRepositoryDirty(false);
  EXPECT_FALSE(std::dynamic_pointer_cast<TEntityImpl>(list->getItem(1))->isRepositoryDirty());
}

TEST(EntityListTest, AFilterValueWalksIntoOneItemAndNothingOutsideTheList) {
  auto list = ListOf({"a", "b", "c"});
  core::TFilterParams one;
  // A single parameter is taken as an index, so 2 selects the third item. An index outside the
  // list gives null instead of the range error.
  one.Params = {core::Variant(2)};
  EXPECT_EQ(list->getFilteredVersion(&one), list->getItem(2));
  for (int32_t outside : {3, -1, 1000}) {
    one.Params = {core::Variant(outside)};
    EXPECT_EQ(list->getFilteredVersion(&one), nullptr) << outside;
  }
  core::TFilterParams two;
  two.Params = {core::Variant(0), core::Variant(1)};
  // Two indexes cannot name one item, so the answer is null even though both exist. Without a
  // filter the list returns itself.
  EXPECT_EQ(list->getFilteredVersion(&two), nullptr);
  EXPECT_EQ(list->getFilteredVersion(nullptr), list->Self());
  // The logic reads the list's published count.
  core::TStringList path;
  path.Add("Count");
  EXPECT_EQ(list->getFieldValue(path).AsInteger(), 3);
}

TEST(EntityListTest, AnIteratorReachesItemsAddedWhileWalkingAndStopsAtTheEnd) {
  auto list = ListOf({"a"});
  std::shared_ptr<IEntityIterator> it = list->getIterator();
  int walked = 0;
  while (it->hasNext()) {
    it->next();
    // The second item is added after the iterator was made and while it stands at the end of a
    // one-item list. The walk reaches it because hasNext looks at the current count.
    if (++walked == 1) list->addEntity(Item("b"));
  }
  EXPECT_EQ(walked, 2);
  try {
    // At the end next raises an error rather than returning null, so callers have to ask hasNext
    // first.
    it->next();
    FAIL() << "no error";
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "TEntityIterator.checkInRange: index out of range");
  }
  it->resetIterator();
  EXPECT_TRUE(it->hasNext());
  EXPECT_THROW(list->GetIDArray(), EEntityError);
}

TEST(EntityListTest, AChangeOfTheItemsNotifiesOncePerBatch) {
  auto list = ListOf({"a", "b"});
  list->setDirty(false);
  auto listener = std::make_shared<CountingListener>();
  list->registerModelListener(listener);
  list->mergeList(ListOf({"c", "d"}), false, nullptr);
  EXPECT_EQ(listener->calls, 1);
  // Changes made between beginUpdate and endUpdate are held together: one addition and one removal
  // add a single call, taking the total from 1 to 2.
  list->beginUpdate();
  list->addEntity(Item("e"));
  list->popEntity(0, true);
  list->endUpdate();
  EXPECT_EQ(listener->calls, 2);
}

}  // namespace
}  // namespace kov::entity
