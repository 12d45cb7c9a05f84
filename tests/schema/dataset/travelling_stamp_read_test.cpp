// Columns of rows that travel (a query row holding the values in its own
// block) are read in place. Every type such a row carries reads as its value
// as a Variant gives it, nulls and rows being edited too; time stamp columns, read
// by AsFloat and AsDateTime, must give the stored milliseconds' conversion
// bit for bit (whole days, times of day, the calendar's ends and stamps
// outside it, nulls).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dataset/dataset_test_support.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/query_record.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test::FakeDataSet;

uint64_t StampBits(double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

TEST(TravellingStampReads, AsFloatAndAsDateTimeGiveTheStampsConversion) {
  test::DatasetSettingsGuard settings;
  FakeDataSet ds;
  const core::TFieldType types[] = {core::ftDateTime, core::ftTimeStamp};
  std::vector<TQueryFunctionFieldInfo*> columns;
  for (int32_t n = 0; n < 2; ++n) {
    auto column = std::make_unique<TQueryFunctionFieldInfo>();
    column->SetFieldName(n == 0 ? "STAMP" : "TS");
    column->SetFieldType(types[n]);
    column->SetSize(8);
    column->SetFieldNumber(n);
    columns.push_back(column.get());
    ds.OwnFieldInfo(std::move(column));
  }

  constexpr double kDay = 86400000;
  constexpr double kOrigin = 693594 * kDay;     // 1899-12-30
  constexpr double kPastLast = 3652060 * kDay;  // the day after 9999-12-31
  const double stamps[] = {
      0,  // the all-zero stamp: the day before 0001-01-01
      -0.0,
      kDay,                          // 0001-01-01
      kOrigin,                       // day 0
      kOrigin - kDay,                // a whole day before the origin
      kOrigin + 45000 * kDay,        // a whole day of 2023
      kPastLast - kDay,              // 9999-12-31
      kOrigin + 1,                   // a millisecond past midnight
      kOrigin + kDay / 2,            // noon
      kOrigin - kDay + kDay / 4,     // 1899-12-29 06:00, read as -1.25
      kOrigin + 45000 * kDay + 0.5,  // half a millisecond
      kDay - 1,
      std::nextafter(kDay, 0.0),
      std::nextafter(kPastLast - kDay, kPastLast),
      kPastLast,  // past the calendar: no date
      -kDay,
      -1,
      9.3e18,  // past any 64-bit millisecond count
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
  };
  for (const double stamp : stamps) {
    auto row = MakeRecord<TQueryRecord>(&ds.FieldsList());
    row->Data = NewRecordBlock(2);
    for (TQueryFunctionFieldInfo* column : columns)
      WriteFieldData(row->Data, BlockFieldOf(*column), &stamp, -1);
    ds.Source.push_back(row);
  }
  auto nulls = MakeRecord<TQueryRecord>(&ds.FieldsList());
  nulls->Data = NewRecordBlock(2);
  ds.Source.push_back(nulls);

  ds.Open();
  int read = 0;
  for (TQ3DataSet& d : ds.Rows()) {
    const int32_t r = d.RecNo();
    for (const char* name : {"STAMP", "TS"}) {
      TField& field = d.FieldByName(name);
      SCOPED_TRACE(std::string(name) + " row " + std::to_string(r));
      const bool null = r >= static_cast<int32_t>(std::size(stamps));
      const double expected = null ? 0 : TimeStampMSecsToDateTime(stamps[r]);
      EXPECT_EQ(StampBits(field.AsFloat()), StampBits(expected))
          << field.AsFloat() << " vs " << expected;
      EXPECT_EQ(StampBits(field.AsDateTime()), StampBits(expected));
      const core::Variant value = field.AsVariant();
      EXPECT_EQ(value.IsNull(), null);
      if (!null) {
        EXPECT_EQ(StampBits(value.AsDate()), StampBits(expected));
      }
    }
    ++read;
  }
  EXPECT_EQ(read, static_cast<int>(std::size(stamps)) + 1);
}

// Every type a travelling row carries, read in place from the query row's
// own block, answers what its value as a Variant gives (null as 0, "" or
// false), before, during and after an edit of the row: a pending change is
// read before the block. The columns are those of a table read past the
// record cache, which show a stored column, so that an edit may write them.
TEST(TravellingColumnReads, EachTypeReadsAsItsVariantBeforeAndAfterAnEdit) {
  test::DatasetSettingsGuard settings;
  TTableFieldInfo stored;
  FakeDataSet ds;
  struct Column {
    const char* name;
    core::TFieldType type;
    uint16_t size;
  };
  const Column columns[] = {{"ID", core::ftInteger, 4},    {"DAY", core::ftDate, 4},
                            {"MINUTE", core::ftTime, 4},   {"NAME", core::ftString, 12},
                            {"RATE", core::ftFloat, 8},    {"DONE", core::ftBoolean, 2},
                            {"SMALL", core::ftSmallint, 2}};
  const auto count = static_cast<int32_t>(std::size(columns));
  std::vector<TBlockField> places;
  for (int32_t n = 0; n < count; ++n) {
    auto column = std::make_unique<TQueryFunctionFieldInfo>();
    column->SetFieldName(columns[n].name);
    column->SetFieldType(columns[n].type);
    column->SetSize(columns[n].size);
    column->SetFieldNumber(n);
    column->SetStoredColumn(&stored);
    places.push_back(BlockFieldOf(*column));
    ds.OwnFieldInfo(std::move(column));
  }
  // Row 0 holds a value in every column, row 1 none.
  auto full = MakeRecord<TQueryRecord>(&ds.FieldsList());
  full->Data = NewRecordBlock(count);
  const int32_t id = -7;
  const int32_t day = 739000;  // a day number from 0001-01-01
  const int32_t minute = 9 * 3600000;
  const char name[13] = "travelling";
  const double rate = 12.625;
  const uint16_t done = 1;
  const int16_t small = -3;
  const void* values[] = {&id, &day, &minute, name, &rate, &done, &small};
  for (int32_t n = 0; n < count; ++n) WriteFieldData(full->Data, places[n], values[n], -1);
  ds.Source.push_back(full);
  auto empty = MakeRecord<TQueryRecord>(&ds.FieldsList());
  empty->Data = NewRecordBlock(count);
  ds.Source.push_back(empty);

  auto expectEachAsItsVariant = [&](const std::string& when) {
    for (const Column& column : columns) {
      const TField& field = ds.FieldByName(column.name);
      SCOPED_TRACE(when + " " + column.name + " row " + std::to_string(ds.RecNo()));
      const core::Variant value = field.AsVariant();
      EXPECT_EQ(field.IsNull(), value.IsNull());
      if (value.IsNull()) {
        EXPECT_EQ(field.AsInteger(), 0);
        EXPECT_EQ(field.AsFloat(), 0);
        EXPECT_EQ(field.AsDateTime(), 0);
        EXPECT_EQ(field.AsString(), "");
        EXPECT_FALSE(field.AsBoolean());
        continue;
      }
      EXPECT_EQ(field.AsString(), value.AsString());
      if (column.type == core::ftString) continue;
      EXPECT_EQ(field.AsFloat(), value.AsDouble());
      EXPECT_EQ(field.AsBoolean(), value.AsBoolean());
      if (column.type == core::ftDate || column.type == core::ftTime) {
        EXPECT_EQ(field.AsDateTime(), value.AsDate());
      } else if (column.type != core::ftFloat) {
        EXPECT_EQ(field.AsInteger(), value.AsInteger());
        EXPECT_EQ(field.AsLargeInt(), value.AsInt64());
      }
    }
  };

  ds.Open();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), -7);
  EXPECT_EQ(ds.FieldByName("DAY").AsDateTime(), 739000 - 693594);
  EXPECT_EQ(ds.FieldByName("MINUTE").AsFloat(), 0.375);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "travelling");
  EXPECT_EQ(ds.FieldByName("RATE").AsFloat(), 12.625);
  EXPECT_TRUE(ds.FieldByName("DONE").AsBoolean());
  EXPECT_EQ(ds.FieldByName("SMALL").AsInteger(), -3);
  int read = 0;
  for (TQ3DataSet& row : ds.Rows()) {
    (void)row;
    expectEachAsItsVariant("read");
    ++read;
  }
  EXPECT_EQ(read, 2);

  auto texts = [&] {
    std::vector<std::string> row;
    for (const Column& column : columns) row.push_back(ds.FieldByName(column.name).AsString());
    return row;
  };
  ds.First();
  const std::vector<std::string> firstAsRead = texts();
  ds.Edit();
  // An edit reads the row's values until they are changed.
  EXPECT_EQ(texts(), firstAsRead);
  ds.FieldByName("ID").SetAsInteger(41);
  ds.FieldByName("RATE").Clear();
  // The pending change is read before the block.
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 41);
  EXPECT_TRUE(ds.FieldByName("RATE").IsNull());
  expectEachAsItsVariant("editing");
  // A pending change is not written into the row's block; once the edit is
  // cancelled the row reads as it was read, in place and as Variants alike.
  ds.Cancel();
  EXPECT_EQ(texts(), firstAsRead);
  expectEachAsItsVariant("after the edit");
  ds.Next();
  ds.Edit();
  ds.FieldByName("NAME").SetAsString("filled");
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "filled");
  EXPECT_TRUE(ds.FieldByName("ID").IsNull());
  expectEachAsItsVariant("editing");
  ds.Cancel();
  expectEachAsItsVariant("after the edit");
}

