/*
 * Converts property values to POP rows and back, and nested object text to and from UTF-16 bytes.
 * Encoding flattens a value, recursing through arrays, into rows that fill the column fitting its
 * type; decoding takes one row at a time and infers the type from the column that is filled. Types
 * stored as text therefore come back as strings.
 */
#include "database/object_store/pop_rows.h"

#include <cstdio>
#include <limits>

#include "platform/utf16.h"

namespace kov::database {

namespace {

// The zero padding makes text order equal index order for indexes from 0 to 999999, which matters
// because rows are read sorted by name: 2 becomes 000002 and stays before 000010.
std::string ElementName(const std::string& Name, int64_t Index) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(Index));
  return Name + "_ARRAYEL_" + digits;
}

bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

void EncodeValue(const std::string& Name, const core::Variant& Value, std::vector<RPopRow>& Rows) {
  RPopRow row;
  row.Prop = Name;
  if (Value.IsArray()) {
    const core::VariantArray& array = Value.ArrayData();
    row.Prop = Name + "_ARRAY";
    row.Str = core::Variant(std::to_string(array.ElementCount()) + "," +
                            std::to_string(array.ElementType()));
    Rows.push_back(std::move(row));
    // Element names count from the array's own lower bound, while At counts from 0. An array Tags
    // of three elements with lower bound 1 gives Tags_ARRAY, then Tags_ARRAYEL_000001 to
    // Tags_ARRAYEL_000003. An element that is itself an array repeats the pattern under its
    // element name.
    const int64_t low = array.DimCount() > 0 ? array.Bounds()[0].LowBound : 0;
    for (int64_t i = 0; i < array.ElementCount(); ++i)
      EncodeValue(ElementName(Name, low + i), array.At(i), Rows);
    return;
  }
  switch (Value.BaseType()) {
    case core::varEmpty:
    case core::varNull:
      // The row is still written with all columns null, so the property name is kept.
      break;
    case core::varSmallint:
    case core::varInteger:
    case core::varByte:
    case core::varShortInt:
    case core::varWord:
      row.Int = core::Variant(Value.AsInteger());
      break;
    case core::varInt64:
      // Integer properties come as 64-bit values; those that fit are stored
      // as integers so that integer comparisons find them.
      if (FitsInt32(Value.AsInt64()))
        row.Int = core::Variant(static_cast<int32_t>(Value.AsInt64()));
      else
        row.Str = core::Variant(std::to_string(Value.AsInt64()));
      break;
    case core::varSingle:
    case core::varDouble:
    case core::varCurrency:
      row.Float = core::Variant(Value.AsDouble());
      break;
    case core::varDate:
      row.Date = core::Variant::Date(Value.AsDate());
      break;
    case core::varUInt64:
      // The cast to unsigned comes before the text: with all 64 bits set the row holds
      // 18446744073709551615, not -1.
      row.Str = core::Variant(std::to_string(static_cast<uint64_t>(Value.RawInt())));
      break;
    case core::varLongWord:
      row.Str = core::Variant(std::to_string(static_cast<uint32_t>(Value.RawInt())));
      break;
    default:
      row.Str = core::Variant(Value.AsString());
      break;
  }
  Rows.push_back(std::move(row));
}

}  // namespace

std::vector<RPopRow> EncodePopRows(const core::APropertyValueArray& Values) {
  std::vector<RPopRow> rows;
  for (const core::RPropertyValue& value : Values) {
    if (value.ValueStrmType == core::TVST::vstVariant) {
      EncodeValue(value.PropertyName, value.PropertyVal, rows);
      continue;
    }
    RPopRow row;
    row.Prop = value.PropertyName;
    row.Str = core::Variant(value.ValueStrmType == core::TVST::vstObject ? kPopObjectMarker
                                                                         : kPopObjectArrayMarker);
    row.Blob = core::Variant(PopBlobBytes(value.PropertyVal.AsString()));
    rows.push_back(std::move(row));
  }
  return rows;
}

core::RPropertyValue DecodePopRow(const RPopRow& Row) {
  core::RPropertyValue value;
  value.PropertyName = Row.Prop;
  // Str is tested first because a nested object fills both Str, with its marker, and Blob.
  if (!Row.Str.IsNull()) {
    const std::string text = Row.Str.AsString();
    if (text == kPopObjectMarker || text == kPopObjectArrayMarker) {
      value.ValueStrmType =
          text == kPopObjectMarker ? core::TVST::vstObject : core::TVST::vstObjectArray;
      value.PropertyVal =
          core::Variant(Row.Blob.IsNull() ? std::string() : PopBlobText(Row.Blob.AsString()));
    } else {
      value.PropertyVal = core::Variant(text);
    }
  } else if (!Row.Date.IsNull()) {
    value.PropertyVal = core::Variant::Date(Row.Date.AsDouble());
  } else if (!Row.Int.IsNull()) {
    value.PropertyVal = core::Variant(Row.Int.AsInteger());
  } else if (!Row.Float.IsNull()) {
    value.PropertyVal = core::Variant(Row.Float.AsDouble());
  } else if (!Row.Blob.IsNull()) {
    // A blob without a marker is read as a single nested object.
    value.ValueStrmType = core::TVST::vstObject;
    value.PropertyVal = core::Variant(PopBlobText(Row.Blob.AsString()));
  }
  return value;
}

std::string PopBlobBytes(const std::string& Text) {
  std::u16string units = ToUtf16(Text);
  units.push_back(u'\0');
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    // Low byte first, built by shifts so the result does not depend on the machine's byte order.
    // "A" becomes 41 00 00 00 in hex, terminator included.
    bytes.push_back(static_cast<char>(unit & 0xff));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::string PopBlobText(const std::string& Bytes) {
  std::u16string units;
  units.reserve(Bytes.size() / 2);
  // The unsigned casts stop a byte from 80 hex upwards from being sign-extended into the other
  // half. An odd last byte is ignored.
  for (size_t i = 0; i + 1 < Bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(Bytes[i]) |
                                          (static_cast<unsigned char>(Bytes[i + 1]) << 8)));
  if (!units.empty() && units.back() == u'\0') units.pop_back();
  return FromUtf16(units);
}

}  // namespace kov::database
