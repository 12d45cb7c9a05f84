#pragma once

// Writers and readers of the schema's stream forms: the items of one form
// in order, each optional item guarded by the stream's structure version,
// which is not written. Readers refuse input that cannot be a whole schema:
// a stream that ends inside an item, an ordinal outside its enumeration, a
// count the rest of the stream cannot hold, or nesting deeper than any form
// of the schema goes.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/db/security.h"
#include "core/field_type.h"
#include "core/stream/stream.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"

namespace kov::protocol {
class TCommandStream;
}

namespace kov::schema {

// Not thread-safe: one thread at a time (it works on one stream).
class FormWriter {
 public:
  // How values reach the stream: each as it is written, or gathered and
  // written a few kilobytes at a time. A whole definition is made of
  // hundreds of small values, and each write to the stream is a virtual
  // call (and, for a stream that compares what it is given, a comparison).
  // A stream with a string encoding of its own is always written value by
  // value, but for a protocol message in Unicode mode, whose strings are
  // the plain form.
  enum class Mode : uint8_t { Direct, Gathered };

  explicit FormWriter(core::TStream& s, Mode mode = Mode::Direct);
  // Gathered values not yet written are written now, and a failure to write
  // them is not reported: owners of a gathering writer call Flush (as
  // WriteFormTo does), so this only matters when a write is abandoned by an
  // exception, where the values before it still reach the stream as they
  // would have value by value.
  ~FormWriter();
  FormWriter(const FormWriter&) = delete;
  FormWriter& operator=(const FormWriter&) = delete;

  int32_t V() const { return v_; }
  // The stream, with every gathered value written to it first, so that what
  // the caller writes there directly follows them.
  core::TStream& Stream() {
    Flush();
    return s_;
  }
  // Writes the gathered values to the stream.
  void Flush();

  void Byte(uint8_t b) { Put(b); }
  void Bool(bool b) { Put<uint8_t>(b ? 1 : 0); }
  void Word(uint16_t w) { Put(w); }
  void Int(int32_t i) { Put(i); }
  void Double(double d) { Put(d); }
  void Date(core::TDateTime d) { Double(d); }
  // The count of UTF-16 units, then the units.
  void Str(const std::string& text);
  void Security(core::TSecurity s) { Word(s.Bits()); }
  // The 16-bit count of a list.
  template <class T>
  void Count(const std::vector<T>& list) {
    Word(static_cast<uint16_t>(list.size()));
  }
  // A string list without objects: count, then each line with, from
  // version 73, the flag byte 0.
  void Strings(const core::TStringList& list);

 private:
  static constexpr size_t kGatherBytes = 4096;

  template <class T>
  void Put(T value) {
    if (!gather_) return Direct(value);
    uint8_t* out = Room(sizeof(T));
    std::memcpy(out, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(out, out + sizeof(T));
  }
  // The next `bytes` of the gathering buffer (at most kGatherBytes), the
  // gathered values written out first when they do not fit.
  uint8_t* Room(size_t bytes) {
    if (kGatherBytes - used_ < bytes) Flush();
    uint8_t* out = buffer_ + used_;
    used_ += bytes;
    return out;
  }
  template <class T>
  void Direct(T value);

  core::TStream& s_;
  int32_t v_;
  bool gather_;
  size_t used_ = 0;
  uint8_t buffer_[kGatherBytes];
};

// Not thread-safe: one thread at a time (it works on one stream).
class FormReader {
 public:
  explicit FormReader(core::TStream& s);
  // A message read in place is left positioned after what was read.
  ~FormReader() { SyncMessage(); }
  FormReader(const FormReader&) = delete;
  FormReader& operator=(const FormReader&) = delete;
  int32_t V() const { return v_; }
  // The stream, positioned after what was read, for the caller to read
  // from directly.
  core::TStream& Stream() {
    SyncMessage();
    return s_;
  }

  uint8_t Byte() { return Take<uint8_t>(); }
  bool Bool() { return Take<uint8_t>() != 0; }
  uint16_t Word() { return Take<uint16_t>(); }
  int32_t Int() { return Take<int32_t>(); }
  double Double() { return Take<double>(); }
  core::TDateTime Date() { return Double(); }
  std::string Str();
  core::TSecurity Security() { return core::TSecurity::FromBits(Word()); }
  // A byte that must be an ordinal up to `last` of the enumeration `what`.
  uint8_t Ordinal(uint8_t last, const char* what) {
    const uint8_t b = Byte();
    if (b > last) NotAnOrdinal(b, what);
    return b;
  }
  core::TFieldType FieldType();
  // A 32-bit count of entries that take at least entrySize bytes each.
  int32_t Count(int64_t entrySize, const char* what) {
    const int32_t count = Int();
    CheckCount(count, entrySize, what);
    return count;
  }
  // Refuses a count already read (of entries of at least entrySize bytes
  // each) that the rest of the stream cannot hold, before anything is
  // allocated.
  void CheckCount(int64_t count, int64_t entrySize, const char* what);
  // The smallest size of a string in this stream.
  int64_t StrSize() const { return plainStrings_ ? 4 : 0; }
  // The smallest size of one line of a string list.
  int64_t LineSize() const { return StrSize() + (v_ >= 73 ? 1 : 0); }
  // A string list written without objects; a line flagged as carrying an
  // object is refused, since the object cannot be skipped.
  void Strings(core::TStringList& list);
  // Reads a line's object flag (1 below version 73).
  bool LineFlag();

