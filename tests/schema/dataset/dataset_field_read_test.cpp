// The typed reads of a field (AsInteger, AsLargeInt, AsFloat, and AsString
// of a 32-bit integer) read the numeric types straight from the value; they
// must answer exactly what the conversion of the field's Variant answers,
// errors included.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "dataset/dataset_test_support.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test::FakeDataSet;
using test_support::ErrorOf;

// Turns the outcome of a read, value or exception, into one string, so a single EXPECT_EQ compares
// both results and errors.
template <class F>
std::string Answer(F read) {
  std::ostringstream text;
  // Seventeen significant digits tell any two doubles apart; the stream's default six would print
  // 2147483647.5 and 2147483648.5 alike.
  const std::string error = ErrorOf([&] { text.precision(17), text << read(); });
  return error.empty() ? text.str() : "error: " + error;
}

TEST(DatasetFieldReads, NumericReadsAnswerAsTheVariantConversion) {
  FakeDataSet ds;
  struct Column {
    const char* name;
    core::TFieldType type;
    uint16_t size;
  };
  const Column columns[] = {
      {"S", core::ftSmallint, 2}, {"W", core::ftWord, 2},     {"I", core::ftInteger, 4},
      {"A", core::ftAutoInc, 4},  {"L", core::ftLargeint, 8}, {"F", core::ftFloat, 8},
      {"C", core::ftCurrency, 8}, {"H", core::ftInteger, 4},
  };
  for (const Column& c : columns) ds.AddColumn(c.name, c.type, c.size);
  // History columns read as the 32-bit ID in force.
  ds.Column("H").multiValueTable = "RES";

  // The limits of the column widths and values beyond them. 2^40 survives whole only in L and the
  // two floating-point columns, where AsInteger meets a number too large for 32 bits.
  const int64_t values[] = {0,
                            1,
                            -1,
                            std::numeric_limits<int16_t>::min(),
                            std::numeric_limits<uint16_t>::max(),
                            std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max(),
                            int64_t{1} << 40,
                            std::numeric_limits<int64_t>::min()};
  for (const int64_t value : values) {
    auto row = ds.AddRow();
    for (const Column& c : columns) {
      // Eight bytes hold the widest column above; a larger size there would overrun this buffer in
      // the copy below.
      uint8_t bytes[8] = {};
      if (c.type == core::ftFloat || c.type == core::ftCurrency) {
        // The half gives the integer reads a fraction to convert: 0 is stored as 0.5 and -1 as
        // -0.5. At the int64 minimum it is lost to rounding.
        const double d = static_cast<double>(value) + 0.5;
        std::memcpy(bytes, &d, 8);
      } else {
        // On a little-endian machine 65535 leaves ff ff in S, the bytes of -1, and 2^40 leaves
        // four zero bytes in I.
        std::memcpy(bytes, &value, c.size);  // the low bytes, as the column keeps them
      }
      ds.Put(*row, c.name, bytes);
    }
  }
  ds.AddRow();  // every column null

  ds.Open();
  for (TQ3DataSet& d : ds.Rows()) {
    for (const Column& c : columns) {
      TField& field = d.FieldByName(c.name);
      // Called inside each Answer, so an error raised while the Variant is built is compared too.
      const auto variant = [&field] { return field.AsVariant(); };
      SCOPED_TRACE(std::string(c.name) + " row " + std::to_string(d.RecNo()));
      EXPECT_EQ(Answer([&] { return field.AsInteger(); }), Answer([&] {
                  const core::Variant v = variant();
                  // A null field must read as 0, so null is settled here and never reaches the
                  // Variant's own conversion.
                  return v.IsNull() ? 0 : v.AsInteger();
                }));
      EXPECT_EQ(Answer([&] { return field.AsLargeInt(); }), Answer([&] {
                  const core::Variant v = variant();
                  return v.IsNull() ? 0 : v.AsInt64();
                }));
      EXPECT_EQ(Answer([&] { return field.AsFloat(); }), Answer([&] {
                  const core::Variant v = variant();
                  return v.IsNull() ? 0 : v.AsDouble();
                }));
      EXPECT_EQ(Answer([&] { return field.AsString(); }), Answer([&] {
                  const core::Variant v = variant();
                  // For text, the expected answer of a null field is the empty string.
                  return v.IsNull() ? std::string() : v.AsString();
                }));
    }
  }
}

}  // namespace
}  // namespace kov::schema
