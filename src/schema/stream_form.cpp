#include "schema/stream_form.h"

#include <typeinfo>

#include "core/stream/value_encoding.h"
#include "platform/text/ascii_units.h"
#include "platform/utf16.h"
#include "protocol/command_stream.h"

namespace kov::schema {

using core::EReadError;

namespace {

// The stream itself when it is exactly a protocol message in Unicode mode,
// whose strings are the plain form: a message of another kind may write
// otherwise.
protocol::TCommandStream* PlainMessage(core::TStream& s) {
  if (typeid(s) != typeid(protocol::TCommandStream)) return nullptr;
  auto* message = static_cast<protocol::TCommandStream*>(&s);
  return message->Unicode() ? message : nullptr;
}

// Whether the stream writes strings in the plain form (an int32 count of
// UTF-16 units, then the units): it has no string encoding of its own, or
// it is a message whose encoding is that form.
bool HasPlainStrings(core::TStream& s) {
  return s.StringStreamer() == nullptr || PlainMessage(s) != nullptr;
}

}  // namespace

FormWriter::FormWriter(core::TStream& s, Mode mode)
    : s_(s),
      v_(core::StructureVersionOf(s)),
      gather_(mode == Mode::Gathered && HasPlainStrings(s)) {}

FormWriter::~FormWriter() {
  try {
    Flush();
  } catch (...) {  // NOLINT(bugprone-empty-catch): see the declaration
  }
}

void FormWriter::Flush() {
  if (used_ == 0) return;
  const size_t count = used_;
  // Emptied first: a failed write is not written again by the destructor.
  used_ = 0;
  s_.WriteBuffer(buffer_, static_cast<int64_t>(count));
}

template <>
void FormWriter::Direct<uint8_t>(uint8_t value) {
  core::writeByteToStream(value, s_);
}
template <>
void FormWriter::Direct<uint16_t>(uint16_t value) {
  core::writewordToStream(value, s_);
}
template <>
void FormWriter::Direct<int32_t>(int32_t value) {
  core::writeIntToStream(value, s_);
}
template <>
void FormWriter::Direct<double>(double value) {
  core::writeDoubleToStream(value, s_);
}

void FormWriter::Str(const std::string& text) {
  if (!gather_) return core::writeStringToStream(text, s_);
  // Most names and texts of a definition are ASCII: one UTF-16 unit a byte,
  // encoded where they are gathered. Others are converted first; a string
  // too long to gather is written as a value by value writer writes it.
  const size_t size = text.size();
  if (size > (kGatherBytes - 4) / 2) {
    Flush();
    return core::writeStringToStream(text, s_);
  }
  uint8_t* ascii = Room(4 + 2 * size);
  if (WidenAsciiText(text.data(), size, ascii + 4)) {
    core::PutIntBytes(static_cast<int32_t>(size), ascii);
    return;
  }
  used_ -= 4 + 2 * size;  // not ASCII after all: converted below instead
  // A UTF-8 text has no more UTF-16 units than bytes, so it fits too.
  const std::u16string units = ToUtf16(text);
  uint8_t* out = core::PutIntBytes(static_cast<int32_t>(units.size()), Room(4 + 2 * units.size()));
  for (size_t i = 0; i < units.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
}

void FormWriter::Strings(const core::TStringList& list) {
  Int(list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) {
    Str(list[i]);
    if (v_ >= 73) Byte(0);
  }
}

namespace {

// The stream itself when it is exactly a memory stream: a derived class
// may read otherwise and is read through its own reads.
core::TMemoryStream* ExactMemoryStream(core::TStream& s) {
  return typeid(s) == typeid(core::TMemoryStream) ? static_cast<core::TMemoryStream*>(&s) : nullptr;
}

}  // namespace

FormReader::FormReader(core::TStream& s)
    : s_(s),
      mem_(ExactMemoryStream(s)),
      message_(mem_ == nullptr ? PlainMessage(s) : nullptr),
      v_(core::StructureVersionOf(s)),
      plainStrings_(HasPlainStrings(s)) {}

// Qualified calls: the stream is exactly a message, so no virtual call.
void FormReader::FetchMessagePosition() {
  at_ = message_->protocol::TCommandStream::Seek(0, core::TSeekOrigin::soCurrent);
  messageBody_ = message_->Body();
  messageSize_ = message_->protocol::TCommandStream::Size();
}

void FormReader::SyncMessagePosition() {
  message_->protocol::TCommandStream::Seek(at_, core::TSeekOrigin::soBeginning);
  at_ = -1;
}

template <>
uint8_t FormReader::Streamed<uint8_t>() {
  return core::ReadByteFromStream(s_);
}
template <>
uint16_t FormReader::Streamed<uint16_t>() {
  return core::ReadwordFromStream(s_);
}
template <>
int32_t FormReader::Streamed<int32_t>() {
  return core::ReadIntFromStream(s_);
}
template <>
double FormReader::Streamed<double>() {
  return core::ReadDoubleFromStream(s_);
}

// Inside a form every string has its count: a stream that ends where the
// count should be is cut short, not an empty string.
std::string FormReader::Str() {
  if (mem_ != nullptr || message_ != nullptr) {
    const uint8_t* bytes = TakeBytes(4);
    if (bytes == nullptr) throw EReadError();
    const int32_t count = core::IntFromBytes(bytes);
    // A count below one is the empty text. Nearly every other text of a
    // definition is ASCII: narrowed here in place. Any other, or one cut
    // short, is read as every string is.
    if (count <= 0) return {};
    if (const uint8_t* units = TakeBytes(int64_t{count} * 2)) {
      std::string text(static_cast<size_t>(count), '\0');
      if (NarrowAsciiUnits(units, text.size(), text.data()) == text.size()) return text;
      if (at_ >= 0)
        at_ -= int64_t{count} * 2;
      else
        s_.Seek(-int64_t{count} * 2, core::TSeekOrigin::soCurrent);
    }
    SyncMessage();
    return core::ReadStringUnitsFromStream(s_, count);
  }
  if (plainStrings_ && Remaining() < 4) throw EReadError();
  return core::ReadStringFromStream(s_);
}

void FormReader::NotAnOrdinal(uint8_t b, const char* what) {
  throw EReadError("Stream read error: " + std::to_string(b) + " is no " + what);
}

core::TFieldType FormReader::FieldType() {
  return static_cast<core::TFieldType>(Ordinal(core::ftSingle, "field type"));
}

int64_t FormReader::Remaining() {
  // A memory stream's size and position without a virtual call each: a
  // definition checks a count for every list it holds.
  if (mem_ != nullptr)
    return std::max<int64_t>(
        0, mem_->containers::TMemoryStream::Size() -
               mem_->containers::TMemoryStream::Seek(0, core::TSeekOrigin::soCurrent));
  if (message_ != nullptr) {
    if (at_ < 0) FetchMessagePosition();
    return messageSize_ - at_;
  }
  return s_.Remaining();
}

void FormReader::CheckCount(int64_t count, int64_t entrySize, const char* what) {
  if (count < 0 || (entrySize > 0 && count > Remaining() / entrySize))
    throw EReadError("Stream read error: " + std::to_string(count) + " " + what +
                     " cannot be held by the rest of the stream");
}

bool FormReader::LineFlag() {
  if (v_ < 73) return true;
  return Ordinal(1, "line flag") == 1;
}

void FormReader::Strings(core::TStringList& list) {
  const int32_t count = Count(LineSize(), "lines");
  for (int32_t i = 0; i < count; ++i) {
    std::string line = Str();
    if (v_ >= 73 && LineFlag())
      throw EReadError("Stream read error: a line of a plain string list carries an object");
    list.Add(line);
  }
}

FormReader::Nest::Nest(FormReader& r) : r_(r) {
  if (r_.depth_ >= kMaxFormDepth)
    throw EReadError("Stream read error: objects nested deeper than " +
                     std::to_string(kMaxFormDepth) + " levels");
  ++r_.depth_;
}

}  // namespace kov::schema
