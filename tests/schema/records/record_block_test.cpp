#include "schema/records/record_block.h"
#include "schema/records/record_block_appender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/time/date_time.h"
#include "platform/convert_error.h"
#include "schema/records/stored_dates.h"
#include "support/error_of.h"
#include "support/hex.h"

namespace kov::schema {
namespace {

using test_support::ErrorOf;
using test_support::Hex;

const TBlockField kText{1, core::ftString, 20, false};

TEST(RecordBlock, NewBlockIsItsOffsetTableInEitherWidth) {
  EXPECT_EQ(NewRecordBlock(3, 4),
            Hex("14 00 00 00  14 00 00 00  14 00 00 00  14 00 00 00  14 00 00 00"));
  EXPECT_EQ(NewRecordBlock(3, 2), Hex("0a 00  0a 00  0a 00  0a 00  0a 00"));
  const TRecordBlock block = NewRecordBlock(3, 4);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(GetFieldData(block, {i, core::ftString, 20, false}, nullptr, hd_Now, 0, 4));
  }
  EXPECT_EQ(ErrorOf([] { NewRecordBlock(16382, 4); }),
            "A record data block cannot hold 16382 fields");
  EXPECT_EQ(NewRecordBlock(32765, 2).size(), 65534u);
}

TEST(RecordBlock, TextGrowsAndShrinksTheBlockInPlace) {
  TRecordBlock block = NewRecordBlock(3, 4);
  char value[21] = "AB";
  EXPECT_EQ(WriteFieldData(block, kText, value, -1, 4, 129), dwSuccess);
  EXPECT_EQ(block, Hex("16 00 00 00  14 00 00 00  14 00 00 00  16 00 00 00  16 00 00 00  41 42"));
  char read[8];
  std::memset(read, 'x', sizeof read);
  ASSERT_TRUE(GetFieldData(block, kText, read, hd_Now, 0, 4));
  EXPECT_EQ(std::string(read, 3), std::string("AB\0", 3));
  EXPECT_EQ(GetFieldDataSize(block, kText, 4), 3);

  // A value in the last column moves nothing but its own end.
  const TBlockField last{2, core::ftString, 20, false};
  char xyz[21] = "xyz";
  WriteFieldData(block, last, xyz, -1, 4, 129);
  EXPECT_EQ(block,
            Hex("19 00 00 00  14 00 00 00  14 00 00 00  16 00 00 00  19 00 00 00  41 42 78 79 7a"));

  // An empty text in the middle closes the gap and keeps the later column.
  char empty[21] = {};
  WriteFieldData(block, kText, empty, -1, 4, 129);
  EXPECT_EQ(block,
            Hex("17 00 00 00  14 00 00 00  14 00 00 00  14 00 00 00  17 00 00 00  78 79 7a"));
  EXPECT_FALSE(GetFieldData(block, kText, read, hd_Now, 0, 4));
  WriteFieldData(block, last, nullptr, -1, 4, 129);
  EXPECT_EQ(block, NewRecordBlock(3, 4));
}

TEST(RecordBlock, TextLengthRuleFollowsVersionAndSize) {
  // Below version 89 a short 8-bit column is stored at its declared size.
  struct Case {
    uint16_t size;
    int32_t version;
    size_t stored;
  } cases[] = {{8, 88, 8}, {8, 89, 2}, {9, 88, 2}, {4, 129, 2}};
  for (const Case& c : cases) {
    TRecordBlock block = NewRecordBlock(1, 4);
    char value[16] = "AB";
    WriteFieldData(block, {0, core::ftString, c.size, false}, value, -1, 4, c.version);
    EXPECT_EQ(block.size(), 12 + c.stored) << c.size << " at " << c.version;
  }
  // Without a zero the declared size is stored.
  TRecordBlock block = NewRecordBlock(1, 4);
  WriteFieldData(block, {0, core::ftString, 3, false}, "ABCDEF", -1, 4, 129);
  EXPECT_EQ(block.size(), 15u);
}

TEST(RecordBlock, WideTextInBothWidths) {
  const TBlockField wide{0, core::ftWideString, 3, false};
  TRecordBlock block = NewRecordBlock(1, 4);
  const char16_t full[4] = {u'x', u'y', u'z', u'!'};
  WriteFieldData(block, wide, full, -1, 4, 129);
  // No zero unit within the declared 3: the unit after it is stored too.
  EXPECT_EQ(block, Hex("14 00 00 00  0c 00 00 00  14 00 00 00  78 00 79 00 7a 00 21 00"));
  const char16_t shortText[4] = {u'h', u'i', 0, 0};
  WriteFieldData(block, wide, shortText, -1, 4, 129);
  EXPECT_EQ(block.size(), 16u);
  char16_t read[4] = {1, 1, 1, 1};
  ASSERT_TRUE(GetFieldData(block, wide, read, hd_Now, 0, 4));
  EXPECT_EQ(std::u16string(read, 3), std::u16string(u"hi\0", 3));
  EXPECT_EQ(GetFieldDataSize(block, wide, 4), 6);

  // The 2-byte form takes and gives units alike, the length given or found.
  TRecordBlock old = NewRecordBlock(1, 2);
  const std::u16string text = u"hello";
  WriteFieldData(old, wide, text.data(), 10, 2, 42);
  EXPECT_EQ(old, Hex("10 00  06 00  10 00  68 00 65 00 6c 00 6c 00 6f 00"));
  char16_t back[7] = {1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(GetFieldDataSize(old, wide, 2), 12);
  ASSERT_TRUE(GetFieldData(old, wide, back, hd_Now, 0, 2));
  EXPECT_EQ(std::u16string(back, 7), std::u16string(u"hello\0\1", 7));
  const char16_t hi[4] = {u'h', u'i', 0, 0};
  WriteFieldData(old, wide, hi, -1, 2, 42);
  EXPECT_EQ(old, Hex("0a 00  06 00  0a 00  68 00 69 00"));
}

TEST(RecordBlock, FixedSizeAndBlobValues) {
  TRecordBlock block = NewRecordBlock(2, 4);
  const TBlockField number{0, core::ftInteger, 4, false};
  const TBlockField blob{1, core::ftBlob, 0, false};
  const int32_t value = -2;
  WriteFieldData(block, number, &value, -1, 4, 129);
  const uint8_t bytes[3] = {0, 1, 2};
  WriteFieldData(block, blob, bytes, 3, 4, 129);
  EXPECT_EQ(block,
            Hex("17 00 00 00  10 00 00 00  14 00 00 00  17 00 00 00  fe ff ff ff  00 01 02"));
  int32_t read = 0;
  ASSERT_TRUE(GetFieldData(block, number, &read, hd_Now, 0, 4));
  EXPECT_EQ(read, -2);
  uint8_t readBlob[3] = {};
  ASSERT_TRUE(GetFieldData(block, blob, readBlob, hd_Now, 0, 4));
  EXPECT_EQ(std::memcmp(readBlob, bytes, 3), 0);
  EXPECT_EQ(GetFieldDataSize(block, blob, 4), 3);
  // A nil buffer only asks whether there is a value.
  EXPECT_TRUE(GetFieldData(block, number, nullptr, hd_Now, 0, 4));
  // The 2-byte form treats a column declared with size 0 as null.
  TRecordBlock old = NewRecordBlock(1, 2);
  WriteFieldData(old, {0, core::ftBlob, 0, false}, bytes, 3, 2, 42);
  EXPECT_FALSE(GetFieldData(old, {0, core::ftBlob, 0, false}, readBlob, hd_Now, 0, 2));
}

TEST(RecordBlock, RefusesColumnsAndSizesTheBlockCannotHold) {
  TRecordBlock block = NewRecordBlock(3, 4);
  EXPECT_EQ(ErrorOf([&] {
              GetFieldData(block, {3, core::ftString, 20, false}, nullptr, hd_Now, 0, 4);
            }),
            "Field number 3 is outside the record data block of 3 fields");
  EXPECT_EQ(ErrorOf([&] {
              GetFieldDataSize(block, {-1, core::ftString, 20, false}, 4);
            }),
            "Field number -1 is outside the record data block of 3 fields");
  // A 2-byte block cannot pass 65535 bytes; it is left as it was.
  TRecordBlock old = NewRecordBlock(1, 2);
  std::vector<uint8_t> big(70000, 7);
  EXPECT_EQ(ErrorOf([&] {
              WriteFieldData(old, {0, core::ftBlob, 0, false}, big.data(), 70000, 2, 42);
            }),
            "Record data block would grow beyond 65535 bytes");
  EXPECT_EQ(old, NewRecordBlock(1, 2));
}

TEST(RecordBlock, LocatingAnswersAsTheCheckedWayOnSoundAndBrokenBlocks) {
  // Sound blocks, and blocks whose length, offset table or offsets are
  // broken, in both widths; every column number around the table.
  const struct {
    const char* bytes;
    int width;
  } cases[] = {
      {"10 00 00 00  10 00 00 00  10 00 00 00  10 00 00 00", 4},
      {"13 00 00 00  10 00 00 00  11 00 00 00  13 00 00 00  41 42 43", 4},
      {"0c 00 00 00  0d 00 00 00  0c 00 00 00", 4},
      {"10 00 00 00  0c 00 00 00  0e 00 00 00  0d 00 00 00", 4},
      {"0e 00 00 00  10 00 00 00  10 00 00 00  10 00 00 00", 4},
      {"0e 00 00 00  0c 00 00 00  0c 00 00 00  41 42", 4},
      {"0e 00 00 00  0c 00 00 00  20 00 00 00  41 42", 4},
      {"0e 00 00 00  04 00 00 00", 4},
      {"04 00 00 00", 4},
      {"0a 00  08 00  09 00  0a 00  41 42", 2},
      {"0a 00  07 00  09 00  0a 00  41 42", 2},
      {"0a 00  08 00  0b 00  0a 00  41 42", 2},
      {"0a 00", 2},
  };
  for (const auto& c : cases) {
    const TRecordBlock block = Hex(c.bytes);
    for (int32_t number = -1; number <= 4; ++number) {
      auto outcome = [&](auto locate) {
        std::string text;
        const std::string error = ErrorOf([&] {
          const TFieldSpan span = locate(block, number, c.width);
          text = std::to_string(span.Start) + "+" + std::to_string(span.Length);
        });
        return error.empty() ? text : error;
      };
      EXPECT_EQ(
          outcome([](const TRecordBlock& b, int32_t n, int w) { return LocateField(b, n, w); }),
          outcome(
              [](const TRecordBlock& b, int32_t n, int w) { return CheckedLocateField(b, n, w); }))
          << c.bytes << " column " << number;
    }
  }
}

// The one-pass check of the usual widths takes a block exactly when the
// checked way does: sound blocks, broken ones, and every one-byte change of
// a sound block of seven columns (a length, an offset or a value wrong).
TEST(RecordBlock, TheOnePassCheckTakesWhatTheCheckedWayTakes) {
  auto checked = [](const TRecordBlock& block, int width) {
    return ErrorOf([&] { CheckRecordBlock(block.data(), block.size(), width); }) ==
           test_support::kNoError;
  };
  auto onePass = [](const TRecordBlock& block, int width) {
    return width == 4 ? IsWholeRecordBlock<4>(block.data(), block.size())
                      : IsWholeRecordBlock<2>(block.data(), block.size());
  };
  std::vector<std::pair<TRecordBlock, int>> blocks;
  for (const char* hex : {"10 00 00 00  10 00 00 00  10 00 00 00  10 00 00 00",
                          "13 00 00 00  10 00 00 00  11 00 00 00  13 00 00 00  41 42 43",
                          "0c 00 00 00  0d 00 00 00  0c 00 00 00",
                          "10 00 00 00  0c 00 00 00  0e 00 00 00  0d 00 00 00",
                          "0e 00 00 00  0c 00 00 00  20 00 00 00  41 42", "04 00 00 00", ""})
    blocks.emplace_back(Hex(hex), 4);
  for (const char* hex : {"0a 00  08 00  09 00  0a 00  41 42", "0a 00  07 00  09 00  0a 00  41 42",
                          "0a 00  08 00  0b 00  0a 00  41 42", "0a 00"})
    blocks.emplace_back(Hex(hex), 2);
  for (const int width : {2, 4}) {
    TRecordBlock sound = NewRecordBlock(7, width);
    const int32_t id = 4711;
    const double date = 45000;
    WriteFieldData(sound, {0, core::ftInteger, 4, false}, &id, 4, width, 44);
    WriteFieldData(sound, {3, core::ftString, 20, false}, "Zürich", 7, width, 44);
    WriteFieldData(sound, {6, core::ftFloat, 8, false}, &date, 8, width, 44);
    blocks.emplace_back(sound, width);
    for (size_t at = 0; at < sound.size(); ++at)
      for (const uint8_t change : {0x01, 0x04, 0x80, 0xff}) {
        TRecordBlock damaged = sound;
        damaged[at] ^= change;
        blocks.emplace_back(damaged, width);
      }
    TRecordBlock shorter(sound.begin(), sound.end() - 1);
    blocks.emplace_back(shorter, width);
  }
  auto hexOf = [](const TRecordBlock& block) {
    std::string text;
    for (const uint8_t byte : block)
      text += "0123456789abcdef"[byte >> 4], text += "0123456789abcdef"[byte & 15];
    return text;
  };
  size_t taken = 0;
  for (const auto& [block, width] : blocks) {
    EXPECT_EQ(onePass(block, width), checked(block, width)) << hexOf(block) << " width " << width;
    taken += checked(block, width) ? 1 : 0;
  }
  // Some changes leave a sound block (a value's bytes), most do not.
  EXPECT_GT(taken, 2u);
  EXPECT_LT(taken, blocks.size() / 2);
}

// Both checks against the block's contract stated on its own (the length
// entry equal to the bytes, an offset table of whole entries inside the
// block, offsets rising from the table's end to the length), over every
// block of a few entries drawn from values around the sizes and the values
// that wrap or turn negative. CheckRecordBlock takes the one-pass
// answer first, so comparing the two with each other alone would not see
// the one-pass check take a block the contract refuses.
TEST(RecordBlock, BothChecksTakeExactlyTheBlocksOfTheContract) {
  auto contract = [](const TRecordBlock& block, size_t width) {
    const size_t size = block.size();
    if (size < 2 * width) return false;
    // Every whole entry the bytes hold, read little-endian byte by byte.
    std::vector<uint64_t> entries(size / width, 0);
    for (size_t i = 0; i < entries.size(); ++i)
      for (size_t b = 0; b < width; ++b) entries[i] |= uint64_t{block[i * width + b]} << (8 * b);
    const uint64_t table = entries[1];
    if (entries[0] != size || table % width != 0 || table < 2 * width || table > size) return false;
    const std::vector<uint64_t> offsets(
        entries.begin() + 1, entries.begin() + static_cast<std::ptrdiff_t>(table / width));
    return std::is_sorted(offsets.begin(), offsets.end()) && offsets.back() == size;
  };
  for (const size_t width : {size_t{2}, size_t{4}}) {
    const uint64_t top = width == 2 ? 0xffff : 0xffffffff;
    // Two columns in the narrow width, one in the wide (the same check
    // either way; the wide one meets the values that turn negative).
    const size_t most = width == 2 ? 4 : 3;
    for (size_t count = 2; count <= most; ++count) {
      // Blocks of count chosen entries and then bytes of 0x02 (which a
      // table reaching past the chosen entries reads as entries too).
      for (size_t extra = 0; extra <= (count == 4 ? 1u : 3u); ++extra) {
        const size_t size = count * width + extra;
        std::vector<uint64_t> values;
        for (uint64_t v = 0; v <= size + 1; ++v) values.push_back(v);
        for (const uint64_t v : {top, top - width + 1, top / 2 + 1}) values.push_back(v);
        std::vector<size_t> pick(count, 0);
        for (;;) {
          TRecordBlock block(size, 0x02);
          for (size_t i = 0; i < count; ++i)
            for (size_t b = 0; b < width; ++b)
              block[i * width + b] = static_cast<uint8_t>(values[pick[i]] >> (8 * b));
          const bool sound = contract(block, width);
          const bool onePass = width == 4 ? IsWholeRecordBlock<4>(block.data(), block.size())
                                          : IsWholeRecordBlock<2>(block.data(), block.size());
          const bool checked =
              ErrorOf([&] {
                CheckRecordBlock(block.data(), block.size(), static_cast<int>(width));
              }) == test_support::kNoError;
          if (onePass != sound || checked != sound) {
            std::string text;
            for (size_t i = 0; i < count; ++i) text += std::to_string(values[pick[i]]) + " ";
            ADD_FAILURE() << "entries " << text << "size " << size << " width " << width
                          << ": contract " << sound << ", one pass " << onePass << ", checked "
                          << checked;
            return;
          }
          size_t i = 0;
          while (i < count && ++pick[i] == values.size()) pick[i++] = 0;
          if (i == count) break;
        }
      }
    }
  }
}

// A block built at its final size is byte for byte the block the columns
// written one by one make, in either width and in any order of writing.
TEST(RecordBlock, BuiltBlocksEqualBlocksWrittenColumnByColumn) {
  struct Column {
    int32_t number;
    std::vector<uint8_t> bytes;  // empty: left null or set null
  };
  struct Case {
    const char* name;
    int32_t fields;
    std::vector<Column> columns;
  };
  const std::vector<Case> cases = {
      {"all null", 4, {}},
      {"first and last", 4, {{0, {1, 2, 3, 4}}, {3, {9}}}},
      {"out of order", 5, {{3, {7, 7}}, {1, {5, 5, 5}}, {0, {1}}}},
      {"set twice, the last counts", 3, {{1, {1, 2}}, {1, {3, 4, 5, 6}}}},
      {"set, then set null", 3, {{2, {8, 8}}, {2, {}}}},
      {"no columns", 0, {}},
  };
  for (const Case& c : cases) {
    for (int width : {2, 4}) {
      TRecordBlock written = NewRecordBlock(c.fields, width);
      TRecordBlockBuilder builder(c.fields, width);
      for (const Column& column : c.columns) {
        const TBlockField field{column.number, core::ftBlob, 0, false};
        WriteFieldData(written, field, column.bytes.data(),
                       static_cast<int32_t>(column.bytes.size()), width);
        builder.Set(column.number, column.bytes.data(), static_cast<uint32_t>(column.bytes.size()));
      }
      EXPECT_EQ(builder.Build(), written) << c.name << ", width " << width;
      // Appended, the same bytes follow what was there.
      std::vector<uint8_t> appended{0xAA, 0xBB};
      builder.AppendTo(appended);
      ASSERT_EQ(appended.size(), written.size() + 2) << c.name;
      EXPECT_TRUE(std::equal(written.begin(), written.end(), appended.begin() + 2)) << c.name;
      // Cleared, the builder makes the empty block again.
      builder.Clear();
      EXPECT_EQ(builder.Build(), NewRecordBlock(c.fields, width)) << c.name;
    }
  }
}

TEST(RecordBlock, BuilderRefusesWhatTheBlockCannotHold) {
  TRecordBlockBuilder builder(2, 2);
  EXPECT_EQ(ErrorOf([&] { builder.Set(2, "x", 1); }), "Field 2 is not in the record data block");
  EXPECT_EQ(ErrorOf([&] { builder.Set(-1, "x", 1); }), "Field -1 is not in the record data block");
  std::vector<uint8_t> big(70000, 7);
  builder.Set(0, big.data(), 70000);
  EXPECT_EQ(ErrorOf([&] { builder.Build(); }), "Record data block would grow beyond 65535 bytes");
  // A refused block adds nothing to the bytes it was to follow.
  std::vector<uint8_t> before{1, 2, 3};
  EXPECT_EQ(ErrorOf([&] { builder.AppendTo(before); }),
            "Record data block would grow beyond 65535 bytes");
  EXPECT_EQ(before, (std::vector<uint8_t>{1, 2, 3}));
  // The 4-byte form holds it.
  TRecordBlockBuilder wide(2, 4);
  wide.Set(0, big.data(), 70000);
  const TRecordBlock block = wide.Build();
  EXPECT_EQ(block.size(), 70000u + 16u);
  EXPECT_EQ(GetFieldDataSize(block, {0, core::ftBlob, 0, false}, 4), 70000);
}

// Blocks written straight into a buffer, columns in rising order (the
// skipped ones null), are byte for byte the blocks the builder makes, after
// whatever the buffer held.
TEST(RecordBlock, AppendedBlocksEqualBuiltBlocks) {
  struct Case {
    const char* name;
    int32_t fields;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> columns;  // rising numbers
  };
  const std::vector<Case> cases = {
      {"all null", 4, {}},
      {"first and last", 4, {{0, {1, 2, 3, 4}}, {3, {9}}}},
      {"every column", 3, {{0, {1}}, {1, {2, 2}}, {2, {3, 3, 3}}}},
      {"a null given as empty bytes", 3, {{1, {}}, {2, {8, 8}}}},
      {"no columns", 0, {}},
  };
  for (int width : {2, 4}) {
    TRecordBlockAppender appender(4, width);
    for (const Case& c : cases) {
      TRecordBlockBuilder builder(c.fields, width);
      TRecordBlockAppender each(c.fields, width);
      std::vector<uint8_t> appended{0xAA, 0xBB};
      each.Begin(appended);
      for (const auto& [number, bytes] : c.columns) {
        builder.Set(number, bytes.data(), static_cast<uint32_t>(bytes.size()));
        each.Column(number, bytes.data(), static_cast<uint32_t>(bytes.size()));
      }
      each.End();
      std::vector<uint8_t> expected{0xAA, 0xBB};
      builder.AppendTo(expected);
      EXPECT_EQ(appended, expected) << c.name << ", width " << width;
      // The same block written whole in one step.
      std::vector<TRecordBlockAppender::Piece> pieces;
      for (const auto& [number, bytes] : c.columns)
        pieces.push_back({number, bytes.data(), static_cast<uint32_t>(bytes.size())});
      std::vector<uint8_t> whole{0xAA, 0xBB};
      each.AppendWhole(whole, pieces.data(), pieces.size());
      EXPECT_EQ(whole, expected) << c.name << ", width " << width << ", whole";
    }
    // One appender writes block after block into one buffer.
    std::vector<uint8_t> two;
    for (int row = 0; row < 2; ++row) {
      appender.Begin(two);
      appender.Column(1, "ab", 2);
      appender.End();
    }
    TRecordBlockBuilder builder(4, width);
    builder.Set(1, "ab", 2);
    std::vector<uint8_t> expected;
    builder.AppendTo(expected);
    builder.AppendTo(expected);
    EXPECT_EQ(two, expected) << "width " << width;
  }
}

TEST(RecordBlock, AppenderRefusesWhatTheBlockCannotHold) {
  TRecordBlockAppender appender(2, 2);
  std::vector<uint8_t> bytes{1, 2, 3};
  appender.Begin(bytes);
  appender.Column(1, "x", 1);
  // Columns come in rising order, inside the block.
  EXPECT_EQ(ErrorOf([&] { appender.Column(0, "x", 1); }),
            "Field 0 is not in the record data block");
  EXPECT_EQ(ErrorOf([&] { appender.Column(2, "x", 1); }),
            "Field 2 is not in the record data block");
  // A block past its offset width is refused and taken off the buffer.
  std::vector<uint8_t> big(70000, 7);
  bytes = {1, 2, 3};
  appender.Begin(bytes);
  appender.Column(0, big.data(), 70000);
  EXPECT_EQ(ErrorOf([&] { appender.End(); }), "Record data block would grow beyond 65535 bytes");
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
  // Written whole, the same refusals, with nothing added to the buffer.
  using Piece = TRecordBlockAppender::Piece;
  const std::vector<std::pair<std::vector<Piece>, std::string>> refused = {
      {{{1, "x", 1}, {0, "x", 1}}, "Field 0 is not in the record data block"},
      {{{1, "x", 1}, {1, "y", 1}}, "Field 1 is not in the record data block"},
      {{{2, "x", 1}}, "Field 2 is not in the record data block"},
      {{{-1, "x", 1}}, "Field -1 is not in the record data block"},
      {{{0, big.data(), 70000}}, "Record data block would grow beyond 65535 bytes"},
      {{{0, big.data(), 65520}, {1, big.data(), 8}}, "Record data block would grow beyond 65535 bytes"},
  };
  for (const auto& [refusedPieces, error] : refused) {
    bytes = {1, 2, 3};
    const auto& pieces = refusedPieces;  // a lambda may not capture a binding in clang 14
    EXPECT_EQ(ErrorOf([&] { appender.AppendWhole(bytes, pieces.data(), pieces.size()); }), error);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3})) << error;
  }
  // The largest block the 2-byte form holds is written.
  const std::vector<Piece> largest = {{0, big.data(), 65535 - 8}};
  bytes.clear();
  appender.AppendWhole(bytes, largest.data(), largest.size());
  EXPECT_EQ(bytes.size(), 65535u);
  // The 4-byte form holds it.
  TRecordBlockAppender wide(2, 4);
  TRecordBlock block;
  wide.Begin(block);
  wide.Column(0, big.data(), 70000);
  wide.End();
  EXPECT_EQ(block.size(), 70000u + 16u);
  EXPECT_EQ(GetFieldDataSize(block, {0, core::ftBlob, 0, false}, 4), 70000);
}

