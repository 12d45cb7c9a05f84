#pragma once

// Binary encodings of values: primitives, the string forms, the variant form
// and the property-value array. Little-endian throughout; the layout of the
// variant form depends on the stream's structure version.
//
// Decoders never trust what they read: a stream that ends inside a value, a
// count larger than the bytes left, or a malformed array raises EReadError or
// EStreamEncodingError instead of answering made-up data.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/variant/currency.h"
#include "core/time/date_time.h"
#include "core/stream/stream.h"
#include "core/variant/variant.h"

namespace kov::core {

class EStreamEncodingError : public EStreamError {
 public:
  KOV_ERROR_NAME("EStreamEncodingError")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using EStreamError::EStreamError;
};

// Kind byte of the variant form.
inline constexpr uint8_t VSTStndVarType = 0;
inline constexpr uint8_t VSTBlobType = 1;
inline constexpr uint8_t VSTVarArrayType = 2;
inline constexpr uint8_t VSTTagType = 3;

// A custom type whose values travel in the variant form under a kind byte of
// their own (VSTBlobType or VSTTagType) with a payload the type writes.
class StreamableCustomVariantType : public CustomVariantType {
 public:
  virtual uint8_t StreamKind() const = 0;
  virtual void WritePayload(const Variant& value, TStream& stream) const = 0;
  virtual Variant ReadPayload(TStream& stream) const = 0;
};

// How an entry's value was produced from its property.
enum class TVST : uint8_t { vstVariant = 0, vstObject = 1, vstObjectArray = 2 };

struct RPropertyValue {
  std::string PropertyName;
  TVST ValueStrmType = TVST::vstVariant;
  Variant PropertyVal;
};
using APropertyValueArray = std::vector<RPropertyValue>;

// Fixed-size primitives. Readers raise EReadError when the stream ends first.
void writeIntToStream(int32_t value, TStream& stream);
// The four bytes writeIntToStream writes, put at `out`; answers the place
// after them. For writers that gather many integers and write them to the
// stream at once.
inline uint8_t* PutIntBytes(int32_t value, uint8_t* out) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
  return out + 4;
}
// The integer PutIntBytes puts at `in`: for readers holding the bytes of a
// count or integer already in memory.
constexpr int32_t IntFromBytes(const uint8_t* in) {
  return static_cast<int32_t>(uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 |
                              uint32_t{in[3]} << 24);
}
int32_t ReadIntFromStream(TStream& stream);
void writeByteToStream(uint8_t value, TStream& stream);
uint8_t ReadByteFromStream(TStream& stream);
void writewordToStream(uint16_t value, TStream& stream);
uint16_t ReadwordFromStream(TStream& stream);
// One byte 1 or 0; any non-zero byte reads as true.
void writeBoolToStream(bool value, TStream& stream);
bool ReadBoolFromStream(TStream& stream);
void writeSingleToStream(float value, TStream& stream);
float ReadSingleFromStream(TStream& stream);
void writeDoubleToStream(double value, TStream& stream);
double ReadDoubleFromStream(TStream& stream);
void writeDateToStream(TDateTime value, TStream& stream);
TDateTime ReadDateFromStream(TStream& stream);
void writeCurrencyToStream(Currency value, TStream& stream);
Currency ReadCurrencyFromStream(TStream& stream);

// The count rule, one for the plain, wide, narrow and code-page forms: a
// stream that ends exactly where a count would begin reads as the empty
// string (a shorter stream of an older writer ends at a field boundary); a
// count cut inside its four bytes (1 to 3 bytes left) raises EReadError, as
// does a count the rest of the stream cannot hold, since only a truncated or
// damaged stream ends there and an empty string would hide the loss. Inside
// a variant the type code has promised the string, so a count that is
// missing or cut short raises too.
//
// The string form: the stream's own string encoding when it answers one
// from TStream::StringStreamer, else the plain form.
void writeStringToStream(const std::string& value, TStream& stream);
std::string ReadStringFromStream(TStream& stream);
// Plain form: signed 32-bit count of UTF-16 units, then the units. A stream
// that ends exactly where the count would start, or a count of 0 or less,
// reads as the empty string.
void InternalwriteStringToStream(const std::string& value, TStream& stream);
std::string InternalReadStringFromStream(TStream& stream);
// The `count` UTF-16 units of a plain string whose count was read (a count
// of 0 or less reads as the empty string); a count the rest of the stream
// cannot hold is refused.
std::string ReadStringUnitsFromStream(TStream& stream, int32_t count);
// Narrow form: signed 32-bit byte count, then the bytes unchanged.
void writeAnsiStringToStream(const std::string& bytes, TStream& stream);
std::string ReadAnsiStringFromStream(TStream& stream);
// Code-page form: signed 32-bit byte count, then the text in code page CP
// (characters CP cannot hold become "?"). A missing count (the count rule
// above) or one below 1 reads as the empty string; bytes CP does not define read as U+FFFD.
// An unknown code page raises.
void writeCPStringToStream(uint32_t CP, const std::string& AString, TStream& AStream);
std::string ReadCPStringFromStream(uint32_t CP, TStream& AStream);
// Wide form: signed 32-bit count of UTF-16 units, then the units.
void writeWideStringToStream(const std::string& value, TStream& stream);
std::string ReadWideStringFromStream(TStream& stream);

// The variant form. Writing an unsupported type raises "Attempt to stream
// unknown variant type" after the kind byte and type code; a 64-bit integer
// that does not fit the 32-bit payload, and an array with an empty
// dimension, raise before anything is written.
void writeVariantToStream(const Variant& value, TStream& stream);
Variant ReadVariantFromStream(TStream& stream);
void ReadVariantFromStream(TStream& stream, Variant& value);
// Runs of variants, the same bytes as one by one: writing puts the values
// of fixed size (not strings, arrays or custom kinds) together and writes
// them at once; reading reads as many bytes as the next values could take
// at once, takes them in place and seeks back over what they did not take
// (a seekable stream). Values of other kinds go one by one.
void writeVariantsToStream(const Variant* values, size_t count, TStream& stream);
void ReadVariantsFromStream(TStream& stream, Variant* values, size_t count);

// Property-value array: signed 32-bit count, then per entry the name
// (string form), the value kind (one byte) and the value (variant form).
void writePVAToStream(const APropertyValueArray& pva, TStream& stream);
APropertyValueArray readPVAFromStream(TStream& stream);

}  // namespace kov::core
