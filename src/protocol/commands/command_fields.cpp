/*
 * Reads counts and byte strings from a message body and refuses those the remaining bytes cannot
 * hold. Each reader takes the i32 first, which moves the position, then compares it with
 * BytesLeft, so the bound excludes the number itself. Byte strings that pass go through TakeBytes,
 * which does no check of its own.
 */
#include "protocol/commands/command_fields.h"

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/protocol_errors.h"

namespace kov::protocol {

namespace {

// The bytes at the position, which the stream then moves past.
std::string_view TakeBytes(TCommandStream& stream, int32_t length) {
  // A seek of zero reports the offset without moving. It must come before the second seek, because
  // the view starts there.
  const int64_t at = stream.Seek(0, core::TSeekOrigin::soCurrent);
  stream.Seek(length, core::TSeekOrigin::soCurrent);
  return {reinterpret_cast<const char*>(stream.Body()) + at, static_cast<size_t>(length)};
}

}  // namespace

int64_t BytesLeft(TCommandStream& stream) {
  return stream.Size() - stream.Seek(0, core::TSeekOrigin::soCurrent);
}

int32_t ReadRequestCount(TCommandStream& stream, int32_t minBytes, const std::string& what) {
  const int32_t count = core::ReadIntFromStream(stream);
  // Widening to 64 bits keeps the product exact: a count of 0x40000000 with minBytes 4 would
  // overflow 32 bits. A zero count passes even at the end of the body.
  if (count < 0 || static_cast<int64_t>(count) * minBytes > BytesLeft(stream))
    throw EServantInput("A count of " + std::to_string(count) + " " + what +
                        " does not fit the message");
  return count;
}

std::string_view ReadRequestBytes(TCommandStream& stream, const std::string& what) {
  const int32_t length = core::ReadIntFromStream(stream);
  if (length < 0 || length > BytesLeft(stream))
    throw EServantInput("The " + what + "'s length " + std::to_string(length) +
                        " does not fit the request");
  return TakeBytes(stream, length);
}

int32_t ReadReplyCount(TCommandStream& stream, int32_t minBytes, const std::string& what) {
  const int32_t count = core::ReadIntFromStream(stream);
  if (count < 0 || static_cast<int64_t>(count) * minBytes > BytesLeft(stream)) {
    throw EMessageFormatError("Invalid reply: " + what + " count " + std::to_string(count) +
                              " does not fit the " + std::to_string(BytesLeft(stream)) +
                              " bytes left");
  }
  return count;
}

std::string_view ReadReplyBytes(TCommandStream& stream, const std::string& what) {
  const int32_t length = core::ReadIntFromStream(stream);
  // Unlike in ReadRequestBytes, a negative length gives an empty view, not an error, and the
  // position stays just after the length.
  if (length < 1) return {};
  if (length > BytesLeft(stream))
    throw EMessageFormatError("The " + what + "'s length " + std::to_string(length) +
                              " passes the end of the reply");
  return TakeBytes(stream, length);
}

void WriteBytes(std::string_view bytes, TCommandStream& stream) {
  core::writeIntToStream(static_cast<int32_t>(bytes.size()), stream);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace kov::protocol
