// The read-once settings file: every read answers as TIniFile reads the file
// at the first read, later changes to the file reach only a new object (the
// next start) or a read after the object's own write.

#include <gtest/gtest.h>

#include <string>

#include "config_test_support.h"
#include "core/ini/ini_file.h"
#include "core/ini/read_once_ini.h"

using namespace kov::core;

TEST(ReadOnceIniFile, AnswersAsTheFileReadsAndHoldsItUntilItsOwnWrite) {
  TempFolder dir("readonce");
  const std::string file = dir / "server.ini";
  TempFolder::Write(file,
                    "[Server]\r\nPort = 2100\r\nName=\"  quoted  \"\r\nport=9\r\n[Cache]\r\nSBK=5\r\n");
  TReadOnceIniFile once(file);
  TIniFile plain(file);
  const char* queries[][2] = {{"Server", "Port"}, {"SERVER", "name"}, {"Cache", "SBK"},
                              {"Cache", "None"},  {"None", "Port"}};
  for (const auto& q : queries) {
    SCOPED_TRACE(std::string(q[0]) + "/" + q[1]);
    EXPECT_EQ(once.ReadString(q[0], q[1], "default"), plain.ReadString(q[0], q[1], "default"));
    EXPECT_EQ(once.ValueExists(q[0], q[1]), plain.ValueExists(q[0], q[1]));
  }
  EXPECT_EQ(once.ReadInteger("Server", "Port", 0), 2100);

  // Changed behind the object's back: the object keeps what it read; a new
  // object (the next start) reads the change.
  TempFolder::Write(file, "[Server]\r\nPort=2200\r\n");
  EXPECT_EQ(once.ReadInteger("Server", "Port", 0), 2100);
  EXPECT_EQ(TReadOnceIniFile(file).ReadInteger("Server", "Port", 0), 2200);

  // The object's own write goes to the file, and its next read sees it.
  once.WriteString("Cache", "BKG", "7");
  EXPECT_EQ(plain.ReadString("Cache", "BKG", ""), "7");
  EXPECT_EQ(once.ReadInteger("Cache", "BKG", 0), 7);
  EXPECT_EQ(once.ReadInteger("Server", "Port", 0), 2200);
  once.DeleteKey("Cache", "BKG");
  EXPECT_FALSE(once.ValueExists("Cache", "BKG"));
}
