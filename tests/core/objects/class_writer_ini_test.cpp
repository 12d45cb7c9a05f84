#include "core/objects/class_writer_ini.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kov::core {
namespace {

struct EscapeCase {
  std::string plain;
  std::string stored;
};

TEST(IniEscape, Vectors) {
  const EscapeCase cases[] = {
      {"a\r\nb#c", "qqq_escapedText:a#13;#10;b#35;c"},
      {"x#y", "x#y"},
      {"", ""},
      {"\n", "qqq_escapedText:#10;"},
      {"\r", "qqq_escapedText:#13;"},
      {"#10;\n", "qqq_escapedText:#35;10;#10;"},
      {"line1\nline2", "qqq_escapedText:line1#10;line2"},
      // Without a line break but with the prefix: escaped as well, so that
      // reading gives the value back instead of unescaping it.
      {"qqq_escapedText:#35;", "qqq_escapedText:qqq_escapedText:#35;35;"},
      {"qqq_escapedText:", "qqq_escapedText:qqq_escapedText:"},
      // The prefix elsewhere, or in other letter case, is ordinary text.
      {"a qqq_escapedText:#35;", "a qqq_escapedText:#35;"},
      {"QQQ_escapedText:#35;", "QQQ_escapedText:#35;"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(IniEscape(c.plain), c.stored) << c.plain;
    EXPECT_EQ(IniUnEscape(c.stored), c.plain) << c.stored;
  }
}

TEST(IniEscape, UnescapeOfForeignTexts) {
  // Texts that IniEscape never produces are unescaped as they stand.
  EXPECT_EQ(IniUnEscape("qqq_escapedText:#35;"), "#");
  EXPECT_EQ(IniUnEscape("qqq_escapedText:a#13;#10;b"), "a\r\nb");
  EXPECT_EQ(IniUnEscape("qqq_escapedText:#35"), "#35");
  EXPECT_EQ(IniUnEscape("qqq_escapedtext:#35;"), "qqq_escapedtext:#35;");
  EXPECT_EQ(IniUnEscape("#35;"), "#35;");
}

TEST(IniEscape, RandomTextsRoundTrip) {
  // Texts built from the characters the escaping treats specially.
  const std::string pieces[] = {"#", "\r", "\n", "3", "5", "1", "0", ";", "a", "qqq_escapedText:"};
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
    const std::string stored = IniEscape(text);
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos) << stored;
    EXPECT_EQ(IniUnEscape(stored), text);
  }
}

TEST(TClassWriterIni, TextLayoutAndEscaping) {
  TClassWriterIni ini;
  ini.WriteString("First", "Key", "one\r\ntwo");
  ini.WriteInteger("First", "Number", 12);
  ini.WriteString("Second", "Plain", "x#y");
  ini.WriteString("first", "Key", "again\n");
  EXPECT_EQ(ini.Text(),
            "[First]\r\nKey=qqq_escapedText:again#10;\r\nNumber=12\r\n\r\n"
            "[Second]\r\nPlain=x#y\r\n\r\n");
  EXPECT_EQ(ini.ReadString("FIRST", "key", ""), "again\n");
  EXPECT_EQ(ini.ReadInteger("First", "Number", 0), 12);
  // The default is unescaped too.
  EXPECT_EQ(ini.ReadString("First", "Missing", "qqq_escapedText:#35;"), "#");
}

TEST(TClassWriterIni, LoadsTextTrimmingKeysAndValues) {
  TClassWriterIni ini;
  ini.SetText("[S]\n  Key =  padded value  \r\nOther=qqq_escapedText:a#10;b\n");
  EXPECT_EQ(ini.ReadString("S", "Key", ""), "padded value");
  EXPECT_EQ(ini.ReadString("S", "Other", ""), "a\nb");

  TClassWriterIni copy;
  copy.SetText(ini.Text());
  EXPECT_EQ(copy.Text(), ini.Text());
}

}  // namespace
}  // namespace kov::core
