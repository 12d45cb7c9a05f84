/*
 * Writes dates and numbers as locale-independent SQL text, parses such text back, and tests
 * whether a value is a plain literal. The parsers turn a failed conversion into EConvertError,
 * while the Is functions only scan and never convert. CheckSafeSqlValues passes each list entry to
 * CheckSafeSqlValue, which relies on IsSafeSqlValue and through it on the number and
 * quoted-literal scanners.
 */
#include "sql/expressions/invariant_text.h"

#include <cstdio>

#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "core/variant/variant_text.h"
#include "platform/convert_error.h"
#include "platform/exception.h"

namespace kov::sql {

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Month names come from kMonths because the C library's own would follow the locale. The month
// must be 1 to 12, as it indexes the table.
std::string DatePart(const core::DateParts& p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%s-%04d", p.day, kMonths[p.month - 1], p.year);
  return buf;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string InvariantDateText(core::TDateTime dt) { return DatePart(core::DecodeDateTime(dt)); }

std::string InvariantDateTimeText(core::TDateTime dt) {
  const core::DateParts p = core::DecodeDateTime(dt);
  char buf[16];
  std::snprintf(buf, sizeof buf, " %02d:%02d", p.hour, p.minute);
  return DatePart(p) + buf;
}

std::string InvariantFloatText(double value) { return core::FloatToText(value, 15); }

int32_t TextToInt32(const std::string& text) {
  int64_t value = 0;
  // Parsing into 64 bits first lets the range check catch 2147483648, which would otherwise not
  // fit the narrowing cast below.
  if (core::ParseVariantInteger(text, value) != core::TextNumber::Ok || value < INT32_MIN ||
      value > INT32_MAX)
    throw EConvertError("'" + text + "' is not a valid integer value");
  return static_cast<int32_t>(value);
}

double TextToFloat(const std::string& text) {
  double value = 0;
  if (!core::ParseVariantFloat(text, value))
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return value;
}

bool IsInvariantInteger(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (!IsDigit(text[i])) return false;
  return true;
}

bool IsInvariantNumber(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
  // Digits on both sides of the point are counted together, so "5." and ".5" pass but "." alone
  // does not.
  size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    size_t expDigits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++expDigits;
    // An exponent mark needs at least one digit after it: "1e5" passes, "1e" and "1e+" do not.
    if (expDigits == 0) return false;
  }
  return i == n;
}

bool IsQuotedLiteral(std::string_view text) {
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != '\'') continue;
    // A quote inside must be followed by a second one that is not the closing quote. 'it''s'
    // passes; in 'a'' the second quote of the pair is the last character, so the literal would
    // never be closed and the text is refused.
    if (i + 2 < text.size() && text[i + 1] == '\'') {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

bool IsSafeSqlValue(std::string_view text) {
  const std::string_view t = core::Trim(text);
  if (t.empty()) return true;
  // Setting bit 0x20 folds ASCII capitals to small letters, so NULL and Null both match.
  if (t.size() == 4 && (t[0] | 0x20) == 'n' && (t[1] | 0x20) == 'u' && (t[2] | 0x20) == 'l' &&
      (t[3] | 0x20) == 'l')
    return true;
  return IsInvariantNumber(t) || IsQuotedLiteral(t);
}

void CheckSafeSqlValue(const std::string& value, const std::string& what) {
  if (!IsSafeSqlValue(value))
    throw Exception(what + " must be a number, a quoted literal or NULL: " + value);
}

void CheckSafeSqlValues(const std::string& commaText, const std::string& what) {
  core::TStringList values;
  values.SetCommaText(commaText);
  for (int32_t i = 0; i < values.Count(); ++i) CheckSafeSqlValue(values[i], what);
}

}  // namespace kov::sql
