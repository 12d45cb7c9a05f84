#pragma once

// The plain message that comes before a TLS handshake: a creation message
// (kind 0) whose body is the one-byte-character string "SSLConnection"
// (int32 byte count, then the bytes). A server that speaks TLS answers with
// the same message and then accepts the handshake, so that a client that
// reached a plain server learns so from a message instead of a failed
// handshake.

#include "protocol/command_stream.h"

namespace kov::protocol {

inline constexpr const char* kTlsHeaderText = "SSLConnection";

// Replaces the stream's content with the header message.
void WriteTlsHeader(TCommandStream& stream);
// Whether the message read into the stream is the header (its position is
// left at the body's start).
bool IsTlsHeader(TCommandStream& stream);

}  // namespace kov::protocol
