#include "appclient/data/row_batch.h"

#include <gtest/gtest.h>

#include "remote/scripted_server.h"
#include "schema/records/record_block.h"

using namespace kov::appclient;
using kov::appclient::test::Bytes;

namespace {

// A function block of one integer column, 4-byte offsets.
std::vector<uint8_t> FnBlock(int32_t value) { return Bytes().I32(16).I32(12).I32(16).I32(value).b; }
// A row of one table with a change count and one function column.
std::vector<uint8_t> Row(int32_t id, int32_t cc, int32_t fn) {
  return Bytes().I32(id).I32(cc).Raw(FnBlock(fn)).b;
}

TRowBatch KeyedBatch(bool hasChangeCount) {
  TRowBatch batch;
  batch.Tables.emplace_back().HasChangeCount = hasChangeCount;
  return batch;
}

}  // namespace

TEST(RowBatch, RowsEndWhereTheBytesOrTheCountEnd) {
  const std::vector<uint8_t> a = Row(1, 5, 70);
  const std::vector<uint8_t> ab = Bytes().Raw(a).Raw(Row(2, -3, 80)).b;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t count;
    int32_t rows;
    bool ended;
    bool failed;
    std::vector<int32_t> ids;  // keys read, a cut row's included
    std::vector<int32_t> counts;
  };
  const Case cases[] = {
      {"count reached", ab, 2, 2, false, false, {1, 2}, {5, -3}},
      {"bytes end first", ab, 5, 2, true, false, {1, 2}, {5, -3}},
      {"count below the rows", ab, 1, 1, false, false, {1}, {5}},
      {"count zero", ab, 0, 0, false, false, {}, {}},
      {"no bytes", {}, 3, 0, true, false, {}, {}},
      {"cut inside the keys", Bytes().Raw(a).I32(2).b, 3, 1, true, false, {1}, {5}},
      {"cut after the keys", Bytes().Raw(a).I32(2).I32(6).b, 3, 1, true, false, {1, 2}, {5, 6}},
      {"cut inside the block length",
       Bytes().Raw(a).I32(2).I32(6).U8(16).U8(0).b,
       3,
       1,
       true,
       false,
       {1, 2},
       {5, 6}},
      {"cut inside the block",
       Bytes().Raw(a).I32(2).I32(6).I32(16).I32(12).b,
       3,
       1,
       true,
       false,
       {1, 2},
       {5, 6}},
      {"negative block length",
       Bytes().Raw(a).I32(2).I32(6).I32(-16).I32(12).I32(16).I32(0).b,
       3,
       1,
       true,
       false,
       {1, 2},
       {5, 6}},
      {"block length below its own entry",
       Bytes().Raw(a).I32(2).I32(6).I32(3).I32(0).b,
       3,
       1,
       true,
       false,
       {1, 2},
       {5, 6}},
      {"impossible block length",
       Bytes().Raw(a).I32(2).I32(6).I32(6).I32(0).b,
       3,
       1,
       false,
       true,
       {1, 2},
       {5, 6}},
      // Whole bytes of a possible length whose last offset is not the length.
      {"corrupt block offsets",
       Bytes().Raw(a).I32(2).I32(6).I32(16).I32(12).I32(14).I32(0).b,
       3,
       1,
       false,
       true,
       {1, 2},
       {5, 6}},
      {"offset table past the block",
       Bytes().Raw(a).I32(2).I32(6).I32(16).I32(20).I32(16).I32(0).b,
       3,
       1,
       false,
       true,
       {1, 2},
       {5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRowBatch batch = KeyedBatch(true);
    ReadRowBatch(c.bytes, c.count, true, 4, batch);
    EXPECT_EQ(batch.Rows, c.rows);
    EXPECT_EQ(batch.Ended, c.ended);
    EXPECT_EQ(static_cast<bool>(batch.Failure), c.failed);
    EXPECT_EQ(batch.Tables[0].IDs, c.ids);
    EXPECT_EQ(batch.Tables[0].ChangeCounts, c.counts);
    ASSERT_EQ(batch.FunctionData.size(), static_cast<size_t>(c.rows));
    const std::vector<std::vector<uint8_t>> blocks{FnBlock(70), FnBlock(80)};
    for (size_t r = 0; r < batch.FunctionData.size(); ++r)
      EXPECT_EQ(batch.FunctionData[r], blocks[r]);
  }
}

TEST(RowBatch, ImpossibleBlockRaisesTheBlockReadersError) {
  TRowBatch batch = KeyedBatch(true);
  ReadRowBatch(Bytes().Raw(Row(1, 5, 70)).I32(2).I32(6).I32(6).I32(0).b, 3, true, 4, batch);
  ASSERT_TRUE(batch.Failure);
  EXPECT_THROW(std::rethrow_exception(batch.Failure), kov::schema::ERecordBlockError);
}

// Rows whose blocks follow a whole block of the same length: one with the
// same offset table is taken with its own bytes, one whose table differs
// anywhere (a later offset, the table's size) is checked on its own and
// refused as before, in either offset width.
TEST(RowBatch, ABlockLikeTheLastWholeOneIsCheckedUnlessItsTableIsTheSame) {
  // Two columns: entries length, table size (the first column's start),
  // the second column's start, its end (the length).
  auto block = [](int width, std::vector<uint32_t> entries, uint8_t fill) {
    Bytes b;
    for (const uint32_t e : entries) {
      b.U8(static_cast<uint8_t>(e));
      for (int i = 1; i < width; ++i) b.U8(static_cast<uint8_t>(e >> (8 * i)));
    }
    const size_t length = entries[0];
    while (b.b.size() < length) b.U8(fill++);
    return b.b;
  };
  struct Case {
    const char* what;
    int width;
    std::vector<uint32_t> second;  // the second row's block entries
    bool failed;
  };
  const Case cases[] = {
      {"same table, 4-byte", 4, {24, 16, 20, 24}, false},
      {"same table, 2-byte", 2, {12, 8, 10, 12}, false},
      {"later offset falls, 4-byte", 4, {24, 16, 25, 24}, true},
      {"later offset falls, 2-byte", 2, {12, 8, 13, 12}, true},
      {"table size differs, 4-byte", 4, {24, 12, 24}, false},
      {"table past the block, 4-byte", 4, {24, 28, 20, 24}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint32_t> first =
        c.width == 4 ? std::vector<uint32_t>{24, 16, 20, 24} : std::vector<uint32_t>{12, 8, 10, 12};
    const std::vector<uint8_t> a = block(c.width, first, 1);
    const std::vector<uint8_t> b = block(c.width, c.second, 100);
    TRowBatch batch = KeyedBatch(false);
    ReadRowBatch(Bytes().I32(1).Raw(a).I32(2).Raw(b).I32(3).Raw(a).b, 3, true, c.width, batch);
    EXPECT_EQ(static_cast<bool>(batch.Failure), c.failed);
    // What the block reader makes of the second block alone.
    TRowBatch alone = KeyedBatch(false);
    ReadRowBatch(Bytes().I32(2).Raw(b).b, 1, true, c.width, alone);
    EXPECT_EQ(static_cast<bool>(alone.Failure), c.failed);
    if (c.failed) {
      EXPECT_EQ(batch.Rows, 1);
      continue;
    }
    ASSERT_EQ(batch.Rows, 3);
    EXPECT_EQ(batch.FunctionData[0], a);
    EXPECT_EQ(batch.FunctionData[1], b);
    EXPECT_EQ(batch.FunctionData[2], a);
  }
}

// Three rows of one whole block (three columns, the middle one null), with
// one byte of one row's offset table changed by each of a few amounts, or
// cut short anywhere: read together they give what each row read alone
// after the one before gives (the same blocks, row count, end and
// failure), with or without keys before the blocks, so a block next to a
// whole one is never taken as whole for a table it does not share, a length
// it does not have, or bytes the reply does not hold.
TEST(RowBatch, ABlockWithAnyTableByteChangedReadsAsItDoesAlone) {
  struct Outcome {
    int32_t rows = 0;
    bool ended = false;
    bool failed = false;
    std::vector<kov::schema::TRecordBlock> blocks;
    bool operator==(const Outcome&) const = default;
  };
  // Rows with a key before each block, and rows of a block alone (a query
  // whose tables all bypass the cache), whose blocks are taken by a loop of
  // their own.
  bool keyed = true;
  auto start = [&keyed] { return keyed ? KeyedBatch(false) : TRowBatch(); };
  const auto keyBytes = [&keyed] { return keyed ? size_t{4} : size_t{0}; };
  auto together = [&](const std::vector<uint8_t>& bytes, int width) {
    TRowBatch batch = start();
    ReadRowBatch(bytes, 3, true, width, batch);
    return Outcome{batch.Rows, batch.Ended, static_cast<bool>(batch.Failure), batch.FunctionData};
  };
  // Each row read alone from where the one before ended: the reader with
  // no whole block seen before in its bytes.
  auto oneByOne = [&](const std::vector<uint8_t>& bytes, int width) {
    Outcome out;
    size_t at = 0;
    while (out.rows < 3) {
      TRowBatch batch = start();
      ReadRowBatch(std::span<const uint8_t>(bytes).subspan(at), 1, true, width, batch);
      if (batch.Failure || batch.Rows == 0) {
        out.failed = static_cast<bool>(batch.Failure);
        out.ended = batch.Ended;
        break;
      }
      at += keyBytes() + batch.FunctionData[0].size();
      out.blocks.push_back(std::move(batch.FunctionData[0]));
      ++out.rows;
    }
    return out;
  };
  for (const auto& [width, withKeys] :
       {std::pair{2, true}, std::pair{4, true}, std::pair{2, false}, std::pair{4, false}}) {
    keyed = withKeys;
    // Entries: the length, the table's size (the first column's start),
    // the starts of the other two, the end; then columns of 2, 0 and 2 bytes.
    const uint32_t table = 5 * static_cast<uint32_t>(width);
    const std::vector<uint32_t> entries{table + 4, table, table + 2, table + 2, table + 4};
    std::vector<uint8_t> block;
    for (const uint32_t e : entries)
      for (int i = 0; i < width; ++i) block.push_back(static_cast<uint8_t>(e >> (8 * i)));
    for (const uint8_t v : {0x11, 0x22, 0x33, 0x44}) block.push_back(v);
    for (size_t row = 0; row < 3; ++row) {
      for (size_t at = 0; at < table; ++at) {
        for (const int change : {1, -1, 2, 0x80}) {
          std::vector<std::vector<uint8_t>> blocks(3, block);
          blocks[row][at] = static_cast<uint8_t>(blocks[row][at] + change);
          Bytes bytes;
          for (int32_t r = 0; r < 3; ++r) {
            if (keyed) bytes.I32(r + 1);
            bytes.Raw(blocks[static_cast<size_t>(r)]);
          }
          SCOPED_TRACE("width " + std::to_string(width) + (keyed ? ", keyed" : "") + ", row " +
                       std::to_string(row) + ", byte " + std::to_string(at) + ", change " +
                       std::to_string(change));
          EXPECT_EQ(together(bytes.b, width), oneByOne(bytes.b, width));
        }
      }
    }
    // The same rows cut short anywhere: a block whose table is the last
    // whole one's but whose bytes the reply does not hold ends the rows.
    Bytes whole;
    for (int32_t r = 0; r < 3; ++r) {
      if (keyed) whole.I32(r + 1);
      whole.Raw(block);
    }
    for (size_t cut = 0; cut <= whole.b.size(); ++cut) {
      SCOPED_TRACE("width " + std::to_string(width) + (keyed ? ", keyed" : "") + ", cut to " +
                   std::to_string(cut));
      const std::vector<uint8_t> bytes(whole.b.begin(),
                                       whole.b.begin() + static_cast<std::ptrdiff_t>(cut));
      const Outcome read = together(bytes, width);
      EXPECT_EQ(read, oneByOne(bytes, width));
      EXPECT_EQ(read.rows, static_cast<int32_t>(cut / (keyBytes() + block.size())));
    }
  }
}

// Rows of a function block alone whose shapes change from row to row: a
// longer or shorter block, a whole block with another offset table (then
// the usual one again), and lengths a server should never send (zero,
// below the table, negative, past the reply). Read together, with any
// count, they give what each row read alone after the one before gives,
// and a row is never taken past a block that does not fit.
TEST(RowBatch, BlocksAloneOfChangingShapesReadAsEachDoesAlone) {
  // A whole block: entries length, the columns' starts, their end; then the
  // columns' bytes.
  auto whole = [](int width, std::vector<uint32_t> sizes, uint8_t fill) {
    std::vector<uint32_t> entries{0, static_cast<uint32_t>((sizes.size() + 2) * width)};
    for (const uint32_t size : sizes) entries.push_back(entries.back() + size);
    entries[0] = entries.back();
    Bytes b;
    for (const uint32_t e : entries) {
      for (int i = 0; i < width; ++i) b.U8(static_cast<uint8_t>(e >> (8 * i)));
    }
    while (b.b.size() < entries[0]) b.U8(fill++);
    return b.b;
  };
  // A block's first entry alone, then a few bytes.
  auto lengthOnly = [](int width, int64_t length) {
    Bytes b;
    for (int i = 0; i < width; ++i) b.U8(static_cast<uint8_t>(length >> (8 * i)));
    return b.U8(1).U8(2).U8(3).U8(4).b;
  };
  struct Outcome {
    int32_t rows = 0;
    bool ended = false;
    bool failed = false;
    std::vector<kov::schema::TRecordBlock> blocks;
    bool operator==(const Outcome&) const = default;
  };
  auto outcome = [](const TRowBatch& batch) {
    return Outcome{batch.Rows, batch.Ended, static_cast<bool>(batch.Failure), batch.FunctionData};
  };
  auto oneByOne = [](const std::vector<uint8_t>& bytes, int32_t count, int width) {
    Outcome out;
    size_t at = 0;
    while (out.rows < count) {
      TRowBatch batch;
      ReadRowBatch(std::span<const uint8_t>(bytes).subspan(at), 1, true, width, batch);
      if (batch.Failure || batch.Rows == 0) {
        out.failed = static_cast<bool>(batch.Failure);
        out.ended = batch.Ended;
        break;
      }
      at += batch.FunctionData[0].size();
      out.blocks.push_back(std::move(batch.FunctionData[0]));
      ++out.rows;
    }
    return out;
  };
  for (const int width : {4, 2}) {
    const std::vector<uint8_t> usual = whole(width, {4, 4}, 1);
    const std::vector<uint8_t> longer = whole(width, {4, 9}, 40);
    const std::vector<uint8_t> shorter = whole(width, {4, 0}, 80);
    const std::vector<uint8_t> moved = whole(width, {5, 3}, 120);  // same length, other table
    const int64_t most = width == 4 ? int64_t{0x7fffffff} : int64_t{0xffff};
    struct Case {
      const char* what;
      std::vector<std::vector<uint8_t>> blocks;
      int32_t wholeRows;  // the rows before the first that cannot be taken
    };
    const Case cases[] = {
        {"all alike", {usual, usual, usual, usual, usual}, 5},
        {"a longer and a shorter one among them",
         {usual, usual, longer, usual, shorter, shorter, usual},
         7},
        {"another table of the same length", {usual, moved, usual, moved, moved, usual}, 6},
        {"a zero length", {usual, usual, lengthOnly(width, 0), usual}, 2},
        {"a length below the table", {usual, usual, lengthOnly(width, width), usual}, 2},
        {"a negative length", {usual, usual, lengthOnly(width, -8), usual}, 2},
        {"a length past the reply", {usual, usual, lengthOnly(width, most), usual}, 2},
        {"the usual length over another table",
         {usual, usual, lengthOnly(width, static_cast<int64_t>(usual.size())), usual},
         2},
    };
    for (const Case& c : cases) {
      Bytes bytes;
      for (const std::vector<uint8_t>& block : c.blocks) bytes.Raw(block);
      const auto rows = static_cast<int32_t>(c.blocks.size());
      for (int32_t count = 0; count <= rows + 1; ++count) {
        SCOPED_TRACE(std::string(c.what) + ", width " + std::to_string(width) + ", count " +
                     std::to_string(count));
        TRowBatch batch;
        ReadRowBatch(bytes.b, count, true, width, batch);
        const Outcome read = outcome(batch);
        EXPECT_EQ(read, oneByOne(bytes.b, count, width));
        EXPECT_EQ(read.rows, std::min(count, c.wholeRows));
        for (size_t r = 0; r < read.blocks.size(); ++r) EXPECT_EQ(read.blocks[r], c.blocks[r]);
        // The reply ends exactly after the last row: asked for more, the
        // rows end; a row the reply cannot hold is an end or an error.
        EXPECT_EQ(read.ended || read.failed, count > c.wholeRows);
      }
    }
  }
}

TEST(RowBatch, KeysWithoutCountsTwoByteBlocksAndRowsOfNoBytes) {
  // A table without change count, blocks of 2-byte offsets.
  TRowBatch batch = KeyedBatch(false);
  const std::vector<uint8_t> block = Bytes().U8(10).U8(0).U8(6).U8(0).U8(10).U8(0).I32(9).b;
  ReadRowBatch(Bytes().I32(4).Raw(block).I32(-1).Raw(block).b, 5, true, 2, batch);
  EXPECT_EQ(batch.Rows, 2);
  EXPECT_TRUE(batch.Ended);
  EXPECT_EQ(batch.Tables[0].IDs, (std::vector<int32_t>{4, -1}));
  EXPECT_TRUE(batch.Tables[0].ChangeCounts.empty());
  ASSERT_EQ(batch.FunctionData.size(), 2u);
  EXPECT_EQ(batch.FunctionData[1], block);

  // Nothing cached and no function columns: a row takes no bytes, which
  // ends the rows however many bytes there are.
  TRowBatch none;
  ReadRowBatch(Bytes().I32(1).I32(2).b, 5, false, 4, none);
  EXPECT_EQ(none.Rows, 0);
  EXPECT_TRUE(none.Ended);

  // A batch read again starts afresh.
  ReadRowBatch(Bytes().I32(8).Raw(block).b, 5, true, 2, batch);
  EXPECT_EQ(batch.Rows, 1);
  EXPECT_EQ(batch.Tables[0].IDs, (std::vector<int32_t>{8}));
  EXPECT_EQ(batch.FunctionData.size(), 1u);
}

// Rows of keys alone, two tables (the first with change counts, the second
// without): whole rows, a row cut inside its second table's key, the count.
TEST(RowBatch, RowsOfKeysAloneEndWhereTheBytesOrTheCountEnd) {
  const std::vector<uint8_t> two = Bytes().I32(1).I32(5).I32(100).I32(2).I32(6).I32(200).b;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t count;
    int32_t rows;
    bool ended;
    std::vector<int32_t> first, counts, second;
  };
  const Case cases[] = {
      {"count reached", two, 2, 2, false, {1, 2}, {5, 6}, {100, 200}},
      {"count below the rows", two, 1, 1, false, {1}, {5}, {100}},
      {"bytes end first", two, 9, 2, true, {1, 2}, {5, 6}, {100, 200}},
      {"cut in the second table's key",
       Bytes().Raw(two).I32(3).I32(7).U8(1).b,
       9,
       2,
       true,
       {1, 2, 3},
       {5, 6, 7},
       {100, 200}},
      {"cut in the first table's keys",
       Bytes().Raw(two).I32(3).b,
       9,
       2,
       true,
       {1, 2},
       {5, 6},
       {100, 200}},
      {"count zero", two, 0, 0, false, {}, {}, {}},
      {"negative count", two, -1, 0, false, {}, {}, {}},
      {"no bytes", {}, 3, 0, true, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRowBatch batch = KeyedBatch(true);
    batch.Tables.emplace_back().HasChangeCount = false;
    // Left over from an earlier read: a batch starts afresh.
    batch.Tables[1].IDs = {99, 98, 97};
    ReadRowBatch(c.bytes, c.count, false, 4, batch);
    EXPECT_EQ(batch.Rows, c.rows);
    EXPECT_EQ(batch.Ended, c.ended);
    EXPECT_FALSE(batch.Failure);
    EXPECT_EQ(batch.Tables[0].IDs, c.first);
    EXPECT_EQ(batch.Tables[0].ChangeCounts, c.counts);
    EXPECT_EQ(batch.Tables[1].IDs, c.second);
    EXPECT_TRUE(batch.Tables[1].ChangeCounts.empty());
    EXPECT_TRUE(batch.FunctionData.empty());
  }
}

// What spare room is kept: a block within both bounds, up to the total;
// a block larger than one block's bound, one past the total and an empty
// one are freed. A block given is left empty either way.
TEST(SpareBlocks, KeepsRoomOnlyWithinItsBounds) {
  struct Case {
    const char* what;
    std::vector<size_t> rooms;  // capacities given, in order
    size_t kept;                // blocks kept
  };
  constexpr size_t kBlock = TSpareBlocks::kMaxBlockBytes;
  constexpr size_t kFit = TSpareBlocks::kMaxBytes / kBlock;
  const Case cases[] = {
      {"small blocks", {68, 68, 100}, 3},
      {"one at the block bound", {kBlock}, 1},
      {"one past the block bound", {kBlock + 1, 68}, 1},
      {"no room", {0, 68}, 1},
      {"past the total", std::vector<size_t>(kFit + 3, kBlock), kFit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpareBlocks spare;
    size_t bytes = 0;
    for (size_t room : c.rooms) {
      kov::schema::TRecordBlock block;
      block.reserve(room);
      block.resize(room / 2, 7);
      const size_t capacity = block.capacity();
      const size_t before = spare.Count();
      spare.Give(block);
      EXPECT_TRUE(block.empty());
      EXPECT_EQ(block.capacity(), 0u);
      if (spare.Count() > before) bytes += capacity;
    }
    EXPECT_EQ(spare.Count(), c.kept);
    EXPECT_EQ(spare.Bytes(), bytes);
    EXPECT_LE(spare.Bytes(), TSpareBlocks::kMaxBytes);
    EXPECT_EQ(spare.Full(), c.kept == kFit);
    while (spare.Count() > 0) {
      const kov::schema::TRecordBlock taken = spare.Take();
      EXPECT_TRUE(taken.empty());
      EXPECT_GT(taken.capacity(), 0u);
    }
    EXPECT_EQ(spare.Bytes(), 0u);
    EXPECT_EQ(spare.Take().capacity(), 0u);
  }
}

// A batch whose blocks take spare room reads the same blocks as one
// without, whatever the spare blocks held and however large they were:
// the room is taken (one spare is left of three for two rows), the bytes
// are the row's own.
TEST(RowBatch, BlocksTakingSpareRoomHoldTheirRowsBytes) {
  const std::vector<uint8_t> bytes = Bytes().Raw(Row(1, 5, 70)).Raw(Row(2, 6, -80)).b;
  TRowBatch plain = KeyedBatch(true);
  ReadRowBatch(bytes, 5, true, 4, plain);
  ASSERT_EQ(plain.Rows, 2);
  for (size_t spareRoom : {size_t{4}, size_t{16}, size_t{200}}) {
    SCOPED_TRACE(spareRoom);
    TSpareBlocks spare;
    for (int i = 0; i < 3; ++i) {
      kov::schema::TRecordBlock old(spareRoom, 0xEE);
      spare.Give(old);
    }
    TRowBatch batch = KeyedBatch(true);
    batch.Spare = &spare;
    ReadRowBatch(bytes, 5, true, 4, batch);
    EXPECT_EQ(batch.Rows, plain.Rows);
    EXPECT_EQ(batch.Ended, plain.Ended);
    EXPECT_EQ(batch.FunctionData, plain.FunctionData);
    EXPECT_EQ(spare.Count(), 1u);
  }
}