TEST(RecordBlock, StreamsAsItsBytes) {
  TRecordBlock block = NewRecordBlock(3, 4);
  WriteFieldData(block, kText, "AB", 2, 4, 129);
  core::TMemoryStream out;
  StreamTableData(block, out);
  StreamTableData(TRecordBlock{}, out);  // no block writes nothing
  EXPECT_EQ(out.Bytes(), block);

  core::TMemoryStream in(block);
  TRecordBlock read;
  ASSERT_TRUE(DeStreamTableData(in, read, 4));
  EXPECT_EQ(read, block);
  // Read at its size: no room left over in a cached row.
  EXPECT_EQ(read.capacity(), read.size());

  // Length 0: a row that no longer exists; the old block is released.
  core::TMemoryStream gone(Hex("00 00 00 00"));
  EXPECT_FALSE(DeStreamTableData(gone, read, 4));
  EXPECT_TRUE(read.empty());
  // The stream ends inside the length: the block is left alone.
  TRecordBlock kept = block;
  core::TMemoryStream cut(Hex("16 00"));
  EXPECT_FALSE(DeStreamTableData(cut, kept, 4));
  EXPECT_EQ(kept, block);
}

TEST(RecordBlock, RefusesMalformedStreamedBlocks) {
  struct Case {
    const char* bytes;
    const char* error;
  } cases[] = {
      {"16 00 00 00  14 00 00 00  14 00 00 00  16 00 00 00  16 00 00 00  41",
       "Record data block is cut short"},
      {"06 00 00 00  06 00", "Record data block length 6 is impossible"},
      {"0c 00 00 00  0d 00 00 00  0c 00 00 00", "Record data block offsets are corrupt"},
      {"10 00 00 00  0c 00 00 00  0e 00 00 00  0d 00 00 00",
       "Record data block offsets are corrupt"},
      {"0e 00 00 00  10 00 00 00  10 00 00 00  10 00 00 00",
       "Record data block offsets are corrupt"},
      {"0e 00 00 00  0c 00 00 00  0c 00 00 00  41 42", "Record data block offsets are corrupt"},
      {"0e 00 00 00  0c 00 00 00  0e 00 00 00  41 42", "no error"},
      {"ff ff ff 7f", "Record data block is cut short"},
      {"ff ff ff ff", "Record data block length 4294967295 is impossible"},
  };
  for (const Case& c : cases) {
    core::TMemoryStream in(Hex(c.bytes));
    TRecordBlock block;
    EXPECT_EQ(ErrorOf([&] { DeStreamTableData(in, block, 4); }), c.error) << c.bytes;
  }
}

