// Reading one column of each kind (integer, float, 8-bit text, wide text,
// time stamp, blob) from a record data block, against reading the same
// values from a std::vector<Variant>, with the same data in the same run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/variant/variant.h"
#include "schema/records/record_block.h"
#include "schema/records/stored_dates.h"

namespace {

using namespace kov::schema;
using kov::core::Variant;

const TBlockField kFields[] = {
    {0, kov::core::ftInteger, 4, false},     {1, kov::core::ftFloat, 8, false},
    {2, kov::core::ftString, 20, false},     {3, kov::core::ftWideString, 10, false},
    {4, kov::core::ftTimeStamp, 8, false},   {5, kov::core::ftBlob, 0, false},
};

TRecordBlock MakeBlock() {
  TRecordBlock block = NewRecordBlock(6, 4);
  const int32_t id = 1234;
  const double rate = 12.5;
  char text[21] = "Meeting room";
  const char16_t wide[11] = u"Gebäude";
  const double stamp = DateTimeToTimeStampMSecs(46082.5);
  const uint8_t blob[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  WriteFieldData(block, kFields[0], &id, -1, 4, 129);
  WriteFieldData(block, kFields[1], &rate, -1, 4, 129);
  WriteFieldData(block, kFields[2], text, -1, 4, 129);
  WriteFieldData(block, kFields[3], wide, -1, 4, 129);
  WriteFieldData(block, kFields[4], &stamp, -1, 4, 129);
  WriteFieldData(block, kFields[5], blob, 16, 4, 129);
  return block;
}

void BM_ReadBlockColumns(benchmark::State& state) {
  const TRecordBlock block = MakeBlock();
  uint8_t buffer[64];
  for (auto _ : state) {
    for (const TBlockField& field : kFields) {
      benchmark::DoNotOptimize(GetFieldData(block, field, buffer, hd_Now, 0, 4));
      benchmark::DoNotOptimize(buffer);
    }
  }
}
BENCHMARK(BM_ReadBlockColumns);

void BM_ReadVariantColumns(benchmark::State& state) {
  const std::vector<Variant> row = {Variant(int32_t{1234}), Variant(12.5), Variant("Meeting room"),
                                    Variant("Gebäude"), Variant(46082.5),
                                    Variant(std::string("\x01\x02\x03\x04\x05\x06\x07\x08"
                                                        "\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"))};
  for (auto _ : state) {
    benchmark::DoNotOptimize(row[0].AsInteger());
    benchmark::DoNotOptimize(row[1].AsDouble());
    std::string text = row[2].AsString();
    benchmark::DoNotOptimize(text);
    std::string wide = row[3].AsString();
    benchmark::DoNotOptimize(wide);
    benchmark::DoNotOptimize(row[4].AsDouble());
    std::string blob = row[5].AsString();
    benchmark::DoNotOptimize(blob);
  }
}
BENCHMARK(BM_ReadVariantColumns);

// Time stamps of a column of dates: whole days (most date columns) or with
// a time of day, through the conversion every writer calls. The baseline is
// the sum a caller used to work out itself for whole days before calling
// the conversion for the rest.
std::vector<double> DatesOf(bool whole) {
  std::vector<double> dates;
  for (int i = 0; i < 1024; ++i) dates.push_back(40000.0 + i * 7 + (whole ? 0.0 : 0.375));
  return dates;
}

void BM_TimeStampOfDates(benchmark::State& state) {
  const std::vector<double> dates = DatesOf(state.range(0) != 0);
  for (auto _ : state) {
    for (double date : dates) benchmark::DoNotOptimize(DateTimeToTimeStampMSecs(date));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(dates.size()));
}
BENCHMARK(BM_TimeStampOfDates)->ArgName("whole")->Arg(1)->Arg(0);

void BM_TimeStampOfWholeDaysSummedByTheCaller(benchmark::State& state) {
  const std::vector<double> dates = DatesOf(true);
  const double originMSecs = DateTimeToTimeStampMSecs(0.0);
  for (auto _ : state) {
    for (double date : dates) {
      benchmark::DoNotOptimize(date == std::trunc(date) && IsStorableDate(date)
                                   ? originMSecs + date * 86400000.0
                                   : DateTimeToTimeStampMSecs(date));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(dates.size()));
}
BENCHMARK(BM_TimeStampOfWholeDaysSummedByTheCaller);

}  // namespace
