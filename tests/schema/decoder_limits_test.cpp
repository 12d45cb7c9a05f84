// The schema decoders refuse every stream that cannot be a whole schema:
// cut short anywhere, counts beyond the bytes left, ordinals outside their
// enumeration.

#include <gtest/gtest.h>

#include "schema/fields/field_value_security.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema_test_support.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test::Hex;
using test::ReadAt;
using test::WriteAt;

// A table with a column carrying a link, value rules and a foreign list, a
// calculated field with a parameter, and every optional item filled; its
// texts ASCII but one, which holds a two-byte, a three-byte and a four-byte
// (surrogate pair) character.
std::vector<uint8_t> RichTable() {
  TTableInfo table;
  table.SetTableName("T");
  auto field = std::make_unique<TTableFieldInfo>();
  field->SetFieldName("F");
  field->SetFieldDescription("D\xC3\xA9sc \xE2\x82\xAC \xF0\x9F\x98\x80");
  field->SetMultiValueTable("MV");
  field->DefaultValues().Add("d");
  field->AddLink("L", "L_ID", "Link", ltManyToOne, dtDelete);
  field->AddSecurityValue(core::TSecurity{core::scRead}, "1", "%USRID");
  field->AddForeignSecurityValue(core::TSecurity{core::scRead}, "1", "L", "%RESID");
  auto rule = std::make_unique<TFieldValueSecurity>();
  const int32_t value = 1;
  rule->SetData(&value, 4);
  rule->SetDataSize(4);
  field->SecurityFieldValues().push_back(std::move(rule));
  table.AddField(std::move(field));
  auto function = std::make_unique<TTableFunctionFieldInfo>();
  function->SetFieldName("C");
  function->SetBaseField("F");
  auto parameter = std::make_shared<TFunctionParameter>();
  parameter->SetName("P");
  function->AddFnParameter(parameter);
  function->GenericProperties().Add("K=V");
  table.AddFunctionField(std::move(function));
  table.SetHasAttributes(true);
  table.AddAttributeSet("S", 1);
  table.AddDropDownField("P", "N", 1);
  table.AddSQLFilter("F", "S");
  table.SetActionLogic("a", "b");
  return WriteAt(table, 129);
}

TEST(DecoderLimits, EveryShortenedTableIsRefused) {
  const auto whole = RichTable();
  {
    TTableInfo read;
    int64_t left = -1;
    ReadAt(read, whole, 129, &left);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(WriteAt(read, 129), whole);
  }
  for (size_t n = 0; n < whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    TTableInfo read;
    EXPECT_THROW(ReadAt(read, cut, 129), core::EReadError) << n << " of " << whole.size();
  }
}

// A memory stream's bytes are read in place; any other stream through its
// reads. Every cut of a table, and the whole, reads the same both ways: the
// same error, or the same table written back.
TEST(DecoderLimits, TablesReadInPlaceAsThroughTheStreamsReads) {
  class ReadThroughStream : public core::TMemoryStream {
   public:
    using core::TMemoryStream::TMemoryStream;
  };
  const auto whole = RichTable();
  const auto readBoth = [](const std::vector<uint8_t>& bytes) {
    std::string outcome[2];
    for (int way = 0; way < 2; ++way) {
      std::unique_ptr<core::TMemoryStream> stream =
          way == 0 ? std::make_unique<core::TMemoryStream>(bytes)
                   : std::make_unique<ReadThroughStream>(bytes);
      stream->SetStructureVersion(129);
      TTableInfo read;
      outcome[way] = test_support::ErrorOf<core::EReadError>([&] { read.ReadFromStream(*stream); });
      if (outcome[way] == test_support::kNoError) {
        const auto back = WriteAt(read, 129);
        outcome[way] +=
            " " + std::string(back.begin(), back.end()) + " " + std::to_string(stream->Position());
      }
    }
    EXPECT_EQ(outcome[0], outcome[1]);
    return outcome[0];
  };
  EXPECT_EQ(readBoth(whole), std::string(test_support::kNoError) + " " +
                                 std::string(whole.begin(), whole.end()) + " " +
                                 std::to_string(whole.size()));
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string outcome =
        readBoth(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)));
    EXPECT_NE(outcome.rfind(test_support::kNoError, 0), 0u) << outcome;
  }
}

