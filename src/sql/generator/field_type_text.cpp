/*
 * Converts field types to text and back over one table of names. DataTypeToStr uses the type as an
 * index and GetStrFieldType searches from the front, so a name's position is its type and the
 * table must keep the order of core::TFieldType. Single characters never reach the search; a
 * switch handles them.
 */
#include "sql/generator/field_type_text.h"

#include "core/text/ascii_case.h"
#include "platform/convert_error.h"
#include "sql/expressions/text_case.h"

namespace kov::sql {

namespace {

constexpr const char* kNames[] = {
    "Unknown",    "String",          "Smallint",      "Integer",     "Word",         "Boolean",
    "Float",      "Currency",        "BCD",           "Date",        "Time",         "DateTime",
    "Bytes",      "VarBytes",        "AutoInc",       "Blob",        "Memo",         "Graphic",
    "FmtMemo",    "ParadoxOle",      "DBaseOle",      "TypedBinary", "Cursor",       "FixedChar",
    "WideString", "Largeint",        "ADT",           "Array",       "Reference",    "DataSet",
    "OraBlob",    "OraClob",         "Variant",       "Interface",   "IDispatch",    "Guid",
    "TimeStamp",  "FMTBcd",          "FixedWideChar", "WideMemo",    "OraTimeStamp", "OraInterval",
    "LongWord",   "Shortint",        "Byte",          "Extended",    "Connection",   "Params",
    "Stream",     "TimeStampOffset", "Object",        "Single"};

// Catches a missing or surplus name at compile time, but not two names in the wrong order.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == core::ftSingle + 1);

}  // namespace

std::string DataTypeToStr(core::TFieldType type) {
  return type <= core::ftSingle ? kNames[type] : kNames[core::ftUnknown];
}

core::TFieldType GetStrFieldType(const std::string& text) {
  if (text.size() == 1) {
    const char c = text[0];
    const char up = core::UpperAsciiChar(c);
    // Separates two cases: "7" raises, while a letter without a meaning, such as "x", gives the
    // unknown type.
    if (!(up >= 'A' && up <= 'Z'))
      throw EConvertError(std::string("Can not convert non alphabetic [") + c +
                          "] into field type");
    switch (up) {
      case 'D':
        return core::ftDate;
      case 'F':
        return core::ftFloat;
      case 'I':
        return core::ftInteger;
      case 'S':
        return core::ftWideString;
      case 'T':
        return core::ftDateTime;
      default:
        return core::ftUnknown;
    }
  }
  // Empty text comes here too and, matching no name, gives the unknown type.
  for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i)
    if (SameText(text, kNames[i])) return static_cast<core::TFieldType>(i);
  return core::ftUnknown;
}

}  // namespace kov::sql
