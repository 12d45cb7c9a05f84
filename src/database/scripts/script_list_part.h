#pragma once

// The schema's named scripts in the schema fetch's reply
// (protocol/commands/distributed_connection_codec.h, TStructureReply): a
// string list whose objects are the scripts' details. A missing list is
// written as an empty one; reading appends to the list given.

#include <stdexcept>

#include "core/objects/streamable.h"
#include "core/text/string_list.h"
#include "database/scripts/sql_script.h"
#include "protocol/command_stream.h"
#include "protocol/commands/stream_part.h"

namespace kov::database {

class TScriptListPart : public protocol::TStreamPart {
 public:
  explicit TScriptListPart(const core::TStringList* scripts) : source_(scripts) {}
  explicit TScriptListPart(core::TStringList& target) : target_(&target) {}

  void WritePart(protocol::TCommandStream& stream) const override {
    core::StringsToStream(stream, source_, true);
  }
  void ReadPart(protocol::TCommandStream& stream) override {
    if (target_ == nullptr) throw std::logic_error("A script list sent is not read into");
    core::StreamToStrings(stream, *target_, core::StreamableClassOf<TScriptDetails>());
  }

 private:
  const core::TStringList* source_ = nullptr;
  core::TStringList* target_ = nullptr;
};

}  // namespace kov::database
