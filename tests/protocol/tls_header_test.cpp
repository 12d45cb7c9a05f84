// The first bytes of a connection: the header message, a message of any
// other kind, or a TLS ClientHello sent without the header.

#include "protocol/tls_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kov::protocol {
namespace {

TEST(TlsClientHello, IsToldApartFromEveryMessageHeader) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool hello;
    bool ruledOut;  // already known not to be one
  } cases[] = {
      {"ClientHello", {0x16, 0x03, 0x01, 0x02, 0x00, 0x01}, true, false},
      {"TheHeaderMessage", {0x29, 0x00, 0x00, 0x00, 0x00, 0x00}, false, true},
      // A message 0x00010316 bytes long opens with the same two bytes; its
      // kind's second byte is 0.
      {"MessageOfALikeLength", {0x16, 0x03, 0x01, 0x00, 0x02, 0x00}, false, true},
      {"MessageOf278Bytes", {0x16, 0x01}, false, true},
      {"RecoverableLength", {0xEA, 0xFC, 0xFF, 0xFF}, false, true},
      {"TooFewBytesYet", {0x16, 0x03, 0x03}, false, false},
      {"Nothing", {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsTlsClientHello(c.bytes.data(), c.bytes.size()), c.hello);
    EXPECT_EQ(CannotBeTlsClientHello(c.bytes.data(), c.bytes.size()), c.ruledOut);
  }
}

}  // namespace
}  // namespace kov::protocol
