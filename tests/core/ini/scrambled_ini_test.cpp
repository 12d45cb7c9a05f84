/*
 * Checks the scrambling of INI text and the encrypted INI files built on it. The first tests run
 * bytes through the scrambler alone: it must be reversible, keep the length, and depend on both
 * key and length. The fixture tests then save and reload files in a temporary folder, where edits
 * stay in memory until UpdateFile and another object sees them only by loading the file. The last
 * tests cover saves that cannot succeed and paths that are not ordinary files.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>

#include <sys/stat.h>

#include "config_test_support.h"
#include "core/ini/scrambled_ini.h"
#include "core/stream/stream.h"
#include "core/text/string_list.h"
#include "platform/files/lock_service.h"

using namespace kov::core;

namespace {

// Each call makes a new scrambler, so the result depends on the key and the bytes alone, not on
// earlier calls.
std::vector<uint8_t> Scramble(const std::vector<uint8_t>& bytes, int32_t key) {
  TVerySimpleEncrypterDecrypter scrambler(key);
  TMemoryStream in(bytes), out;
  scrambler.Encrypt(in, out);
  return out.Bytes();
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

class ScrambledIniTest : public ::testing::Test {
 protected:
  // Keeps the lock files inside the temporary folder, away from those of other processes.
  void SetUp() override { kov::platform::SetLockFolder(dir_.str() + "locks"); }
  TempFolder dir_{"scrambled"};
};

}  // namespace

TEST(Scrambler, RoundTripsAnyTextAndKeepsItsLength) {
  // A fixed seed gives the same texts and keys on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int n : {0, 1, 2, 17, 255, 4096, 5000}) {
    std::vector<uint8_t> text(static_cast<size_t>(n));
    for (auto& b : text) b = static_cast<uint8_t>(random());
    const int32_t key = static_cast<int32_t>(random());
    const auto scrambled = Scramble(text, key);
    EXPECT_EQ(scrambled.size(), text.size());
    // A second scrambler does the decrypting, which shows that the key and the scrambled bytes are
    // enough to restore the text.
    TVerySimpleEncrypterDecrypter scrambler(key);
    TMemoryStream in(scrambled), out;
    scrambler.Decrypt(in, out);
    EXPECT_EQ(out.Bytes(), text) << n;
  }
}

// Both texts are zeros under the same key and differ only in length, 64 against 65. If the length
// played no part, all 64 compared bytes would agree; by chance about 64/256, or 0.25, do, so the
// limit of 8 leaves ample room.
TEST(Scrambler, LengthEntersTheSeed) {
  const auto a = Scramble(std::vector<uint8_t>(64, 0), 1234);
  const auto b = Scramble(std::vector<uint8_t>(65, 0), 1234);
  int same = 0;
  for (size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
  EXPECT_LT(same, 8);  // about 1 in 256 bytes may agree by chance
  EXPECT_NE(Scramble(Bytes("same text"), 1), Scramble(Bytes("same text"), 2));
  EXPECT_NE(Scramble(Bytes("same text"), 1), Bytes("same text"));
}

TEST(Scrambler, TextStopsAtTheFirstZeroCharacter) {
  // The zero is added as a character of its own, because a string built from a plain literal would
  // end there and section B would never be in the input.
  const std::string plain = std::string("[A]\r\nx=1\r\n") + '\0' + "[B]\r\ny=2\r\n";
  const auto scrambled = Scramble(Bytes(plain), 99);
  TVerySimpleEncrypterDecrypter scrambler(99);
  TStringList lines;
  UnscrambleIniText(std::string(scrambled.begin(), scrambled.end()), scrambler, lines);
  EXPECT_EQ(lines.Text(), "[A]\r\nx=1\r\n");
}

TEST_F(ScrambledIniTest, SavesScrambledKeepsBackupAndReadsBack) {
  const std::string file = dir_ / "clntcnfg.eis";
  {
    TVerySimpleEncryptedIni ini(file, 4711);
    ini.WriteString("Global", "Server", "alpha");
    ini.UpdateFile();
  }
  const std::string first = TempFolder::Read(file);
  // Scrambling keeps the length, so the size reveals the saved layout: 24 bytes, without the blank
  // line TMemIniFile puts after a section.
  EXPECT_EQ(first.size(), std::string("[Global]\r\nServer=alpha\r\n").size());
  EXPECT_EQ(first.find("Server"), std::string::npos);
  {
    TVerySimpleEncryptedIni ini(file, 4711);
    EXPECT_EQ(ini.ReadString("global", "server", ""), "alpha");
    ini.WriteString("Global", "Server", "beta");
    ini.UpdateFile();
  }
  // The second save keeps the previous file, byte for byte, under the name with "bk" appended, and
  // no file ending in "sv" may remain.
  EXPECT_EQ(TempFolder::Read(file + "bk"), first);
  EXPECT_FALSE(std::filesystem::exists(file + "sv"));
  TVerySimpleEncryptedIni again(file, 4711);
  EXPECT_EQ(again.ReadString("Global", "Server", ""), "beta");
  TVerySimpleEncryptedIni wrongKey(file, 4712);
  // A wrong key raises no error; the text is merely unreadable, so the caller gets the default.
  EXPECT_EQ(wrongKey.ReadString("Global", "Server", "none"), "none");
}

TEST_F(ScrambledIniTest, ChangesOfOthersSeenOnlyWithDetectChanges) {
  const std::string file = dir_ / "twin.eis";
  TVerySimpleEncryptedIni writer(file, 5);
  writer.WriteString("S", "k", "1");
  writer.UpdateFile();
  // Both objects are made after the first save, so each starts with the value 1 and only the
  // watcher may move on to 2.
  TVerySimpleEncryptedIni reader(file, 5);
  TVerySimpleEncryptedIni watcher(file, 5);
  watcher.SetDetectChanges(true);
  const auto loaded = std::filesystem::last_write_time(file);
  writer.WriteString("S", "k", "2");
  writer.UpdateFile();
  // Two saves within one tick of the file system's clock may carry the same
  // time; set the new file's time apart so the test holds at any granularity.
  std::filesystem::last_write_time(file, loaded + std::chrono::seconds(2));
  EXPECT_EQ(reader.ReadString("S", "k", ""), "1");
  EXPECT_EQ(watcher.ReadString("S", "k", ""), "2");
}

TEST_F(ScrambledIniTest, SaveFailuresAreReported) {
  TEncryptedIni noScrambler(dir_ / "x.eis", nullptr, nullptr);
  try {
    // Nothing has been changed in this object, yet UpdateFile still throws; the same holds for the
    // object without a name below.
    noScrambler.UpdateFile();
    FAIL();
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot Save file as encryption procedure is not known");
  }
  TVerySimpleEncryptedIni noName("", 1);
  try {
    noName.UpdateFile();
    FAIL();
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(e.what(), "File name not specified");
  }
  // The save does not create a missing folder. The message is not compared here, only the
  // exception's type.
  TVerySimpleEncryptedIni unwritable(dir_ / "missing-folder/x.eis", 1);
  unwritable.WriteString("A", "b", "c");
  EXPECT_THROW(unwritable.UpdateFile(), kov::Exception);
}

// A folder behaves as a missing file; a path that is not a
// readable file gives the platform's file error, never std::bad_alloc.
TEST_F(ScrambledIniTest, FoldersActAsMissingFilesOtherPathsGiveTheFileError) {
  std::filesystem::create_directories(dir_ / "folder.eis");
  const std::string fifo = dir_ / "fifo.eis";
  // Fatal on failure, since the last case in the table means nothing without the pipe.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    bool fileError;
  } cases[] = {
      {dir_ / "missing.eis", false},
      {dir_ / "folder.eis", false},
      {dir_ / "folder.eis" + "/", false},
      {dir_.str(), false},
      {fifo, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.fileError) {
      // The constructor itself loads the file, so the error comes before any read.
      EXPECT_THROW(TVerySimpleEncryptedIni(c.path, 7), EFOpenError);
      continue;
    }
    TVerySimpleEncryptedIni ini(c.path, 7);
    EXPECT_EQ(ini.ReadString("Global", "Server", "none"), "none");
    // Makes the next read look at the path again, so the second answer covers the check for
    // changes as well as the first load.
    ini.SetDetectChanges(true);
    EXPECT_EQ(ini.ReadString("Global", "Server", "none"), "none");
  }
}