  // Whether the object being read, and all it owns, is new and seen by no
  // other thread yet: its reads then need not take its lock (a lock is made
  // at its first use, so each would cost an allocation and its release).
  bool Unshared() const { return unshared_ > 0; }
  // Marks, for a scope, the reading of an object its reader has just made.
  class UnsharedScope {
   public:
    explicit UnsharedScope(FormReader& r) : r_(r) { ++r_.unshared_; }
    ~UnsharedScope() { --r_.unshared_; }
    UnsharedScope(const UnsharedScope&) = delete;
    UnsharedScope& operator=(const UnsharedScope&) = delete;

   private:
    FormReader& r_;
  };

  // Guards one level of nested objects; too deep a form is refused.
  class Nest {
   public:
    explicit Nest(FormReader& r);
    ~Nest() { --r_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    FormReader& r_;
  };

 private:
  // A value from a memory stream's bytes in place; from any other stream,
  // or where too few bytes remain (so that the stream reports the short
  // read as ever), through the stream's reads.
  template <class T>
  T Take() {
    if (mem_ != nullptr || message_ != nullptr) {
      if (const uint8_t* bytes = TakeBytes(sizeof(T))) {
        uint8_t little[sizeof(T)];
        std::memcpy(little, bytes, sizeof(T));
        if constexpr (std::endian::native == std::endian::big)
          std::reverse(little, little + sizeof(T));
        T value;
        std::memcpy(&value, little, sizeof(T));
        return value;
      }
    }
    SyncMessage();
    return Streamed<T>();
  }
  // The next `count` bytes in place from a memory stream or a message,
  // the position moved past them; null, the position kept, when fewer
  // remain.
  const uint8_t* TakeBytes(int64_t count) {
    return mem_ != nullptr ? mem_->TakeBytes(count) : TakeMessageBytes(count);
  }
  const uint8_t* TakeMessageBytes(int64_t count) {
    if (at_ < 0) FetchMessagePosition();
    if (count < 0 || at_ > messageSize_ - count) return nullptr;
    const uint8_t* bytes = messageBody_ + at_;
    at_ += count;
    return bytes;
  }
  void FetchMessagePosition();
  // Moves the message to where the reading in place has reached, before
  // it is read or left through its own reads.
  void SyncMessage() {
    if (at_ >= 0) SyncMessagePosition();
  }
  void SyncMessagePosition();
  template <class T>
  T Streamed();
  // The bytes left in the stream.
  int64_t Remaining();
  [[noreturn]] static void NotAnOrdinal(uint8_t b, const char* what);

  core::TStream& s_;
  // The stream when it is exactly a memory stream (every form and cache
  // file is read from one), else null.
  core::TMemoryStream* mem_;
  // The stream when it is exactly a protocol message whose strings are the
  // plain form (a message in Unicode mode: every form a peer sends), else
  // null. Its body is one buffer, read in place as a memory stream's is.
  protocol::TCommandStream* message_;
  // The message's body and size, and the position reached in it, while it
  // is read in place (-1: the message's own position holds).
  const uint8_t* messageBody_ = nullptr;
  int64_t messageSize_ = 0;
  int64_t at_ = -1;
  int32_t v_;
  bool plainStrings_;
  int32_t depth_ = 0;
  int32_t unshared_ = 0;
};

// The reads through the stream, for the value types a form holds.
template <>
uint8_t FormReader::Streamed<uint8_t>();
template <>
uint16_t FormReader::Streamed<uint16_t>();
template <>
int32_t FormReader::Streamed<int32_t>();
template <>
double FormReader::Streamed<double>();

// The stream entry points of a class with WriteForm / ReadForm.
template <class T>
void WriteFormTo(T& object, core::TStream& AStream) {
  FormWriter w(AStream, FormWriter::Mode::Gathered);
  object.WriteForm(w);
  w.Flush();
}
template <class T>
void ReadFormFrom(T& object, core::TStream& AStream) {
  FormReader r(AStream);
  object.ReadForm(r);
}

// The deepest nesting of the schema's forms: a table, its fields, their
// collections, their rules.
inline constexpr int32_t kMaxFormDepth = 8;

}  // namespace kov::schema
