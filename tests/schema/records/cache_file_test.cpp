/*
 * Saves rows of a two-column table to a memory stream, loads them back and compares them, then
 * alters the bytes, the check value or the version to see what the loader refuses. The fixture's
 * Rows makes the records, SaveRecordCache writes them, and Load collects what LoadRecordCache
 * hands to its callback. The writing and the reading stream are each given a structure version
 * before use, since it decides the form of the data. The last test leaves rows aside and follows
 * how a new file on disk takes the place of the current one.
 */
#include "schema/records/cache_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/stream/stream_version.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"
#include "records/record_test_support.h"
#include "support/error_of.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::schema {
namespace {

using test_support::ErrorOf;
using test_support::RunCommand;
using test_support::TempFolder;
using test::AddStoredColumn;

// A booking table (an id and a start time) and rows of it.
class CacheFileTest : public ::testing::Test {
 protected:
  // Rows fills column 0, so BKG_ID has to be added first; the check string also follows this
  // order.
  CacheFileTest() {
    AddStoredColumn(info, "BKG_ID", core::ftInteger, 4);
    AddStoredColumn(info, "BKG_START", core::ftDateTime, 8);
  }
  // Makes rows with ids 1 to count, each id stored both in the record and in column 0. BKG_START
  // is never set.
  std::vector<TRecordRef<TTableRecord>> Rows(int32_t count) {
    std::vector<TRecordRef<TTableRecord>> rows;
    for (int32_t id = 1; id <= count; ++id) {
      auto row = MakeRecord<TTableRecord>(&table, true);
      row->ID = id;
      // Change counts cycle through 0 to 6, so row 250 carries 5 (250 = 35 * 7 + 5), which the
      // round trip looks for.
      row->SetChangeCount(id % 7);
      row->SetFieldData(0, &id, -1);
      rows.push_back(std::move(row));
    }
    return rows;
  }
  // Returns the rows handed over by the loader, in order. The loader's own result goes to accepted
  // when the caller passes it, because an empty list alone does not tell a refused stream from one
  // without rows.
  std::vector<TRecordRef<TTableRecord>> Load(core::TStream& stream, uint32_t check,
                                             int32_t budget, bool* accepted = nullptr) {
    std::vector<TRecordRef<TTableRecord>> loaded;
    const bool ok = LoadRecordCache(
        stream, check, budget, [&] { return MakeRecord<TTableRecord>(&table, false); },
        [&](TRecordRef<TTableRecord> row, int32_t stamp) {
          // Keeps the stamp where a test can read it back after the load.
          row->SetLastAccessed(static_cast<uint32_t>(stamp));
          loaded.push_back(std::move(row));
          return true;
        });
    if (accepted) *accepted = ok;
    return loaded;
  }

