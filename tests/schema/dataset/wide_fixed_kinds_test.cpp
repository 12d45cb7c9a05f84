// Every fixed-size kind declared at the sizes a server's table definition
// can give it: none (0), narrower than the value, its own size, wider, and
// the largest (65535). The change holds the declared size (never fewer
// than the value's own bytes), the row stores what a column of its own
// size stores for a declared size up to the value's, and a read gives back
// the value.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/dataset_test_support.h"
#include "support/hex.h"

namespace kov::schema {
namespace wide_fixed_kinds {
namespace {

using test::FakeDataSet;
using test::TestRecord;

struct Kind {
  const char* name;
  core::TFieldType type;
  int32_t nativeSize;
  int64_t value;  // written with SetAsVariant as an integer
};

const Kind kKinds[] = {
    {"smallint", core::ftSmallint, 2, -2},   {"word", core::ftWord, 2, 513},
    {"boolean", core::ftBoolean, 2, 1},      {"integer", core::ftInteger, 4, -123456},
    {"autoinc", core::ftAutoInc, 4, 77},     {"large integer", core::ftLargeint, 8, -5},
    {"float", core::ftFloat, 8, 3},          {"currency", core::ftCurrency, 8, 4},
    {"date-time", core::ftDateTime, 8, 45000},
};

// The kind's own size first, then the edges.
std::vector<uint16_t> SizesOf(const Kind& kind) {
  return {static_cast<uint16_t>(kind.nativeSize), 0, 1, 3, 9, 16, 17, 65535};
}

TEST(WideFixedKinds, EveryFixedKindAtEveryDeclaredSizeStaysInBounds) {
  for (const Kind& kind : kKinds) {
    std::string nativeHex;
    int64_t ownRead = 0;
    for (const uint16_t size : SizesOf(kind)) {
      SCOPED_TRACE(std::string(kind.name) + " declared " + std::to_string(size));
      FakeDataSet ds;
      ds.AddColumn("V", kind.type, size);
      ds.AddColumn("N", core::ftInteger, 4);
      auto row = ds.AddRow();
      ds.PutInt(*row, "N", 7);
      ds.Open();
      ds.Edit();
      TField& field = ds.FieldByName("V");
      field.SetAsVariant(core::Variant(kind.value));
      ASSERT_FALSE(ds.PendingChanges().empty());
      const TDatasetChange& change = *ds.PendingChanges().back();
      const int32_t held = std::max<int32_t>(size, kind.nativeSize);
      ASSERT_EQ(change.DataSize, held);
      // The value's own bytes as its own size's change holds them.
      if (size == kind.nativeSize) nativeHex = test_support::ToHex(change.Data(), static_cast<size_t>(held));
      ASSERT_FALSE(nativeHex.empty()) << "own size first";
      std::string golden = nativeHex;
      golden += std::string(2 * static_cast<size_t>(held - kind.nativeSize), '0');
      EXPECT_EQ(test_support::ToHex(change.Data(), static_cast<size_t>(change.DataSize)), golden);
      ds.Post();
      auto* stored = dynamic_cast<TestRecord*>(ds.RecordAt(0));
      ASSERT_NE(stored, nullptr);
      // A row stores the declared size's bytes (none for 0).
      const TFieldSpan span = LocateField(stored->Data, 0, OffsetWidth());
      EXPECT_EQ(span.Length, size);
      EXPECT_EQ(test_support::ToHex(stored->Data.data() + span.Start, span.Length),
                golden.substr(0, 2 * static_cast<size_t>(size)));
      EXPECT_EQ(ds.FieldByName("N").AsInteger(), 7);
      // A value at least as wide as its own reads as at its own size.
      if (size == kind.nativeSize) ownRead = field.AsVariant().AsInt64();
      if (size >= kind.nativeSize) EXPECT_EQ(field.AsVariant().AsInt64(), ownRead);
    }
  }
}

}  // namespace
}  // namespace wide_fixed_kinds
}  // namespace kov::schema
