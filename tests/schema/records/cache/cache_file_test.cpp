#include "schema/records/cache/cache_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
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
  CacheFileTest() {
    AddStoredColumn(info, "BKG_ID", core::ftInteger, 4);
    AddStoredColumn(info, "BKG_START", core::ftDateTime, 8);
  }
  std::vector<TRecordRef<TTableRecord>> Rows(int32_t count) {
    std::vector<TRecordRef<TTableRecord>> rows;
    for (int32_t id = 1; id <= count; ++id) {
      auto row = MakeRecord<TTableRecord>(&table, true);
      row->ID = id;
      row->SetChangeCount(id % 7);
      row->SetFieldData(0, &id, -1);
      rows.push_back(std::move(row));
    }
    return rows;
  }
  // The stamps the loads handed over with their rows, in order.
  std::vector<int32_t> stamps;
  std::vector<TRecordRef<TTableRecord>> Load(core::TStream& stream, uint32_t check,
                                             int32_t budget, bool* accepted = nullptr) {
    std::vector<TRecordRef<TTableRecord>> loaded;
    const bool ok = LoadRecordCache(
        stream, check, info.FieldsList().Count(), budget,
        [&] { return MakeRecord<TTableRecord>(&table, false); },
        [&](TRecordRef<TTableRecord> row, int32_t stamp) {
          stamps.push_back(stamp);
          loaded.push_back(std::move(row));
          return true;
        });
    if (accepted) *accepted = ok;
    return loaded;
  }

  TTableInfo info;
  test::TFakeServerTable table{info};
};

// The check value hashes the first N bytes of the layout's UTF-16LE text, N
// its character count, so that files of other writers are read. The
// expected values come from Python:
//   b = 'BKG_ID.3.4BKG_START.11.8'.encode('utf-16-le')[:24], ELF hash from 129
TEST_F(CacheFileTest, CheckValueHashesTheLayoutsFirstCharacterCountOfBytes) {
  EXPECT_EQ(GetFieldsCheckString(info.FieldsList()), "BKG_ID.3.4BKG_START.11.8");
  EXPECT_EQ(GetFieldsCheck(info.FieldsList(), 129), 24590048u);
  EXPECT_EQ(GetFieldsCheck(info.FieldsList(), 128), 7812832u);
  // A change in the first half of the bytes changes it; one in the last
  // column's size lies beyond them and does not (the column count check
  // of the loader guards what it can).
  TTableInfo renamed, wider;
  AddStoredColumn(renamed, "BKG_JD", core::ftInteger, 4);
  AddStoredColumn(renamed, "BKG_START", core::ftDateTime, 8);
  AddStoredColumn(wider, "BKG_ID", core::ftInteger, 4);
  AddStoredColumn(wider, "BKG_START", core::ftDateTime, 9);
  EXPECT_NE(GetFieldsCheck(renamed.FieldsList(), 129), 24590048u);
  EXPECT_EQ(GetFieldsCheck(wider.FieldsList(), 129), 24590048u);
}

