/*
 * Checks the basic contract of the memory and file streams: how reads, writes, seeks and resizing
 * move the position and what they answer at the end of the data. The file test writes a file,
 * reads it back and then provokes both open errors.
 */
#include "core/stream/stream.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace kov::core {
namespace {

TEST(MemoryStream, ReadAnswersTheCountRead) {
  TMemoryStream s;
  EXPECT_EQ(s.Write("abcdef", 6), 6);
  EXPECT_EQ(s.Position(), 6);
  EXPECT_EQ(s.Size(), 6);
  s.SetPosition(4);
  char buffer[8] = {};
  // Read stops at the end and answers how much it got, two bytes from position 4 of 6. ReadBuffer
  // insists on the full count and raises instead.
  EXPECT_EQ(s.Read(buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(s.Read(buffer, 8), 0);
  s.SetPosition(1);
  EXPECT_THROW(s.ReadBuffer(buffer, 6), EReadError);
  // Counted from the end, -2 leads to 6 - 2 = 4.
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 4);
  EXPECT_EQ(s.Remaining(), 2);
  EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
  // Writing beyond the end fills the gap with zeros.
  s.SetPosition(8);
  s.WriteBuffer("z", 1);
  EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 'z'}));
  s.SetSize(3);
  // The position was 9 and is pulled back to the new end.
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Size(), 3);
}

TEST(FileStream, WritesReadsAndReportsFailures) {
  const test_support::TempFolder temp("stream");
  const auto& dir = temp.path();
  const std::string name = (dir / "data.bin").string();
  {
    // The inner scope closes the file before it is opened again for reading.
    TFileStream out(name, fmCreate);
    out.WriteBuffer("hello world", 11);
    EXPECT_EQ(out.Size(), 11);
  }
  {
    TFileStream in(name, fmOpenRead);
    EXPECT_EQ(in.Size(), 11);
    in.SetPosition(6);
    char buffer[16] = {};
    EXPECT_EQ(in.Read(buffer, 16), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    TMemoryStream copy;
    // Copying starts at the source's beginning although the read above left it at its end.
    EXPECT_EQ(copy.CopyFrom(in, 0), 11);  // 0: the whole source from its start
    EXPECT_EQ(copy.Size(), 11);
  }
  const std::string missing = (dir / "missing.bin").string();
  try {
    TFileStream in(missing, fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message().rfind("Cannot open file \"" + missing + "\". ", 0), 0u);
  }
  EXPECT_THROW(TFileStream((dir / "no" / "x").string(), fmCreate), EFCreateError);
}

}  // namespace
}  // namespace kov::core
