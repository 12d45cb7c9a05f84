#pragma once

// Every message of the commands that have a codec in this folder, by class,
// command and direction, with a function that decodes one body and encodes
// it again. The fuzz harness over all decoders (tests/fuzz/
// command_codecs_fuzz.cpp) and the round-trip tests walk it, so that a
// codec added here is fuzzed and tested without more wiring.

#include <cstdint>
#include <string>
#include <vector>

namespace kov::protocol {

class TCommandStream;

// The command number a class's creation parameters are listed under.
inline constexpr int32_t kCreationParameters = -1;

struct TCommandCodec {
  const char* className;
  // The command's number, or kCreationParameters.
  int32_t command;
  bool reply;
  // The message type's name, as the tests report it.
  const char* message;
  // Reads one body from `in` (at its position) and writes it to `out`.
  void (*roundTrip)(TCommandStream& in, TCommandStream& out);
};

const std::vector<TCommandCodec>& CommandCodecs();

// The codec of one message; raises std::out_of_range for none.
const TCommandCodec& CommandCodec(const std::string& className, int32_t command, bool reply);

}  // namespace kov::protocol