// A cache file is outside input: a row whose ID came before in the file,
// or whose block holds another number of columns than the table, is
// refused as the load meets it; the rows before it stay.
TEST_F(CacheFileTest, RowsRepeatingAnIdOrLackingColumnsAreRefused) {
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
    int32_t columnsOfLast;
    std::string error;
    size_t loaded;
  } cases[] = {
      {"distinct rows", {1, 2, 3}, 2, "no error", 3},
      {"an ID repeated", {1, 2, 1}, 2, "Cache file repeats row ID 1", 2},
      {"a row of one column", {1, 2, 3}, 1, "Cache file row ID 3 holds 1 columns where its table has 2", 2},
      {"a row of three columns", {1, 2, 3}, 3, "Cache file row ID 3 holds 3 columns where its table has 2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t version : {16, 129}) {
      std::vector<TRecordRef<TTableRecord>> rows;
      for (int32_t id : c.ids) {
        auto row = MakeRecord<TTableRecord>(&table, true);
        row->ID = id;
        row->SetFieldData(0, &id, -1);
        rows.push_back(std::move(row));
      }
      rows.back()->Data = NewRecordBlock(c.columnsOfLast);
      const int32_t id = c.ids.back();
      WriteFieldData(rows.back()->Data, TBlockField{0, core::ftInteger, 4, false}, &id, -1);
      core::TMemoryStream out;
      out.SetStructureVersion(version);
      SaveRecordCache(out, 5, rows, static_cast<int32_t>(rows.size()));
      core::TMemoryStream in(out.Bytes());
      in.SetStructureVersion(version);
      size_t loaded = 0;
      EXPECT_EQ(ErrorOf([&] {
                  LoadRecordCache(
                      in, 5, info.FieldsList().Count(), INT32_MAX,
                      [&] { return MakeRecord<TTableRecord>(&table, false); },
                      [&](TRecordRef<TTableRecord>, int32_t) { return ++loaded > 0; });
                }),
                c.error);
      EXPECT_EQ(loaded, c.loaded);
    }
  }
  // Through a table's own load, the stale second copy never reaches the
  // cache: invalidating the ID leaves no row of it.
  auto rows = Rows(2);
  rows.push_back(Rows(1)[0]);
  core::TMemoryStream out;
  SaveRecordCache(out, GetFieldsCheck(info.FieldsList()), rows, 3);
  info.SetIDFieldName("BKG_ID");
  info.SetHasID(true);
  table.Open();
  core::TMemoryStream in(out.Bytes());
  EXPECT_EQ(ErrorOf([&] { table.LoadCache(in); }), "Cache file repeats row ID 1");
  table.CacheInvalidateID(1);
  TRefreshList refresh;
  table.ServerRows[1] = {rows[0]->Data.ToBlock(), 9};
  TRecordRef<TTableRecord> row = table.GetTableRecord(1, -1, refresh);
  EXPECT_TRUE(row->GetNeedsRefreshing());
}

TEST_F(CacheFileTest, TwoHundredFiftyRowsMakeThreeBatchesThatZlibReads) {
  TempFolder folder("record_cache");
  const auto rows = Rows(250);
  core::TMemoryStream out;
  out.SetStructureVersion(129);
  const uint32_t check = GetFieldsCheck(info.FieldsList(), 129);
  SaveRecordCache(out, check, rows, 250);
  const std::string file = folder / "BKG.Q3C";
  WriteCacheFiles(folder / "BKG", out.Bytes());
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
  ASSERT_EQ(stamps.size(), 250u);
  EXPECT_EQ(stamps[0], INT32_MAX);
}

TEST_F(CacheFileTest, SavesTheLeastRecentlyUsedShareAndLoadsWithinTheBudget) {
  EXPECT_EQ(MaxCacheRecordsToSave(5000, 4000, 50), 4500);
  EXPECT_EQ(MaxCacheRecordsToSave(3000, 4000, 50), 3000);
  EXPECT_EQ(MaxCacheRecordsToSave(4001, 4000, 50), 4000);
  const auto rows = Rows(30);
  core::TMemoryStream out;
  out.SetStructureVersion(129);
  SaveRecordCache(out, 1, rows, 20);
  core::TMemoryStream in(out.Bytes());
  in.SetStructureVersion(129);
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
  AddStoredColumn(changed, "BKG_END", core::ftDateTime, 8);
  for (uint32_t check : {GetFieldsCheck(changed.FieldsList(), 129),
                         GetFieldsCheck(info.FieldsList(), 128)}) {
    core::TMemoryStream in(out.Bytes());
    in.SetStructureVersion(129);
    bool accepted = true;
    EXPECT_TRUE(Load(in, check, INT32_MAX, &accepted).empty());
    EXPECT_FALSE(accepted);
  }
}

