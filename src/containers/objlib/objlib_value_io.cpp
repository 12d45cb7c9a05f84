/*
 * Encodes integers, booleans, strings and raw bytes through a fixed buffer onto a byte stream, and
 * decodes them again. Typed writes emit a tag and then a payload, and all of it funnels through
 * Write, which flushes as the buffer fills; typed reads take the tag first and choose the decoding
 * from it. The reader fetches ahead, so the byte stream usually stands past what was consumed
 * until ReturnUnusedBytes moves it back. Child objects are delegated to the object stream.
 */
#include "containers/objlib/objlib_value_io.h"

#include <algorithm>
#include <cstring>

#include "containers/objlib/objlib_errors.h"
#include "containers/objlib/objlib_object_stream.h"
#include "platform/utf16.h"

namespace kov::containers {

TObjectWriter::TObjectWriter(TObjectStream& ObjectStream)
    : FObjectStream(ObjectStream), stream_(ObjectStream.Stream()) {}

TObjectWriter::~TObjectWriter() {
  try {
    FlushBuffer();
  } catch (...) {
  }
}

void TObjectWriter::FlushBuffer() {
  if (used_ == 0) return;
  const int64_t n = static_cast<int64_t>(used_);
  // Cleared before the write, so that after a failure the destructor's flush finds nothing and
  // doesn't send the same bytes again.
  used_ = 0;
  if (stream_.Write(buffer_.data(), n) != n) throw EWriteError();
}

void TObjectWriter::Write(const void* Buffer, int64_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    // Flushes only when more bytes arrive, so an exactly full buffer stays pending until the next
    // write or flush.
    if (used_ == buffer_.size()) FlushBuffer();
    const size_t n = std::min<size_t>(buffer_.size() - used_, static_cast<size_t>(Count));
    std::memcpy(buffer_.data() + used_, p, n);
    used_ += n;
    p += n;
    Count -= static_cast<int64_t>(n);
  }
}

void TObjectWriter::WriteByte(uint8_t b) { Write(&b, 1); }

void TObjectWriter::WriteLE(uint64_t value, int bytes) {
  uint8_t out[8];
  // Lowest byte first whatever the host's byte order: 0x1234 in two bytes gives 34 12.
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  Write(out, bytes);
}

void TObjectWriter::WriteInteger(int32_t Value) { WriteInt64(Value); }

void TObjectWriter::WriteInt64(int64_t Value) {
  // Two's complement lets the low bytes alone carry a negative value: -2 goes out as FE under
  // vaInt8, while 128 needs vaInt16 and goes out as 80 00.
  const auto bits = static_cast<uint64_t>(Value);
  if (Value >= -128 && Value <= 127) {
    WriteTag(vaInt8);
    WriteLE(bits, 1);
  } else if (Value >= -32768 && Value <= 32767) {
    WriteTag(vaInt16);
    WriteLE(bits, 2);
  } else if (Value >= INT32_MIN && Value <= INT32_MAX) {
    WriteTag(vaInt32);
    WriteLE(bits, 4);
  } else {
    WriteTag(vaInt64);
    WriteLE(bits, 8);
  }
}

void TObjectWriter::WriteBoolean(bool Value) { WriteTag(Value ? vaTrue : vaFalse); }

void TObjectWriter::WriteString(std::string_view Value) {
  const auto bytes = static_cast<int64_t>(Value.size());
  const int64_t units = Utf16Length(Value);
  // Compares UTF-8 bytes with UTF-16 bytes; a tie goes to UTF-16. "aé" has 3 bytes against 4 and
  // stays UTF-8, "é" has 2 against 2 and is widened.
  if (bytes < 2 * units) {
    const bool ascii =
        std::all_of(Value.begin(), Value.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (ascii && bytes <= 255) {
      WriteTag(vaString);
      WriteLE(static_cast<uint64_t>(bytes), 1);
    } else {
      WriteTag(ascii ? vaLString : vaUtf8String);
      WriteLE(static_cast<uint64_t>(bytes), 4);
    }
    Write(Value.data(), bytes);
    return;
  }
  const std::u16string wide = ToUtf16(Value);
  WriteTag(vaWString);
  WriteLE(wide.size(), 4);
  for (char16_t u : wide) WriteLE(u, 2);
}

void TObjectWriter::WriteChildObject(TObject* Obj) { FObjectStream.WriteObject(Obj); }

TObjectReader::TObjectReader(TObjectStream& ObjectStream)
    : FObjectStream(ObjectStream), stream_(ObjectStream.Stream()) {}

TObjectReader::~TObjectReader() {
  try {
    ReturnUnusedBytes();
  } catch (...) {
  }
}

void TObjectReader::ReturnUnusedBytes() {
  const size_t unused = end_ - pos_;
  // Emptied before the seek, so a second call can't move the stream back twice. With 4096 bytes
  // fetched and 10 used, the stream goes back 4086.
  pos_ = end_ = 0;
  if (unused != 0) stream_.SetPosition(stream_.Position() - static_cast<int64_t>(unused));
}

int64_t TObjectReader::Remaining() const {
  return static_cast<int64_t>(end_ - pos_) +
         std::max<int64_t>(0, stream_.Size() - stream_.Position());
}

void TObjectReader::RequireAvailable(int64_t Count) const {
  if (Count < 0 || Count > Remaining()) throw EReadError();
}

void TObjectReader::Read(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    if (pos_ == end_) {
      pos_ = 0;
      // A negative result counts as end of stream. When this throws, the caller's buffer may
      // already be partly filled.
      end_ =
          static_cast<size_t>(std::max<int64_t>(0, stream_.Read(buffer_.data(), buffer_.size())));
      if (end_ == 0) throw EReadError();
    }
    const size_t n = std::min<size_t>(end_ - pos_, static_cast<size_t>(Count));
    std::memcpy(p, buffer_.data() + pos_, n);
    pos_ += n;
    p += n;
    Count -= static_cast<int64_t>(n);
  }
}

