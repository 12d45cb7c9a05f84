/*
 * Answers which structure version governs one stream, looked up on each call.
 */
#include "core/stream/stream.h"

#include "core/stream/stream_version.h"

namespace kov::core {

int32_t StructureVersionOf(const TStream& stream) {
  return stream.OwnStructureVersion().value_or(StreamStructureVersion());
}

}  // namespace kov::core