TEST_F(CacheFileTest, OldUncompressedFormIsRowsOneAfterAnother) {
  // Blocks take their offset width from the process-wide version.
  const int32_t saved = core::StreamStructureVersion();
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
  std::memcpy(&first, good.data() + 4, 4);
  std::memcpy(&second, good.data() + 8 + first, 4);
  ASSERT_EQ(good.size(), 4 + 4 + first + 4 + second);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string error;
    size_t rows;
  };
  auto edited = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[at] ^= value;
    return bytes;
  };
  std::vector<uint8_t> trailing = good;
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
    std::vector<TRecordRef<TTableRecord>> loaded;
    const std::string error = ErrorOf([&] {
      LoadRecordCache(
          in, 1, info.FieldsList().Count(), INT32_MAX,
          [&] { return MakeRecord<TTableRecord>(&table, false); },
          [&](TRecordRef<TTableRecord> row, int32_t) {
            loaded.push_back(std::move(row));
            return true;
          });
    });
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(loaded.size(), c.rows) << c.what;
  }
}

// A cache folder that exists already is made private when it is this
// user's, whatever mode it had, and refused when it is another user's.
TEST_F(CacheFileTest, AnExistingCacheFolderBecomesPrivateOrIsRefused) {
  TempFolder folder("cache_folder");
  struct Case {
    mode_t before;
    bool otherOwner;
    std::string error;
  } cases[] = {
      {0755, false, "no error"},
      {0777, false, "no error"},
      {0710, false, "no error"},
      {0700, false, "no error"},
      {0700, true, " belongs to another user: the cache is not kept there"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + (c.otherOwner ? " of another user" : ""));
    const std::string dir = folder / ("server" + std::to_string(++n));
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.before), 0);
    if (c.otherOwner && (::geteuid() != 0 || ::chown(dir.c_str(), 65534, 65534) != 0))
      GTEST_SKIP() << "another user's folder needs the right to change its owner";
    const std::string error = ErrorOf([&] { MakeCacheFolder(dir); });
    EXPECT_EQ(error, c.error == "no error" ? c.error : "Cache folder " + dir + c.error);
    struct stat st;
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.otherOwner ? c.before : 0700u);
  }
}

