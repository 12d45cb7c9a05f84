#pragma once

// The small byte-stream abstraction the object stream writes to and reads from:
// sequential reads and writes at a position within a size. TMemoryStream is also
// an object of the object library (it can be stored in an object stream);
// FileByteStream opens a file.

#include <cstdint>
#include <string>
#include <vector>

#include "containers/objlib/objlib_object.h"
#include "platform/exception.h"

namespace kov::containers {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Both answer the number of bytes actually moved.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  virtual int64_t Size() const = 0;
  virtual int64_t Position() const = 0;
  virtual void SetPosition(int64_t Pos) = 0;
};

// Errors of the streams and of the object reader and writer.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
// The bytes read are not what the format requires (such as a wrong signature).
class EInvalidStreamFormat : public EStreamError {
 public:
  EInvalidStreamFormat() : EStreamError("Invalid stream format") {}
};
// A value carries a tag that is not allowed where it is read.
class EInvalidValue : public EStreamError {
 public:
  EInvalidValue() : EStreamError("Invalid property value") {}
};
// The stream ended before the bytes asked for.
class EStreamReadError : public EStreamError {
 public:
  EStreamReadError() : EStreamError("Stream read error") {}
};
class EStreamWriteError : public EStreamError {
 public:
  EStreamWriteError() : EStreamError("Stream write error") {}
};
class EFileOpenError : public EStreamError {
 public:
  explicit EFileOpenError(const std::string& fileName, const std::string& reason)
      : EStreamError("Cannot open file \"" + fileName + "\". " + reason) {}
};

// Not thread-safe: one thread at a time.
class TMemoryStream : public TObject, public ByteStream {
  KOV_OBJLIB_CLASS()
 public:
  TMemoryStream() = default;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Size() const override { return static_cast<int64_t>(FData.size()); }
  int64_t Position() const override { return FPosition; }
  void SetPosition(int64_t Pos) override { FPosition = Pos < 0 ? 0 : Pos; }
  // New bytes are zero; the position is kept within the new size.
  void SetSize(int64_t NewSize);
  void Clear();

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  const std::vector<uint8_t>& Bytes() const { return FData; }

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// File-open modes: one of the creation or access modes, optionally or-ed with a
// sharing flag (sharing flags are accepted and have no effect here).
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
inline constexpr uint16_t fmCreate = 0xFF00;  // create, or empty an existing file; read and write

class FileByteStream : public ByteStream {
 public:
  // EFileOpenError when the file cannot be opened in that mode.
  FileByteStream(const std::string& FileName, uint16_t Mode);
  ~FileByteStream() override;
  FileByteStream(const FileByteStream&) = delete;
  FileByteStream& operator=(const FileByteStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Size() const override;
  int64_t Position() const override;
  void SetPosition(int64_t Pos) override;

 private:
  int fd_ = -1;
};

}  // namespace kov::containers
