#include "entity/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/json/json.h"
#include "core/text/web_encoding.h"
#include "core/time/date_time.h"
#include "core/variant/variant_text.h"
#include "entity/json/lenient_json_reader.h"
#include "platform/utf16.h"

namespace kov::entity {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnit(std::string& out, uint32_t unit) {
  const char text[6] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15],
                        kHex[(unit >> 4) & 15], kHex[unit & 15]};
  out.append(text, 6);
}

// Whether a number's text reads back as a number written as the same text.
// Integer texts do; a fraction or an exponent is rounded to 15 digits, and
// the value read back may round into the other notation (just below 0.00001).
bool NumberReadsBackSame(const std::string& text) {
  if (text.find_first_of(".E") == std::string::npos) return true;
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && JsonNumberText(value) == text;
}

class TextWriter {
 public:
  TextWriter(std::string& out, TJsonTextForm form, TJsonWriteFacts* facts = nullptr)
      : out_(out), form_(form), facts_(facts) {}

  // Refuses what the reader would refuse: a value deeper than its limit.
  void Write(const core::Json& value, int depth = 0) {
    if (depth >= kMaxJsonDepth) throw EJsonTooDeep(out_.size());
    if (facts_ != nullptr && depth > facts_->deepest) facts_->deepest = depth;
    switch (value.type()) {
      case core::Json::value_t::object: {
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
          if (!first) out_ += ',';
          first = false;
          AppendJsonString(out_, key);
          out_ += ':';
          Write(member, depth + 1);
        }
        out_ += '}';
        break;
      }
      case core::Json::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const core::Json& element : value) {
          if (!first) out_ += ',';
          first = false;
          Write(element, depth + 1);
        }
        out_ += ']';
        break;
      }
      case core::Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        if (form_ == TJsonTextForm::HtmlEscaped)
          AppendJsonString(out_, core::HTMLEncode(text));
        else
          AppendJsonString(out_, text);
        break;
      }
      case core::Json::value_t::boolean:
        out_ += value.get<bool>() ? "true" : "false";
        break;
      case core::Json::value_t::number_integer:
        AppendInteger(value.get<int64_t>());
        break;
      case core::Json::value_t::number_unsigned:
        AppendInteger(value.get<uint64_t>());
        break;
      case core::Json::value_t::number_float: {
        const std::string text = JsonNumberText(value.get<double>());
        if (facts_ != nullptr && facts_->readsBackSame && !NumberReadsBackSame(text))
          facts_->readsBackSame = false;
        out_ += text;
        break;
      }
      default:  // null, discarded, binary
        out_ += "null";
        break;
    }
  }

 private:
  template <class T>
  void AppendInteger(T number) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, result.ptr);
  }

  std::string& out_;
  TJsonTextForm form_;
  TJsonWriteFacts* facts_;
};

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c < 128) {
      // Copy the run of plain characters at once.
      size_t end = i;
      while (end < text.size()) {
        const unsigned char d = static_cast<unsigned char>(text[end]);
        if (d < 32 || d >= 128 || d == '"' || d == '\\' || d == '/') break;
        ++end;
      }
      if (end > i) {
        out.append(text.data() + i, end - i);
        i = end;
        continue;
      }
      out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 32) {
      ++i;
      switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: AppendUnit(out, c); break;
      }
      continue;
    }
    const uint32_t cp = DecodeUtf8(text, i);
    if (cp < 0x10000) {
      AppendUnit(out, cp);
    } else {
      const uint32_t v = cp - 0x10000;
      AppendUnit(out, 0xD800 + (v >> 10));
      AppendUnit(out, 0xDC00 + (v & 0x3FF));
    }
  }
  out += '"';
}

std::string JsonNumberText(double value) {
  if (!std::isfinite(value)) return "null";
  // Near DBL_MAX, 15 digits round up past the largest double, to a number
  // no reader takes; the largest 15-digit value below it is written.
  constexpr double kLargestWritable = 1.79769313486231e308;
  if (std::fabs(value) > kLargestWritable)
    return value < 0 ? "-1.79769313486231E308" : "1.79769313486231E308";
  // The general form keeps fixed point down to 0.00001, where printf's %G
  // would switch to an exponent below 0.0001 already.
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-5 && magnitude < 1e-4) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.19f", value);  // 15 significant digits
    std::string text = buffer;
    text.erase(text.find_last_not_of('0') + 1);
    return text;
  }
  return core::FloatToText(value, 15);
}

bool TryJsonDateText(double dateTime, std::string& text) {
  if (!std::isfinite(dateTime)) return false;
  core::DateParts p;
  try {
    p = core::DecodeDateTime(dateTime);
  } catch (const core::EDateEncodeError&) {
    return false;
  }
  // The last millisecond of 9999-12-31 rounds to a five-digit year.
  if (p.year < 1 || p.year > 9999) return false;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day,
                p.hour, p.minute, p.second);
  text = buffer;
  return true;
}

std::string WriteJsonText(const core::Json& value, TJsonTextForm form, TJsonWriteFacts* facts) {
  std::string out;
  TextWriter(out, form, facts).Write(value);
  return out;
}

void AppendJsonText(std::string& out, const core::Json& value, TJsonTextForm form, int depth) {
  TextWriter(out, form).Write(value, depth);
}

}  // namespace kov::entity
