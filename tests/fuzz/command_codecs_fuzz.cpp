// libFuzzer target over every command codec of src/protocol/commands/ (the
// catalogue, command_catalogue.h): the first input byte picks the message
// (modulo the catalogue's size), the second the string mode and structure
// version, the rest is the body. A decoder must answer or raise
// kov::Exception, never crash or read past the body; a body it accepted
// encodes to a form that decodes and encodes again to the same bytes.
// Built by scripts/build-fuzz.sh; the seeds are replayed by the test run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/exception.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_catalogue.h"

namespace command_codecs_fuzz {

void Prepare(kov::protocol::TCommandStream& stream, uint8_t mode) {
  stream.SetUnicode((mode & 1) == 0);
  stream.SetCodePage((mode & 1) != 0 ? 1252 : 0);
  stream.SetStructureVersion((mode & 2) != 0 ? 45 : 129);
}

std::vector<uint8_t> Body(kov::protocol::TCommandStream& stream) {
  return std::vector<uint8_t>(stream.Body(), stream.Body() + stream.Size());
}

}  // namespace command_codecs_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace command_codecs_fuzz;
  if (size < 2) return 0;
  const auto& codecs = kov::protocol::CommandCodecs();
  const kov::protocol::TCommandCodec& codec = codecs[data[0] % codecs.size()];
  kov::protocol::TCommandStream in(256);
  kov::protocol::TCommandStream out(256);
  Prepare(in, data[1]);
  Prepare(out, data[1]);
  in.WriteBuffer(data + 2, static_cast<int64_t>(size - 2));
  in.MoveToParameterStreamStart();
  try {
    codec.roundTrip(in, out);
  } catch (const kov::Exception&) {
    return 0;
  }
  if (in.Position() > in.Size()) std::abort();
  // What it wrote reads back and writes the same bytes again.
  out.MoveToParameterStreamStart();
  kov::protocol::TCommandStream again(256);
  Prepare(again, data[1]);
  codec.roundTrip(out, again);
  if (Body(again) != Body(out)) std::abort();
  return 0;
}
