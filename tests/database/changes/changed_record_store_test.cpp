/*
 * Checks that a store of changed table and ID pairs answers for exactly the pairs it was given,
 * and that it can be emptied and filled again.
 */
#include "database/changes/changed_record_store.h"

#include <gtest/gtest.h>

namespace kov::database {
namespace {

TEST(ChangedRecordStore, PairsAreKeptOnceAndCodesCompareExactly) {
  TChangedRecordStore store;
  store.SetChanged("RES", 5);
  // Marking the same pair a second time must be accepted without an exception.
  store.SetChanged("RES", 5);
  store.SetChanged("BKG", -1);
  struct Case {
    const char* tbl;
    int32_t id;
    bool changed;
  };
  const Case cases[] = {{"RES", 5, true},  {"res", 5, false}, {"RES", 6, false},
                        {"BKG", -1, true}, {"BKG", 5, false}, {"", 5, false}};
  for (const Case& c : cases) EXPECT_EQ(store.Changed(c.tbl, c.id), c.changed) << c.tbl << c.id;
  store.Clear();
  EXPECT_FALSE(store.Changed("RES", 5));
  store.SetChanged("RES", 5);
  EXPECT_TRUE(store.Changed("RES", 5)) << "usable again after clearing";
}

}  // namespace
}  // namespace kov::database
