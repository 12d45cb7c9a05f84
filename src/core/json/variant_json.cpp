/*
 * Converts whole values between Variant and Json, arrays recursively, and reads single JSON
 * members leniently as text, integer or boolean. The two general conversions raise on a kind they
 * can't map, while the lenient integer and boolean readings return Null for null, arrays and
 * objects.
 */
#include "core/json/variant_json.h"

#include <limits>

#include "core/json/json.h"

namespace kov::core {

Json VariantToJson(const Variant& value) {
  if (value.IsArray()) {
    const VariantArray& array = value.ArrayData();
    Json elements = Json::array();
    for (int64_t i = 0; i < array.ElementCount(); ++i)
      elements.push_back(VariantToJson(array.At(i)));
    return elements;
  }
  switch (value.BaseType()) {
    case varEmpty:
    case varNull:
      return nullptr;
    case varBoolean:
      return value.AsBoolean();
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord:
    case varInt64:
      return value.AsInt64();
    case varUInt64:
      // The cast keeps the upper half of the unsigned range: a raw -1 becomes
      // 18446744073709551615.
      return static_cast<uint64_t>(value.RawInt());
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
      // Currency and date become plain numbers, so JsonToVariant gives a double back, not the
      // former type.
      return value.AsDouble();
    case varOleStr:
    case varString:
    case varUString:
      return value.AsString();
    default:
      throw EVariantTypeCastError(value.VarType(), varUString);
  }
}

Variant JsonToVariant(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
      return Variant::Null();
    case Json::value_t::boolean:
      return Variant(json.get<bool>());
    case Json::value_t::number_integer: {
      const int64_t number = json.get<int64_t>();
      // Uses the smallest fitting type: 2147483647 becomes a 32-bit integer, 2147483648 a 64-bit
      // one.
      if (number >= std::numeric_limits<int32_t>::min() &&
          number <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(number));
      return Variant(number);
    }
    // The parser stores non-negative integers as unsigned, so a parsed 5 arrives here. Only values
    // from 9223372036854775808 up need UInt64.
    case Json::value_t::number_unsigned: {
      const uint64_t number = json.get<uint64_t>();
      if (number <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return Variant(static_cast<int32_t>(number));
      if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Variant(static_cast<int64_t>(number));
      return Variant::UInt64(number);
    }
    case Json::value_t::number_float:
      return Variant(json.get<double>());
    case Json::value_t::string:
      return Variant(json.get<std::string>());
    case Json::value_t::array: {
      const auto count = static_cast<int32_t>(json.size());
      // Bounds are inclusive, so an empty array gets 0 to -1.
      Variant array = Variant::Array(varVariant, {{0, count - 1}});
      VariantArray& elements = array.MutableArrayData();
      for (int32_t i = 0; i < count; ++i) elements.SetAt(i, JsonToVariant(json[i]));
      return array;
    }
    // Objects end up here, as do binary and discarded values.
    default:
      throw EVariantError("A JSON " + std::string(json.type_name()) +
                          " has no Variant form");
  }
}

// A string loses its JSON quotes, while other kinds keep their JSON form: [1,2] gives the text
// "[1,2]".
Variant JsonAsText(const Json& member) {
  if (member.is_null()) return Variant::Null();
  if (member.is_string()) return Variant(member.get<std::string>());
  return Variant(member.dump());
}

Variant JsonAsInteger(const Json& member) {
  if (member.is_number_integer()) return Variant(member.get<int64_t>());
  // Only floats get this far; going through Variant leaves the rounding to AsInt64, as the string
  // case leaves the parsing to it.
  if (member.is_number()) return Variant(Variant(member.get<double>()).AsInt64());
  if (member.is_boolean()) return Variant(int64_t{member.get<bool>() ? 1 : 0});
  if (member.is_string()) return Variant(Variant(member.get<std::string>()).AsInt64());
  return Variant::Null();
}

Variant JsonAsBoolean(const Json& member) {
  if (member.is_boolean()) return Variant(member.get<bool>());
  // Any number other than zero is true, 0.5 included.
  if (member.is_number()) return Variant(member.get<double>() != 0);
  if (member.is_string()) return Variant(Variant(member.get<std::string>()).AsBoolean());
  return Variant::Null();
}

}  // namespace kov::core
