#pragma once

// Sequential byte streams. The stream base, the file stream and the stream
// errors are the platform's; the memory stream is the object library's (it is
// also an object there). Every binary encoding is little-endian; the
// primitives that write values onto a stream are in value_encoding.h.

#include <cstdint>
#include <string>

#include "containers/objlib/objlib_memory_stream.h"
#include "platform/files/file_stream.h"

namespace kov::core {

using containers::TMemoryStream;
using platform::EFCreateError;
using platform::EFOpenError;
using platform::EReadError;
using platform::EStreamError;
using platform::EWriteError;
using platform::fmCreate;
using platform::fmOpenRead;
using platform::fmOpenReadWrite;
using platform::fmOpenWrite;
using platform::TFileStream;
using platform::TSeekOrigin;
using platform::TStream;

// The structure version the encodings use on a stream: its own when one was
// set (a connection that negotiated a version), else the process-wide
// StreamStructureVersion at the moment of asking.
int32_t StructureVersionOf(const TStream& stream);

// A stream with its own encoding of strings answers it from
// TStream::StringStreamer.
using platform::IStringStreamerStream;

}  // namespace kov::core
