#include "core/text/form_parser.h"

#include "platform/convert_error.h"
#include "platform/utf16.h"
#include "platform/web_broker_exception.h"

namespace kov::core {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `digits` as a hexadecimal number, or -1.
int32_t HexNumber(std::string_view digits) {
  int32_t value = 0;
  for (char c : digits) {
    const int v = HexValue(c);
    if (v < 0) return -1;
    value = value * 16 + v;
  }
  return value;
}

[[noreturn]] void RaiseCutOff(size_t position) {
  throw EWebBrokerException("Error decoding URL style (%XX) encoded string at position " +
                            std::to_string(position));
}

[[noreturn]] void RaiseInvalid(std::string_view escape, size_t position) {
  throw EConvertError("Invalid URL encoded character (" + std::string(escape) + ") at position " +
                      std::to_string(position));
}

bool IsHighSurrogate(int32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(int32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The UTF-16 unit of a well-formed "%uXXXX" at `pos`, or -1.
int32_t UnitEscapeAt(std::string_view s, size_t pos) {
  if (pos + 6 > s.size() || s[pos] != '%' || s[pos + 1] != 'u') return -1;
  return HexNumber(s.substr(pos + 2, 4));
}

std::string AsUtf8Text(std::string_view bytes) { return ToValidUtf8(bytes); }

}  // namespace

std::string UTF8HTTPDecode(std::string_view AStr, bool plus_is_blank) {
  const std::string_view s = AStr.substr(0, AStr.find('\0'));
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '+' && plus_is_blank) {
      out += ' ';
      ++i;
    } else if (c != '%') {
      out += c;
      ++i;
    } else if (i + 1 < s.size() && s[i + 1] == '%') {
      out += '%';
      i += 2;
    } else if (i + 1 < s.size() && s[i + 1] == 'u') {
      if (s.size() - (i + 2) < 4) RaiseCutOff(i + 1);
      const int32_t unit = HexNumber(s.substr(i + 2, 4));
      if (unit < 0) RaiseInvalid(s.substr(i, 6), i + 1);
      i += 6;
      if (IsHighSurrogate(unit)) {
        const int32_t low = UnitEscapeAt(s, i);
        if (IsLowSurrogate(low)) {
          AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 6;
          continue;
        }
      }
      // AppendUtf8 writes U+FFFD for a surrogate that found no partner.
      AppendUtf8(out, static_cast<char32_t>(unit));
    } else {
      if (s.size() - (i + 1) < 2) RaiseCutOff(i + 1);
      const int32_t byte = HexNumber(s.substr(i + 1, 2));
      if (byte < 0) RaiseInvalid(s.substr(i, 3), i + 1);
      out += static_cast<char>(byte);
      i += 3;
    }
  }
  return out;
}

namespace {

// Calls `field` with each field of a URL-encoded body as it stands, in
// order, until it answers false.
template <class OnField>
void SplitFields(std::string_view body, OnField&& onField) {
  const size_t n = body.size();
  size_t p = 0;
  while (p < n) {
    while (p < n && (body[p] == '\r' || body[p] == '\n')) ++p;
    if (p >= n) break;
    const size_t head = p;
    std::string_view text;
    size_t separator;
    if (body[head] == '"') {
      // A field that opens with a quote runs to the closing quote; neither
      // quote belongs to it.
      const size_t close = body.find('"', head + 1);
      separator = close == std::string_view::npos ? n : close;
      text = body.substr(head + 1, separator - head - 1);
    } else {
      bool quoted = false;
      size_t q = head;
      for (; q < n; ++q) {
        const char c = body[q];
        if (c == '"') {
          quoted = !quoted;
        } else if (!quoted && (c == '&' || c == '\r' || c == '\n')) {
          break;
        }
      }
      separator = q;
      text = body.substr(head, separator - head);
    }
    if (!onField(text)) return;
    p = separator + 1;
  }
}

}  // namespace

void ExtractHeaderFields(std::string_view content, TStringList& fields, size_t maxFields) {
  const std::string_view body = content.substr(0, content.find('\0'));
  if (maxFields > 0) {
    // Counted up to one past the cap only: a body of millions of empty
    // fields is refused after its first few kilobytes, not after a pass
    // over all of it.
    size_t count = 0;
    SplitFields(body, [&](std::string_view) { return ++count <= maxFields; });
    if (count > maxFields)
      throw EFormFieldLimit("The form has more than " + std::to_string(maxFields) + " fields");
  }
  SplitFields(body, [&](std::string_view field) {
    fields.Add(AsUtf8Text(UTF8HTTPDecode(field)));
    return true;
  });
}

const TStringList& TUTF8ContentParser::GetContentFields() {
  if (FDecodeError) std::rethrow_exception(FDecodeError);
  if (FContentFields) return *FContentFields;
  FContentFields = std::make_unique<TStringList>();
  if (FWebRequest.ContentLength() > 0) {
    try {
      ExtractHeaderFields(FWebRequest.RawContent(), *FContentFields);
    } catch (...) {
      // A half-decoded body must not pass for the whole form later on.
      FDecodeError = std::current_exception();
      throw;
    }
  }
  return *FContentFields;
}

void RegisterUTF8ContentParser(ContentParserRegistry& registry) {
  registry.Register<TUTF8ContentParser>();
}

}  // namespace kov::core
