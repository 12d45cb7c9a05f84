// Fixed-size columns declared wider than their value: an integer, a large
// integer, a float and a date-time declared at their own size, under, at and
// past the 16 bytes a change holds in place. Whichever path writes the value
// (the typed setter or SetAsVariant), on an edit or an insert, the pending
// change holds exactly the column's declared size and the posted row stores
// those bytes: the value's little-endian bytes, then zeros. The column after
// it keeps its value. The native bytes were worked out with Python's struct
// module:
//   struct.pack('<i', -123456), struct.pack('<q', -(1 << 40) - 5),
//   struct.pack('<d', -2.25), struct.pack('<d', (693594 + 45000.75) * 86400000)
// (a date-time is stored as milliseconds from 0001-01-01 counted as day 1).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/dataset_test_support.h"
#include "support/hex.h"

namespace kov::schema {
namespace wide_fixed_columns {
namespace {

using test::FakeDataSet;
using test::TestRecord;

// The column's bytes of a row's block, as hex.
std::string ColumnHex(const TRecordBlock& block, int32_t number) {
  const TFieldSpan span = LocateField(block, number, OffsetWidth());
  return test_support::ToHex(block.data() + span.Start, span.Length);
}

struct Kind {
  const char* name;
  core::TFieldType type;
  int32_t nativeSize;
  std::function<void(TField&)> typed;
  core::Variant variant;
  const char* nativeHex;
  std::function<std::string(TField&)> readBack;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"integer", core::ftInteger, 4, [](TField& f) { f.SetAsInteger(-123456); },
       core::Variant(int32_t{-123456}), "c01dfeff",
       [](TField& f) { return std::to_string(f.AsInteger()); }},
      {"large integer", core::ftLargeint, 8,
       [](TField& f) { f.SetAsLargeInt(-(int64_t{1} << 40) - 5); },
       core::Variant(-(int64_t{1} << 40) - 5), "fbfffffffffeffff",
       [](TField& f) { return std::to_string(f.AsVariant().AsInt64()); }},
      {"float", core::ftFloat, 8, [](TField& f) { f.SetAsFloat(-2.25); }, core::Variant(-2.25),
       "00000000000002c0", [](TField& f) { return std::to_string(f.AsFloat()); }},
      {"date-time", core::ftDateTime, 8, [](TField& f) { f.SetAsDateTime(45000.75); },
       core::Variant::Date(45000.75), "00807ee0fe04cd42",
       [](TField& f) { return std::to_string(f.AsDateTime()); }},
  };
  return kinds;
}

const char* const kReadBack[] = {"-123456", "-1099511627781", "-2.250000", "45000.750000"};

// 0 stands for the kind's own size.
constexpr uint16_t kDeclaredSizes[] = {0, 12, 16, 17, 24, 40, 300};

enum class Path { Typed, Variant };
enum class Mode { Edit, Insert };

TEST(WideFixedColumns, ChangeAndStoredRowHoldExactlyTheDeclaredBytes) {
  for (size_t k = 0; k < Kinds().size(); ++k) {
    const Kind& kind = Kinds()[k];
    for (const uint16_t declared : kDeclaredSizes) {
      const uint16_t size = declared == 0 ? static_cast<uint16_t>(kind.nativeSize) : declared;
      const std::string golden =
          std::string(kind.nativeHex) + std::string(2 * (size - kind.nativeSize), '0');
      for (const Path path : {Path::Typed, Path::Variant}) {
        for (const Mode mode : {Mode::Edit, Mode::Insert}) {
          SCOPED_TRACE(std::string(kind.name) + " declared " + std::to_string(size) +
                       (path == Path::Typed ? ", typed setter" : ", SetAsVariant") +
                       (mode == Mode::Edit ? ", edit" : ", insert"));
          FakeDataSet ds;
          ds.AddColumn("V", kind.type, size);
          ds.AddColumn("N", core::ftInteger, 4);
          if (mode == Mode::Edit) {
            auto row = ds.AddRow();
            ds.PutInt(*row, "N", 7);
          }
          ds.Open();
          if (mode == Mode::Edit) {
            ds.Edit();
          } else {
            ds.Insert();
            ds.FieldByName("N").SetAsInteger(7);
          }
          TField& field = ds.FieldByName("V");
          if (path == Path::Typed)
            kind.typed(field);
          else
            field.SetAsVariant(kind.variant);
          const TDatasetChange& change = *ds.PendingChanges().back();
          ASSERT_EQ(change.DataSize, size);
          EXPECT_EQ(test_support::ToHex(change.Data(), static_cast<size_t>(change.DataSize)),
                    golden);
          ds.Post();
          auto* stored = dynamic_cast<TestRecord*>(ds.RecordAt(0));
          ASSERT_NE(stored, nullptr);
          EXPECT_EQ(ColumnHex(stored->Data, 0), golden);
          EXPECT_EQ(ColumnHex(stored->Data, 1), "07000000");
          EXPECT_EQ(kind.readBack(field), kReadBack[k]);
          EXPECT_EQ(ds.FieldByName("N").AsInteger(), 7);
        }
      }
    }
  }
}

// A change made elsewhere than by a field's write may hold fewer bytes than
// its column's declared size: the row stores the change's own bytes and
// reads the rest of the value as zeros, never reading past the change (the
// bytes lie at the end of their own allocation, where a read past them is
// caught).
TEST(WideFixedColumns, AShorterChangeStoresItsOwnBytesOnly) {
  for (const uint16_t declared : {uint16_t{4}, uint16_t{12}, uint16_t{40}, uint16_t{300}}) {
    SCOPED_TRACE("declared " + std::to_string(declared));
    FakeDataSet ds;
    ds.AddColumn("V", core::ftInteger, declared);
    ds.AddColumn("N", core::ftInteger, 4);
    TRecordRef<TestRecord> row = ds.AddRow();
    ds.PutInt(*row, "N", 7);
    const auto value = std::make_unique<uint8_t[]>(4);
    const int32_t number = -123456;
    std::memcpy(value.get(), &number, 4);
    row->ApplyDataChange(TDataChange{0, value.get(), 4});
    EXPECT_EQ(ColumnHex(row->Data, 0), "c01dfeff");
    EXPECT_EQ(ColumnHex(row->Data, 1), "07000000");
    std::vector<uint8_t> read(declared, 0xAA);
    ASSERT_TRUE(row->GetFieldData(0, read.data(), hd_Now, 0));
    EXPECT_EQ(test_support::ToHex(read.data(), read.size()),
              std::string("c01dfeff") + std::string(2 * (declared - 4), '0'));
  }
}

}  // namespace
}  // namespace wide_fixed_columns
}  // namespace kov::schema
