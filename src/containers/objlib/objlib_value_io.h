#pragma once

// The buffered reader and writer of the object stream's tagged values. A tagged
// value is a tag byte and its payload, little-endian:
//   02 int8 · 03 int16 · 04 int32 · 13 int64 (64-bit lengths only) · 08 false · 09 true
//   06 short ASCII (1-byte length) · 0C long ASCII (4-byte length)
//   12 UTF-16 (4-byte count of code units) · 14 UTF-8 (4-byte byte length)
// Raw bytes (class versions, bucket blocks, stream data) carry no tag.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kov::platform {
class TStream;
}

namespace kov::containers {

class TObject;
class TObjectStream;

enum ValueTag : uint8_t {
  vaInt8 = 0x02,
  vaInt16 = 0x03,
  vaInt32 = 0x04,
  vaString = 0x06,
  vaFalse = 0x08,
  vaTrue = 0x09,
  vaLString = 0x0C,
  vaWString = 0x12,
  vaInt64 = 0x13,
  vaUtf8String = 0x14,
};

inline constexpr size_t kValueBufferSize = 4096;

class TObjectWriter {
 public:
  explicit TObjectWriter(TObjectStream& ObjectStream);
  // Writes what is still buffered; a failure here is swallowed (call FlushBuffer
  // first to see it).
  ~TObjectWriter();
  TObjectWriter(const TObjectWriter&) = delete;
  TObjectWriter& operator=(const TObjectWriter&) = delete;

  // Raw bytes, without tag or length.
  void Write(const void* Buffer, int64_t Count);
  // The smallest of the int8, int16 and int32 forms that holds the value.
  void WriteInteger(int32_t Value);
  // As WriteInteger, with the int64 form for values outside the 32-bit range.
  void WriteInt64(int64_t Value);
  void WriteBoolean(bool Value);
  // ASCII forms when every byte is ASCII, the UTF-8 form when that is shorter
  // than UTF-16, else (also for the empty string) the UTF-16 form.
  void WriteString(std::string_view Value);
  void WriteChildObject(TObject* Obj);

  // Moves the buffered bytes to the byte stream; EWriteError when it
  // takes fewer.
  void FlushBuffer();
  TObjectStream& ObjectStream() const { return FObjectStream; }

 private:
  void WriteTag(ValueTag tag) { WriteByte(tag); }
  void WriteByte(uint8_t b);
  void WriteLE(uint64_t value, int bytes);

  TObjectStream& FObjectStream;
  platform::TStream& stream_;
  std::array<uint8_t, kValueBufferSize> buffer_{};
  size_t used_ = 0;
};

class TObjectReader {
 public:
  explicit TObjectReader(TObjectStream& ObjectStream);
  // Gives the read-ahead back to the byte stream.
  ~TObjectReader();
  TObjectReader(const TObjectReader&) = delete;
  TObjectReader& operator=(const TObjectReader&) = delete;

  // Raw bytes; EReadError when the stream ends first.
  void Read(void* Buffer, int64_t Count);
  // Accept the int8, int16 and int32 forms; any other tag is EInvalidValue.
  int32_t ReadInteger();
  // Accepts the int64 form as well (written for lengths of 2 GiB and more).
  int64_t ReadInt64();
  bool ReadBoolean();
  // Accepts any of the four string forms; the ASCII forms read bytes above 0x7F
  // as Latin-1.
  std::string ReadString();
  std::unique_ptr<TObject> ReadChildObject();

  // Bytes left to read: buffered plus those the byte stream still holds.
  int64_t Remaining() const;
  // EReadError unless Count bytes (Count >= 0) are left; checked before a
  // length read from the stream decides how much to allocate.
  void RequireAvailable(int64_t Count) const;
  // Moves the byte stream back over the bytes buffered but not used, so that it
  // stands just after the last byte consumed.
  void ReturnUnusedBytes();
  TObjectStream& ObjectStream() const { return FObjectStream; }

 private:
  uint8_t ReadByte();
  uint64_t ReadLE(int bytes);
  int64_t ReadIntegerTagged(bool allow64);
  std::string ReadBytes(int64_t count);

  TObjectStream& FObjectStream;
  platform::TStream& stream_;
  std::array<uint8_t, kValueBufferSize> buffer_{};
  size_t pos_ = 0;
  size_t end_ = 0;
};

}  // namespace kov::containers
