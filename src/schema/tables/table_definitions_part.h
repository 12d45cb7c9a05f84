#pragma once

// The table definitions of the schema fetch's reply
// (protocol/commands/distributed_connection_codec.h, TStructureReply) in the
// schema layer's form: a string list whose objects are the definitions. The
// server writes the names with their definitions as the list's objects; the
// portal reads them with its own reader, which also notes where each
// definition lies for its schema cache.

#include <functional>
#include <stdexcept>
#include <utility>

#include "core/objects/streamable.h"
#include "core/text/string_list.h"
#include "protocol/command_stream.h"
#include "protocol/commands/stream_part.h"

namespace kov::schema {

class TTableDefinitionsPart : public protocol::TStreamPart {
 public:
  using TReader = std::function<void(protocol::TCommandStream&)>;

  explicit TTableDefinitionsPart(const core::TStringList& tables) : tables_(&tables) {}
  explicit TTableDefinitionsPart(TReader read) : read_(std::move(read)) {}

  void WritePart(protocol::TCommandStream& stream) const override {
    if (tables_ == nullptr) throw std::logic_error("Table definitions read are not written");
    core::StringsToStream(stream, tables_, true);
  }
  void ReadPart(protocol::TCommandStream& stream) override {
    if (!read_) throw std::logic_error("Table definitions sent are not read");
    read_(stream);
  }

 private:
  const core::TStringList* tables_ = nullptr;
  TReader read_;
};

}  // namespace kov::schema
