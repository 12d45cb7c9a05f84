// libFuzzer target for the frames of the notification socket: the input is
// one message as it arrives on that connection (header and body), read as
// the portal reads it (appclient/notification/notification_socket.cpp): a
// kind-3 message of command 1 whose body is a data-event list in the
// Unicode string form. The frame and the list must be read or refused with
// kov::Exception; a list that was read writes a form that reads back to
// the same bytes. Built by scripts/build-fuzz.sh; the seeds are replayed
// by the test run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/stream/stream.h"
#include "database/changes/data_event.h"
#include "platform/exception.h"
#include "protocol/command_stream.h"
#include "protocol/notification_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kov::protocol::TCommandStream frame(1024);
  frame.SetMaxMessageSize(1 << 20);
  kov::database::TKODataEventList events;
  try {
    frame.ReadFromBuffer(data, size);
    if (frame.CommandType() != kov::protocol::ctNotification ||
        frame.CommandID() != kov::protocol::kNotifyDataEvents)
      return 0;  // passed over, as the portal does
    frame.SetUnicode(true);
    frame.MoveToParameterStreamStart();
    events.ReadFromStream(frame);
  } catch (const kov::Exception&) {
    return 0;
  }
  if (frame.Position() > frame.Size()) std::abort();
  kov::protocol::TCommandStream out(1024);
  events.WriteToStream(out);
  out.MoveToParameterStreamStart();
  kov::database::TKODataEventList again;
  again.ReadFromStream(out);
  kov::protocol::TCommandStream out2(1024);
  again.WriteToStream(out2);
  if (std::vector<uint8_t>(out.Body(), out.Body() + out.Size()) !=
      std::vector<uint8_t>(out2.Body(), out2.Body() + out2.Size()))
    std::abort();
  return 0;
}
