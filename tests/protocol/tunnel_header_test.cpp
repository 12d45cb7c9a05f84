// The HTTP tunnel's 48-byte header and its error text, byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/protocol_errors.h"
#include "protocol/tunnel_header.h"
#include "support/hex.h"

namespace kov::protocol {
namespace {

// Copies by iterator range, so the zero bytes inside a header survive into the vector that Hex
// results are compared with.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(TunnelHeader, AMessageRequestsHeaderIsLaidOutLittleEndianWithItsHandleAndCommand) {
  TClientPassedCmndMessage header;
  // 148 is 0x94, hence the leading 94 00 00 00; the body built here is only 48 bytes, so the field
  // goes out as set, not measured.
  header.Length = 148;
  header.ClientAuthenticationID = 0x01020304;
  // A different value at each position, A0 to BF, makes a shifted or reversed handle show up.
  for (size_t i = 0; i < header.ClientHandle.size(); ++i)
    header.ClientHandle[i] = static_cast<uint8_t>(0xA0 + i);
  header.CPCmndType = cpcStndComm;
  std::string body;
  AppendTunnelHeader(body, header);
  EXPECT_EQ(Bytes(body),
            test_support::Hex("94 00 00 00 02 00 00 00 04 03 02 01 "
            "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF "
            "B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF "
            "01 00 00 00"));
  const TClientPassedCmndMessage back = ReadTunnelHeader(body);
  EXPECT_EQ(back.Length, 148);
  EXPECT_EQ(back.StreamVersion, TunnelStreamVersion);
  EXPECT_EQ(back.ClientAuthenticationID, 0x01020304u);
  EXPECT_EQ(back.ClientHandle, header.ClientHandle);
  EXPECT_EQ(back.CPCmndType, cpcStndComm);
  EXPECT_EQ(back.Error, cpSuccess);
}

TEST(TunnelHeader, AFailuresTextFollowsTheHeaderAsUtf16WithItsCount) {
  TClientPassedCmndMessage header;
  header.Error = cpConnectionFailure;
  std::string body;
  AppendTunnelHeader(body, header);
  AppendTunnelErrorText(body, "Né");
  // The count is in UTF-16 units, not bytes: N and é are two units, 4E 00 and E9 00.
  EXPECT_EQ(Bytes(body.substr(TunnelHeaderSize)), test_support::Hex("02 00 00 00 4E 00 E9 00"));
  EXPECT_EQ(ReadTunnelHeader(body).Error, cpConnectionFailure);
  EXPECT_EQ(ReadTunnelErrorText(body), "Né");
}

TEST(TunnelHeader, ShortBodiesAndOverlongTextCountsAreRefused) {
  EXPECT_THROW(ReadTunnelHeader(std::string(47, '\0')), EMessageFormatError);
  std::string body;
  AppendTunnelHeader(body, TClientPassedCmndMessage{});
  // A body that ends right after its header has no count at all, and reads as empty text instead
  // of throwing.
  EXPECT_EQ(ReadTunnelErrorText(body), "");
  // The explicit length 6 keeps the zero bytes, where a plain C string would stop after \x10.
  body += std::string("\x10\x00\x00\x00\x41\x00", 6);  // 16 units promised, 1 sent
  EXPECT_THROW(ReadTunnelErrorText(body), EMessageFormatError);
}

}  // namespace
}  // namespace kov::protocol
