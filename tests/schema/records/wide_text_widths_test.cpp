// A UTF-16 column (ftWideString) read and written at both offset widths
// (2 bytes before structure version 43, 4 from it) through every reader of
// a row's block: the block reads themselves, the table row, the record
// security's stored value and value rules, the table's look-up of a row by
// a column's value, and a table dataset's field. Every one of them hands a
// buffer of bytes and gets the units and a zero unit after them; a change
// applied to a row hands the units the same way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/table_dataset_support.h"
#include "records/record_test_support.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/table_dataset.h"
#include "schema/fields/field_value_security.h"
#include "schema/records/record_block.h"
#include "schema/records/record_security.h"
#include "schema/records/table_record.h"
#include "support/structure_version_guard.h"

namespace kov::schema::wide_text_widths_test {

using test_support::StructureVersionGuard;

struct Width {
  int width;
  int32_t version;
};
const Width kWidths[] = {{2, 42}, {4, 129}};

// Five units, one of them beyond Latin-1's 7 bits.
const std::u16string kText = u"h\u00E9llo";
const char* const kTextUtf8 = "h\xC3\xA9llo";
constexpr uint16_t kDeclaredUnits = 16;

// The text's UTF-16 bytes, zero-padded to AUnits units.
std::vector<uint8_t> Units(const std::u16string& AText, size_t AUnits) {
  std::vector<uint8_t> bytes(std::max(AUnits, AText.size()) * 2, 0);
  std::memcpy(bytes.data(), AText.data(), AText.size() * 2);
  return bytes;
}

// What a reader wrote into a buffer of ASize bytes followed by guard bytes:
// the buffer's bytes, the guard bytes checked to be untouched.
std::vector<uint8_t> ReadInto(size_t ASize, const std::function<bool(uint8_t*)>& ARead) {
  constexpr uint8_t kGuard = 0xA5;
  std::vector<uint8_t> buffer(ASize + 8, kGuard);
  EXPECT_TRUE(ARead(buffer.data()));
  for (size_t i = ASize; i < buffer.size(); ++i)
    EXPECT_EQ(buffer[i], kGuard) << "written past the buffer at " << i;
  buffer.resize(ASize);
  return buffer;
}

// The text and its zero unit, as every reader hands it back.
std::vector<uint8_t> Terminated(const std::u16string& AText) {
  return Units(AText + u'\0', AText.size() + 1);
}

TEST(WideTextWidths, TheBlockReadsAndWritesUnitsAtBothWidths) {
  const TBlockField wide{0, core::ftWideString, kDeclaredUnits, false};
  for (const Width& w : kWidths) {
    SCOPED_TRACE(w.width);
    // A buffer of units zero-padded past the declared size, and the text
    // with its length given: the same column.
    const std::vector<uint8_t> padded = Units(kText, kDeclaredUnits + 1);
    TRecordBlock derived = NewRecordBlock(1, w.width);
    WriteFieldData(derived, wide, padded.data(), -1, w.width, w.version);
    TRecordBlock given = NewRecordBlock(1, w.width);
    WriteFieldData(given, wide, kText.data(), static_cast<int32_t>(kText.size() * 2), w.width,
                   w.version);
    EXPECT_EQ(derived, given);
    EXPECT_EQ(derived.size(), static_cast<size_t>(3 * w.width) + kText.size() * 2);

    const int32_t size = GetFieldDataSize(derived, wide, w.width);
    ASSERT_EQ(size, static_cast<int32_t>(kText.size() * 2 + 2));
    EXPECT_EQ(ReadInto(static_cast<size_t>(size),
                       [&](uint8_t* out) {
                         return GetFieldData(derived, wide, out, hd_Now, 0, w.width);
                       }),
              Terminated(kText));
    const TFieldSpan span = LocateField(derived, 0, w.width);
    EXPECT_EQ(ReadInto(static_cast<size_t>(LocatedFieldDataSize(wide, span)),
                       [&](uint8_t* out) {
                         return GetLocatedFieldData(derived, wide, span, out, hd_Now, 0, w.width);
                       }),
              Terminated(kText));
    EXPECT_TRUE(GetFieldData(derived, wide, nullptr, hd_Now, 0, w.width));

    // Without a zero unit within the declared size, the unit after it is
    // kept too.
    const TBlockField narrow{0, core::ftWideString, 3, false};
    TRecordBlock cut = NewRecordBlock(1, w.width);
    WriteFieldData(cut, narrow, padded.data(), -1, w.width, w.version);
    EXPECT_EQ(GetFieldDataSize(cut, narrow, w.width), 10);
    EXPECT_EQ(ReadInto(10, [&](uint8_t* out) {
                return GetFieldData(cut, narrow, out, hd_Now, 0, w.width);
              }),
              Terminated(kText.substr(0, 4)));
  }
}

// A resource table with a UTF-16 name, its rows served in blocks of the
// width in force when the test made them.
class WideTextTable : public ::testing::TestWithParam<Width> {
 protected:
  WideTextTable() : version_(GetParam().version) {
    info.SetTableName("RES");
    info.SetIDFieldName("RES_ID");
    info.SetHasID(true);
    info.SetHasChangeCount(true);
    test::AddStoredColumn(info, "RES_ID", core::ftInteger, 4);
    test::AddStoredColumn(info, "RES_WIDE", core::ftWideString, kDeclaredUnits);
    table.Open();
    Serve(7, kText);
    Serve(8, u"other");
  }
  void Serve(int32_t AID, const std::u16string& AText) {
    TRecordBlock block = NewRecordBlock(2);
    WriteFieldData(block, BlockFieldOf(Column(0)), &AID, -1);
    const std::vector<uint8_t> units = Units(AText, kDeclaredUnits + 1);
    WriteFieldData(block, BlockFieldOf(Column(1)), units.data(), -1);
    table.ServerRows[AID] = {block, 1};
  }
  TTableFieldInfo& Column(int32_t n) { return *info.FieldsList().GetItem(n)->AsTableField(); }
  TRecordRef<TTableRecord> Cached(int32_t AID) {
    TRefreshList refresh;
    TRecordRef<TTableRecord> row = table.GetTableRecord(AID, -1, refresh);
    if (!refresh.empty()) table.RefreshRecords(refresh);
    return row;
  }

