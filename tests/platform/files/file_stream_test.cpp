/*
 * Checks that TFileStream turns file failures into typed exceptions and keeps its size and
 * position consistent while writing, resizing and copying. Opening, creating, reading and writing
 * each have their own exception type, and the open and create messages carry the path and the
 * system's reason. Where a test also looks at the disk, it reads the file by name while the stream
 * is still open.
 */
#include "platform/files/file_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "file_test_folder.h"

namespace kov::platform {
namespace {

using FileStreamTest = FileTestFolder;

TEST_F(FileStreamTest, FailuresRaiseTheFileErrorWithTheSystemsReason) {
  const std::string missing = Path("missing");
  try {
    TFileStream in(missing, fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  const std::string nowhere = Path("no/x");
  try {
    TFileStream out(nowhere, fmCreate);
    FAIL() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + nowhere + "\". No such file or directory");
  }
  try {
    TFileStream folder(dir_.string(), fmOpenRead);
    FAIL() << "opened a folder as a file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + dir_.string() + "\". Is a directory");
  }
}

TEST_F(FileStreamTest, BufferReadsAndWritesAreAllOrError) {
  const std::string name = Path("f");
  TFileStream file(name, fmCreate);
  file.WriteBuffer("hello world", 11);
  EXPECT_EQ(file.Size(), 11);
  EXPECT_EQ(file.Position(), 11);
  // Position 6 of 11 leaves 5 bytes, so asking for 6 below is one too many and must throw instead
  // of returning a short count.
  file.SetPosition(6);
  EXPECT_EQ(file.Remaining(), 5);
  char buffer[16] = {};  // room for the whole file: a short read still fills what it got
  EXPECT_THROW(file.ReadBuffer(buffer, 6), EReadError);
  try {
    // ReadBuffer may have moved the position before failing, so it is set again; 12 is one more
    // than the whole file.
    file.SetPosition(0);
    file.ReadBuffer(buffer, 12);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  EXPECT_THROW(file.Seek(-1, TSeekOrigin::soBeginning), EStreamError);

  // Opened on the same file while the first stream is still open, so that the write fails because
  // of the mode.
  TFileStream readOnly(name, fmOpenRead);
  try {
    readOnly.WriteBuffer("x", 1);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
}

TEST_F(FileStreamTest, SetSizeCutsTheFileAndKeepsThePositionInside) {
  const std::string name = Path("f");
  TFileStream file(name, fmCreate);
  file.WriteBuffer("0123456789", 10);
  // The position stood at 10, beyond the new end, and is pulled back to 4.
  file.SetSize(4);
  EXPECT_EQ(file.Size(), 4);
  EXPECT_EQ(file.Position(), 4);
  file.SetSize(6);  // grows with zeros; the position stays
  EXPECT_EQ(file.Position(), 4);
  EXPECT_EQ(Get(name), std::string("0123\0\0", 6));
  EXPECT_THROW(file.SetSize(-1), EStreamError);
}

TEST_F(FileStreamTest, CopyFromTakesACountOrTheWholeSource) {
  const std::string from = Path("from"), to = Path("to");
  Put(from, std::string(70000, 'q') + "tail");  // more than one copy buffer
  TFileStream source(from, fmOpenRead);
  TFileStream target(to, fmCreate);
  // Skips the 70000 filler bytes, so that a count of 4 copies just "tail" and leaves the source at
  // its end.
  source.SetPosition(70000);
  EXPECT_EQ(target.CopyFrom(source, 4), 4);
  // A count of 0 means the whole source from its start, wherever it stands: 70000 + 4 = 70004
  // bytes. They are added after the "tail" already in the target, since the target is not rewound.
  EXPECT_EQ(target.CopyFrom(source, 0), 70004);
  EXPECT_EQ(Get(to), "tail" + std::string(70000, 'q') + "tail");
  EXPECT_THROW(target.CopyFrom(source, 1), EReadError);  // the source is at its end
}

TEST_F(FileStreamTest, AStreamCarriesItsOwnStructureVersionOnlyWhenGivenOne) {
  TFileStream file(Path("f"), fmCreate);
  // An empty value means the stream has no version of its own, which is the state at the start and
  // again after UseProcessStructureVersion.
  EXPECT_FALSE(file.OwnStructureVersion().has_value());
  file.SetStructureVersion(128);
  EXPECT_EQ(file.OwnStructureVersion(), 128);
  file.UseProcessStructureVersion();
  EXPECT_FALSE(file.OwnStructureVersion().has_value());
}

}  // namespace
}  // namespace kov::platform
