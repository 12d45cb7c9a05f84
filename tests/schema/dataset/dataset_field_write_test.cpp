// The typed writes of a field (SetAsInteger, SetAsLargeInt, SetAsFloat,
// SetAsDateTime, SetAsBoolean) take some values straight to their native
// bytes; each must write exactly what SetAsVariant writes for the value's
// Variant: the same bytes handed to the column's check, the same pending
// change, the same notification, the same error, and after the post the
// same stored row.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include "dataset/dataset_test_support.h"
#include "platform/exception.h"
#include "support/error_of.h"
#include "support/hex.h"

namespace kov::schema {
namespace typed_writes {
namespace {

using test::FakeDataSet;
using test_support::ErrorOf;

struct TColumn {
  const char* name;
  core::TFieldType type;
  uint16_t size;
  bool history;
};

// Every kind of column a write meets: the fixed sizes, integers declared
// wider than their value (whose room a record may read past the value's
// bytes, up to the declared size), the texts, a blob and a history column.
const TColumn kColumns[] = {
    {"smallint", core::ftSmallint, 2, false},  {"word", core::ftWord, 2, false},
    {"boolean", core::ftBoolean, 2, false},    {"integer", core::ftInteger, 4, false},
    {"autoinc", core::ftAutoInc, 4, false},    {"wide integer", core::ftInteger, 12, false},
    {"wider integer", core::ftInteger, 40, false}, {"widest integer", core::ftInteger, 300, false},
    {"wide float", core::ftFloat, 24, false},
    {"largeint", core::ftLargeint, 8, false},  {"float", core::ftFloat, 8, false},
    {"currency", core::ftCurrency, 8, false},  {"bcd", core::ftBCD, 8, false},
    {"date", core::ftDate, 4, false},          {"time", core::ftTime, 4, false},
    {"datetime", core::ftDateTime, 8, false},  {"timestamp", core::ftTimeStamp, 8, false},
    {"string", core::ftString, 20, false},     {"widestring", core::ftWideString, 10, false},
    {"memo", core::ftMemo, 0, false},          {"history", core::ftInteger, 4, true},
};

// How the row stands when the value is written.
enum TMode { mEdit, mInsert, mBrowse, mEditTestingChange };
const char* const kModeNames[] = {"edit", "insert", "browse", "edit testing change"};

// What one write did, as text to compare.
std::string Outcome(const TColumn& c, TMode mode, const std::function<void(TField&)>& write) {
  test::DatasetSettingsGuard settings;
  settings.Set([mode](TRecordLayerSettings& s) { s.TestChanged = mode == mEditTestingChange; });
  FakeDataSet ds;
  test::TestFieldInfo& info = ds.AddColumn("V", c.type, c.size);
  if (c.history) {
    info.SetMultiValueType(mv_History);
    info.multiValueTable = "TEAM";
  }
  std::string out;
  // The bytes the write hands over (at least the 8 of a fixed-size value's
  // room, and the declared size).
  info.dataCheck = [&out, &c](const void* data, core::TSecurity, std::string&) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t n = std::max<size_t>(8, c.size);
    // A text's buffer ends at its terminator.
    if (bytes && c.type == core::ftString) n = std::strlen(static_cast<const char*>(data)) + 1;
    if (bytes && c.type == core::ftWideString) {
      n = 0;
      while (bytes[n] != 0 || bytes[n + 1] != 0) n += 2;
      n += 2;
    }
    out += "checked " + (bytes ? test_support::ToHex(bytes, n) : "null") + "; ";
    return true;
  };
  // The row holds a value already, for the change test to compare with.
  auto row = ds.AddRow();
  if (!c.history && c.type != core::ftMemo) {
    const uint8_t one[512] = {1};
    ds.Put(*row, "V", one);
  }
  ds.Open();
  ds.OnDataChange = [&out](TField* f) { out += "event " + (f ? f->FieldName() : "*") + "; "; };
  if (mode == mInsert) ds.Insert();
  if (mode == mEdit || mode == mEditTestingChange) ds.Edit();
  TField& field = ds.FieldByName("V");
  // The error's class as well as its text.
  try {
    write(field);
  } catch (const std::exception& e) {
    out += std::string("error ") + typeid(e).name() + " " + e.what() + "; ";
  }
  for (const auto& change : ds.PendingChanges()) {
    out += "change " + std::to_string(change->RecordNumber) + "/" +
           std::to_string(change->FieldNumber) + " size " + std::to_string(change->DataSize) +
           " " + (change->Data() ? test_support::ToHex(change->Data(), change->DataSize) : "null") + "; ";
  }
  if (mode == mBrowse) return out;
  if (const std::string error = ErrorOf([&] { ds.Post(); }); error != test_support::kNoError)
    out += "post error " + error + "; ";
  // The stored row: the edited source row's block, or the inserted row's
  // value read back.
  if (mode == mInsert) {
    const std::vector<uint8_t> value = field.AsBytes();
    out += "inserted " + (field.IsNull() ? "null" : test_support::ToHex(value.data(), value.size()));
  } else {
    out += "stored " + test_support::ToHex(row->Data.data(), row->Data.size());
  }
  return out;
}

template <class T>
struct TSetter {
  const char* name;
  std::vector<T> values;
  void (TField::*typed)(T);
  core::Variant (*variant)(T);
};

template <class T>
void ExpectTypedWritesAsTheVariant(const TSetter<T>& setter) {
  for (const TColumn& c : kColumns) {
    for (const T value : setter.values) {
      for (const TMode mode : {mEdit, mInsert, mBrowse, mEditTestingChange}) {
        SCOPED_TRACE(std::string(setter.name) + " of " + std::to_string(value) + " into " +
                     c.name + " (" + kModeNames[mode] + ")");
        const std::string typed =
            Outcome(c, mode, [&setter, value](TField& f) { (f.*setter.typed)(value); });
        const std::string throughVariant = Outcome(
            c, mode, [&setter, value](TField& f) { f.SetAsVariant(setter.variant(value)); });
        EXPECT_EQ(typed, throughVariant);
      }
    }
  }
}

TEST(DatasetFieldWrites, IntegersWriteAsTheirVariant) {
  ExpectTypedWritesAsTheVariant(TSetter<int32_t>{
      "SetAsInteger",
      {0, 1, -1, 40000, -40000, 70000, std::numeric_limits<int32_t>::min(),
       std::numeric_limits<int32_t>::max()},
      &TField::SetAsInteger,
      [](int32_t v) { return core::Variant(v); }});
}

TEST(DatasetFieldWrites, LargeIntegersWriteAsTheirVariant) {
  ExpectTypedWritesAsTheVariant(TSetter<int64_t>{
      "SetAsLargeInt",
      {0, -1, 70000, int64_t{1} << 40, std::numeric_limits<int64_t>::min(),
       std::numeric_limits<int64_t>::max()},
      &TField::SetAsLargeInt,
      [](int64_t v) { return core::Variant(v); }});
}

// Doubles and dates: whole days, times of day, a millisecond's fraction,
// the first and past the last storable date, out of every range, and NaN.
const std::vector<double> kDoubles = {0,        1.5,       -2.25,    45000.75,
                                      45000.0000123, -693594.0, -693595.0, 2958465.999,
                                      2958466.0, 1e300,     -1e300,   std::numeric_limits<double>::quiet_NaN()};

TEST(DatasetFieldWrites, FloatsWriteAsTheirVariant) {
  ExpectTypedWritesAsTheVariant(TSetter<double>{
      "SetAsFloat", kDoubles, &TField::SetAsFloat, [](double v) { return core::Variant(v); }});
}

TEST(DatasetFieldWrites, DatesWriteAsTheirVariant) {
  ExpectTypedWritesAsTheVariant(TSetter<double>{"SetAsDateTime", kDoubles, &TField::SetAsDateTime,
                                                [](double v) { return core::Variant::Date(v); }});
}

TEST(DatasetFieldWrites, BooleansWriteAsTheirVariant) {
  ExpectTypedWritesAsTheVariant(TSetter<bool>{
      "SetAsBoolean", {false, true}, &TField::SetAsBoolean, [](bool v) { return core::Variant(v); }});
}

// The native bytes of each kind as the record layer stores them, whichever
// path the write takes: little-endian, cut to the column's width, a date
// as its day from 0001-01-01, a time as milliseconds of the day, a time
// stamp as milliseconds from 0001-01-01 counted as day 1.
TEST(DatasetFieldWrites, EachKindIsWrittenInItsStoredForm) {
  struct Case {
    const char* name;
    core::TFieldType type;
    uint16_t size;
    std::function<void(TField&)> write;
    const char* change;  // the pending change's bytes, or the error's text
  };
  const Case cases[] = {
      {"-1 into smallint", core::ftSmallint, 2, [](TField& f) { f.SetAsInteger(-1); }, "ffff"},
      {"70000 into word", core::ftWord, 2, [](TField& f) { f.SetAsInteger(70000); }, "7011"},
      {"-2 into largeint", core::ftLargeint, 8, [](TField& f) { f.SetAsInteger(-2); },
       "feffffffffffffff"},
      {"2^40 into largeint", core::ftLargeint, 8,
       [](TField& f) { f.SetAsLargeInt(int64_t{1} << 40); }, "0000000000010000"},
      {"1.5 into float", core::ftFloat, 8, [](TField& f) { f.SetAsFloat(1.5); },
       "000000000000f83f"},
      {"day 1.5 into date", core::ftDate, 4, [](TField& f) { f.SetAsDateTime(1.5); }, "5b950a00"},
      {"noon into time", core::ftTime, 4, [](TField& f) { f.SetAsFloat(0.5); }, "002e9302"},
      {"day 1 into datetime", core::ftDateTime, 8, [](TField& f) { f.SetAsDateTime(1); },
       "00005a176040cb42"},
      {"2^40 into integer", core::ftInteger, 4,
       [](TField& f) { f.SetAsLargeInt(int64_t{1} << 40); }, "error"},
      {"1.5 into integer", core::ftInteger, 4, [](TField& f) { f.SetAsFloat(1.5); }, "02000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDataSet ds;
    ds.AddColumn("V", c.type, c.size);
    ds.AddRow();
    ds.Open();
    ds.Edit();
    std::string answer;
    try {
      c.write(ds.FieldByName("V"));
      ASSERT_EQ(ds.PendingChanges().size(), 1u);
      const auto& change = *ds.PendingChanges()[0];
      answer = test_support::ToHex(change.Data(), change.DataSize);
    } catch (const Exception&) {
      answer = "error";
    }
    EXPECT_EQ(answer, c.change);
  }
}

// The same value written again with change testing on is no write, and a
// different one is, through the typed path as through the Variant's.
TEST(DatasetFieldWrites, RepeatedTypedWriteIsNoChangeWhenChangesAreTested) {
  test::DatasetSettingsGuard settings;
  settings.Set([](TRecordLayerSettings& s) { s.TestChanged = true; });
  FakeDataSet ds;
  ds.AddColumn("I", core::ftInteger, 4);
  ds.AddColumn("D", core::ftDateTime, 8);
  auto row = ds.AddRow();
  ds.PutInt(*row, "I", 7);
  ds.Open();
  int32_t events = 0;
  ds.OnDataChange = [&events](TField*) { ++events; };
  ds.Edit();
  ds.FieldByName("I").SetAsInteger(7);
  EXPECT_TRUE(ds.PendingChanges().empty());
  EXPECT_EQ(events, 0);
  ds.FieldByName("D").SetAsDateTime(45000.5);
  ds.FieldByName("D").SetAsDateTime(45000.5);
  ds.FieldByName("I").SetAsInteger(8);
  EXPECT_EQ(ds.PendingChanges().size(), 2u);
  EXPECT_EQ(events, 2);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("I").AsInteger(), 8);
  EXPECT_DOUBLE_EQ(ds.FieldByName("D").AsDateTime(), 45000.5);
}

}  // namespace
}  // namespace typed_writes
}  // namespace kov::schema
