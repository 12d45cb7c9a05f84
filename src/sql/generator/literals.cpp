// String literals, bind parameters and the names of stored functions.

#include "core/text/sql_text.h"
#include "core/variant/variant_text.h"
#include "platform/convert_error.h"
#include "platform/utf16.h"
#include "sql/database.h"
#include "sql/expressions/invariant_text.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/generator.h"

namespace kov::sql {

namespace {

std::string ReplaceEvery(const std::string& s, char c, const char* with) {
  std::string out;
  for (char x : s) {
    if (x == c)
      out += with;
    else
      out += x;
  }
  return out;
}

}  // namespace

// When the session asks for it, colons, double quotes and backquotes leave the literal as char()
// calls: 'a:b' becomes 'a' + char(58) + 'b'. The inserted text contains none of the three
// characters, so a later pass cannot damage what an earlier one wrote.
std::string TQ3DBSQL::SQLString(const std::string& Str) {
  const std::string quoted = Tq3SQL::SQLString(Str);
  if (!fDB || !fDB->NeedsStringParamsFix()) return quoted;
  std::string out = ReplaceEvery(quoted, ':', "' + char(58) + '");
  out = ReplaceEvery(out, '"', "' + char(34) + '");
  return ReplaceEvery(out, '`', "' + char(96) + '");
}

// The ELF hash of the name's UTF-16 units keeps shortened names apart.
std::string TQ3DBSQL::GetDBFnNAme(const std::string& TableName, const std::string& FieldName) {
  const std::string name = UpperText("KOC2_" + TableName + "_" + FieldName);
  const std::u16string wide = ToUtf16(name);
  const int32_t maxLen = MaxIDentLen();
  // Length is counted in UTF-16 units, not UTF-8 bytes, and a name that fits is returned without a
  // hash.
  if (static_cast<int32_t>(wide.size()) <= maxLen) return name;
  uint32_t h = 0;
  auto add = [&h](uint8_t byte) {
    h = (h << 4) + byte;
    // The top four bits are folded back into the low part and cleared, so h stays below 2^28
    // between bytes.
    const uint32_t top = h & 0xF0000000u;
    if (top) {
      h ^= top >> 24;
      h &= ~top;
    }
  };
  for (char16_t unit : wide) {
    // Low byte first: swapping the two calls would change the shortened names.
    add(static_cast<uint8_t>(unit & 0xFF));
    add(static_cast<uint8_t>(unit >> 8));
  }
  // Six units are reserved for the hash, which has one to six digits without padding. With a limit
  // of 30, the name keeps 24 units and ends at 30 or fewer.
  return FromUtf16(std::u16string_view(wide).substr(0, maxLen - 6)) + std::to_string(h % 1000000);
}

std::string TQ3DBSQL::SQLParameter(const std::string& Value, core::TFieldType DataType) {
  // These two constants, and any value handled while no statement is being generated, stay in the
  // text as they are instead of becoming parameters.
  if (Value == "'Y'" || Value == "1" || !fIsGeneratingSQL) return Value;
  // The counter is shared with UTFSTRING and moves on with each use, so two equal values still get
  // separate parameters.
  const std::string name = "PRM" + std::to_string(fPrmTick++);
  const std::string placeholder = AddParameterGetSQLToAdd(name, DataType);
  core::TParam& param = Params().ParamByName(name);
  switch (DataType) {
    case core::ftString:
      // The value arrives as SQL literal text; the parameter must hold the bare string, so the
      // quotes come off.
      param.SetAsString(core::UnQuotedStr(Value, u'\''));
      break;
    case core::ftWideString:
      param.SetAsWideString(core::UnQuotedStr(Value, u'\''));
      break;
    case core::ftInteger:
      param.SetAsInteger(TextToInt32(Value));
      break;
    case core::ftFloat:
      param.SetAsFloat(TextToFloat(Value));
      break;
    case core::ftDate:
      // A date is read as a whole number, a date-time as a floating-point one.
      param.SetAsDate(TextToInt32(Value));
      break;
    case core::ftDateTime:
      param.SetAsDateTime(TextToFloat(Value));
      break;
    default:
      throw Exception("Unhandled in string parameter type");
  }
  return placeholder;
}

std::string TQ3DBSQL::UTFSTRING(const std::string& AUTFSTRING) {
  const std::string name = "UPRM" + std::to_string(fPrmTick++);
  const std::string placeholder = AddParameterGetSQLToAdd(name, core::ftWideString);
  Params().ParamByName(name).SetAsWideString(AUTFSTRING);
  return placeholder;
}

}  // namespace kov::sql
