/*
 * Parses a JSON text into a core::Json value by recursive descent, in one forward pass.
 * ParseLenientJson puts a Reader over the caller's text; ReadDocument reads one value and refuses
 * whatever follows it except blanks. ReadValue picks the routine from the value's first character,
 * and the object and array routines call it again one level deeper. They share the offset pos_,
 * which also goes into the error message, so it has to stand at the trouble spot when a failure is
 * raised.
 */
#include "entity/json/lenient_json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/json/json.h"
#include "platform/utf16.h"

namespace kov::entity {
namespace {

// Plain ASCII ranges, independent of the locale; a key with other letters has to be quoted.
bool IsIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Serves one parse: pos_ moves forward and is not reset. The text is viewed, not copied, so it
// must outlive the Reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  core::Json ReadDocument() {
    SkipBlanks();
    if (AtEnd()) Fail("the text is empty");
    core::Json value = ReadValue(0);
    SkipBlanks();
    if (!AtEnd()) Fail("unexpected text after the value");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw EJsonParseError("Invalid JSON at offset " + std::to_string(pos_) + ": " + what);
  }
  [[noreturn]] void Expected(const std::string& what) const { Fail("expected " + what); }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // The '\0' at the end matches no token, so callers can compare characters without testing for
  // the end first.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void SkipBlanks() {
    while (!AtEnd()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }
  void Expect(char c, const char* what) {
    SkipBlanks();
    if (Peek() != c) Expected(what);
    ++pos_;
  }
  // Takes the word only when it stands alone: "true," matches, "trueish" does not. On a mismatch
  // pos_ stays put, so ReadValue can try the next word.
  bool ReadWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    const size_t end = pos_ + word.size();
    if (end < text_.size() && IsIdentifierPart(text_[end])) return false;
    pos_ = end;
    return true;
  }

  core::Json ReadValue(int depth) {
    // Tested before looking at the character, so the recursion, and with it the stack, stays
    // bounded. With 512 nested arrays the innermost sits at depth 511 and may be empty; anything
    // but its closing bracket would be read at depth 512 and is refused. Blanks are skipped first
    // so that the offset names the refused value.
    if (depth >= kMaxJsonDepth) {
      SkipBlanks();
      throw EJsonTooDeep(pos_);
    }
    SkipBlanks();
    const char c = Peek();
    if (c == '{') return ReadObject(depth);
    if (c == '[') return ReadArray(depth);
    if (c == '"' || c == '\'') return ReadString();
    if (c == '-' || IsDigit(c)) return ReadNumber();
    if (ReadWord("true")) return true;
    if (ReadWord("false")) return false;
    if (ReadWord("null")) return nullptr;
    Expected(AtEnd() ? "a value, found the end of the text" : "a value");
  }

  core::Json ReadObject(int depth) {
    ++pos_;
    core::Json object = core::Json::object();
    SkipBlanks();
    // The empty object is settled before the loop. Inside the loop a comma must be followed by a
    // key, which is how a trailing comma gets refused.
    if (Peek() == '}') {
      ++pos_;
      return object;
    }
    // The object keeps its members in text order; the index finds a
    // repeated key (whose last value wins, in the first one's place)
    // without a walk over the members read so far.
    auto& members = object.get_ref<core::Json::object_t&>();
    // Holds positions rather than pointers, because the members move in memory as the object
    // grows.
    std::unordered_map<std::string, size_t> index;
    for (;;) {
      SkipBlanks();
      std::string key = ReadKey();
      Expect(':', "':' after a key");
      core::Json value = ReadValue(depth + 1);
      // The key is passed as a copy, so it is still intact when it is moved into the members
      // below. For {"a":1,"b":2,"a":3} the third key finds position 0, and the result is a=3, b=2.
      const auto [at, added] = index.try_emplace(key, members.size());
      if (added)
        members.emplace_back(std::move(key), std::move(value));
      else
        (members.begin() + static_cast<std::ptrdiff_t>(at->second))->second = std::move(value);
      SkipBlanks();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() == '}') {
        ++pos_;
        return object;
      }
      Expected("',' or '}' in an object");
    }
  }

  // Bare words are not checked against the literals, so {null: 1} has the key "null". A bare key
  // cannot start with a digit.
  std::string ReadKey() {
    const char c = Peek();
    if (c == '"' || c == '\'') return ReadString();
    if (!IsIdentifierStart(c)) Expected("a key");
    const size_t start = pos_;
    while (!AtEnd() && IsIdentifierPart(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  core::Json ReadArray(int depth) {
    ++pos_;
    core::Json array = core::Json::array();
    SkipBlanks();
    // As with objects, the empty array is handled here, so a comma inside the loop must be
    // followed by a value.
    if (Peek() == ']') {
      ++pos_;
      return array;
    }
    for (;;) {
      array.push_back(ReadValue(depth + 1));
      SkipBlanks();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() == ']') {
        ++pos_;
        return array;
      }
      Expected("',' or ']' in an array");
    }
  }

  uint32_t ReadHex4() {
    // Checking the length once keeps the four unchecked reads below inside the text.
    if (pos_ + 4 > text_.size()) Expected("four hex digits after \\u");
    uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = text_[pos_++];
      value <<= 4;
      if (IsDigit(h))
        value |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        value |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        value |= static_cast<uint32_t>(h - 'A' + 10);
      else
        Expected("four hex digits after \\u");
    }
    return value;
  }

  std::string ReadString() {
    // The opening quote decides which one closes the string; the other kind may stand inside
    // unescaped, as in 'say "hi"'.
    const char quote = text_[pos_++];
    std::string out;
    for (;;) {
      if (AtEnd()) Expected("the closing quote of a string");
      const char c = text_[pos_];
      if (c == quote) {
        ++pos_;
        return out;
      }
      // The cast matters where char is signed: UTF-8 bytes from 128 up would be negative there and
      // pass for control characters.
      if (static_cast<unsigned char>(c) < 32) Fail("a raw control character inside a string");
      if (c != '\\') {
        // Copies a whole run of ordinary bytes at once, as they are, without checking that they
        // form valid UTF-8. The next round of the loop deals with whatever ended the run.
        const size_t start = pos_;
        while (!AtEnd() && text_[pos_] != quote && text_[pos_] != '\\' &&
               static_cast<unsigned char>(text_[pos_]) >= 32)
          ++pos_;
        out.append(text_.data() + start, pos_ - start);
        continue;
      }
      ++pos_;
      if (AtEnd()) Expected("an escape after '\\'");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': AppendUtf8(out, ReadEscapedCodePoint()); break;
        // Steps back so that the reported offset names the character after the backslash.
        default: --pos_; Expected("a valid escape after '\\'");
      }
    }
  }

  // A \u escape's character; a high surrogate must be followed by the \u
  // escape of a low one.
  uint32_t ReadEscapedCodePoint() {
    const uint32_t unit = ReadHex4();
    if (unit >= 0xDC00 && unit <= 0xDFFF) Expected("a high surrogate before a low one");
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    if (text_.substr(pos_, 2) != "\\u") Expected("a low surrogate after a high one");
    pos_ += 2;
    const uint32_t low = ReadHex4();
    if (low < 0xDC00 || low > 0xDFFF) Expected("a low surrogate after a high one");
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }

  // Checks the JSON grammar by hand first, then converts the span found. After a leading 0 no
  // further digit is taken, so in "01" the 1 is left over and the caller refuses it.
  core::Json ReadNumber() {
    const size_t start = pos_;
    if (Peek() == '-') ++pos_;
    if (Peek() == '0') {
      ++pos_;
    } else if (IsDigit(Peek())) {
      while (IsDigit(Peek())) ++pos_;
    } else {
      Expected("a digit");
    }
    // Decided by spelling, not by value: "1.0" and "1e3" become doubles.
    bool integral = true;
    if (Peek() == '.') {
      integral = false;
      ++pos_;
      if (!IsDigit(Peek())) Expected("a digit after '.'");
      while (IsDigit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      integral = false;
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!IsDigit(Peek())) Expected("a digit in the exponent");
      while (IsDigit(Peek())) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (integral) {
      // Tries the narrowest type first: 9223372036854775807 stays signed, one more becomes
      // unsigned, and 18446744073709551616 falls through to double. A negative number too low for
      // the signed type goes straight to double.
      int64_t signedValue = 0;
      if (std::from_chars(first, last, signedValue).ec == std::errc()) return signedValue;
      uint64_t unsignedValue = 0;
      if (*first != '-' && std::from_chars(first, last, unsignedValue).ec == std::errc())
        return unsignedValue;
    }
    // from_chars, unlike strtod, ignores the process locale's decimal point.
    double floating = 0;
    const auto result = std::from_chars(first, last, floating);
    if (result.ec == std::errc()) return floating;
    // Too small for a double: the nearest one is a zero of the same sign.
    if (result.ec == std::errc::result_out_of_range &&
        BelowOne(std::string_view(first, last - first)))
      return *first == '-' ? -0.0 : 0.0;
    // Back to the number's start, so the offset names the number and not its end.
    pos_ = start;
    Fail("a number beyond the range of a double");
  }

  // Whether a well-formed number's magnitude is below 1 (its first
  // significant digit stands after the decimal point). Only numbers out of
  // a double's range are asked, so an estimate of the decimal exponent that
  // is off by a few is exact enough.
  static bool BelowOne(std::string_view number) {
    // Treats the number as 0.d... times ten to the power of order: "123" has order 3, "0.001" has
    // order -2. Adding the written exponent, "1e400" gives 401 (too large) and "0.001e-400" gives
    // -402 (too small).
    size_t i = number.front() == '-' ? 1 : 0;
    int64_t order = 0;  // where the first significant digit stands
    bool significant = false;
    for (; i < number.size() && IsDigit(number[i]); ++i) {
      if (number[i] != '0') significant = true;
      if (significant) ++order;
    }
    if (i < number.size() && number[i] == '.') {
      for (++i; i < number.size() && IsDigit(number[i]); ++i) {
        if (significant) break;
        if (number[i] != '0')
          significant = true;
        else
          --order;
      }
      while (i < number.size() && IsDigit(number[i])) ++i;
    }
    // No digit other than 0 was found, so the value is zero whatever the exponent.
    if (!significant) return true;
    int64_t exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
      ++i;
      const bool negative = number[i] == '-';
      if (number[i] == '+' || number[i] == '-') ++i;
      // The cap keeps a long row of exponent digits from overflowing the 64-bit sum; at that size
      // the exponent's sign settles the answer.
      for (; i < number.size(); ++i)
        exponent = std::min<int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
      if (negative) exponent = -exponent;
    }
    return order + exponent <= 0;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

EJsonTooDeep::EJsonTooDeep(size_t offset)
    : EJsonParseError("Invalid JSON at offset " + std::to_string(offset) +
                      ": nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels") {}

core::Json ParseLenientJson(std::string_view text) { return Reader(text).ReadDocument(); }

bool TryParseLenientJson(std::string_view text, core::Json& value) {
  try {
    // The assignment happens after the parse has succeeded, which is what leaves value untouched
    // on failure.
    value = ParseLenientJson(text);
    return true;
  } catch (const EJsonTooDeep&) {
    // This handler has to stand before the one for EJsonParseError: EJsonTooDeep derives from it
    // and would otherwise be turned into false.
    throw;
  } catch (const EJsonParseError&) {
    return false;
  }
}

}  // namespace kov::entity
