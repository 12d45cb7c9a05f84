/*
 * Builds and recognises the message announcing TLS, and tells from the first bytes whether a peer
 * began a handshake without it.
 */
#include "protocol/tls_header.h"

#include <cstring>

#include "core/stream/value_encoding.h"

namespace kov::protocol {

namespace {
constexpr int32_t kTextLength = 13;  // "SSLConnection"
}

void WriteTlsHeader(TCommandStream& stream) {
  stream.Clear();
  stream.SetCommandType(ctCreationCommand);
  core::writeIntToStream(kTextLength, stream);
  stream.Write(kTlsHeaderText, kTextLength);
  stream.FillInLength();
}

bool IsTlsHeader(TCommandStream& stream) {
  // The exact size, 4 + 13 = 17 bytes, is settled first, so the count and the text compared below
  // lie within the body.
  if (stream.CommandType() != ctCreationCommand || stream.Size() != 4 + kTextLength) return false;
  const uint8_t* body = stream.Body();
  stream.MoveToParameterStreamStart();
  return core::ReadIntFromStream(stream) == kTextLength && std::memcmp(body + 4, kTlsHeaderText, kTextLength) == 0;
}

namespace {
constexpr uint8_t kHandshakeRecord = 22;
constexpr uint8_t kMajorVersion = 3;
constexpr uint8_t kClientHello = 1;
}  // namespace

// Each byte is tested only once it has arrived: none, or 22 alone, answers false; 22 then 2
// answers true.
bool CannotBeTlsClientHello(const uint8_t* bytes, size_t size) {
  return (size > 0 && bytes[0] != kHandshakeRecord) || (size > 1 && bytes[1] != kMajorVersion) ||
         (size > 5 && bytes[5] != kClientHello);
}

bool IsTlsClientHello(const uint8_t* bytes, size_t size) {
  return size >= kTlsHelloProbeSize && !CannotBeTlsClientHello(bytes, size);
}

}  // namespace kov::protocol
