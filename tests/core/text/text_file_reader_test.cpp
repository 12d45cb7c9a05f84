/*
 * Drives a line reader over strings held in memory and over a file on disk. The first case walks
 * one reader from its start past its end and back again through Reset; the second gets a reader
 * from a callback and reads until readln returns false.
 */
#include "core/text/text_file_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace kov::core {
namespace {

TEST(StringsFileReaderTest, ReadsLinesThenStopsAndResets) {
  TStringList sl;
  sl.SetText("one\ntwo");
  TStringsFileReader reader(sl);
  sl.Clear();  // the reader holds its own copy
  std::string line = "stale";
  EXPECT_TRUE(reader.Exists());
  EXPECT_EQ(reader.FileAge(), 0);
  EXPECT_FALSE(reader.EOFile());
  EXPECT_TRUE(reader.readln(line));
  EXPECT_EQ(line, "one");
  EXPECT_EQ(reader.LineNum(), 1);
  EXPECT_TRUE(reader.readln(line));
  EXPECT_EQ(line, "two");
  EXPECT_TRUE(reader.EOFile());
  EXPECT_FALSE(reader.readln(line));
  EXPECT_EQ(line, "");
  reader.Reset();
  EXPECT_EQ(reader.LineNum(), 0);
  EXPECT_TRUE(reader.readln(line));
  EXPECT_EQ(line, "one");
}

TEST(StringsFileReaderTest, LoadsAFileThroughTheReaderCallback) {
  const test_support::TempFolder temp("reader");
  const auto path = temp.path() / "script.sql";
  // Binary mode keeps the CRLF pairs as written. The reader has to drop the leading byte order
  // mark, keep the blank line and make no extra line out of the final break.
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF"
                                           "create table t;\r\n\r\ndrop t;\r\n";
  const TGetFileReaderFn open = [](const std::string& name) {
    return std::make_unique<TStringsFileReader>(name);
  };
  auto reader = open(path.string());
  std::vector<std::string> lines;
  std::string line;
  while (reader->readln(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"create table t;", "", "drop t;"}));
  std::filesystem::remove(path);
  EXPECT_THROW(open(path.string()), EFOpenError);
}

}  // namespace
}  // namespace kov::core