  StructureVersionGuard version_;
  TTableInfo info;
  test::TRecordingServerTable table{info};
};

TEST_P(WideTextTable, EveryReaderOfTheRowGetsTheUnits) {
  ASSERT_EQ(OffsetWidth(), GetParam().width);
  TRecordRef<TTableRecord> row = Cached(7);
  ASSERT_TRUE(row);
  // The table row's own read, into the room it says the column takes.
  const int32_t size = row->GetFieldDataSize(1);
  ASSERT_EQ(size, static_cast<int32_t>(kText.size() * 2 + 2));
  EXPECT_EQ(ReadInto(static_cast<size_t>(size),
                     [&](uint8_t* out) { return row->GetFieldData(1, out, hd_Now, 0); }),
            Terminated(kText));

  // The record security's stored value.
  EXPECT_EQ(StoredFieldValue(row->Data, Column(1)).AsString(), kTextUtf8);

  // A value rule on the column compares the stored units.
  const auto rule = [&](const std::u16string& AText) {
    auto value = std::make_unique<TFieldValueSecurity>();
    value->SetFieldType(core::ftWideString);
    const std::vector<uint8_t> data = Terminated(AText);
    value->SetDataSize(static_cast<int32_t>(data.size()));
    value->SetData(data.data(), static_cast<int32_t>(data.size()));
    value->SetSecurity({core::scRead, core::scUpdate});
    TFieldSecurityCollection rules;
    rules.AddSecurityFieldValue(value);
    rules.SetDefaultSecurity({core::scRead});
    return row->GetFieldValueSecurity(Column(1), &rules).Bits();
  };
  EXPECT_EQ(rule(kText), core::TSecurity({core::scRead, core::scUpdate}).Bits());
  EXPECT_EQ(rule(u"h\u00E9ll"), core::TSecurity({core::scRead}).Bits());

  // The table finds the cached row by the column's value.
  Cached(8);
  TRecordRef<TTableRecord> found =
      table.GetTableRecordForField(1, core::Variant(std::string(kTextUtf8)), false);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ID, 7);

  // A change applied to the row (a buffer of units, its length found)
  // stores the new units alone.
  const std::vector<uint8_t> units = Units(u"\u00E9t\u00E9", kDeclaredUnits + 1);
  row->SetFieldData(1, units.data(), -1);
  ASSERT_EQ(row->GetFieldDataSize(1), 8);
  EXPECT_EQ(ReadInto(8, [&](uint8_t* out) { return row->GetFieldData(1, out, hd_Now, 0); }),
            Terminated(u"\u00E9t\u00E9"));
}

TEST_P(WideTextTable, ADatasetFieldReadsTheText) {
  std::unique_ptr<TTableDataSet> ds = table.GetRecords({8, 7});
  ds->Open();
  std::vector<std::string> shown;
  for (TQ3DataSet& row : ds->Rows()) shown.push_back(row.FieldByName("RES_WIDE").AsString());
  EXPECT_EQ(shown, (std::vector<std::string>{"other", kTextUtf8}));
}

INSTANTIATE_TEST_SUITE_P(Widths, WideTextTable, ::testing::ValuesIn(kWidths),
                         [](const ::testing::TestParamInfo<Width>& AInfo) {
                           return "Width" + std::to_string(AInfo.param.width);
                         });

}  // namespace kov::schema::wide_text_widths_test