  // Has to be declared before table, which is built from it; members are initialised in the order
  // of declaration. The constructor body then adds the columns before a test makes rows.
  TTableInfo info;
  test::TFakeServerTable table{info};
};

TEST_F(CacheFileTest, ChecksTheWholeLayoutAndTheVersion) {
  // Each column adds its name, type number and size: BKG_ID.3.4 is an integer of 4 bytes,
  // BKG_START.11.8 a date and time of 8. Nothing stands between two columns.
  EXPECT_EQ(GetFieldsCheckString(info.FieldsList()), "BKG_ID.3.4BKG_START.11.8");
  const uint32_t check = GetFieldsCheck(info.FieldsList(), 129);
  // The same columns under another structure version must give another check value, so the version
  // counts as much as the layout.
  EXPECT_NE(check, GetFieldsCheck(info.FieldsList(), 128));
  // A change in the last column's size, beyond the first half of the
  // layout's bytes, changes the check value too.
  TTableInfo wider;
  AddStoredColumn(wider, "BKG_ID", core::ftInteger, 4);
  AddStoredColumn(wider, "BKG_START", core::ftDateTime, 9);
  EXPECT_NE(GetFieldsCheck(wider.FieldsList(), 129), check);
}

TEST_F(CacheFileTest, TwoHundredFiftyRowsMakeThreeBatchesThatZlibReads) {
  TempFolder folder("record_cache");
  const auto rows = Rows(250);
  core::TMemoryStream out;
  out.SetStructureVersion(129);
  const uint32_t check = GetFieldsCheck(info.FieldsList(), 129);
  SaveRecordCache(out, check, rows, 250);
  // WriteCacheFiles takes the path without an extension and adds it itself; this is the name the
  // current cache ends up with.
  const std::string file = folder / "BKG.Q3C";
  WriteCacheFiles(folder / "BKG", out.Bytes());
  // The script reads the file in a process of its own, so a mistake shared by the C++ writer and
  // reader would still show. 250 rows split into batches of 100, 100 and 50.
  EXPECT_EQ(RunCommand("/usr/bin/python3 " KOV_TEST_DATA_DIR "/read_cache_file.py " + file),
            "check " + std::to_string(check) +
                " | batch 100 1..100 | batch 100 101..200 | batch 50 201..250\n");

  core::TMemoryStream in(out.Bytes());
  in.SetStructureVersion(129);
  const auto loaded = Load(in, check, INT32_MAX);
  ASSERT_EQ(loaded.size(), 250u);
  EXPECT_EQ(loaded[0]->ID, 1);
  EXPECT_EQ(loaded[0]->Data, rows[0]->Data);
  EXPECT_EQ(loaded[249]->StoredChangeCount(), 250 % 7);
  // The first row's stamp is the whole budget passed to Load.
  EXPECT_EQ(loaded[0]->LastAccessed(), static_cast<uint32_t>(INT32_MAX));
}

TEST_F(CacheFileTest, SavesTheLeastRecentlyUsedShareAndLoadsWithinTheBudget) {
  // Above the threshold only a percentage of the surplus is added: 4000 + 50% of 1000 = 4500. At
  // 3000 all rows are saved, and for 4001 the half row is dropped.
  EXPECT_EQ(MaxCacheRecordsToSave(5000, 4000, 50), 4500);
  EXPECT_EQ(MaxCacheRecordsToSave(3000, 4000, 50), 3000);
  EXPECT_EQ(MaxCacheRecordsToSave(4001, 4000, 50), 4000);
  const auto rows = Rows(30);
  core::TMemoryStream out;
  out.SetStructureVersion(129);
  SaveRecordCache(out, 1, rows, 20);
  core::TMemoryStream in(out.Bytes());
  in.SetStructureVersion(129);
  // The same stream is loaded twice without being rewound here, so the loader must not depend on
  // where the previous load stopped.
  EXPECT_EQ(Load(in, 1, INT32_MAX).size(), 20u);
  // A budget of 9 adds at most 10 rows (it runs down to 0).
  EXPECT_EQ(Load(in, 1, 9).size(), 10u);
}

TEST_F(CacheFileTest, AChangedLayoutOrVersionIsIgnored) {
  const auto rows = Rows(3);
  core::TMemoryStream out;
  out.SetStructureVersion(129);
  SaveRecordCache(out, GetFieldsCheck(info.FieldsList(), 129), rows, 3);
  TTableInfo changed;
  AddStoredColumn(changed, "BKG_ID", core::ftInteger, 4);
  // Only the name of the second column differs; its type and size are as before.
  AddStoredColumn(changed, "BKG_END", core::ftDateTime, 8);
  // The first value differs by layout and the second by version. Either one makes the load return
  // false with no rows, and no exception is raised.
  for (uint32_t check : {GetFieldsCheck(changed.FieldsList(), 129),
                         GetFieldsCheck(info.FieldsList(), 128)}) {
    core::TMemoryStream in(out.Bytes());
    in.SetStructureVersion(129);
    // Starts as true, so the expected false can only come from the load.
    bool accepted = true;
    EXPECT_TRUE(Load(in, check, INT32_MAX, &accepted).empty());
    EXPECT_FALSE(accepted);
  }
}

TEST_F(CacheFileTest, OldUncompressedFormIsRowsOneAfterAnother) {
  // Blocks take their offset width from the process-wide version.
  const int32_t saved = core::StreamStructureVersion();
  // Must come before Rows, because the blocks are laid out as the rows are made. The saved version
  // is put back at the end, or later tests in this process would build old blocks.
  core::SetStreamStructureVersion(16);
  const auto rows = Rows(2);
  core::TMemoryStream out;
  out.SetStructureVersion(16);
  SaveRecordCache(out, 5, rows, 2);
  // check, then per row id, change count and a 2-byte-offset block of 8 bytes
  EXPECT_EQ(out.Size(), 4 + 2 * (8 + 12));
  core::TMemoryStream in(out.Bytes());
  in.SetStructureVersion(16);
  EXPECT_EQ(Load(in, 5, INT32_MAX).size(), 2u);
  core::SetStreamStructureVersion(saved);
}

TEST_F(CacheFileTest, RefusesCutAndCorruptFilesAfterTheRowsRead) {
  const auto rows = Rows(150);
  core::TMemoryStream out;
  out.SetStructureVersion(129);
  SaveRecordCache(out, 1, rows, 150);
  const std::vector<uint8_t> good = out.Bytes();
  uint32_t first, second;
  // After the 4-byte check value each batch is a 4-byte length followed by that many bytes. The
  // first length is therefore at 4 and the second at 8 + first.
  std::memcpy(&first, good.data() + 4, 4);
  std::memcpy(&second, good.data() + 8 + first, 4);
  // The edits below rely on these offsets, so the test stops unless exactly two batches, of 100
  // and 50 rows, fill the file.
  ASSERT_EQ(good.size(), 4 + 4 + first + 4 + second);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string error;
    size_t rows;
  };
  // Works on a copy, so each case has one defect. XOR with a value other than zero is certain to
  // change the byte, whatever it held.
  auto edited = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[at] ^= value;
    return bytes;
  };
  std::vector<uint8_t> trailing = good;
  // Two bytes are too few for another 4-byte batch length, so the loader fails only after all 150
  // rows.
  trailing.insert(trailing.end(), {0, 0});
  const Case cases[] = {
      {"cut inside the second batch", std::vector<uint8_t>(good.begin(), good.end() - 10),
       "Cache file batch length " + std::to_string(second) + " does not fit the file", 100},
      {"trailing bytes", trailing, "Cache file batch length is cut short", 150},
      {"inner length", edited(8, 1), "Cache file batch lengths disagree", 0},
      {"entries length", edited(12, 1), "Cache file batch is corrupt", 0},
      {"zlib stream", edited(30, 0xff), "Cache file batch is corrupt", 0},
      {"whole file", good, "no error", 150},
  };
  for (const Case& c : cases) {
    core::TMemoryStream in(c.bytes);
    in.SetStructureVersion(129);
    // Lives outside the lambda so that rows handed over before an exception can still be counted.
    // Load would lose them, as it returns its list only when nothing is thrown.
    std::vector<TRecordRef<TTableRecord>> loaded;
    const std::string error = ErrorOf([&] {
      LoadRecordCache(
          in, 1, INT32_MAX, [&] { return MakeRecord<TTableRecord>(&table, false); },
          [&](TRecordRef<TTableRecord> row, int32_t) {
            loaded.push_back(std::move(row));
            return true;
          });
    });
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(loaded.size(), c.rows) << c.what;
  }
}