// Written by data/gen_record_dates.py from Python's datetime and struct.
TEST(RecordBlock, DateFormsMatchTheCalendar) {
  struct Case {
    double dateTime;
    double msecs;
    const char* bytes;
    int32_t days;
    int32_t timeOfDay;
  } cases[] = {
      {0.0, 59926521600000.0, "00 00 2c 84 5d 40 cb 42", 693594, 0},
      {46082.0, 63908006400000.0, "00 00 88 02 df 0f cd 42", 739676, 0},
      {-693593.0, 86400000.0, "00 00 00 00 70 99 94 41", 1, 0},
      {-18095.25, 58363135200000.0, "00 80 85 f8 5c 8a ca 42", 675499, 21600000},
      {45351.77100983796, 63844914615250.0, "00 e9 69 ba 86 08 cd 42", 738945, 66615250},
      {2958465.0, 315537897600000.0, "00 40 cb 44 ae ef f1 42", 3652059, 0},
      {2958465.9999999884, 315537983999999.0, "f0 ff 30 97 ae ef f1 42", 3652059, 86399999},
      {-693593.0000000115, 86400001.0, "00 00 00 04 70 99 94 41", 1, 1},
      {-1.0, 59926435200000.0, "00 00 fe f0 5a 40 cb 42", 693593, 0},
  };
  for (const Case& c : cases) {
    const double msecs = DateTimeToTimeStampMSecs(c.dateTime);
    EXPECT_EQ(msecs, c.msecs) << c.dateTime;
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &msecs, 8);
    EXPECT_EQ(bytes, Hex(c.bytes)) << c.dateTime;
    EXPECT_NEAR(TimeStampMSecsToDateTime(msecs), c.dateTime, 1e-8) << c.dateTime;
    EXPECT_EQ(DateTimeToDateDays(c.dateTime), c.days) << c.dateTime;
    EXPECT_EQ(DateTimeToTimeMSecs(c.dateTime), c.timeOfDay) << c.dateTime;
  }
  EXPECT_EQ(core::EncodeDate(2026, 3, 1), 46082.0);
}

