#pragma once

// A part of a message whose form a layer above this one reads and writes:
// the codecs place it among their command's fields, and the layer that owns
// the form fills it (for example sql/sql_object_parts.h).

namespace kov::protocol {

class TCommandStream;

class TStreamPart {
 public:
  virtual ~TStreamPart() = default;
  virtual void WritePart(TCommandStream& stream) const = 0;
  virtual void ReadPart(TCommandStream& stream) = 0;
};

}  // namespace kov::protocol
