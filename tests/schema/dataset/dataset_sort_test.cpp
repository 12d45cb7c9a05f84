/*
 * Checks the order a dataset's rows take after Sort, for text, wide text, several sort columns and
 * a custom comparison. Each test calls Fill once to build and open the dataset, adds sort fields
 * in order of priority, sorts, and reads the columns back by walking the rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/dataset_test_support.h"
#include "platform/utf16.h"

namespace kov::schema {
namespace {

using test::FakeDataSet;

// Rows of (TEXT, WIDE, NUM) in the given order.
struct Row {
  std::string text;
  int32_t num;
};

class DatasetSort : public ::testing::Test {
 protected:
  void Fill(const std::vector<Row>& data) {
    ds.AddColumn("TEXT", core::ftString, 20);
    ds.AddColumn("WIDE", core::ftWideString, 20);
    ds.AddColumn("NUM", core::ftInteger, 4);
    for (const Row& r : data) {
      auto row = ds.AddRow();
      ds.PutText(*row, "TEXT", r.text);
      // The added 24 zero units make the buffer longer than the column's size of 20, however short
      // the text is.
      std::u16string wide = ToUtf16(r.text) + std::u16string(24, u'\0');
      ds.Put(*row, "WIDE", wide.data());
      ds.PutInt(*row, "NUM", r.num);
    }
    ds.Open();
  }
  std::vector<std::string> Column(const char* name) {
    std::vector<std::string> out;
    // The field is fetched once and follows the cursor: walking Rows moves the current row, and
    // each AsString reads from there.
    TField& field = ds.FieldByName(name);
    for (TQ3DataSet& d : ds.Rows()) {
      (void)d;
      out.push_back(field.AsString());
    }
    return out;
  }
  FakeDataSet ds;
};

TEST_F(DatasetSort, TextSortsWithoutRegardToCaseInEitherOrder) {
  Fill({{"pear", 1}, {"Apple", 2}, {"banana", 3}, {"APRICOT", 4}});
  ds.AddSortField(ds.FieldByName("TEXT"), core::q3oAsc);
  ds.Sort();
  EXPECT_EQ(ds.RecNo(), 0);
  EXPECT_EQ(Column("TEXT"), (std::vector<std::string>{"Apple", "APRICOT", "banana", "pear"}));
  // Sort fields add up, so without this the ascending key would stay first and decide the order.
  ds.ClearSortFields();
  ds.AddSortField(ds.FieldByName("TEXT"), core::q3oDesc);
  ds.Sort();
  EXPECT_EQ(Column("TEXT"), (std::vector<std::string>{"pear", "banana", "APRICOT", "Apple"}));
}

TEST_F(DatasetSort, WideTextComparesAsVariantsWithCase) {
  Fill({{"b", 1}, {"B", 2}, {"a", 3}, {"A", 4}});
  ds.AddSortField(ds.FieldByName("WIDE"), core::q3oAsc);
  ds.Sort();
  // Capitals sort before small letters here, so "B" comes ahead of "a".
  EXPECT_EQ(Column("WIDE"), (std::vector<std::string>{"A", "B", "a", "b"}));
}

TEST_F(DatasetSort, LaterColumnsBreakTies) {
  Fill({{"x", 3}, {"y", 1}, {"x", 1}, {"y", 2}, {"x", 2}});
  ds.AddSortField(ds.FieldByName("TEXT"), core::q3oDesc);
  ds.AddSortField(ds.FieldByName("NUM"), core::q3oAsc);
  ds.Sort();
  std::vector<std::string> seen;
  for (TQ3DataSet& d : ds.Rows())
    seen.push_back(d.FieldByName("TEXT").AsString() + d.FieldByName("NUM").AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"y1", "y2", "x1", "x2", "x3"}));
}

TEST_F(DatasetSort, CustomComparisonDecidesWhenItHandlesTheColumn) {
  Fill({{"a", 5}, {"b", 12}, {"c", 7}, {"d", 10}});
  // Even numbers first, then the built-in order for the rest.
  ds.CustomFieldSort = [](TField&, const core::Variant& v1, const core::Variant& v2,
                          bool& handled) {
    const bool even1 = v1.AsInteger() % 2 == 0, even2 = v2.AsInteger() % 2 == 0;
    // handled stays false, so the Equal is ignored and the built-in order decides: 10 before 12,
    // and 5 before 7.
    if (even1 == even2) return TComparisonResult::Equal;  // not handled
    handled = true;
    return even1 ? TComparisonResult::LessThan : TComparisonResult::GreaterThan;
  };
  ds.AddSortField(ds.FieldByName("NUM"), core::q3oAsc);
  ds.Sort();
  EXPECT_EQ(Column("NUM"), (std::vector<std::string>{"10", "12", "5", "7"}));
}

TEST_F(DatasetSort, SortSwapsRowSlotsWithoutCopyingRows) {
  Fill({{"b", 1}, {"a", 2}});
  // The address of the record with "a" is kept; finding it at index 0 afterwards shows that the
  // record itself was not copied.
  TDataRecord* second = ds.RecordAt(1);
  ds.AddSortField(ds.FieldByName("TEXT"), core::q3oAsc);
  ds.Sort();
  EXPECT_EQ(ds.RecordAt(0), second);
}

}  // namespace
}  // namespace kov::schema
