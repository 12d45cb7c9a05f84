/*
 * Exercises columns that hold a history: linked ids, each in force from its start date until the
 * next entry begins. Most tests use one array with two entries and ask about dates before, between
 * and on their starts. Some store the array in a record block and read it back, while others look
 * up, filter, extend or sort the array by itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/time/date_time.h"
#include "schema/records/history_ops.h"
#include "schema/records/record_block.h"
#include "support/error_of.h"
#include "support/hex.h"

namespace kov::schema {
namespace {

using core::EncodeDate;
using core::THistoryArray;
using test_support::ErrorOf;
using test_support::Hex;

const double kMar1 = EncodeDate(2026, 3, 1);
const double kApr1 = EncodeDate(2026, 4, 1);
const double kMay1 = EncodeDate(2026, 5, 1);
// In order of start: 7 is in force from 1 March up to 1 May, and 9 from that day on.
const THistoryArray kMarch7May9{{kMar1, 7}, {kMay1, 9}};
// The final true marks the column as holding a history; the same column with false yields an empty
// array.
const TBlockField kLinks{0, core::ftInteger, 4, true};

std::vector<int32_t> Ids(const THistoryArray& a) {
  std::vector<int32_t> ids;
  for (const auto& e : a) ids.push_back(e.LinkedID);
  return ids;
}

TEST(HistoryArray, StoredAsTwelveByteEntriesAndReadByMode) {
  TRecordBlock block = NewRecordBlock(1, 4);
  // Each entry is an 8-byte double and a 4-byte id, low byte first. The 12 bytes of header and two
  // entries of 12 make 36, the 24 in hexadecimal that appears in the header.
  WriteHistoryArray(block, kLinks, kMarch7May9, 4);
  // Dates 46082 and 46143 as doubles, from Python's struct.pack('<did i', ...).
  EXPECT_EQ(block, Hex("24 00 00 00  0c 00 00 00  24 00 00 00"
                       "  00 00 00 00 40 80 e6 40 07 00 00 00  00 00 00 00 e0 87 e6 40 09 00 00 00"));
  struct Case {
    THistoryDateMode mode;
    double date;
    bool found;
    int32_t id;
  } cases[] = {{hd_First, 0, true, 7},
               {hd_Last, 0, true, 9},
               {hd_Date, EncodeDate(2026, 4, 15), true, 7},
               {hd_Now, kMay1, true, 9},
               {hd_Date, EncodeDate(2026, 2, 1), false, 0}};
  for (const Case& c : cases) {
    // Reset for each case, so an id left by the previous one cannot pass for an answer when
    // nothing is found.
    int32_t id = 0;
    EXPECT_EQ(GetFieldData(block, kLinks, &id, c.mode, c.date, 4), c.found) << c.mode << " " << c.date;
    EXPECT_EQ(id, c.id) << c.mode << " " << c.date;
  }
  EXPECT_EQ(Ids(GetHistoryArray(block, kLinks, 4)), (std::vector<int32_t>{7, 9}));
  // A single-valued column has no history array.
  EXPECT_TRUE(GetHistoryArray(block, {0, core::ftInteger, 4, false}, 4).empty());
}

TEST(HistoryArray, LookUpAtADate) {
  struct Case {
    double at;
    bool found;
    int32_t id;
  } cases[] = {{EncodeDate(2026, 4, 15), true, 7}, {kMay1, true, 9}, {kMar1, true, 7},
               {EncodeDate(2026, 2, 1), false, -1}};
  for (const Case& c : cases) {
    // Stays at -1 when the date is before the first entry. A start date belongs to its own entry,
    // so 1 May already gives 9.
    int32_t id = -1;
    EXPECT_EQ(GetHistoryIDAt(kMarch7May9, c.at, id), c.found) << c.at;
    EXPECT_EQ(id, c.id) << c.at;
  }
  int32_t id = -1;
  EXPECT_FALSE(GetHistoryIDAt({}, kMar1, id));
}

TEST(HistoryArray, FilterKeepsEntriesInForceDuringTheRange) {
  struct Case {
    // An entry is kept when its time in force overlaps the range, even if it began earlier: 10
    // April to 10 May keeps 7, which started in March, as well as 9.
    double from, to;
    std::vector<int32_t> kept;
  } cases[] = {
      {kApr1, EncodeDate(2026, 4, 10), {7}},
      {EncodeDate(2026, 4, 10), EncodeDate(2026, 5, 10), {7, 9}},
      {EncodeDate(2026, 1, 1), EncodeDate(2026, 2, 1), {}},
      // The last entry runs to a million days after today.
      {EncodeDate(2030, 1, 1), EncodeDate(2031, 1, 1), {9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ids(HistoryArrayFilter(kMarch7May9, c.from, c.to, kMar1)), c.kept) << c.from;
  }
}

TEST(HistoryArray, AddPutsAnIdInForceFromADate) {
  // An id already in force at the date changes nothing, and an entry with the same start is
  // replaced. Otherwise a new entry goes in by date, before, between or after the others. Putting
  // 9 in from 1 April leaves the 1 May entry for 9 in place; equal neighbours are not merged.
  struct Case {
    int32_t id;
    double at;
    THistoryArray expected;
  } cases[] = {
      {9, kApr1, {{kMar1, 7}, {kApr1, 9}, {kMay1, 9}}},
      {7, kMar1, kMarch7May9},
      {8, kMar1, {{kMar1, 8}, {kMay1, 9}}},
      {5, EncodeDate(2026, 2, 1), {{EncodeDate(2026, 2, 1), 5}, {kMar1, 7}, {kMay1, 9}}},
      {4, EncodeDate(2026, 6, 1), {{kMar1, 7}, {kMay1, 9}, {EncodeDate(2026, 6, 1), 4}}},
  };
  for (const Case& c : cases) {
    const THistoryArray result = AddToHistoryArray(kMarch7May9, c.id, c.at);
    // Stops on a wrong size, because the loop below indexes both arrays by the same position.
    ASSERT_EQ(result.size(), c.expected.size()) << c.id;
    for (size_t k = 0; k < result.size(); ++k) {
      EXPECT_EQ(result[k].Index, c.expected[k].Index) << c.id << " entry " << k;
      EXPECT_EQ(result[k].LinkedID, c.expected[k].LinkedID) << c.id << " entry " << k;
    }
  }
  const THistoryArray first = AddToHistoryArray({}, 3, kApr1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].LinkedID, 3);
}

TEST(HistoryArray, SortOrdersByStart) {
  THistoryArray a{{kMay1, 9}, {kMar1, 7}, {kApr1, 8}, {EncodeDate(2025, 1, 1), 6}};
  SortHistoryArray(a);
  EXPECT_EQ(Ids(a), (std::vector<int32_t>{6, 7, 8, 9}));
}

TEST(HistoryArray, RefusesMoreEntriesThanTheLengthCanCount) {
  TRecordBlock block = NewRecordBlock(1, 4);
  // 5461 entries of 12 bytes are 65532 bytes, the last multiple of 12 below 65536; one more would
  // make 65544.
  THistoryArray full(MaxHistoryEntries, {kMar1, 1});
  WriteHistoryArray(block, kLinks, full, 4);
  EXPECT_EQ(GetHistoryArray(block, kLinks, 4).size(), 5461u);
  full.push_back({kMay1, 2});
  EXPECT_EQ(ErrorOf([&] { WriteHistoryArray(block, kLinks, full, 4); }),
            "A history array holds at most 5461 entries; 5462 were given");
  // The refused write left the array stored earlier untouched.
  EXPECT_EQ(GetHistoryArray(block, kLinks, 4).size(), 5461u);
}

}  // namespace
}  // namespace kov::schema