// A stamp is its day number's milliseconds plus the time of day, whatever
// path the conversion takes: whole days (at either end of the calendar,
// before and after the origin, negative zero) and dates with a fraction
// give the same bits as the day and time conversions put together.
TEST(RecordBlock, TimeStampsAreTheirDayAndTimeOfDay) {
  constexpr double kMSecsPerDay = 86400000.0;
  const double dates[] = {0.0,         -0.0,         1.0,
                          -1.0,        46082.0,      -693594.0,
                          -693593.0,   2958465.0,    2958465.999,
                          -693593.999, 0.5,          -0.5,
                          -1.25,       46082.000001, 45351.77100983796,
                          1e-9,        -1e-9,        2958465.9999999995};
  for (double date : dates) {
    const double msecs = DateTimeToTimeStampMSecs(date);
    const double expected = DateTimeToDateDays(date) * kMSecsPerDay + DateTimeToTimeMSecs(date);
    EXPECT_EQ(std::bit_cast<uint64_t>(msecs), std::bit_cast<uint64_t>(expected)) << date;
  }
}

// Dates outside the calendar have no stored form: storing one is refused,
// and a stored value outside it reads as no date, never as an overflowing
// conversion (the sanitizer checks).
TEST(RecordBlock, DatesOutsideTheCalendarAreRefusedOrReadAsNoDate) {
  for (double date : {-1e300, 1e300, -693595.0, 2958466.0, std::nan(""), HUGE_VAL}) {
    EXPECT_THROW(DateTimeToTimeStampMSecs(date), EConvertError) << date;
    EXPECT_THROW(DateTimeToDateDays(date), EConvertError) << date;
    EXPECT_THROW(DateTimeToTimeMSecs(date), EConvertError) << date;
  }
  for (double msecs : {-1e300, 1e300, -1.0, 3.2e14, std::nan(""), -HUGE_VAL}) {
    EXPECT_TRUE(std::isnan(TimeStampMSecsToDateTime(msecs))) << msecs;
  }
  EXPECT_EQ(TimeStampMSecsToDateTime(0.0), -693594.0);
  EXPECT_EQ(DateTimeToDateDays(2958465.5), 3652059);
}

TEST(RecordBlock, RecordBuffersHaveOneSpareByte) {
  for (int32_t size : {0, 1, 37}) {
    TRawRecordBuffer buffer = RBAlloc(size);
    // The spare byte is inside the allocation (the sanitizer checks it).
    for (int32_t i = 0; i <= size; ++i) EXPECT_EQ(buffer[i], 0) << size;
    RBDispose(buffer);
    EXPECT_EQ(buffer, nullptr);
  }
  EXPECT_EQ(ErrorOf([] { RBAlloc(-1); }), "A record buffer cannot be -1 bytes");
}

}  // namespace
}  // namespace kov::schema
