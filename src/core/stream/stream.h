#pragma once

// Sequential byte streams. Every binary encoding is little-endian; the
// primitives that write values onto a stream are in value_encoding.h.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace kov::core {

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
// A read that delivered fewer bytes than the encoding needs.
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Not thread-safe: one thread at a time.
class TStream {
 public:
  virtual ~TStream() = default;

  // Answers the number of bytes read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Answers the number of bytes written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Answers the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  virtual int64_t Size();
  virtual void SetSize(int64_t size);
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

  // The structure version the encodings use on this stream: its own when one
  // was set (a connection that negotiated a version), else the process-wide
  // StreamStructureVersion at the moment of asking.
  int32_t StructureVersion() const;
  void SetStructureVersion(int32_t version);
  void UseProcessStructureVersion() { hasOwnVersion_ = false; }

 private:
  int32_t ownVersion_ = 0;
  bool hasOwnVersion_ = false;
};

// A stream over a growable byte buffer.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  void Clear();
  const std::vector<uint8_t>& Bytes() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

enum class TFileMode { fmCreate, fmOpenRead, fmOpenWrite, fmOpenReadWrite };

// A stream over a file. fmCreate creates the file or empties an existing one;
// the others open an existing file. Failures raise EFCreateError or
// EFOpenError naming the file and the system's reason.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
  int fd_ = -1;
};

// A stream that takes over the encoding of strings (a hash stream, the
// application-server command stream with its code-page setting). The string
// encoders ask a stream for it first.
class IStringStreamerStream {
 public:
  virtual ~IStringStreamerStream() = default;
  virtual void WriteString(const std::string& value) = 0;
  virtual std::string ReadString() = 0;
};

}  // namespace kov::core
