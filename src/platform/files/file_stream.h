#pragma once

// A byte stream over a file. Not thread-safe: one thread at a time.

#include <cstdint>
#include <string>

#include "platform/files/file_handle.h"
#include "platform/stream.h"

namespace kov::platform {

// fmCreate creates the file or empties an existing one; the other modes open
// an existing file. Failures raise EFCreateError (fmCreate) or EFOpenError,
// "Cannot create file "<name>". <reason>" / "Cannot open file "<name>". <reason>".
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, uint16_t mode);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
  FileHandle file_;
};

}  // namespace kov::platform
