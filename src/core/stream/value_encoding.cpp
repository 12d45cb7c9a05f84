#include "core/stream/value_encoding.h"

#include <typeinfo>

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/stream/stream_version.h"
#include "core/variant/custom_variants.h"
#include "platform/text/ascii_units.h"
#include "platform/text/code_page.h"

#include "platform/utf16.h"

namespace kov::core {

namespace {

// Versions at which the variant form gained its parts.
constexpr int32_t kKindByteVersion = 49;           // the kind byte, file blobs
constexpr int32_t kArrayVersion = 51;              // variant arrays
constexpr int32_t kTagVersion = SkillsSecuritySV;  // tag arrays (128)

// Nesting of arrays inside arrays that a reader accepts; deeper input is
// refused rather than followed into unbounded recursion.
constexpr int kMaxArrayNesting = 32;
constexpr int32_t kMaxArrayDims = 64;

template <class T>
void LittleBytes(T value, uint8_t (&bytes)[sizeof(T)]) {
  std::memcpy(bytes, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
}

template <class T>
void WriteLittle(T value, TStream& stream) {
  uint8_t bytes[sizeof(T)];
  LittleBytes(value, bytes);
  stream.WriteBuffer(bytes, sizeof(T));
}

template <class T>
T TakeLittle(const uint8_t* at) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, at, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

template <class T>
T ReadLittle(TStream& stream) {
  uint8_t bytes[sizeof(T)];
  stream.ReadBuffer(bytes, sizeof(T));
  return TakeLittle<T>(bytes);
}

// The count in front of a string form. False when the stream ends exactly
// where the count would begin (the empty string); a count cut short raises.
bool ReadCount(TStream& stream, int32_t& count) {
  uint8_t bytes[4];
  const int64_t n = stream.Read(bytes, 4);
  if (n == 0) return false;
  if (n != 4) throw EReadError();
  count = IntFromBytes(bytes);
  return true;
}

// Refuses a length the stream cannot hold before anything is allocated.
void CheckRemaining(TStream& stream, int64_t bytes) {
  if (bytes > stream.Remaining())
    throw EReadError("Stream read error: a length of " + std::to_string(bytes) +
                     " bytes exceeds the rest of the stream");
}

// UTF-8 from little-endian UTF-16 units in place, as FromUtf16 gives it (a
// lone surrogate becomes U+FFFD), without an intermediate UTF-16 string.
// Most of a schema's texts are ASCII and are narrowed in blocks.
std::string Utf8FromUnits(const uint8_t* bytes, size_t count) {
  const auto unit = [bytes](size_t i) -> char32_t {
    return static_cast<char32_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  };
  std::string out(count, '\0');
  const size_t i = NarrowAsciiUnits(bytes, count, out.data());
  if (i == count) return out;
  out.resize(i);
  AppendUtf8FromUnits(out, i, count, unit);
  return out;
}

std::string ReadUnits(TStream& stream, int32_t count) {
  // A memory stream (every form and cache file is read from one) lends its
  // bytes in place; a class derived from it may read otherwise. Bytes it
  // cannot lend are too few, refused below.
  if (typeid(stream) == typeid(TMemoryStream)) {
    if (const uint8_t* bytes = static_cast<TMemoryStream&>(stream).TakeBytes(int64_t{count} * 2))
      return Utf8FromUnits(bytes, static_cast<size_t>(count));
  }
  CheckRemaining(stream, int64_t{count} * 2);
  std::u16string units(static_cast<size_t>(count), u'\0');
  for (auto& unit : units) unit = ReadLittle<uint16_t>(stream);
  return FromUtf16(units);
}

void WriteUnits(const std::string& value, TStream& stream) {
  const std::u16string units = ToUtf16(value);
  if (units.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError();
  writeIntToStream(static_cast<int32_t>(units.size()), stream);
  std::vector<uint8_t> bytes(units.size() * 2);
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
  }
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

const StreamableCustomVariantType* StreamableType(TVarType varType) {
  return dynamic_cast<const StreamableCustomVariantType*>(FindCustomVariantType(varType));
}

const StreamableCustomVariantType* TypeOfStreamKind(uint8_t kind) {
  // The blob and tag types must be known before their kinds can be read.
  RegisterCustomVariantTypes();
  for (const CustomVariantType* type : RegisteredCustomVariantTypes()) {
    const auto* streamable = dynamic_cast<const StreamableCustomVariantType*>(type);
    if (streamable && streamable->StreamKind() == kind) return streamable;
  }
  return nullptr;
}

// The stand-in a version without support for a kind writes instead.
void WriteNotSupported(const char* text, bool kindByte, TStream& stream) {
  if (kindByte) writeByteToStream(VSTStndVarType, stream);
  writeIntToStream(varString, stream);
  writeStringToStream(text, stream);
}

void WriteArray(const Variant& value, TStream& stream) {
  const VariantArray& array = value.ArrayData();
  if (array.HasEmptyDimension())
    throw EStreamEncodingError("Cannot stream a variant array with an empty dimension");
  writeByteToStream(VSTVarArrayType, stream);
  writeIntToStream(array.DimCount(), stream);
  writewordToStream(array.ElementType(), stream);
  for (const auto& b : array.Bounds()) {
    writeIntToStream(b.LowBound, stream);
    writeIntToStream(b.HighBound, stream);
  }
  // Elements are held in row-major order: the last index varies fastest.
  for (int64_t i = 0; i < array.ElementCount(); ++i) writeVariantToStream(array.At(i), stream);
}

Variant ReadVariant(TStream& stream, int depth);

Variant ReadArray(TStream& stream, int depth) {
  if (depth >= kMaxArrayNesting)
    throw EStreamEncodingError("Variant arrays are nested too deeply in the stream");
  const int32_t dims = ReadIntFromStream(stream);
  if (dims < 1 || dims > kMaxArrayDims)
    throw EStreamEncodingError("Invalid variant array dimension count " + std::to_string(dims));
  const TVarType elementType = ReadwordFromStream(stream);
  if (!IsValidArrayElementType(elementType))
    throw EStreamEncodingError("Invalid variant array element type " + std::to_string(elementType));
  std::vector<TVarArrayBound> bounds(static_cast<size_t>(dims));
  int64_t count = 1;
  for (auto& b : bounds) {
    b.LowBound = ReadIntFromStream(stream);
    b.HighBound = ReadIntFromStream(stream);
    if (b.HighBound < b.LowBound)
      throw EStreamEncodingError("Variant array with an empty dimension in the stream");
    // Every element takes at least a kind byte and a type code. Checked per
    // factor, before multiplying, so the product cannot overflow.
    const int64_t n = int64_t{b.HighBound} - b.LowBound + 1;
    if (n > stream.Remaining() / 5 / count)
      throw EReadError(
          "Stream read error: a variant array of more elements than the rest of "
          "the stream can hold");
    count *= n;
  }
  Variant result = Variant::Array(elementType, std::move(bounds));
  VariantArray& array = result.MutableArrayData();
  for (int64_t i = 0; i < count; ++i) array.SetAt(i, ReadVariant(stream, depth + 1));
  return result;
}

// Inside a variant the string's count is part of the value: a stream that
// ends before it is cut short, not an empty string.
void RequireCount(TStream& stream) {
  if (stream.Remaining() < 4) throw EReadError();
}

Variant ReadPlainValue(TStream& stream) {
  const int32_t type = ReadIntFromStream(stream);
  switch (type) {
    case varEmpty:
    case varNull:
      return Variant::Null();
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64:
      return Variant(ReadIntFromStream(stream));
    case varSingle:
      return Variant(static_cast<double>(ReadSingleFromStream(stream)));
    case varDouble:
      return Variant(ReadDoubleFromStream(stream));
    case varCurrency:
      return Variant(ReadCurrencyFromStream(stream));
    case varDate:
      return Variant::Date(ReadDateFromStream(stream));
    case varOleStr:
      RequireCount(stream);
      return Variant::OleStr(ReadWideStringFromStream(stream));
    case varBoolean:
      return Variant(ReadBoolFromStream(stream));
    case varString:
      RequireCount(stream);
      return Variant(ReadStringFromStream(stream));
    default:
      throw EStreamEncodingError("Attempt to read unknown variant type from Stream ");
  }
}

Variant ReadVariant(TStream& stream, int depth) {
  const bool hasKind = StructureVersionOf(stream) >= kKindByteVersion;
  const uint8_t kind = hasKind ? ReadByteFromStream(stream) : VSTStndVarType;
  switch (kind) {
    case VSTStndVarType:
      return ReadPlainValue(stream);
    case VSTVarArrayType:
      return ReadArray(stream, depth);
    case VSTBlobType:
    case VSTTagType:
      if (const auto* type = TypeOfStreamKind(kind)) return type->ReadPayload(stream);
      break;
    default:
      break;
  }
  throw EStreamEncodingError("unknown Variant streaming type");
}

// The largest variant of a kind of fixed size: the kind byte, the type
// code and an eight-byte payload.
constexpr size_t kMostFixedVariantBytes = 1 + 4 + 8;
// Variants of a run put together before they go to the stream at once.
constexpr size_t kVariantsAChunk = 16;

template <class T>
uint8_t* PutLittle(T value, uint8_t* at) {
  uint8_t bytes[sizeof(T)];
  LittleBytes(value, bytes);
  std::memcpy(at, bytes, sizeof(T));
  return at + sizeof(T);
}


// The bytes of a value of a kind of fixed size (empty, null, the
// integers, single, double, currency, date, Boolean), as writeVariantToStream
// and a run of values write them, put at `out` (room for
// kMostFixedVariantBytes); answers their count, 0 for a value of any other
// kind, of which nothing is put. The integer payload is 32 bits: a 64-bit
// integer that does not fit raises before anything is put, rather than cut.
size_t PutFixedVariant(const Variant& value, bool kindByte, uint8_t* out) {
  if (value.IsArray()) return 0;
  const TVarType type = value.BaseType();
  uint8_t* at = out;
  const auto head = [&] {
    if (kindByte) *at++ = VSTStndVarType;
    at = PutLittle<int32_t>(type, at);
  };
  switch (type) {
    case varEmpty:
    case varNull:
      head();
      break;
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64: {
      const int32_t integer = value.AsInteger();
      head();
      at = PutLittle(integer, at);
      break;
    }
    case varSingle:
      head();
      at = PutLittle(static_cast<float>(value.RawDouble()), at);
      break;
    case varDouble:
    case varDate:
      head();
      at = PutLittle(value.RawDouble(), at);
      break;
    case varCurrency:
      head();
      at = PutLittle(value.AsCurrency().scaled, at);
      break;
    case varBoolean:
      head();
      *at++ = value.AsBoolean() ? 1 : 0;
      break;
    default:
      return 0;
  }
  return static_cast<size_t>(at - out);
}

// The variant of a kind of fixed size at the `size` bytes at `in`, read as
// ReadVariant reads it; answers the bytes it took, 0 (value untouched) when
// the bytes hold another kind or end before the variant does.
size_t TakeFixedVariant(const uint8_t* in, size_t size, bool hasKind, Variant& value) {
  const size_t head = hasKind ? 5 : 4;
  if (size < head || (hasKind && in[0] != VSTStndVarType)) return 0;
  const auto type = TakeLittle<int32_t>(in + head - 4);
  const uint8_t* payload = in + head;
  const size_t left = size - head;
  switch (type) {
    case varEmpty:
    case varNull:
      value = Variant::Null();
      return head;
    case varSmallint:
    case varInteger:
    case varByte:
    case varInt64:
      if (left < 4) return 0;
      value = Variant(TakeLittle<int32_t>(payload));
      return head + 4;
    case varSingle:
      if (left < 4) return 0;
      value = Variant(static_cast<double>(TakeLittle<float>(payload)));
      return head + 4;
    case varDouble:
      if (left < 8) return 0;
      value = Variant(TakeLittle<double>(payload));
      return head + 8;
    case varCurrency:
      if (left < 8) return 0;
      value = Variant(Currency::FromScaled(TakeLittle<int64_t>(payload)));
      return head + 8;
    case varDate:
      if (left < 8) return 0;
      value = Variant::Date(TakeLittle<double>(payload));
      return head + 8;
    case varBoolean:
      if (left < 1) return 0;
      value = Variant(payload[0] != 0);
      return head + 1;
    default:
      return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- primitives

void writeIntToStream(int32_t value, TStream& stream) { WriteLittle(value, stream); }
int32_t ReadIntFromStream(TStream& stream) { return ReadLittle<int32_t>(stream); }
void writeByteToStream(uint8_t value, TStream& stream) { WriteLittle(value, stream); }
uint8_t ReadByteFromStream(TStream& stream) { return ReadLittle<uint8_t>(stream); }
void writewordToStream(uint16_t value, TStream& stream) { WriteLittle(value, stream); }
uint16_t ReadwordFromStream(TStream& stream) { return ReadLittle<uint16_t>(stream); }
void writeBoolToStream(bool value, TStream& stream) { WriteLittle<uint8_t>(value ? 1 : 0, stream); }
bool ReadBoolFromStream(TStream& stream) { return ReadLittle<uint8_t>(stream) != 0; }
void writeSingleToStream(float value, TStream& stream) { WriteLittle(value, stream); }
float ReadSingleFromStream(TStream& stream) { return ReadLittle<float>(stream); }
void writeDoubleToStream(double value, TStream& stream) { WriteLittle(value, stream); }
double ReadDoubleFromStream(TStream& stream) { return ReadLittle<double>(stream); }
void writeDateToStream(TDateTime value, TStream& stream) { WriteLittle(value, stream); }
TDateTime ReadDateFromStream(TStream& stream) { return ReadLittle<double>(stream); }
void writeCurrencyToStream(Currency value, TStream& stream) { WriteLittle(value.scaled, stream); }
Currency ReadCurrencyFromStream(TStream& stream) {
  return Currency::FromScaled(ReadLittle<int64_t>(stream));
}

// ---------------------------------------------------------------- strings

void writeStringToStream(const std::string& value, TStream& stream) {
  if (auto* streamer = stream.StringStreamer()) {
    streamer->WriteString(value);
    return;
  }
  InternalwriteStringToStream(value, stream);
}

std::string ReadStringFromStream(TStream& stream) {
  if (auto* streamer = stream.StringStreamer()) return streamer->ReadString();
  return InternalReadStringFromStream(stream);
}

void InternalwriteStringToStream(const std::string& value, TStream& stream) {
  WriteUnits(value, stream);
}

std::string InternalReadStringFromStream(TStream& stream) {
  int32_t count = 0;
  if (!ReadCount(stream, count) || count <= 0) return std::string();
  return ReadUnits(stream, count);
}

std::string ReadStringUnitsFromStream(TStream& stream, int32_t count) {
  return count > 0 ? ReadUnits(stream, count) : std::string();
}

void writeAnsiStringToStream(const std::string& bytes, TStream& stream) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError();
  writeIntToStream(static_cast<int32_t>(bytes.size()), stream);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::string ReadAnsiStringFromStream(TStream& stream) {
  int32_t count = 0;
  if (!ReadCount(stream, count) || count < 1) return std::string();
  CheckRemaining(stream, count);
  std::string bytes(static_cast<size_t>(count), '\0');
  stream.ReadBuffer(bytes.data(), count);
  return bytes;
}

void writeCPStringToStream(uint32_t CP, const std::string& AString, TStream& AStream) {
  writeAnsiStringToStream(platform::Utf8ToCodePage(AString, CP), AStream);
}

std::string ReadCPStringFromStream(uint32_t CP, TStream& AStream) {
  return platform::CodePageToUtf8(ReadAnsiStringFromStream(AStream), CP);
}

void writeWideStringToStream(const std::string& value, TStream& stream) {
  WriteUnits(value, stream);
}

std::string ReadWideStringFromStream(TStream& stream) {
  int32_t count = 0;
  if (!ReadCount(stream, count) || count < 1) return std::string();
  return ReadUnits(stream, count);
}

// ---------------------------------------------------------------- variants

void writeVariantToStream(const Variant& value, TStream& stream) {
  const int32_t version = StructureVersionOf(stream);
  const bool kindByte = version >= kKindByteVersion;
  if (value.IsArray()) {
    if (version < kArrayVersion) {
      WriteNotSupported("Variant Array not supported", kindByte, stream);
      return;
    }
    WriteArray(value, stream);
    return;
  }
  const TVarType type = value.BaseType();
  if (const auto* streamable = StreamableType(type)) {
    if (streamable->StreamKind() == VSTBlobType) {
      if (!kindByte) {
        WriteNotSupported("Blob not supported", false, stream);
        return;
      }
      writeByteToStream(VSTBlobType, stream);
      streamable->WritePayload(value, stream);
      return;
    }
    if (streamable->StreamKind() == VSTTagType) {
      if (version < kTagVersion) {
        WriteNotSupported("TAG not supported", kindByte, stream);
        return;
      }
      writeByteToStream(VSTTagType, stream);
      streamable->WritePayload(value, stream);
      return;
    }
  }
  // A value of a kind of fixed size is put together as a run of values
  // puts it (a 64-bit integer that does not fit refused before anything is
  // written), and written at once.
  uint8_t fixed[kMostFixedVariantBytes];
  if (const size_t put = PutFixedVariant(value, kindByte, fixed)) {
    stream.WriteBuffer(fixed, static_cast<int64_t>(put));
    return;
  }

  if (kindByte) writeByteToStream(VSTStndVarType, stream);
  writeIntToStream(type == varUString ? varString : type, stream);
  switch (type) {
    case varOleStr:
      writeWideStringToStream(value.RawString(), stream);
      return;
    case varString:
    case varUString:
      writeStringToStream(value.RawString(), stream);
      return;
    default:
      throw EStreamEncodingError("Attempt to stream unknown variant type");
  }
}

Variant ReadVariantFromStream(TStream& stream) { return ReadVariant(stream, 0); }

void ReadVariantFromStream(TStream& stream, Variant& value) { value = ReadVariant(stream, 0); }

void writeVariantsToStream(const Variant* values, size_t count, TStream& stream) {
  const bool kindByte = StructureVersionOf(stream) >= kKindByteVersion;
  uint8_t chunk[kVariantsAChunk * kMostFixedVariantBytes];
  size_t held = 0;
  const auto flush = [&] {
    stream.WriteBuffer(chunk, static_cast<int64_t>(held));
    held = 0;
  };
  try {
    for (size_t i = 0; i < count; ++i) {
      if (held + kMostFixedVariantBytes > sizeof chunk) flush();
      const size_t put = PutFixedVariant(values[i], kindByte, chunk + held);
      if (put > 0) {
        held += put;
        continue;
      }
      flush();
      writeVariantToStream(values[i], stream);
    }
  } catch (...) {
    // The values before the one that raised are written, as one by one.
    flush();
    throw;
  }
  flush();
}

void ReadVariantsFromStream(TStream& stream, Variant* values, size_t count) {
  const bool hasKind = StructureVersionOf(stream) >= kKindByteVersion;
  uint8_t chunk[kVariantsAChunk * kMostFixedVariantBytes];
  for (size_t i = 0; i < count;) {
    // As many bytes as the next variants could take, read at once and
    // taken in place; what they did not take is given back to the stream.
    const int64_t want = static_cast<int64_t>(std::min(count - i, kVariantsAChunk) *
                                              kMostFixedVariantBytes);
    const int64_t got = std::min(want, stream.Remaining());
    size_t used = 0;
    if (got > 0) {
      stream.ReadBuffer(chunk, got);
      const auto size = static_cast<size_t>(got);
      while (i < count) {
        const size_t took = TakeFixedVariant(chunk + used, size - used, hasKind, values[i]);
        if (took == 0) break;
        used += took;
        ++i;
      }
      if (used < size) stream.Seek(static_cast<int64_t>(used) - got, TSeekOrigin::soCurrent);
    }
    // A variant of another kind, or one cut short, is read from the
    // stream as one alone is.
    if (i < count && used == 0) values[i++] = ReadVariant(stream, 0);
  }
}

// ---------------------------------------------------------------- property-value arrays

void writePVAToStream(const APropertyValueArray& pva, TStream& stream) {
  if (pva.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError();
  writeIntToStream(static_cast<int32_t>(pva.size()), stream);
  for (const auto& entry : pva) {
    writeStringToStream(entry.PropertyName, stream);
    writeByteToStream(static_cast<uint8_t>(entry.ValueStrmType), stream);
    writeVariantToStream(entry.PropertyVal, stream);
  }
}

APropertyValueArray readPVAFromStream(TStream& stream) {
  const int32_t count = ReadIntFromStream(stream);
  if (count < 0)
    throw EStreamEncodingError("Invalid property value array count " + std::to_string(count));
  // An entry takes at least a name count (4 bytes), its kind byte and the
  // smallest variant: a streaming kind and a one-byte empty blob or tag
  // (a plain value without a kind byte takes more, a type code of 4).
  CheckRemaining(stream, int64_t{count} * 7);
  APropertyValueArray pva(static_cast<size_t>(count));
  // A failed entry leaves the stream at an unknown place inside it, so the
  // failure is passed on rather than read again from there.
  for (auto& entry : pva) {
    entry.PropertyName = ReadStringFromStream(stream);
    entry.ValueStrmType = static_cast<TVST>(ReadByteFromStream(stream));
    entry.PropertyVal = ReadVariantFromStream(stream);
  }
  return pva;
}

}  // namespace kov::core
