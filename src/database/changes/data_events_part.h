#pragma once

// The data event list that follows the commit's flag
// (protocol/commands/distributed_connection_codec.h,
// TCommitTransactionRequest), in the list's own stream form: the portal
// writes its events, the server reads them into its list.

#include "database/changes/data_event.h"
#include "protocol/command_stream.h"
#include "protocol/commands/stream_part.h"

namespace kov::database {

class TDataEventsPart : public protocol::TStreamPart {
 public:
  explicit TDataEventsPart(TKODataEventList& events) : events_(events) {}

  void WritePart(protocol::TCommandStream& stream) const override {
    events_.WriteToStream(stream);
  }
  void ReadPart(protocol::TCommandStream& stream) override { events_.ReadFromStream(stream); }

 private:
  TKODataEventList& events_;
};

}  // namespace kov::database
