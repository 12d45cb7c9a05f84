#include "appserver/sqlite/column_probe.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/ascii_case.h"

namespace kov::appserver {

namespace {

struct FixedType {
  const char* name;
  core::TFieldType type;
  uint16_t size;
};

constexpr std::array<FixedType, 15> kFixedTypes = {{
    {"INTEGER", core::ftInteger, 4},
    {"INT", core::ftInteger, 4},
    {"SMALLINT", core::ftSmallint, 2},
    {"BIGINT", core::ftLargeint, 8},
    {"BOOLEAN", core::ftBoolean, 2},
    {"DOUBLE", core::ftFloat, 8},
    {"DOUBLE PRECISION", core::ftFloat, 8},
    {"REAL", core::ftFloat, 8},
    {"FLOAT", core::ftFloat, 8},
    {"TIMESTAMP", core::ftDateTime, 8},
    {"DATETIME", core::ftDateTime, 8},
    {"DATE", core::ftDateTime, 8},
    {"TEXT", core::ftMemo, 0},
    {"CLOB", core::ftMemo, 0},
    {"BLOB", core::ftBlob, 0},
}};

constexpr std::array<const char*, 3> kSizedStrings = {"VARCHAR", "VARCHAR2", "CHAR"};

// Blanks inside the name collapse to one; the text is upper-cased.
std::string Normalised(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += core::UpperAsciiChar(c);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

[[noreturn]] void Unknown(std::string_view declaredType) {
  throw EUnknownColumnType("The column type '" + std::string(declaredType) + "' has no field type");
}

// The n of "(n)": a whole number from 1 to 65535, blanks allowed around it.
uint16_t SizeOf(std::string_view args, std::string_view declaredType) {
  std::string digits = Normalised(args);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    Unknown(declaredType);
  const unsigned long size = std::stoul(digits);
  if (size < 1 || size > 65535) Unknown(declaredType);
  return static_cast<uint16_t>(size);
}

// The fixed-size type a name followed by "(n)" declares n bytes wide:
// "INTEGER(24)" is an integer column of 24 bytes. False for a name of no
// fixed size, and for n under the type's own size (its values would not fit).
bool WidenedFixedType(std::string_view name, uint32_t size, ProbedFieldType& probed) {
  for (const FixedType& f : kFixedTypes) {
    if (f.size > 0 && core::SameText(name, f.name)) {
      if (size < f.size) return false;
      probed = {f.type, static_cast<uint16_t>(size)};
      return true;
    }
  }
  return false;
}

// The type of a declared type written without blanks ("INTEGER",
// "varchar(40)", any case), as the reading of FieldTypeOfDeclaredType
// gives it, without its normalised copies: every result a query answers
// reads its columns' types. False for any other text, which that reading
// then takes (and refuses where it is no type).
bool PlainFieldType(std::string_view declared, ProbedFieldType& probed) {
  const size_t open = declared.find('(');
  const std::string_view name = declared.substr(0, open);
  if (name.empty() || name.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  if (open == std::string_view::npos) {
    for (const FixedType& f : kFixedTypes) {
      if (core::SameText(name, f.name)) {
        probed = {f.type, f.size};
        return true;
      }
    }
    return false;
  }
  if (declared.back() != ')') return false;
  const std::string_view digits = declared.substr(open + 1, declared.size() - open - 2);
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t size = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    size = size * 10 + static_cast<uint32_t>(c - '0');
  }
  if (size < 1 || size > 65535) return false;
  for (const char* sized : kSizedStrings) {
    if (core::SameText(name, sized)) {
      probed = {core::ftString, static_cast<uint16_t>(size)};
      return true;
    }
  }
  return WidenedFixedType(name, size, probed);
}

}  // namespace

ProbedFieldType FieldTypeOfDeclaredType(std::string_view declaredType) {
  if (ProbedFieldType plain; PlainFieldType(declaredType, plain)) return plain;
  const std::string type = Normalised(declaredType);
  if (type.empty()) return {core::ftMemo, 0};
  const size_t open = type.find('(');
  if (open == std::string::npos) {
    for (const FixedType& f : kFixedTypes)
      if (type == f.name) return {f.type, f.size};
    Unknown(declaredType);
  }
  std::string name = type.substr(0, open);
  if (!name.empty() && name.back() == ' ') name.pop_back();
  if (type.back() != ')') Unknown(declaredType);
  const uint16_t size = SizeOf(type.substr(open + 1, type.size() - open - 2), declaredType);
  for (const char* s : kSizedStrings)
    if (name == s) return {core::ftString, size};
  if (ProbedFieldType widened; WidenedFixedType(name, size, widened)) return widened;
  Unknown(declaredType);
}

}  // namespace kov::appserver
