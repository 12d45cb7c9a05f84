#pragma once

// The stream behind the structure hash: it keeps no bytes, only the running
// ELF hash (containers::HashBuffer) of everything written to it. Strings
// written to it always take the plain form, so the hash covers exactly the
// bytes of the object's binary form on a stream without a string encoding of
// its own.

#include <cstdint>
#include <string>

#include "core/stream/stream.h"

namespace kov::core {

// Not thread-safe: one thread at a time.
class THashStream : public TStream, public IStringStreamerStream {
 public:
  THashStream(int32_t InitialVal, uint32_t CodePage) : fHashVal(InitialVal), fCodePage(CodePage) {}

  int32_t HashVal() const { return fHashVal; }
  uint32_t CodePage() const { return fCodePage; }

  // Folds the bytes into the hash; answers Count.
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Reading is an abstract-call error.
  int64_t Read(void* Buffer, int64_t Count) override;
  // The position is the number of bytes written.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  IStringStreamerStream* StringStreamer() override { return this; }
  void WriteString(const std::string& value) override;
  std::string ReadString() override;

 private:
  int32_t fHashVal;
  uint32_t fCodePage;
  int64_t written_ = 0;
};

}  // namespace kov::core
