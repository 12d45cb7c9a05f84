#pragma once

// The attribute catalogue as the reply of its command
// (protocol/commands/distributed_connection_codec.h,
// TAttributeCatalogueReply), in the catalogue's own stream form: the server
// writes its catalogue, the portal reads into a new one.

#include <stdexcept>

#include "database/attributes/attribute_core.h"
#include "protocol/command_stream.h"
#include "protocol/commands/stream_part.h"

namespace kov::database {

class TAttributeCataloguePart : public protocol::TStreamPart {
 public:
  explicit TAttributeCataloguePart(const TAttributeCollectionCore& catalogue)
      : source_(&catalogue) {}
  explicit TAttributeCataloguePart(TAttributeCollectionCore& catalogue)
      : source_(&catalogue), target_(&catalogue) {}

  void WritePart(protocol::TCommandStream& stream) const override {
    source_->WriteToStream(stream);
  }
  void ReadPart(protocol::TCommandStream& stream) override {
    if (target_ == nullptr) throw std::logic_error("An attribute catalogue sent is not read into");
    target_->ReadfromStream(stream);
  }

 private:
  const TAttributeCollectionCore* source_;
  TAttributeCollectionCore* target_ = nullptr;
};

}  // namespace kov::database