// A travelling row's own block is located afresh at every read, so a block
// changed in place after the row's first read is read as it is now: a
// damaged one raises what the row itself raises (never a read past its
// bytes), a sound one reads again, and a column given another place in the
// block is read from that place.
TEST(TravellingColumnReads, TheOwnBlockIsReadAsItIsNowDamagedOrNot) {
  test::DatasetSettingsGuard settings;
  FakeDataSet ds;
  std::vector<TQueryFunctionFieldInfo*> columns;
  for (int32_t n = 0; n < 2; ++n) {
    auto column = std::make_unique<TQueryFunctionFieldInfo>();
    column->SetFieldName(n == 0 ? "A" : "B");
    column->SetFieldType(core::ftInteger);
    column->SetSize(4);
    column->SetFieldNumber(n);
    columns.push_back(column.get());
    ds.OwnFieldInfo(std::move(column));
  }
  auto row = MakeRecord<TQueryRecord>(&ds.FieldsList());
  row->Data = NewRecordBlock(2);
  const int32_t values[] = {11, 22};
  for (int32_t n = 0; n < 2; ++n)
    WriteFieldData(row->Data, BlockFieldOf(*columns[n]), &values[n], -1);
  ds.Source.push_back(row);
  ds.Open();
  TField& a = ds.FieldByName("A");
  TField& b = ds.FieldByName("B");
  // The row's route is known from here on.
  ASSERT_EQ(a.AsInteger(), 11);
  ASSERT_EQ(b.AsInteger(), 22);

  TRecordBlock& block = row->Data;
  const TRecordBlock sound = block;
  auto putEntry = [&block](size_t index, uint32_t value) {
    std::memcpy(block.data() + 4 * index, &value, 4);
  };
  auto entry = [&sound](size_t index) {
    uint32_t value = 0;
    std::memcpy(&value, sound.data() + 4 * index, 4);
    return value;
  };
  struct Damage {
    const char* what;
    std::function<void()> apply;
  };
  const Damage damages[] = {
      {"offset table past the end", [&] { putEntry(1, static_cast<uint32_t>(sound.size()) + 4); }},
      {"offset table of part entries", [&] { putEntry(1, 13); }},
      {"offset table too short for B", [&] { putEntry(1, 12); }},
      {"B ending past the end", [&] { putEntry(3, static_cast<uint32_t>(sound.size()) + 1); }},
      {"B ending before it starts", [&] { putEntry(3, entry(2) - 1); }},
      {"shorter than an offset table", [&] { block.resize(6); }},
      {"empty", [&] { block.clear(); }},
  };
  using test_support::ErrorOf;
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    block = sound;
    damage.apply();
    for (TField* field : {&a, &b}) {
      SCOPED_TRACE(field->FieldName());
      // What the row answers for the column, read the general way.
      std::string rowAnswer;
      bool rowNull = false;
      rowAnswer = ErrorOf([&] {
        int32_t value = 0;
        rowNull = !row->GetFieldData(field->FieldNo() - 1, &value, ds.HistoryDateMode,
                                     ds.GetHistoryDate());
      });
      EXPECT_EQ(ErrorOf([&] { (void)field->AsInteger(); }), rowAnswer);
      EXPECT_EQ(ErrorOf([&] { (void)field->AsFloat(); }), rowAnswer);
      EXPECT_EQ(ErrorOf([&] { (void)field->IsNull(); }), rowAnswer);
      if (rowAnswer == test_support::kNoError) {
        EXPECT_EQ(field->IsNull(), rowNull);
      }
    }
    // B's place in the block is damaged in most of these: it must raise.
    if (std::string(damage.what).find('B') != std::string::npos) {
      EXPECT_NE(ErrorOf([&] { (void)b.AsInteger(); }), test_support::kNoError);
    }
  }
  block = sound;
  EXPECT_EQ(a.AsInteger(), 11);
  EXPECT_EQ(b.AsInteger(), 22);
  // B now shows the block's first column.
  columns[1]->SetFieldNumber(0);
  EXPECT_EQ(b.AsInteger(), 11);
  EXPECT_EQ(b.AsVariant().AsInteger(), 11);
}

}  // namespace
}  // namespace kov::schema
