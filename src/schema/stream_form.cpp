#include "schema/stream_form.h"

#include <typeinfo>

#include "core/stream/value_encoding.h"

namespace kov::schema {

using core::EReadError;

void FormWriter::Byte(uint8_t b) { core::writeByteToStream(b, s_); }
void FormWriter::Bool(bool b) { core::writeBoolToStream(b, s_); }
void FormWriter::Word(uint16_t w) { core::writewordToStream(w, s_); }
void FormWriter::Int(int32_t i) { core::writeIntToStream(i, s_); }
void FormWriter::Double(double d) { core::writeDoubleToStream(d, s_); }
void FormWriter::Str(const std::string& text) { core::writeStringToStream(text, s_); }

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
  return typeid(s) == typeid(core::TMemoryStream) ? static_cast<core::TMemoryStream*>(&s)
                                                  : nullptr;
}

bool HasPlainStrings(core::TStream& s) { return s.StringStreamer() == nullptr; }

}  // namespace

FormReader::FormReader(core::TStream& s)
    : s_(s),
      mem_(ExactMemoryStream(s)),
      v_(core::StructureVersionOf(s)),
      plainStrings_(HasPlainStrings(s)) {}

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
  if (mem_ != nullptr) {
    const uint8_t* bytes = mem_->TakeBytes(4);
    if (bytes == nullptr) throw EReadError();
    return core::ReadStringUnitsFromStream(*mem_, core::IntFromBytes(bytes));
  }
  if (plainStrings_ && s_.Remaining() < 4) throw EReadError();
  return core::ReadStringFromStream(s_);
}

uint8_t FormReader::Ordinal(uint8_t last, const char* what) {
  const uint8_t b = Byte();
  if (b > last) throw EReadError("Stream read error: " + std::to_string(b) + " is no " + what);
  return b;
}

core::TFieldType FormReader::FieldType() {
  return static_cast<core::TFieldType>(Ordinal(core::ftSingle, "field type"));
}

int32_t FormReader::Count(int64_t entrySize, const char* what) {
  const int32_t count = Int();
  CheckCount(count, entrySize, what);
  return count;
}

void FormReader::CheckCount(int64_t count, int64_t entrySize, const char* what) {
  if (count < 0 || (entrySize > 0 && count > s_.Remaining() / entrySize))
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