uint8_t TObjectReader::ReadByte() {
  uint8_t b;
  Read(&b, 1);
  return b;
}

uint64_t TObjectReader::ReadLE(int bytes) {
  uint8_t in[8];
  Read(in, bytes);
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t(in[i]) << (8 * i);
  return v;
}

int64_t TObjectReader::ReadIntegerTagged(bool allow64) {
  switch (ReadByte()) {
    case vaInt8:
      // The narrow signed cast restores the sign: FF becomes -1, not 255.
      return static_cast<int8_t>(ReadLE(1));
    case vaInt16:
      return static_cast<int16_t>(ReadLE(2));
    case vaInt32:
      return static_cast<int32_t>(ReadLE(4));
    case vaInt64:
      if (allow64) return static_cast<int64_t>(ReadLE(8));
      break;
    default:
      break;
  }
  throw EInvalidValue();
}

// The cast loses nothing, because the int64 form is refused here.
int32_t TObjectReader::ReadInteger() { return static_cast<int32_t>(ReadIntegerTagged(false)); }

int64_t TObjectReader::ReadInt64() { return ReadIntegerTagged(true); }

bool TObjectReader::ReadBoolean() {
  switch (ReadByte()) {
    case vaFalse:
      return false;
    case vaTrue:
      return true;
    default:
      throw EInvalidValue();
  }
}

std::string TObjectReader::ReadBytes(int64_t count) {
  // Must precede the allocation, so a corrupt length raises EReadError instead of requesting huge
  // memory.
  RequireAvailable(count);
  std::string s(static_cast<size_t>(count), '\0');
  Read(s.data(), count);
  return s;
}

std::string TObjectReader::ReadString() {
  const uint8_t tag = ReadByte();
  switch (tag) {
    case vaString:
    case vaLString: {
      // The int32_t cast turns a length with its top bit set negative, which ReadBytes rejects.
      const int64_t len = tag == vaString ? int64_t(ReadLE(1)) : int64_t(int32_t(ReadLE(4)));
      const std::string raw = ReadBytes(len);
      std::string out;
      out.reserve(raw.size());
      // Each byte is taken as a code point, so E9 becomes the two bytes C3 A9.
      for (char c : raw) AppendUtf8(out, static_cast<uint8_t>(c));
      return out;
    }
    case vaWString: {
      const int64_t units = int32_t(ReadLE(4));
      // Doubling in 64 bits can't overflow; a negative count is passed on as -1 to be refused.
      const std::string raw = ReadBytes(units < 0 ? -1 : units * 2);
      std::u16string wide(raw.size() / 2, u'\0');
      for (size_t i = 0; i < wide.size(); ++i) {
        // The uint8_t casts stop a signed char from spreading its sign bit into the other half.
        wide[i] = char16_t(uint8_t(raw[2 * i]) | (uint8_t(raw[2 * i + 1]) << 8));
      }
      return FromUtf16(wide);
    }
    case vaUtf8String: {
      const int64_t len = int32_t(ReadLE(4));
      // Through UTF-16 and back, so that malformed bytes become U+FFFD.
      return FromUtf16(ToUtf16(ReadBytes(len)));
    }
    default:
      throw EInvalidValue();
  }
}

std::unique_ptr<TObject> TObjectReader::ReadChildObject() { return FObjectStream.ReadObject(); }

}  // namespace kov::containers