// Damaged rather than cut: every four bytes of a table overwritten in turn
// by a count or text length out of place (zero, negative, one past, huge,
// an ordinal beyond its enumeration) or by units beyond ASCII (a lone
// surrogate of either half, a non-ASCII unit, a zero unit) read alike in
// place and through the stream's reads.
TEST(DecoderLimits, DamagedTablesReadInPlaceAsThroughTheStreamsReads) {
  class ReadThroughStream : public core::TMemoryStream {
   public:
    using core::TMemoryStream::TMemoryStream;
  };
  const auto whole = RichTable();
  const uint8_t patches[][4] = {
      {0, 0, 0, 0},          {0xFF, 0xFF, 0xFF, 0xFF}, {1, 0, 0, 0},
      {2, 0, 0, 0},          {0xFF, 0xFF, 0xFF, 0x7F}, {0, 0, 0, 0x80},
      {0x00, 0x01, 0, 0},    {0x7F, 0, 0x80, 0},       {0x00, 0xD8, 0x41, 0},
      {0x41, 0, 0x00, 0xDC}, {0xE9, 0x00, 0, 0},       {0x00, 0x00, 0x41, 0},
  };
  for (size_t at = 0; at + 4 <= whole.size(); ++at) {
    for (const auto& patch : patches) {
      std::vector<uint8_t> bytes = whole;
      std::copy(std::begin(patch), std::end(patch), bytes.begin() + static_cast<long>(at));
      std::string outcome[2];
      for (int way = 0; way < 2; ++way) {
        std::unique_ptr<core::TMemoryStream> stream =
            way == 0 ? std::make_unique<core::TMemoryStream>(bytes)
                     : std::make_unique<ReadThroughStream>(bytes);
        stream->SetStructureVersion(129);
        TTableInfo table;
        // Any error by its name and message.
        try {
          table.ReadFromStream(*stream);
          outcome[way] = test_support::kNoError;
        } catch (const kov::Exception& e) {
          outcome[way] = std::string(e.Name()) + ": " + e.Message();
        }
        if (outcome[way] == test_support::kNoError) {
          const auto back = WriteAt(table, 129);
          outcome[way] += " " + std::string(back.begin(), back.end()) + " " +
                          std::to_string(stream->Position());
        }
      }
      ASSERT_EQ(outcome[0], outcome[1]) << "at " << at << " patch " << &patch - patches;
    }
  }
}

TEST(DecoderLimits, CountsBeyondTheBytesLeftAreRefusedBeforeAllocating) {
  // A table whose column count claims two billion columns.
  const auto huge = Hex("01 00 00 00 54 00 | 00 00 00 00 | 00 00 00 00 | 00 00 00 | FF FF FF 7F");
  TTableInfo table;
  EXPECT_THROW(ReadAt(table, huge, 129), core::EReadError);
  const auto negative =
      Hex("01 00 00 00 54 00 | 00 00 00 00 | 00 00 00 00 | 00 00 00 | FF FF FF FF");
  EXPECT_THROW(ReadAt(table, negative, 129), core::EReadError);
  // A string whose length runs past the end.
  TFieldLink link;
  EXPECT_THROW(ReadAt(link, Hex("00 | 10 00 00 00 41 00"), 129), core::EReadError);
}

TEST(DecoderLimits, OrdinalsOutsideTheirEnumerationAreRefused) {
  TFieldLink link;
  EXPECT_THROW(
      ReadAt(link, Hex("04 | 00 00 00 00 | 00 00 00 00 | 00 00 00 00 | 00 | 00 00 00 00 | 00"),
             129),
      core::EReadError);
  EXPECT_THROW(
      ReadAt(link, Hex("00 | 00 00 00 00 | 00 00 00 00 | 00 00 00 00 | 00 | 00 00 00 00 | 04"),
             129),
      core::EReadError);
  TFieldInfo field;
  EXPECT_THROW(ReadAt(field, Hex("FF | 00 00 | 00 00 00 00 | 00 00 00 00"), 129), core::EReadError);
}

}  // namespace
}  // namespace kov::schema
