/*
 * Checks the INI classes on the rules by which they find, change and save settings. The
 * commentable class edits lines in place and keeps comments, TMemIniFile rewrites the file in a
 * layout of its own, and TIniFile works on the file at each call; thread-shared and code-page
 * variants follow. Most tests load a small text, make one or more edits, then compare the complete
 * text or a joined key list, so a stray change to any other line fails as well. The last tests
 * cover the typed reads and writes, which all pass through the stored text.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "config_test_support.h"
#include "core/ini/ini_file.h"
#include "core/ini/mem_ini.h"
#include "core/ini/mem_ini_commentable.h"
#include "core/stream/stream.h"
#include "core/text/string_list.h"

using namespace kov::core;

namespace {

// Lets the commentable tests start from a literal, with no file on disk.
TStringList LinesOf(const std::string& text) {
  TStringList lines;
  lines.SetText(text);
  return lines;
}

std::string TextOf(TCommentableMemIni& ini) {
  TStringList lines;
  ini.GetStrings(lines);
  return lines.Text();
}

}  // namespace

// One edit case: the complete text before, the change, and the complete text after. The name also
// becomes part of the test's name, so it must be unique and made of letters and digits.
struct CommentableEdit {
  const char* name;
  const char* before;
  // A plain function pointer, so only lambdas without captures can be used in the table.
  void (*edit)(TCommentableMemIni&);
  const char* after;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const CommentableEdit& c, std::ostream* os) { *os << c.name; }

class CommentableEditTest : public ::testing::TestWithParam<CommentableEdit> {};

TEST_P(CommentableEditTest, LandsWhereExpected) {
  const CommentableEdit& c = GetParam();
  TCommentableMemIni ini(LinesOf(c.before), "");
  c.edit(ini);
  EXPECT_EQ(TextOf(ini), c.after);
}

// A new key lands directly above the next header, even below a comment that describes that next
// section, or at the very end in the last section. Replacing a key rewrites its line, losing
// indentation, the trailing note and the old spelling. With [A] present twice, EraseSection
// empties the last one and leaves its header, while DeleteKey works in the first one and passes
// over the commented "; x=0".
INSTANTIATE_TEST_SUITE_P(
    Edits, CommentableEditTest,
    ::testing::Values(CommentableEdit{"NewKeyAfterClosingCommentAboveNextHeader",
                                      "[A]\r\nx=1\r\n\r\n; about B\r\n[B]\r\ny=2\r\n",
                                      [](TCommentableMemIni& i) { i.WriteString("a", "z", "9"); },
                                      "[A]\r\nx=1\r\n\r\n; about B\r\nz=9\r\n[B]\r\ny=2\r\n"},
                      CommentableEdit{"NewKeyInLastSectionAppended", "[A]\r\nx=1\r\n; end\r\n",
                                      [](TCommentableMemIni& i) { i.WriteString("A", "y", "2"); },
                                      "[A]\r\nx=1\r\n; end\r\ny=2\r\n"},
                      CommentableEdit{"MissingSectionAppendedAfterTrailingComment",
                                      "[A]\r\nx=1\r\n\r\n; trailing\r\n",
                                      [](TCommentableMemIni& i) { i.WriteString("New", "k", "v"); },
                                      "[A]\r\nx=1\r\n\r\n; trailing\r\n[New]\r\nk=v\r\n"},
                      CommentableEdit{
                          "ReplaceRewritesWholeLineWithCallersSpelling",
                          "[A]\r\n   Key  =  old ; note\r\n",
                          [](TCommentableMemIni& i) { i.WriteString("a", "KEY", "new"); },
                          "[A]\r\nKEY=new\r\n"},
                      CommentableEdit{"EraseUsesLastOccurrenceAndKeepsHeader",
                                      "[A]\r\nx=1\r\n[B]\r\n[A]\r\ny=2\r\n; c\r\n[C]\r\nz=3\r\n",
                                      [](TCommentableMemIni& i) { i.EraseSection("A"); },
                                      "[A]\r\nx=1\r\n[B]\r\n[A]\r\n[C]\r\nz=3\r\n"},
                      CommentableEdit{"DeleteKeyTouchesFirstOccurrenceOnly",
                                      "[A]\r\n; x=0\r\nx=1\r\n[A]\r\nx=2\r\n",
                                      [](TCommentableMemIni& i) { i.DeleteKey("A", "X"); },
                                      "[A]\r\n; x=0\r\n[A]\r\nx=2\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommentableMemIni, CommentsAndAnnotatedHeadersAreNotRead) {
  TCommentableMemIni ini(
      LinesOf("top=0\r\n[A]\r\n; x=1\r\n/ x=2\r\n  x  =  3  \r\n[B] ; note\r\nb=1\r\n"), "");
  EXPECT_EQ(ini.ReadString("A", "x", "d"), "3");
  // "[B] ; note" is no valid header because text follows the bracket, yet it still ends section A.
  // So b=1 belongs to no section: it is not found under B, nor listed among the values of A below.
  EXPECT_EQ(ini.ReadString("B", "b", "d"), "d");
  EXPECT_EQ(ini.ReadString("", "top", "d"), "d");
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(Joined(sections), "A");
  TStringList values;
  values.Add("kept");
  ini.ReadSectionValues("a", values);
  // ReadSectionValues adds to the list and trims only the ends of a line, so the spaces around the
  // equals sign remain, while ReadString above returns a bare "3".
  EXPECT_EQ(Joined(values), "kept|x  =  3");
}

TEST(CommentableMemIni, UpdateFileGoesToHandlerOrFile) {
  TempFolder dir("commentable");
  const std::string file = dir / "c.ini";
  TempFolder::Write(file, "; hello\r\n[A]\r\nx=1\r\n");
  TCommentableMemIni ini(file, true);
  ini.WriteString("A", "y", "2");
  int calls = 0;
  // Adds up line counts instead of calls, so the 4 expected below proves both that the handler ran
  // once and that it received the pending "y=2" line.
  ini.SetDoUpdateFile([&](TStringList& lines) { calls += lines.Count(); });
  ini.UpdateFile();
  EXPECT_EQ(calls, 4);
  // While a handler is set it takes the place of the file write, so the file still has its old
  // text.
  EXPECT_EQ(TempFolder::Read(file), "; hello\r\n[A]\r\nx=1\r\n");
  ini.SetDoUpdateFile(nullptr);
  ini.UpdateFile();
  EXPECT_EQ(TempFolder::Read(file), "; hello\r\n[A]\r\nx=1\r\ny=2\r\n");
}

TEST(MemIniFile, LoadsTrimmedAndSavesInItsOwnLayout) {
  TempFolder dir("memini");
  const std::string file = dir / "m.ini";
  TempFolder::Write(file, "lost=1\r\n; c\r\n [ S ] \r\n  k = v = w \r\n\r\nplain\r\n[t]\r\nq=\r\n");
  TMemIniFile ini(file);
  // The split is at the first equals sign, and both parts are trimmed, as is the section name
  // written " [ S ] ".
  EXPECT_EQ(ini.ReadString("s", "K", "d"), "v = w");
  EXPECT_EQ(ini.ReadString("T", "q", "d"), "");
  EXPECT_EQ(ini.ReadString("", "lost", "d"), "d");
  ini.WriteString("S", "n", "1");
  ini.WriteString("U", "k", "2");
  TStringList keys;
  keys.Add("old");
  ini.ReadSection("S", keys);
  // ReadSection empties the list first, so "old" is gone. "plain" has no equals sign and is not
  // listed as a key, yet the save below keeps it.
  EXPECT_EQ(Joined(keys), "k|n");
  ini.UpdateFile();
  // Saving does not preserve the original: comments, lines before the first header and spacing are
  // lost, and each section is closed by one blank line. New keys go to the end of their section
  // and new sections to the end of the file.
  EXPECT_EQ(TempFolder::Read(file),
            "[S]\r\nk=v = w\r\nplain\r\nn=1\r\n\r\n[t]\r\nq=\r\n\r\n[U]\r\nk=2\r\n\r\n");
  ini.EraseSection("s");
  TStringList sections;
  ini.ReadSections(sections);
  EXPECT_EQ(Joined(sections), "t|U");
}

// Four threads add to one object at once, each in a section of its own, so exactly 200 keys must
// be found in each. A lost or misplaced entry changes a count.
TEST(TSMemIniFile, SharedBetweenThreads) {
  TTSMemIniFile ini("");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes it while earlier threads are
    // still running.
    threads.emplace_back([&ini, t] {
      for (int i = 0; i < 200; ++i) ini.WriteInteger('S' + std::to_string(t), std::to_string(i), i);
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    TStringList keys;
    ini.ReadSection('S' + std::to_string(t), keys);
    EXPECT_EQ(keys.Count(), 200);
  }
}

// A section named "A@CP#1252@" is the variant of A for code page 1252. Single reads try the
// variant first and fall back key by key, so x gives 3 and y still gives 2. Listing a section does
// not fall back: once a variant exists its keys hide the plain ones, and y disappears. The variant
// of B is for 1251, so it plays no part here.
TEST(CPMemIniFile, CodePageVariantOverridesAndHides) {
  TempFolder dir("cpini");
  const std::string file = dir / "Servers.Ini";
  TempFolder::Write(file,
                    "[A]\r\nx=1\r\ny=2\r\n[A@CP#1252@]\r\nx=3\r\n[B]\r\nb=1\r\n[B@CP#1251@]\r\n"
                    "b=9\r\n[C@CP#1252@]\r\nc=1\r\n");
  TCPMemIniFile ini(file);
  ini.SetCodePage(1252);
  EXPECT_EQ(ini.ReadString("A", "x", ""), "3");
  EXPECT_EQ(ini.ReadString("A", "y", ""), "2");
  EXPECT_EQ(ini.ReadString("B", "b", ""), "1");
  TStringList keys;
  ini.ReadSection("A", keys);
  EXPECT_EQ(Joined(keys), "x");
  keys.Clear();
  ini.ReadSection("B", keys);
  EXPECT_EQ(Joined(keys), "b");
  TStringList values;
  ini.ReadSectionValues("A", values);
  EXPECT_EQ(Joined(values), "x=3");
  TStringList sections;
  sections.Add("pre");
  ini.ReadSections(sections);
  // The suffix is cut off and each name appears once, after what the list already held. C is
  // listed although it exists only as a variant.
  EXPECT_EQ(Joined(sections), "pre|A|B|C");
  ini.WriteString("A", "x", "7");
  ini.EraseSection("A");
  // Neither the write nor the erase changes what is read: x is still 3, from the variant.
  EXPECT_EQ(ini.ReadString("A", "x", ""), "3");
}

TEST(IniFile, ReadsQuotedValuesAndWritesInPlace) {
  TempFolder dir("inifile");
  const std::string file = dir / "ClntCnfg.Ini";
  TempFolder::Write(file, "; settings\r\n[Global]\r\nName = \"  spaced  \"\r\nOther='x'\r\nE=\r\n");
  // The name is appended directly, so NormaliseConfigPath has to return a path ending in a
  // separator.
  TIniFile ini(NormaliseConfigPath(dir.str()) + "clntcnfg.ini");  // found ignoring case
  EXPECT_EQ(ini.ReadString("GLOBAL", "name", "d"), "  spaced  ");
  EXPECT_EQ(ini.ReadString("Global", "Other", "d"), "x");
  EXPECT_EQ(ini.ReadString("Global", "E", "d"), "");
  EXPECT_EQ(ini.ReadString("Global", "Missing", "d"), "d");
  ini.WriteString("Global", "New", "1");
  // The write goes into the existing file despite the other letter case, and the remaining lines
  // keep their quotes and spacing exactly.
  EXPECT_EQ(TempFolder::Read(file),
            "; settings\r\n[Global]\r\nName = \"  spaced  \"\r\nOther='x'\r\nE=\r\nNew=1\r\n");
  EXPECT_TRUE(ini.ValueExists("global", "NEW"));
  EXPECT_FALSE(ini.ValueExists("global", "none"));
}

TEST(IniFile, UnwritableFileReportsItsName) {
  TIniFile ini("/nonexistent-folder/x.ini");
  try {
    ini.WriteString("A", "b", "c");
    // Reached only if nothing was thrown, so a silent failure to write fails the test as well.
    FAIL();
  } catch (const EIniFileException& e) {
    EXPECT_STREQ(e.what(), "Unable to write to /nonexistent-folder/x.ini");
  }
}

// A value that is not a whole number gives the default.
TEST(IniFile, ReadIntegerRefusesWhatIsNoWholeNumber) {
  // The prefix may appear once, and hex digits must follow it directly up to the end. Size is
  // judged by value, not by digit count: "0x00000000FF" is 255, whereas "0x100000000" needs 33
  // bits and is refused.
  TMemIniFile ini("");
  const struct {
    const char* value;
    int32_t integer;  // with default -7
  } cases[] = {
      {"0x0x10", -7}, {"0x-5", -7}, {"0x+5", -7}, {"0x 5", -7},  {"0x1F ", -7},
      {"0x", -7},     {"0x1G", -7}, {"0x100000000", -7},         {"0x0X10", -7},
      {"0x10", 16},   {"0X1f", 31}, {"0x00000000FF", 255},       {"+5", 5},
      {"$10", -7},    {"1.5", -7},  {"12abc", -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ini.WriteString("T", "k", c.value);
    EXPECT_EQ(ini.ReadInteger("T", "k", -7), c.integer);
    int32_t value = 0;
    // -7 doubles as the mark for a refused text, so no case may have -7 as its real value.
    EXPECT_EQ(TextToInteger32(c.value, value), c.integer != -7);
  }
}

TEST(IniFile, TypedReadsFollowTheirTextRules) {
  TMemIniFile ini("");
  // ReadBool follows the integer rules: zero is false, another number is true, and text that is no
  // number gives the default. "True" is therefore not understood as a word; it is true only
  // through the default. "0xFFFFFFFF" fills all 32 bits and reads as -1.
  struct Case {
    const char* value;
    int32_t integer;  // ReadInteger with default -7
    bool boolean;     // ReadBool with default true
  } cases[] = {{"12", 12, true}, {"0x1F", 31, true}, {"0X", -7, true},
               {"0", 0, false},  {"True", -7, true}, {"-5", -5, true},
               {" 5", -7, true}, {"", -7, true},     {"0xFFFFFFFF", -1, true}};
  for (const Case& c : cases) {
    ini.WriteString("T", "k", c.value);
    EXPECT_EQ(ini.ReadInteger("T", "k", -7), c.integer) << c.value;
    EXPECT_EQ(ini.ReadBool("T", "k", true), c.boolean) << c.value;
  }
  ini.WriteBool("T", "b", false);
  EXPECT_EQ(ini.ReadString("T", "b", ""), "0");
  ini.WriteDateTime("T", "d", EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 0, 0));
  EXPECT_EQ(ini.ReadString("T", "d", ""), "2024-02-29 13:05:00");
  EXPECT_DOUBLE_EQ(ini.ReadDateTime("T", "d", 0),
                   EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 0, 0));
  EXPECT_DOUBLE_EQ(ini.ReadDate("T", "missing", 3.5), 3.5);
  ini.WriteFloat("T", "f", 2.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "f", 0), 2.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "b2", 1.25), 1.25);
  TMemoryStream out(std::vector<uint8_t>{0x01, 0xAB, 0x00});
  ini.WriteBinaryStream("T", "bin", out);
  // Each byte becomes two upper-case hex digits, so 0x01, 0xAB, 0x00 is stored as "01AB00".
  EXPECT_EQ(ini.ReadString("T", "bin", ""), "01AB00");
  TMemoryStream in;
  EXPECT_EQ(ini.ReadBinaryStream("T", "bin", in), 3);
  EXPECT_EQ(in.Bytes(), (std::vector<uint8_t>{0x01, 0xAB, 0x00}));
  // The stream is left at its start, so a caller can read the bytes without seeking first.
  EXPECT_EQ(in.Position(), 0);
}
