#pragma once

// The byte-stream base: sequential reads and writes at a position within a
// size. Memory and file streams derive from it; every layer's binary
// encodings read and write through it. Not thread-safe: one thread at a time.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/stream_errors.h"

namespace kov::platform {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A stream that takes over the encoding of strings (a hash stream, the
// application-server command stream with its code-page setting). The string
// encoders ask a stream for it first; such a stream answers itself from
// TStream::StringStreamer.
class IStringStreamerStream {
 public:
  virtual ~IStringStreamerStream() = default;
  virtual void WriteString(const std::string& value) = 0;
  virtual std::string ReadString() = 0;
};

class TStream {
 public:
  virtual ~TStream() = default;

  // Answers the number of bytes read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Answers the number of bytes written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Answers the new position; EStreamError for a position before the start.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  // The default measures by seeking to the end and back.
  virtual int64_t Size();
  // The default refuses: the stream's size is not the caller's to set.
  virtual void SetSize(int64_t size);
  // Room for the stream to reach `size` bytes without moving what it holds
  // again on the way, for a writer that knows the size ahead; size and
  // position stay. The default does nothing.
  virtual void Reserve(int64_t size) { (void)size; }
  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  // Bytes between the position and the end.
  int64_t Remaining();

  // Exactly `count` bytes, or EReadError / EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies `count` bytes from the source's position; a count of 0 copies the
  // whole source from its start. Answers the count copied.
  int64_t CopyFrom(TStream& source, int64_t count);

  // The stream's own encoding of strings, or null for the plain form. A
  // virtual call rather than a cross-cast: strings are encoded by the
  // thousand, and the cast walks the class hierarchy comparing type names.
  virtual IStringStreamerStream* StringStreamer() { return nullptr; }

  // A version of the binary layouts agreed for this stream alone (a
  // connection that negotiated one). Without one, the encoders use the
  // process-wide version that the layer defining the layouts keeps.
  const std::optional<int32_t>& OwnStructureVersion() const { return ownVersion_; }
  void SetStructureVersion(int32_t version) { ownVersion_ = version; }
  void UseProcessStructureVersion() { ownVersion_.reset(); }

 private:
  std::optional<int32_t> ownVersion_;
};

}  // namespace kov::platform
