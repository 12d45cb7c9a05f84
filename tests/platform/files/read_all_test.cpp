#include "platform/files/read_all.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "file_test_folder.h"

namespace kov::platform {
namespace {

using ReadAllTest = FileTestFolder;

// Every byte value, NULs included, at sizes around the read's block of
// 16,384 bytes, read back whole from the start and from part-way in.
TEST_F(ReadAllTest, TheRestOfAFileIsReadWholeAtEverySizeAroundABlock) {
  for (const size_t size : {0, 1, 16383, 16384, 16385, 32768, 100001}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    const std::string path = Path("f" + std::to_string(size));
    Put(path, bytes);
    ASSERT_EQ(Get(path).size(), size);

    std::ifstream whole(path, std::ios::binary);
    EXPECT_EQ(ReadRemainingBytes(whole), bytes) << size;
    EXPECT_TRUE(whole.eof());
    EXPECT_EQ(ReadRemainingBytes(whole), "") << "a second read at the end gives nothing";

    std::ifstream partWay(path, std::ios::binary);
    const size_t skip = size / 3;
    partWay.seekg(static_cast<std::streamoff>(skip));
    EXPECT_EQ(ReadRemainingBytes(partWay), bytes.substr(skip)) << size;
  }
}

// A stream that is not a file (no size to ask for) is read to its end too.
TEST_F(ReadAllTest, AStreamWithoutASizeIsReadToItsEnd) {
  const std::string text(50000, 'x');
  std::istringstream in(text + "end");
  EXPECT_EQ(ReadRemainingBytes(in), text + "end");
}

}  // namespace
}  // namespace kov::platform
