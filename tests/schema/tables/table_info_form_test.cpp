// Golden byte vector of the table form, written by hand from the layout in
// docs/formats.md, checked in both directions and at the version thresholds.

#include <gtest/gtest.h>

#include "schema/tables/table_info.h"
#include "schema_test_support.h"

namespace kov::schema {
namespace {

using test::Hex;
using test::ReadAt;
using test::WriteAt;

// Table "T" with an ID and a change count, no columns, filter group 5,
// attribute sets ("A", 1) and ("B", 2), a drop-down column "P" (width 10,
// shown as "N"), an SQL filter "F" = "S", one read warning "w", and the
// action logic "a" = "L".
const char* kTableHead129 =
    "01 00 00 00 54 00"                     // name "T"
    "00 00 00 00 | 00 00 00 00"             // description, ID column ""
    "01 | 01 | 00"                          // has ID, change count, no audit
    "00 00 00 00"                           // no stored columns
    "FF 01"                                 // table security: all nine
    "00 00 00 00 | 00 00 00 00 | 00 00 00 00"  // date, start, end columns
    "00 00 00 00 | 00 00 00 00"             // no calculated, no combination columns
    "00"                                    // stOr
    "00 | 00 00 00 00"                      // not virtual, base SQL ""
    "01 00 00 00 | 05 00 00 00"             // filter groups: 5
    "00 00 00 00 | 00 00 00 00 | 00 00 00 00 | 00 00 00 00"  // four logic texts
    "01 | 02 00 00 00"                      // attributes, two sets, last first:
    "  01 00 00 00 42 00 | 02 00 00 00"     //   ("B", 2)
    "  01 00 00 00 41 00 | 01 00 00 00"     //   ("A", 1)
    "01 00 00 00 | 01 00 00 00 50 00 | 0A 00 00 00 | 01 00 00 00 4E 00"  // drop-down
    "00 00 00 00 | 00 00 00 00 | 00 00 00 00"  // default params, updatable logic, order
    "01 00 00 00 | 01 00 00 00 46 00 | 01 00 00 00 53 00"  // SQL filter F = S
    "01 00 00 00 | 01 00 00 00 77 00 | 00"  // read warnings: "w"
    "00 00 00 00 | 00 00 00 00 | 00 00 00 00"  // update, delete, append warnings
    "00 00 00 00 | 00 00 00 00 | 00 00 00 00 | 00 00 00 00"  // four error lists
    "00 00 00 00";                          // updatable errors
const char* kTableActions129 =
    "01 | 01 00 00 00 61 00 | 01 00 00 00 4C 00"  // action "a": "L"
    "00";                                   // end of the actions

void FillSample(TTableInfo& table) {
  table.SetTableName("T");
  table.SetHasID(true);
  table.SetHasChangeCount(true);
  table.AddFilter(5);
  table.SetHasAttributes(true);
  table.AddAttributeSet("A", 1);
  table.AddAttributeSet("B", 2);
  table.AddDropDownField("P", "N", 10);
  table.AddSQLFilter("F", "S");
  table.ReadSecurityWarningsSL().Add("w");
  table.SetActionLogic("a", "L");
}

TEST(TableInfoForm, GoldenBytesBothWays) {
  const auto golden = Hex(std::string(kTableHead129) + kTableActions129);
  TTableInfo table;
  FillSample(table);
  EXPECT_EQ(WriteAt(table, 129), golden);
  EXPECT_EQ(WriteAt(table, 128), golden);
  EXPECT_EQ(WriteAt(table, 125), golden);

  TTableInfo read;
  int64_t left = -1;
  ReadAt(read, golden, 129, &left);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(read.TableName(), "T");
  EXPECT_TRUE(read.HasFilterIndex(5));
  ASSERT_EQ(read.GetAttributeSetCount(), 2);
  EXPECT_EQ(read.GetAttributeSet(0).Name, "A");
  EXPECT_EQ(read.GetAttributeSet(1).ID, 2);
  EXPECT_EQ(read.GetFilterSQL("f"), "S");
  std::string logic;
  EXPECT_TRUE(read.GetActionLogic("a", logic));
  EXPECT_EQ(logic, "L");
  EXPECT_FALSE(read.GetActionLogic("A", logic));
  EXPECT_EQ(WriteAt(read, 129), golden);
}

TEST(TableInfoForm, ActionLogicFrom125) {
  const auto head = Hex(kTableHead129);
  TTableInfo table;
  FillSample(table);
  EXPECT_EQ(WriteAt(table, 124), head);
  EXPECT_EQ(WriteAt(table, 120), head);
  TTableInfo read;
  int64_t left = -1;
  ReadAt(read, head, 120, &left);
  EXPECT_EQ(left, 0);
}

TEST(TableInfoForm, EmptyActionLogicIsOneZeroByte) {
  TTableInfo table;
  const auto bytes = WriteAt(table, 129);
  EXPECT_EQ(bytes.back(), 0);
  EXPECT_EQ(bytes.size(), WriteAt(table, 124).size() + 1);
}

TEST(TableInfoForm, RepeatedActionNameIsRefused) {
  auto bytes = Hex(kTableHead129);
  const auto twice = Hex("01 | 01 00 00 00 61 00 | 00 00 00 00 | 01 | 01 00 00 00 61 00 | 00 00 00 00 | 00");
  bytes.insert(bytes.end(), twice.begin(), twice.end());
  TTableInfo read;
  try {
    ReadAt(read, bytes, 129);
    FAIL() << "no exception";
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(e.what(), "Already present in tree");
  }
}

TEST(TableInfoForm, SecurityTypeByVersion) {
  struct Case {
    TSecurityType type;
    TSecurityType preLogic;
    int32_t version;
    uint8_t written;
  };
  const Case cases[] = {{stLogic, stAnd, 38, stAnd},   {stLogic, stAnd, 39, stLogic},
                        {stOpenOr, stOpenOr, 20, stOr}, {stOpenOr, stOpenOr, 28, stOpenOr},
                        {stLogic, stOpenOr, 129, stLogic}};
  for (const Case& c : cases) {
    TTableInfo table;
    table.SetSecurityType(c.preLogic);
    table.SetSecurityType(c.type);
    const auto bytes = WriteAt(table, c.version);
    // Name, description, ID column, three flags, no columns, the security,
    // three date columns, two empty calculated-column lists.
    const size_t at = 12 + 3 + 4 + 2 + 12 + 8;
    ASSERT_GT(bytes.size(), at);
    EXPECT_EQ(bytes[at], c.written) << c.version;
  }
}

TEST(TableInfoForm, ColumnsReadGetTheirTableAndNaturalPosition) {
  TTableInfo table;
  table.SetTableName("T");
  for (const char* name : {"A", "B"}) {
    auto field = std::make_unique<TTableFieldInfo>();
    field->SetFieldName(name);
    table.AddField(std::move(field));
  }
  auto function = std::make_unique<TTableFunctionFieldInfo>();
  function->SetFieldName("C");
  table.AddFunctionField(std::move(function));
  const auto bytes = WriteAt(table, 129);

  TTableInfo read;
  ReadAt(read, bytes, 129);
  ASSERT_EQ(read.FieldCount(), 2);
  EXPECT_EQ(read.Field(0)->Table(), &read);
  EXPECT_EQ(read.Field(1)->NaturalPosition(), 1);
  ASSERT_EQ(read.FunctionFieldsList().Count(), 1);
  EXPECT_EQ(read.FunctionField(0)->Table(), &read);
}

}  // namespace
}  // namespace kov::schema
