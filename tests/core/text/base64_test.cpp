// Base64 against the test vectors of RFC 4648 and the line form of MIME
// (a carriage return and line feed after every 76 characters).

#include "core/text/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kov::core {
namespace {

TEST(Base64, EncodesThePublishedVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(EncodeBase64(plain), encoded) << plain;
    EXPECT_EQ(EncodeBase64(plain, true), encoded) << plain;
  }
  EXPECT_EQ(EncodeBase64(std::string("\xff\x00\xfe", 3)), "/wD+");
}

// 57 bytes fill one line exactly; one more starts a second line.
TEST(Base64, BreaksMimeLinesAfterSeventySixCharacters) {
  const std::string line = EncodeBase64(std::string(57, 'a'), true);
  EXPECT_EQ(line.size(), 76u);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  const std::string two = EncodeBase64(std::string(58, 'a'), true);
  EXPECT_EQ(two, line + "\r\nYQ==");
  const std::string three = EncodeBase64(std::string(171, 'a'), true);
  EXPECT_EQ(three, line + "\r\n" + line + "\r\n" + line);
  EXPECT_EQ(EncodeBase64(std::string(58, 'a')), line + "YQ==");
}

}  // namespace
}  // namespace kov::core
