#pragma once

// The plain message that comes before a TLS handshake: a creation message
// (kind 0) whose body is the one-byte-character string "SSLConnection"
// (int32 byte count, then the bytes). A server that speaks TLS answers with
// the same message and then accepts the handshake, so that a client that
// reached a plain server learns so from a message instead of a failed
// handshake.

#include <cstddef>
#include <cstdint>

#include "protocol/command_stream.h"

namespace kov::protocol {

inline constexpr const char* kTlsHeaderText = "SSLConnection";

// Replaces the stream's content with the header message.
void WriteTlsHeader(TCommandStream& stream);
// Whether the message read into the stream is the header (its position is
// left at the body's start).
bool IsTlsHeader(TCommandStream& stream);

// A client that sends no header starts the TLS handshake at once. Its first
// bytes are a TLS handshake record (type 22, major version 3) that opens
// with a ClientHello (type 1, the sixth byte). Read as a message header,
// that sixth byte would be the second byte of the kind, which is 0 for
// every kind: the two cannot be mistaken for each other.
inline constexpr size_t kTlsHelloProbeSize = 6;
// Whether the bytes (at least kTlsHelloProbeSize) open a TLS ClientHello.
bool IsTlsClientHello(const uint8_t* bytes, size_t size);
// Whether the first bytes can no longer open one (fewer may still).
bool CannotBeTlsClientHello(const uint8_t* bytes, size_t size);

}  // namespace kov::protocol