// The cache folder is made with whatever of its path is missing, or found
// as it is; a part that cannot be made is named in the error, and a folder
// removed after it was made is made again by the next call.
TEST_F(CacheFileTest, MakesTheCacheFolderOrNamesThePartThatFailed) {
  TempFolder folder("cache_folder_path");
  const std::string base = folder.path().string();
  TempFolder::Write(base + "/file", "x");
  std::filesystem::create_directories(base + "/made/a");
  ASSERT_EQ(::symlink((base + "/made").c_str(), (base + "/link").c_str()), 0);
  struct Case {
    const char* what;
    std::string folder;
    std::string error;
  } cases[] = {
      {"missing with its parents", base + "/new/one/two/", "no error"},
      {"there already", base + "/made/a/", "no error"},
      {"its last part missing", base + "/made/a/b/", "no error"},
      {"under a link to a folder", base + "/link/c/", "no error"},
      {"a file in its place", base + "/file/",
       "Cache folder is not a folder: " + base + "/file/: Not a directory"},
      {"a file above it", base + "/file/d/",
       "Cannot create folder " + base + "/file/d: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf([&] { MakeCacheFolder(c.folder); }), c.error);
    struct stat st;
    if (c.error == "no error") {
      ASSERT_EQ(::stat(c.folder.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
  const std::string again = base + "/again/x/";
  MakeCacheFolder(again);
  std::filesystem::remove_all(base + "/again");
  EXPECT_EQ(ErrorOf([&] { MakeCacheFolder(again); }), "no error");
  EXPECT_TRUE(std::filesystem::is_directory(again));
}

TEST_F(CacheFileTest, RotatesTheCurrentCacheToThePreviousOne) {
  TempFolder folder("record_cache");
  const std::string dir = folder / "KVPCache/server1";
  MakeCacheFolder(dir);
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string base = dir + "/BKG";
  WriteCacheFiles(base, {1, 1, 1});
  WriteCacheFiles(base, {2, 2});
  WriteCacheFiles(base, {3});
  EXPECT_EQ(std::filesystem::file_size(CurrentCacheFile(base)), 1u);
  EXPECT_EQ(std::filesystem::file_size(PreviousCacheFile(base)), 2u);
  EXPECT_FALSE(std::filesystem::exists(WritingCacheFile(base)));
  ASSERT_EQ(::stat(CurrentCacheFile(base).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A readable cache of an earlier version becomes private as it is kept.
  ASSERT_EQ(::chmod(CurrentCacheFile(base).c_str(), 0644), 0);
  WriteCacheFiles(base, {3});
  ASSERT_EQ(::stat(PreviousCacheFile(base).c_str(), &st), 0);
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
  EXPECT_EQ(std::filesystem::file_size(CurrentCacheFile(base)), 4u);
  EXPECT_EQ(std::filesystem::file_size(PreviousCacheFile(base)), 1u);
  EXPECT_NE(ErrorOf([&] { WriteCacheFiles(folder / "missing/BKG", {5}); }), "no error");
}

// The last step failing (here: the file written on another file system,
// which rename cannot move) leaves the current cache in place.
TEST_F(CacheFileTest, AFailedInstallPutsTheCurrentCacheBack) {
  TempFolder folder("record_cache");
  struct stat shm, temp;
  if (::stat("/dev/shm", &shm) != 0 || ::stat(folder.path().c_str(), &temp) != 0 ||
      shm.st_dev == temp.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  TempFolder::Write(folder / "BKG.Q3C", "old");
  const std::string writing = "/dev/shm/kov_cache_install_" + std::to_string(::getpid()) + ".SVC";
  EXPECT_NE(ErrorOf([&] {
              WriteCacheFiles(writing, folder / "BKG.Q3C", folder / "BKG.BKC", {5});
            }),
            "no error");
  EXPECT_EQ(std::filesystem::file_size(folder / "BKG.Q3C"), 3u);
  EXPECT_FALSE(std::filesystem::exists(writing));
}

size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// A ".SVC" that another writer holds locked is its cache being written: the
// save is refused and the file left alone. One nobody holds is a dead
// writer's and is replaced. No way out leaves a descriptor open.
TEST_F(CacheFileTest, AWritingFileHeldByAnotherWriterIsLeftAlone) {
  TempFolder folder("record_cache");
  const std::string base = folder / "BKG";
  WriteCacheFiles(base, {1});
  const size_t before = OpenDescriptors();
  TempFolder::Write(WritingCacheFile(base), "theirs");
  {
    // Another open file description holds the lock, as another process's
    // would.
    const int theirs = ::open(WritingCacheFile(base).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(theirs, 0);
    ASSERT_EQ(::flock(theirs, LOCK_EX), 0);
    EXPECT_EQ(ErrorOf([&] { WriteCacheFiles(base, {2, 2}); }),
              "Cache file " + WritingCacheFile(base) + " is being written by another process");
    EXPECT_EQ(std::filesystem::file_size(WritingCacheFile(base)), 6u);
    EXPECT_EQ(std::filesystem::file_size(CurrentCacheFile(base)), 1u);
    ::close(theirs);
  }
  WriteCacheFiles(base, {3, 3, 3});
  EXPECT_EQ(std::filesystem::file_size(CurrentCacheFile(base)), 3u);
  EXPECT_FALSE(std::filesystem::exists(WritingCacheFile(base)));
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(CacheFileHolds, OnlyAFileOfExactlyTheBytesHoldsThem) {
  TempFolder folder("cache_holds");
  const std::string file = folder / "RES.Q3C";
  const std::vector<uint8_t> bytes = {1, 2, 3, 4};
  EXPECT_FALSE(CacheFileHolds(file, bytes)) << "missing";
  // Cache files are written private to their user; one that others may
  // read or write holds nothing, so that the next write makes it private.
  struct Case {
    const char* what;
    std::string content;
    ::mode_t mode;
    bool holds;
  };
  const Case cases[] = {
      {"the same bytes", std::string("\x01\x02\x03\x04"), 0600, true},
      {"the same bytes, readable by others", std::string("\x01\x02\x03\x04"), 0644, false},
      {"the same bytes, writable by the group", std::string("\x01\x02\x03\x04"), 0620, false},
      {"one byte changed", std::string("\x01\x02\x03\x05"), 0600, false},
      {"one byte more", std::string("\x01\x02\x03\x04\x00", 5), 0600, false},
      {"one byte less", std::string("\x01\x02\x03"), 0600, false},
      {"empty", std::string(), 0600, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder::Write(file, c.content);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    EXPECT_EQ(CacheFileHolds(file, bytes), c.holds);
  }
  EXPECT_FALSE(CacheFileHolds(folder.path().string(), bytes)) << "a folder";
}

// Only a private regular file at the path itself is read: a link (even to
// such a file), a pipe (which a plain read would wait on) or a file over the
// bound gives nothing, and returns at once.
// A private cache file's bytes as both readers give them: the same, in a
// cleared buffer or not.
std::optional<std::vector<uint8_t>> PrivateBytes(const std::string& path, uint64_t maxBytes) {
  const std::optional<std::vector<uint8_t>> cleared = PrivateCacheFileBytes(path, maxBytes);
  const std::optional<TCacheFileBytes> uncleared = PrivateCacheFileBytesUncleared(path, maxBytes);
  EXPECT_EQ(uncleared.has_value(), cleared.has_value());
  if (uncleared && cleared) {
    EXPECT_EQ(uncleared->ToVector(), *cleared);
  }
  return cleared;
}

TEST(PrivateCacheFileBytes, ReadsOnlyAPrivateRegularFileWithinTheBound) {
  TempFolder folder("cache_private_bytes");
  const std::string file = folder / "TblStructure.tch";
  const std::string other = folder / "other.tch";
  TempFolder::Write(other, std::string("\x01\x02\x03"));
  ASSERT_EQ(::chmod(other.c_str(), 0600), 0);
  EXPECT_EQ(PrivateBytes(other, 3), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(PrivateBytes(other, 2), std::nullopt) << "over the bound";
  EXPECT_EQ(PrivateBytes(file, 3), std::nullopt) << "missing";
  ASSERT_EQ(::symlink(other.c_str(), file.c_str()), 0);
  EXPECT_EQ(PrivateBytes(file, 3), std::nullopt) << "a link to a private file";
  ASSERT_EQ(::unlink(file.c_str()), 0);
  const std::string pipe = folder / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(PrivateBytes(pipe, 3), std::nullopt) << "a pipe";
  ASSERT_EQ(::symlink(pipe.c_str(), file.c_str()), 0);
  EXPECT_EQ(PrivateBytes(file, 3), std::nullopt) << "a link to a pipe";
  // Empty, and larger than one read of a pipe's or a page's size.
  const std::string empty = folder / "empty.tch";
  TempFolder::Write(empty, std::string());
  ASSERT_EQ(::chmod(empty.c_str(), 0600), 0);
  EXPECT_EQ(PrivateBytes(empty, 3), std::vector<uint8_t>());
  std::string large(300000, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  const std::string big = folder / "big.tch";
  TempFolder::Write(big, large);
  ASSERT_EQ(::chmod(big.c_str(), 0600), 0);
  EXPECT_EQ(PrivateBytes(big, large.size()), std::vector<uint8_t>(large.begin(), large.end()));
}

}  // namespace
}  // namespace kov::schema
