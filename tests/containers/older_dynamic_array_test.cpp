/*
 * Checks _oTDynArray, an array of TDependentFileSig records, through deletion, clearing and
 * sorting. Names walks a view to its end and joins the file names, so one string comparison covers
 * both order and contents.
 */
#include "containers/older_dynamic_array.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace kov::containers {
namespace {

std::string Names(_oTDynArray& a) {
  std::string s;
  // The upper bound may lie far past the last element; Next returning false is what ends the walk.
  auto v = a.GetView(0, INT32_MAX);
  TDependentFileSig sig;
  while (v->Next(sig)) s += sig.FileName + ";";
  return s;
}

TEST(OlderDynArray, OrderKeepingDeleteOfTheMiddleSignature) {
  _oTDynArray a;
  a.Add({"one.ini", 1});
  a.Add({"two.ini", 2});
  a.Add({"three.ini", 3});
  a.Delete(1, false);
  EXPECT_EQ(a.GetArraylength(), 2);
  EXPECT_EQ(Names(a), "one.ini;three.ini;");
  EXPECT_EQ(a.GetItem(1).TS, 3);
  // Growing back to 3 exposes index 2, where three.ini stood before the deletion moved it to index
  // 1.
  a.SetArrayLength(3);  // the removed signature was released, not kept
  EXPECT_EQ(a.GetItem(2), TDependentFileSig{});
  EXPECT_EQ(a.NullElement, (TDependentFileSig{"", 0}));
}

TEST(OlderDynArray, SingleClearTakesAnOptionalDisposalCallback) {
  _oTDynArray a;
  a.Add({"a", 1});
  a.Add({"b", 2});
  std::string seen;
  a.clear([&](const TDependentFileSig& s) { seen += s.FileName; });
  EXPECT_EQ(seen, "ab");
  EXPECT_EQ(a.Count(), 0);
  a.Add({"c", 3});
  // An empty callback is accepted, and the clear also gives up the storage.
  a.clear({});
  EXPECT_EQ(a.Capacity(), 0);
  a.Add({"d", 4});  // released when the array is destroyed
}

TEST(OlderDynArray, SortsAndWalksLikeTheGenericArray) {
  _oTDynArray a;
  for (const char* n : {"c", "a", "d", "b"}) a.AddElement({n, 0});
  a.Sort([](const TDependentFileSig& x, const TDependentFileSig& y) {
    return x.FileName.compare(y.FileName);
  });
  EXPECT_EQ(Names(a), "a;b;c;d;");
  EXPECT_EQ(a.Capacity(), 4);
}

}  // namespace
}  // namespace kov::containers
