/*
 * Covers the ordered, unordered and circular lists and the stack built on a list: insertion order,
 * search by occurrence, cursor movement, the marker and ownership. The lists share one cursor
 * model in which an insert makes the new node current, and searching, stepping, detaching and
 * iterating move that cursor, so the order of calls within a test matters. Elements count their
 * live instances, and the fixture expects that count to be zero after each test. Keys decide how
 * elements compare, while tags tell apart elements with equal keys.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "containers/objlib/objlib_errors.h"
#include "containers/objlib/objlib_lists.h"
#include "containers/objlib/objlib_stack.h"
#include "objlib_test_support.h"

namespace kov::containers {
namespace {

using objlib_test::CompareTracked;
using objlib_test::KeyOf;
using objlib_test::Keys;
using objlib_test::Other;
using objlib_test::Put;
using objlib_test::TagOf;
using objlib_test::Tracked;

// A subclass of the element class, needed to show that the type check accepts descendants as well
// as the exact class.
class Derived : public Tracked {
  KOV_OBJLIB_CLASS()
 public:
  Derived() = default;
  explicit Derived(int key) : Tracked(key) {}
};
KOV_OBJLIB_DEFINE_CLASS(Derived, Tracked)

std::unique_ptr<Tracked> T(int key, int tag = 0) { return std::make_unique<Tracked>(key, tag); }

// TearDown runs after the locals of the test body are gone, so lists have already released their
// elements when the count is read. A nonzero count means that a list failed to destroy something
// it owned.
class ObjLibLists : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "an element leaked or was kept"; }
};

TEST_F(ObjLibLists, TypeCheckRefusesNullAndUnrelatedAcceptsDerived) {
  // The unary plus turns each lambda into a plain function pointer, giving both the same type so
  // that they can share one braced list. The unordered list is handled through a TOrderedList
  // pointer, so its own overrides are what is tested.
  for (auto make : {+[] {
                      return std::unique_ptr<TOrderedList>(
                          new TOrderedList(Tracked::ClassInfo(), &CompareTracked));
                    },
                    +[] {
                      return std::unique_ptr<TOrderedList>(
                          new TUnorderedList(Tracked::ClassInfo(), &CompareTracked));
                    }}) {
    auto list = make();
    try {
      list->Insert(nullptr);
      ADD_FAILURE() << "null accepted";
    } catch (const EInvalidObjectType& e) {
      EXPECT_EQ(e.Message(), "Invalid object type in TContainer");
    }
    // This object lives on the stack, so a list that took ownership before checking the class
    // would end up deleting memory it must not delete.
    Other other;
    EXPECT_THROW(list->Insert(&other), EInvalidObjectType);
    EXPECT_THROW(list->Search(&other, 1), EInvalidObjectType);
    EXPECT_EQ(list->Size(), 0);
    Put(*list, std::make_unique<Derived>(4));
    EXPECT_EQ(list->Size(), 1);
  }
}

TEST_F(ObjLibLists, OrderedListSortsAndPutsNewEqualsFirst) {
  TOrderedList list(Tracked::ClassInfo(), &CompareTracked);
  for (int k : {3, 1, 2}) Put(list, T(k, 1));
  EXPECT_EQ(Keys(list), (std::vector<int>{1, 2, 3}));
  // A new 2 goes in front of the existing 2. Occurrences are counted from the head starting at 1,
  // so occurrence 1 is the newest equal element and occurrence 2 the older one.
  Put(list, T(2, 2));
  EXPECT_EQ(KeyOf(list.CurrentObj()), 2);
  EXPECT_EQ(TagOf(list.CurrentObj()), 2);  // the new node is current
  EXPECT_EQ(Keys(list), (std::vector<int>{1, 2, 2, 3}));

  Tracked two(2);
  ASSERT_TRUE(list.Search(&two, 2));
  EXPECT_EQ(TagOf(list.CurrentObj()), 1);  // the second occurrence is the older one
  ASSERT_TRUE(list.Search(&two, 1));
  EXPECT_EQ(TagOf(list.CurrentObj()), 2);

  // A failed search leaves the cursor where it was.
  list.GotoLast();
  EXPECT_FALSE(list.Search(&two, 3));
  Tracked five(5);
  EXPECT_FALSE(list.Search(&five, 1));
  EXPECT_EQ(KeyOf(list.CurrentObj()), 3);
  // Occurrence 0 is an error rather than a failed search, and like a failed search it leaves the
  // cursor alone.
  EXPECT_THROW(list.Search(&two, 0), EInvalidOccurrenceSought);
  EXPECT_EQ(KeyOf(list.CurrentObj()), 3);
}

TEST_F(ObjLibLists, OrderedListAgreesWithStableMultisetOrder) {
  // Differential check against std::vector with the same insertion rule: a new
  // element goes before every element it equals.
  TOrderedList list(Tracked::ClassInfo(), &CompareTracked);
  std::vector<std::pair<int, int>> model;
  // A fixed seed makes a failure repeatable, and the unsigned arithmetic wraps without undefined
  // behaviour. With 300 inserts over 40 keys, some keys must repeat, which is the case the test is
  // after.
  uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int key = int((seed >> 16) % 40);
    Put(list, T(key, i));
    // lower_bound finds the first entry whose key is not less than the new one, so inserting there
    // puts the new entry before its equals.
    auto at = std::lower_bound(model.begin(), model.end(), key,
                               [](const auto& e, int k) { return e.first < k; });
    model.insert(at, {key, i});
  }
  std::vector<std::pair<int, int>> got;
  // The tag is the insertion number and is unique, so equal vectors also prove the order among
  // elements with the same key.
  list.ForEachCallMethod([&](TObject* o, int32_t) { got.push_back({KeyOf(o), TagOf(o)}); }, 0);
  EXPECT_EQ(got, model);
  // Positional look-up from either end agrees with the model.
  for (int32_t i : {1, 2, 149, 150, 151, 299, 300}) {
    // GetNthObj counts from 1 and the model from 0, hence i - 1. The positions lie at both ends
    // and around the middle of the 300 elements, where a look-up that starts from the nearer end
    // would switch direction.
    EXPECT_EQ(TagOf(list.GetNthObj(i)), model[i - 1].second) << i;
  }
}

TEST_F(ObjLibLists, UnorderedListInsertsAfterTheCursor) {
  TUnorderedList list(Tracked::ClassInfo(), &CompareTracked);
  for (int k : {1, 2, 3}) Put(list, T(k));
  EXPECT_EQ(Keys(list), (std::vector<int>{1, 2, 3}));
  // The iteration in Keys leaves the cursor on the tail, so it has to be moved back for the 9 to
  // land between 1 and 2.
  list.GotoFirst();
  Put(list, T(9));
  EXPECT_EQ(Keys(list), (std::vector<int>{1, 9, 2, 3}));
  // Inserting at the head or tail ignores the cursor's place but still makes the new node current,
  // as the check for 7 shows.
  list.InsertAtHead(T(0).release());
  list.InsertAtTail(T(7).release());
  EXPECT_EQ(Keys(list), (std::vector<int>{0, 1, 9, 2, 3, 7}));
  EXPECT_EQ(KeyOf(list.CurrentObj()), 7);

  Tracked nine(9);
  ASSERT_TRUE(list.Search(&nine, 1));
  EXPECT_EQ(KeyOf(list.CurrentObj()), 9);
  EXPECT_FALSE(list.Search(&nine, 2));
  EXPECT_EQ(KeyOf(list.CurrentObj()), 9);
  EXPECT_THROW(list.Search(&nine, 0), EInvalidOccurrenceSought);
  // The probe is only compared, never stored: the list removes and destroys its own equal element,
  // and the stack object stays untouched.
  EXPECT_TRUE(list.Delete(&nine, 1));
  EXPECT_EQ(Keys(list), (std::vector<int>{0, 1, 2, 3, 7}));
  EXPECT_FALSE(list.Delete(&nine, 1));
}

TEST_F(ObjLibLists, DetachMovesTheCursorAsDocumented) {
  TUnorderedList list(Tracked::ClassInfo(), &CompareTracked);
  for (int k : {1, 2, 3, 4}) Put(list, T(k));
  list.GotoNth(2);
  // Detaching hands the object to the caller without destroying it, so a smart pointer takes it
  // over. From 1 2 3 4 this leaves 1 3 4 with 3 current.
  std::unique_ptr<TObject> got(list.DetachCurrent());  // inner node: the next one is current
  EXPECT_EQ(KeyOf(got.get()), 2);
  EXPECT_EQ(KeyOf(list.CurrentObj()), 3);
  list.GotoLast();
  // Removing 4 leaves 1 3. The detach call runs before reset frees the object from the previous
  // step.
  got.reset(list.DetachCurrent());  // tail: the new tail is current
  EXPECT_EQ(KeyOf(list.CurrentObj()), 3);
  list.GotoFirst();
  got.reset(list.DetachCurrent());  // head: the new head is current
  EXPECT_EQ(KeyOf(list.CurrentObj()), 3);
  // One node is left, and in a list that isn't circular there is nothing before it.
  EXPECT_FALSE(list.GotoPrev());
  got.reset(list.DetachCurrent());  // only node: the list is empty
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_FALSE(list.GotoFirst());
  try {
    list.DetachCurrent();
    ADD_FAILURE();
  } catch (const EContainerIsEmpty& e) {
    EXPECT_EQ(e.Message(), "TContainer is empty");
  }
  EXPECT_THROW(list.GetCurrentObj(), EContainerIsEmpty);
  EXPECT_THROW(list.SetCurrentObj(nullptr), EContainerIsEmpty);
}

TEST_F(ObjLibLists, PositionsOutsideTheListAreInvalid) {
  TOrderedList list(Tracked::ClassInfo(), &CompareTracked);
  for (int k : {1, 2, 3}) Put(list, T(k));
  // Valid positions run from 1 to the size, here 1 to 3, so zero, one past the end and a negative
  // number are all refused.
  for (int32_t bad : {0, 4, -1}) {
    try {
      list.GetNthObj(bad);
      ADD_FAILURE() << bad;
    } catch (const EInvalidIndex& e) {
      EXPECT_EQ(e.Message(), "Invalid index in TContainer");
    }
  }
  EXPECT_EQ(KeyOf(list.At(3)), 3);
}

TEST_F(ObjLibLists, CircularStepsWrapButIterationDoesNot) {
  TCircularList list(Tracked::ClassInfo(), &CompareTracked);
  // Wrapping needs at least one node: on an empty circular list a step reports false.
  EXPECT_FALSE(list.GotoNext());
  EXPECT_FALSE(list.GotoPrev());
  for (int k : {1, 2, 3}) Put(list, T(k));
  list.GotoLast();
  EXPECT_TRUE(list.GotoNext());
  EXPECT_EQ(KeyOf(list.CurrentObj()), 1);
  EXPECT_TRUE(list.GotoPrev());
  EXPECT_EQ(KeyOf(list.CurrentObj()), 3);
  // Iteration has to stop after one pass; if it followed the wrapping steps, it would never end.
  EXPECT_EQ(Keys(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(KeyOf(list.CurrentObj()), 3);  // iteration ends on the tail

  TUnorderedList plain(Tracked::ClassInfo(), &CompareTracked);
  Put(plain, T(1));
  // A plain list reports false at its ends, even with a single node.
  EXPECT_FALSE(plain.GotoNext());
  EXPECT_FALSE(plain.GotoPrev());
}

TEST_F(ObjLibLists, OwnershipDecidesWhetherReleasedObjectsDie) {
  auto a = T(1), b = T(2), c = T(3);
  {
    TUnorderedList list(Tracked::ClassInfo(), &CompareTracked);
    list.SetOwnership(false);
    list.Insert(a.get());
    list.Insert(b.get());
    list.Insert(c.get());
    // The cursor is on c, the last one inserted, so c leaves first and b is deleted next. Only a
    // remains for SetCurrentObj to replace.
    list.DeleteCurrent();
    EXPECT_TRUE(list.Delete(b.get(), 1));
    list.SetCurrentObj(c.get());  // replaces a with c without destroying a
    EXPECT_EQ(Tracked::live, 3);
    list.Clear();
    EXPECT_EQ(Tracked::live, 3);
  }
  EXPECT_EQ(Tracked::live, 3);
  a.reset();
  b.reset();
  c.reset();

  TUnorderedList owning(Tracked::ClassInfo(), &CompareTracked);
  for (int k : {1, 2, 3}) Put(owning, T(k));
  owning.DeleteCurrent();
  EXPECT_EQ(Tracked::live, 2);
  // Releasing the old object before checking for the same pointer would leave the node pointing at
  // a destroyed object.
  owning.SetCurrentObj(owning.CurrentObj());  // storing the same object keeps it alive
  EXPECT_EQ(Tracked::live, 2);
  // The new object raises the count to 3 and the release of the replaced one brings it back to 2.
  owning.SetCurrentObj(T(8).release());  // no type check; the old object is released
  EXPECT_EQ(Tracked::live, 2);
  owning.Clear();
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_TRUE(owning.IsEmpty());
}

TEST_F(ObjLibLists, SetCurrentObjTakesAnUnrelatedClass) {
  TUnorderedList list(Tracked::ClassInfo(), &CompareTracked);
  Put(list, T(1));
  // Insert would refuse this object, but SetCurrentObj stores it as it is, so the element's class
  // name is read rather than a cast value.
  list.SetCurrentObj(std::make_unique<Other>().release());
  EXPECT_EQ(list.CurrentObj()->ClassName(), "Other");
}

TEST_F(ObjLibLists, Marker) {
  TUnorderedList list(Tracked::ClassInfo(), &CompareTracked);
  // With no current node and no marker, the list counts as being on its marker, yet GotoMarker
  // still raises an error.
  EXPECT_TRUE(list.IsOnMarker());
  try {
    list.GotoMarker();
    ADD_FAILURE();
  } catch (const EMarkerNotSet& e) {
    EXPECT_EQ(e.Message(), "TContainer marker is not set");
  }
  list.SetMarker();  // on an empty list: still no marker
  EXPECT_THROW(list.GotoMarker(), EMarkerNotSet);

  for (int k : {1, 2, 3}) Put(list, T(k));
  list.GotoNth(2);
  list.SetMarker();
  list.GotoFirst();
  EXPECT_FALSE(list.IsOnMarker());
  list.GotoMarker();
  EXPECT_TRUE(list.IsOnMarker());
  EXPECT_EQ(KeyOf(list.CurrentObj()), 2);
}

TEST_F(ObjLibLists, MarkerOfARemovedNodeIsCleared) {
  TUnorderedList list(Tracked::ClassInfo(), &CompareTracked);
  for (int k : {1, 2, 3}) Put(list, T(k));
  list.GotoNth(2);
  list.SetMarker();
  list.DeleteCurrent();
  EXPECT_THROW(list.GotoMarker(), EMarkerNotSet);
  // The list still has a current node but no marker any more, so this is false, unlike on a new
  // empty list.
  EXPECT_FALSE(list.IsOnMarker());

  list.GotoFirst();
  list.SetMarker();
  // Clear has to drop the marker too, or it would refer to a node that no longer exists.
  list.Clear();
  EXPECT_THROW(list.GotoMarker(), EMarkerNotSet);

  // Removing another node keeps the marker.
  for (int k : {4, 5, 6}) Put(list, T(k));
  list.GotoFirst();
  list.SetMarker();
  list.GotoLast();
  list.DeleteCurrent();
  list.GotoMarker();
  EXPECT_EQ(KeyOf(list.CurrentObj()), 4);
}

TEST_F(ObjLibLists, IteratorsSeeEveryElementWithTheCallbackData) {
  TOrderedList list(Tracked::ClassInfo(), &CompareTracked);
  for (int k : {2, 1}) Put(list, T(k));
  // The callback captures nothing, so it needs a vector with static storage. That vector survives
  // the test, which is why it is cleared first in case the test is run again.
  static std::vector<int> seen;
  seen.clear();
  list.ForEachCallProc([](TObject* o, int32_t data) { seen.push_back(KeyOf(o) * data); }, 10);
  // The ordered list yields 1 and then 2, each multiplied by the data value 10 handed to the
  // callback.
  EXPECT_EQ(seen, (std::vector<int>{10, 20}));
  EXPECT_EQ(KeyOf(list.CurrentObj()), 2);
}

TEST_F(ObjLibLists, StackIsLastInFirstOut) {
  TStack stack(Tracked::ClassInfo());
  // A stack has no use for an order, so it falls back on the function that calls everything equal.
  EXPECT_EQ(stack.CompareFunc(), &CompareEqual);
  EXPECT_THROW(stack.Pop(), EContainerIsEmpty);
  EXPECT_THROW(stack.PeekTop(), EContainerIsEmpty);
  Other other;
  EXPECT_THROW(stack.Push(&other), EInvalidObjectType);
  stack.Push(T(1).release());
  stack.Push(T(2).release());
  EXPECT_EQ(stack.Size(), 2);
  EXPECT_EQ(KeyOf(stack.PeekTop()), 2);
  std::vector<int> order;
  stack.ForEachCallMethod([&](TObject* o, int32_t) { order.push_back(KeyOf(o)); }, 0);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));  // top to bottom
  // Pop gives up ownership, so the caller has to take the object; PeekTop above left it in the
  // stack.
  std::unique_ptr<TObject> b(stack.Pop());
  std::unique_ptr<TObject> a(stack.Pop());
  EXPECT_EQ(KeyOf(b.get()), 2);
  EXPECT_EQ(KeyOf(a.get()), 1);
  EXPECT_TRUE(stack.IsEmpty());
}

TEST_F(ObjLibLists, StackOwnershipReachesItsList) {
  auto kept = T(1);
  {
    TStack stack(Tracked::ClassInfo());
    stack.SetOwnership(false);
    // The inner list is what destroys elements, so the flag has to reach it. Otherwise kept would
    // be destroyed twice.
    EXPECT_FALSE(stack.GetList()->Ownership());
    stack.Push(kept.get());
  }
  EXPECT_EQ(Tracked::live, 1);
  kept.reset();
  TStack owning(Tracked::ClassInfo());
  owning.Push(T(3).release());
  owning.Clear();
  EXPECT_EQ(Tracked::live, 0);
}

TEST_F(ObjLibLists, LongListIsFreedWithoutDeepRecursion) {
  // Freeing nodes by having each one destroy its successor would nest 200000 calls deep and could
  // exhaust the call stack. The list is released when the test body ends.
  TUnorderedList list(TIntegerBucket::ClassInfo(), &CompareIntegerBucket);
  for (int i = 0; i < 200000; ++i) list.InsertAtTail(std::make_unique<TIntegerBucket>(i).release());
  EXPECT_EQ(list.Size(), 200000);
}

}  // namespace
}  // namespace kov::containers
