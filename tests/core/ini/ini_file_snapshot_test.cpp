// The file INI reads a parsed copy of its file while the file is unchanged:
// what it answers must stay what a fresh parse of the file answers.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "config_test_support.h"
#include "core/ini/ini_file.h"
#include "core/ini/mem_ini_commentable.h"
#include "core/text/string_list.h"

using namespace kov::core;

namespace {

// Layouts where the first section and the first key of a name win, lines
// starting "[" end a section, and keys outside any section are not found.
constexpr const char* kTricky =
    "top=outside\r\n"
    "[Cache]\r\n"
    "SBK = 100\r\n"
    "sbk=200\r\n"
    "; SBK=300\r\n"
    "/ BKG=1\r\n"
    "Quoted=\"  q  \"\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "[cache]\r\n"
    "Later=1\r\n"
    "[Other\r\n"
    "Broken=1\r\n"
    "[]\r\n"
    "blank=b\r\n"
    "[Cache\\Sub]\r\n"
    "Deep = d \r\n";

}  // namespace

TEST(IniFileSnapshot, ReadsAnswerAsAFreshParseDoes) {
  TempFolder dir("inisnap");
  const std::string file = dir / "t.ini";
  TempFolder::Write(file, kTricky);
  TIniFile ini(file);
  TCommentableMemIni fresh(file, true);
  const char* queries[][2] = {{"", "top"},        {"Cache", "SBK"},    {"CACHE", "sbk"},
                              {"Cache", "BKG"},   {"cache", "Quoted"}, {"Cache", "Empty"},
                              {"Cache", "Later"}, {"Other", "Broken"}, {"Cache", "Broken"},
                              {"", "blank"},      {"cache\\sub", "DEEP"}, {"Cache", "NoEquals"},
                              {"None", "x"}};
  for (int pass = 0; pass < 2; ++pass) {  // parsed, then from the kept copy
    for (const auto& q : queries) {
      SCOPED_TRACE(std::string(q[0]) + "/" + q[1]);
      std::string expected;
      if (fresh.TryReadString(q[0], q[1], expected))
        expected = TCommentableMemIni::Unquote(expected);
      else
        expected = "<default>";
      EXPECT_EQ(ini.ReadString(q[0], q[1], "<default>"), expected);
    }
  }
  EXPECT_EQ(ini.ReadString("Cache", "SBK", ""), "100");
  EXPECT_EQ(ini.ReadString("Cache", "Quoted", ""), "  q  ");
  TStringList keys;
  ini.ReadSection("CACHE", keys);
  EXPECT_EQ(Joined(keys), "SBK|sbk|Quoted|Empty");
}

// Changes made behind the object's back: by another writer at once (same
// size, within one tick of the file clock), by another writer later, by
// renaming a new file over it, and by a file of another letter case
// appearing where the exact name is missing.
TEST(IniFileSnapshot, ChangesOnDiskAreSeenAtTheNextRead) {
  TempFolder dir("inisnap");
  const std::string file = dir / "Conf.ini";
  TIniFile ini(file);
  TIniFile otherCase(dir / "conf.INI");
  EXPECT_EQ(ini.ReadString("A", "k", "none"), "none");
  EXPECT_EQ(otherCase.ReadString("A", "k", "none"), "none");

  TempFolder::Write(file, "[A]\r\nk=1\r\n");
  EXPECT_EQ(ini.ReadString("A", "k", "none"), "1");
  EXPECT_EQ(otherCase.ReadString("A", "k", "none"), "1");
  TempFolder::Write(file, "[A]\r\nk=2\r\n");  // at once, same size
  EXPECT_EQ(ini.ReadString("A", "k", "none"), "2");
  EXPECT_EQ(otherCase.ReadString("A", "k", "none"), "2");

  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(ini.ReadString("A", "k", "none"), "2");  // now kept
  TempFolder::Write(file, "[A]\r\nk=3\r\n");
  EXPECT_EQ(ini.ReadString("A", "k", "none"), "3");

  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(otherCase.ReadString("A", "k", "none"), "3");
  TempFolder::Write(dir / "new.ini", "[A]\r\nk=4\r\n");
  ASSERT_EQ(std::rename((dir / "new.ini").c_str(), file.c_str()), 0);
  EXPECT_EQ(ini.ReadString("A", "k", "none"), "4");
  EXPECT_EQ(otherCase.ReadString("A", "k", "none"), "4");
  ASSERT_EQ(std::remove(file.c_str()), 0);
  EXPECT_EQ(ini.ReadString("A", "k", "none"), "none");
  EXPECT_EQ(otherCase.ReadString("A", "k", "none"), "none");
}

// Readers share the parsed copy while a writer of the process rewrites the
// file: a reader sees the old value or the new one, never a torn file.
TEST(IniFileSnapshot, ReadersNeverSeeAWriteHalfDone) {
  TempFolder dir("inisnap");
  const std::string file = dir / "busy.ini";
  const std::string a(4000, 'a'), b(6000, 'b');
  TempFolder::Write(file, "[S]\r\nv=" + a + "\r\n");
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      TIniFile ini(file);
      while (!stop) {
        const std::string v = ini.ReadString("S", "v", "");
        if (v != a && v != b) ++torn;
      }
    });
  }
  TIniFile writer(file);
  for (int i = 0; i < 60; ++i) writer.WriteString("S", "v", i % 2 ? a : b);
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(TIniFile(file).ReadString("S", "v", ""), a);
}
