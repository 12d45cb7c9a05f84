#pragma once

// A stream over a file that has no name: made in $TMPDIR (else /tmp) and
// gone from the disk when the stream is destroyed, also when the process
// dies. It holds large contents on their way through the process without
// keeping them in memory.
// Not thread-safe: one thread at a time.

#include <cstdint>

#include "platform/stream.h"

namespace kov::platform {

class TTempFileStream : public TStream {
 public:
  // Raises EFCreateError "Cannot create file "<folder>". <reason>".
  TTempFileStream();
  ~TTempFileStream() override;
  TTempFileStream(const TTempFileStream&) = delete;
  TTempFileStream& operator=(const TTempFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

 private:
  int fd_ = -1;
  int64_t position_ = 0;
};

}  // namespace kov::platform
