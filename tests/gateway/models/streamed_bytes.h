#pragma once

// The bytes of an object's stream form, for the stream-form tests.

#include <cstdint>
#include <vector>

#include "core/stream/stream.h"

namespace kov::gateway::streamed_bytes {

// Through the object's own writer: the virtual one for a streamable object,
// the const one for a const object; a temporary is written as it is.
template <class T>
std::vector<uint8_t> StreamedBytes(T&& AObject) {
  core::TMemoryStream s;
  AObject.WriteToStream(s);
  return s.Bytes();
}

}  // namespace kov::gateway::streamed_bytes
