#pragma once

// The reading of a command's fields that every codec shares: counts and
// byte strings that the rest of the message must be able to hold, so that
// nothing is allocated from an unchecked length. A request's decoder (the
// servant's side) raises EServantInput, a reply's decoder (the client's
// side) EMessageFormatError; each with the message both ends have always
// given.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace kov::protocol {

class TCommandStream;

// Input a servant cannot take: a request whose fields do not fit the
// message, or that the servant refuses.
class EServantInput : public Exception {
 public:
  KOV_ERROR_NAME("EServantInput")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// The bytes between the stream's position and the end of its body.
int64_t BytesLeft(TCommandStream& stream);

// Requests. An i32 count of entries of at least minBytes bytes each:
// EServantInput "A count of <n> <what> does not fit the message" for a
// negative count or one the rest of the message cannot hold.
int32_t ReadRequestCount(TCommandStream& stream, int32_t minBytes, const std::string& what);
// An i32 length and that many bytes, seen where they lie in the stream
// (valid while the stream's body is): EServantInput "The <what>'s length
// <n> does not fit the request" for a negative length or one past the end.
std::string_view ReadRequestBytes(TCommandStream& stream, const std::string& what);

// Replies. An i32 count as above: EMessageFormatError "Invalid reply:
// <what> count <n> does not fit the <m> bytes left".
int32_t ReadReplyCount(TCommandStream& stream, int32_t minBytes, const std::string& what);
// A byte string (none for a length below 1) seen in place:
// EMessageFormatError "The <what>'s length <n> passes the end of the reply".
std::string_view ReadReplyBytes(TCommandStream& stream, const std::string& what);

// An i32 length and the bytes.
void WriteBytes(std::string_view bytes, TCommandStream& stream);

}  // namespace kov::protocol
