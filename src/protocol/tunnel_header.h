#pragma once

// The HTTP tunnel's framing: every request and response body begins with a
// 48-byte header naming the tunnel session; a message request carries a
// whole protocol message after it, a failed response the server's error
// text. Both ends build and read bodies as byte strings.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/command_stream.h"

namespace kov::protocol {

inline constexpr int32_t TunnelHeaderSize = 48;
// The tunnel format a client sends.
inline constexpr int32_t TunnelStreamVersion = 2;

enum TCPCmndType : uint8_t { cpcConnect = 0, cpcStndComm = 1, cpcDisconnect = 2 };
enum TCPCmndError : uint8_t {
  cpSuccess = 0,
  cpConnectionFailure = 1,
  cpDisconnected = 2,
  cpCompleteCrap = 3,
};

// The handle a server gives a tunnel session; all zero in a connect request.
using TunnelHandle = std::array<uint8_t, 32>;

// Not thread-safe: one thread at a time. A value.
struct TClientPassedCmndMessage {
  int32_t Length = TunnelHeaderSize;  // the whole body, this header included
  int32_t StreamVersion = TunnelStreamVersion;
  uint32_t ClientAuthenticationID = 0;
  TunnelHandle ClientHandle{};
  uint8_t CPCmndType = cpcConnect;
  uint8_t Error = cpSuccess;
};

// Appends the 48 bytes of the header (padding zero).
void AppendTunnelHeader(std::string& body, const TClientPassedCmndMessage& header);
// The header at the start of the body; raises EMessageFormatError when the
// body is shorter than a header.
TClientPassedCmndMessage ReadTunnelHeader(std::string_view body);
// The error text after a failed response's header: int32 count of UTF-16
// code units, then the units.
void AppendTunnelErrorText(std::string& body, const std::string& text);
// The text that follows the header of the body; raises EMessageFormatError
// when its count runs past the body.
std::string ReadTunnelErrorText(std::string_view body);

// The end notice that the client of a session whose link authenticated
// seals and sends after the header of its disconnect: a kind-5 message for
// object 0 with no parameters.
void WriteTunnelEndNotice(TCommandStream& notice);
bool IsTunnelEndNotice(const TCommandStream& notice);

}  // namespace kov::protocol
