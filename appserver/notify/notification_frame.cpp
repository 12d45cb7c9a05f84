/*
 * Encodes a list of data events as one complete notification message, returned as a copy that
 * outlives the stream it was built in.
 */
#include "appserver/notify/notification_frame.h"

#include "database/changes/data_event.h"
#include "protocol/command_stream.h"
#include "protocol/notification_wire.h"

namespace kov::appserver {

std::vector<uint8_t> EncodeDataEventFrame(database::TKODataEventList& events) {
  protocol::TCommandStream frame("Notification frame", 1024);
  frame.SetUnicode(true);
  frame.Clear();
  frame.MoveToParameterStreamStart();
  frame.SetCommandType(protocol::ctNotification);
  frame.SetCommandID(protocol::kNotifyDataEvents);
  events.WriteToStream(frame);
  // Comes last because the length is known only after the events are written.
  frame.FillInLength();
  return std::vector<uint8_t>(frame.Message(), frame.Message() + frame.MessageSize());
}

}  // namespace kov::appserver
