/*
 * Compares the list with a vector built from the same row references, checking order, bounds and
 * reference counts. The vector keeps one reference to each row throughout, so a count of 2 means
 * the list holds the row exactly once and a count of 1 means it has let go. A query record, which
 * stores its table rows in such a list, is held to the same counts after it has been duplicated
 * and freed.
 */
#include "schema/records/table_record_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "records/record_test_support.h"
#include "schema/records/query_record.h"
#include "schema/tables/table_info.h"

namespace kov::schema {
namespace {

// The list against a std::vector filled the same way: the same rows in the
// same order, each counted once per holder, and every reference given back
// when the list goes.
class TableRecordListTest : public ::testing::Test {
 protected:
  TableRecordListTest() { test::AddStoredColumn(info, "ID", core::ftInteger, 4); }

  // Rows i = 0..n-1; every third entry is empty.
  std::vector<TRecordRef<TTableRecord>> Rows(size_t n) {
    // Index 2, 5, 8 and so on are empty: Rows(3) ends in an empty reference, while Rows(4) has a
    // real row at index 3. Tests must check a reference before reading its count.
    std::vector<TRecordRef<TTableRecord>> rows;
    for (size_t i = 0; i < n; ++i) {
      rows.push_back(i % 3 == 2 ? TRecordRef<TTableRecord>()
                                : MakeRecord<TTableRecord>(&table, true));
    }
    return rows;
  }

  // Must stay declared before the table, which is constructed from it and destroyed first.
  TTableInfo info;
  test::TFakeServerTable table{info};
};

TEST_F(TableRecordListTest, HoldsTheRowsAsAVectorWouldWhateverTheReserve) {
  struct Case {
    size_t rows;
    size_t reserve;  // 0: none
  };
  // Reserves fall below, at and above the row count: with 5 rows and a reserve of 2, the list must
  // grow past what it reserved.
  const Case cases[] = {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 5}, {3, 0},
                        {3, 3}, {5, 0}, {5, 2}, {9, 4}, {0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, reserve " << c.reserve);
    const std::vector<TRecordRef<TTableRecord>> expected = Rows(c.rows);
    {
      TTableRecordList list;
      if (c.reserve) list.reserve(c.reserve);
      for (size_t i = 0; i < expected.size(); ++i) {
        if (i % 2) {
          list.push_back(expected[i]);  // a copy
        } else {
          // The extra local reference is moved into the list, so it adds nothing to the count of 2
          // expected below.
          TRecordRef<TTableRecord> moved = expected[i];
          list.push_back(std::move(moved));
        }
      }
      ASSERT_EQ(list.size(), expected.size());
      EXPECT_EQ(list.empty(), expected.empty());
      size_t i = 0;
      for (const auto& row : list) {
        EXPECT_EQ(row.Get(), expected[i].Get()) << i;
        if (row) {
          EXPECT_EQ(row->ReferenceCount(), 2) << i;
        }
        EXPECT_EQ(list[i].Get(), expected[i].Get()) << i;
        EXPECT_EQ(list.at(i).Get(), expected[i].Get()) << i;
        ++i;
      }
      EXPECT_EQ(i, expected.size());
      EXPECT_THROW(list.at(expected.size()), std::out_of_range);
    }
    for (const auto& row : expected) {
      if (row) {
        EXPECT_EQ(row->ReferenceCount(), 1);
      }
    }
  }
}

TEST_F(TableRecordListTest, ClearGivesTheRowsBackAndTheListIsUsableAgain) {
  const std::vector<TRecordRef<TTableRecord>> rows = Rows(4);
  TTableRecordList list;
  for (const auto& row : rows) list.push_back(row);
  list.clear();
  EXPECT_TRUE(list.empty());
  // Index 2 is skipped because it is empty.
  EXPECT_EQ(rows[0]->ReferenceCount(), 1);
  EXPECT_EQ(rows[3]->ReferenceCount(), 1);
  list.push_back(rows[1]);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Get(), rows[1].Get());
  EXPECT_EQ(rows[1]->ReferenceCount(), 2);
}

TEST_F(TableRecordListTest, AQueryRowGivesBackItsTableRowsWhenFreed) {
  const std::vector<TRecordRef<TTableRecord>> rows = Rows(3);
  {
    auto query = MakeRecord<TQueryRecord>();
    query->TableRecordsList.reserve(rows.size());
    for (const auto& row : rows) query->TableRecordsList.push_back(row);
    EXPECT_EQ(rows[0]->ReferenceCount(), 2);
    const auto copy = query->Duplicate().As<TQueryRecord>();
    ASSERT_EQ(copy->TableRecordsList.size(), 3u);
    // The empty entry keeps its position in the duplicate instead of being dropped.
    EXPECT_FALSE(copy->TableRecordsList[2]);
  }
  EXPECT_EQ(rows[0]->ReferenceCount(), 1);
  EXPECT_EQ(rows[1]->ReferenceCount(), 1);
}

}  // namespace
}  // namespace kov::schema
