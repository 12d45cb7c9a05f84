#pragma once

#include "core/objects/streamable.h"
#include "core/stream/stream_version.h"

namespace kov::schema {

// The base of the schema's streamable objects: their layout version is the
// process-wide structure version.
// Not thread-safe: one thread at a time, unless the subclass says otherwise.
class TQ3DSStreamableObject : public core::TStreamableObject {
 public:
  int32_t GetStructureVersion() const override { return core::StreamStructureVersion(); }
};

}  // namespace kov::schema
