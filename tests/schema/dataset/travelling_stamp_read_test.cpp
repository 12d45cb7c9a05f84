// Time stamp columns of rows that travel (a query row holding the values in
// its own block) are read in place by AsFloat and AsDateTime: they must give
// the stored milliseconds' conversion bit for bit (whole days, times of day,
// the calendar's ends and stamps outside it, nulls) and what the value as a
// Variant gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dataset/dataset_test_support.h"
#include "schema/fields/function_field.h"
#include "schema/records/query_record.h"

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

}  // namespace
}  // namespace kov::schema