TEST_F(CacheFileTest, RotatesTheCurrentCacheToThePreviousOne) {
  TempFolder folder("record_cache");
  const std::string dir = folder / "KVPCache/server1";
  MakeCacheFolder(dir);
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // Only the owner may enter or list the folder; the cache file below is likewise readable and
  // writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string base = dir + "/BKG";
  // The sizes 3, 2 and 1 tell the saves apart: after the third, the current file has 1 byte, the
  // previous one 2, and the first save is gone.
  WriteCacheFiles(base, {1, 1, 1});
  WriteCacheFiles(base, {2, 2});
  WriteCacheFiles(base, {3});
  EXPECT_EQ(std::filesystem::file_size(CurrentCacheFile(base)), 1u);
  EXPECT_EQ(std::filesystem::file_size(PreviousCacheFile(base)), 2u);
  EXPECT_FALSE(std::filesystem::exists(WritingCacheFile(base)));
  ASSERT_EQ(::stat(CurrentCacheFile(base).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A stale file of a writer that died does not stop the next save.
  TempFolder::Write(WritingCacheFile(base), "stale");
  WriteCacheFiles(base, {4, 4, 4, 4});
  EXPECT_EQ(std::filesystem::file_size(CurrentCacheFile(base)), 4u);
  EXPECT_EQ(std::filesystem::file_size(PreviousCacheFile(base)), 1u);
  // A ".SVC" that cannot be replaced, or a folder that cannot be written
  // to, leaves both caches as they were.
  std::filesystem::create_directory(WritingCacheFile(base));
  EXPECT_EQ(ErrorOf([&] { WriteCacheFiles(base, {5}); }),
            "Cannot create cache file " + WritingCacheFile(base) + ": File exists");
  // Still 4 and 1 bytes: the failure came before either file was moved.
  EXPECT_EQ(std::filesystem::file_size(CurrentCacheFile(base)), 4u);
  EXPECT_EQ(std::filesystem::file_size(PreviousCacheFile(base)), 1u);
  EXPECT_NE(ErrorOf([&] { WriteCacheFiles(folder / "missing/BKG", {5}); }), "no error");
}

}  // namespace
}  // namespace kov::schema
