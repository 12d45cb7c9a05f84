#include "platform/text/code_page.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/exception.h"
#include "platform/text/ascii_units.h"
#include "platform/text/iconv_handle.h"
#include "platform/utf16.h"

namespace kov::platform {

namespace {

constexpr CodePageInfo kCodePages[] = {
    {37, "IBM037", 1, false},         {437, "CP437", 1, false},
    {500, "IBM500", 1, false},        {737, "CP737", 1, false},
    {775, "CP775", 1, false},         {850, "CP850", 1, false},
    {852, "CP852", 1, false},         {855, "CP855", 1, false},
    {857, "CP857", 1, false},         {858, "CP858", 1, false},
    {860, "CP860", 1, false},         {861, "CP861", 1, false},
    {862, "CP862", 1, false},         {863, "CP863", 1, false},
    {864, "CP864", 1, false},         {865, "CP865", 1, false},
    {866, "CP866", 1, false},         {869, "CP869", 1, false},
    {874, "CP874", 1, true},          {875, "CP875", 1, false},
    {932, "CP932", 2, false},         {936, "CP936", 2, false},
    {949, "CP949", 2, false},         {950, "CP950", 2, false},
    {1026, "IBM1026", 1, false},      {1047, "IBM1047", 1, false},
    {1200, "UTF-16LE", 0, false},     {1201, "UTF-16BE", 0, false},
    {1250, "CP1250", 1, true},        {1251, "CP1251", 1, true},
    {1252, "CP1252", 1, true},        {1253, "CP1253", 1, true},
    {1254, "CP1254", 1, true},        {1255, "CP1255", 1, true},
    {1256, "CP1256", 1, true},        {1257, "CP1257", 1, true},
    {1258, "CP1258", 1, true},        {1361, "JOHAB", 2, false},
    {10000, "MACINTOSH", 1, false},   {10007, "MAC-CYRILLIC", 1, false},
    {12000, "UTF-32LE", 0, false},    {12001, "UTF-32BE", 0, false},
    {20127, "ASCII", 1, false},       {20866, "KOI8-R", 1, false},
    {21866, "KOI8-U", 1, false},      {28591, "ISO-8859-1", 1, false},
    {28592, "ISO-8859-2", 1, false},  {28593, "ISO-8859-3", 1, false},
    {28594, "ISO-8859-4", 1, false},  {28595, "ISO-8859-5", 1, false},
    {28596, "ISO-8859-6", 1, false},  {28597, "ISO-8859-7", 1, false},
    {28598, "ISO-8859-8", 1, false},  {28599, "ISO-8859-9", 1, false},
    {28603, "ISO-8859-13", 1, false}, {28605, "ISO-8859-15", 1, false},
    {51936, "EUC-CN", 2, false},      {51949, "EUC-KR", 2, false},
    {54936, "GB18030", 4, false},     {kCpUtf7, "UTF-7", 5, false},
    {kCpUtf8, "UTF-8", 4, false},
};

struct Composition {
  char32_t base;
  char32_t mark;
  char32_t composed;
};

// Canonical compositions of a base character and one combining character,
// sorted by base and mark.
constexpr Composition kCompositions[] = {
#include "platform/text/compositions.inc"
};

char32_t Compose(char32_t base, char32_t mark) {
  const Composition key{base, mark, 0};
  auto less = [](const Composition& a, const Composition& b) {
    return a.base != b.base ? a.base < b.base : a.mark < b.mark;
  };
  const auto it = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), key, less);
  if (it == std::end(kCompositions) || it->base != base || it->mark != mark) return 0;
  return it->composed;
}

// The composite check of the Windows conversion to a code page: a base
// character followed by combining characters becomes the precomposed character
// when the target code page holds it; otherwise they stay separate.
std::string ComposeForTarget(std::string_view utf8, const std::function<bool(char32_t)>& holds) {
  std::u32string chars;
  size_t pos = 0;
  while (pos < utf8.size()) chars += DecodeUtf8(utf8, pos);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < chars.size();) {
    char32_t current = chars[i++];
    while (i < chars.size()) {
      const char32_t composed = Compose(current, chars[i]);
      if (composed == 0 || !holds(composed)) break;
      current = composed;
      ++i;
    }
    AppendUtf8(out, current);
  }
  return out;
}

constexpr char32_t kUndefined = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;
constexpr char kDefaultChar = '?';

std::string CanonicalCharset(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// Valid UTF-8 of `text`; sets *changed when anything had to be replaced.
std::string SanitizeUtf8(std::string_view text, bool* changed) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    AppendUtf8(out, DecodeUtf8(text, pos));
  }
  if (changed && out != text) *changed = true;
  return out;
}

struct SingleByteTable {
  std::array<char32_t, 256> to_unicode;
  std::unordered_map<char32_t, uint8_t> from_unicode;
  // Every ASCII character is written as its own byte.
  bool ascii_as_itself = false;
};

// Decodes one byte on its own through iconv, flushing converters that hold
// back a base character to combine it with what follows.
char32_t DecodeSingleByte(IconvHandle& cd, uint8_t byte) {
  cd.Reset();
  char in_byte = static_cast<char>(byte);
  char* in = &in_byte;
  size_t in_left = 1;
  std::array<char, 16> buffer{};
  char* out = buffer.data();
  size_t out_left = buffer.size();
  if (iconv(cd.get(), &in, &in_left, &out, &out_left) == static_cast<size_t>(-1)) {
    return kUndefined;
  }
  if (iconv(cd.get(), nullptr, nullptr, &out, &out_left) == static_cast<size_t>(-1)) {
    return kUndefined;
  }
  if (buffer.size() - out_left != 4) return kUndefined;
  auto b = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(buffer[i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

std::unique_ptr<SingleByteTable> BuildSingleByteTable(const CodePageInfo& info) {
  auto table = std::make_unique<SingleByteTable>();
  IconvHandle cd("UTF-32LE", info.iconv_name);
  for (int b = 0; b < 256; ++b) {
    char32_t cp = DecodeSingleByte(cd, static_cast<uint8_t>(b));
    if (cp == kUndefined && info.c1_for_undefined && b >= 0x80 && b <= 0x9F) cp = b;
    table->to_unicode[b] = cp;
  }
  for (int b = 0; b < 256; ++b) {
    if (table->to_unicode[b] != kUndefined) {
      table->from_unicode.emplace(table->to_unicode[b], static_cast<uint8_t>(b));
    }
  }
  table->ascii_as_itself = true;
  for (char32_t c = 0; c < 0x80 && table->ascii_as_itself; ++c) {
    auto it = table->from_unicode.find(c);
    table->ascii_as_itself = it != table->from_unicode.end() && it->second == c;
  }
  return table;
}

// Tables are built on first use and kept for the life of the process; they
// never change once built.
const SingleByteTable& TableFor(const CodePageInfo& info) {
  static std::mutex mutex;
  static std::map<uint32_t, std::unique_ptr<SingleByteTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = tables[info.code_page];
  if (!slot) slot = BuildSingleByteTable(info);
  return *slot;
}

const CodePageInfo& RequireCodePage(uint32_t code_page) {
  const CodePageInfo* info = FindCodePage(code_page);
  if (!info) throw Exception("Unsupported code page " + std::to_string(code_page));
  return *info;
}

bool IsSingleByte(const CodePageInfo& info) { return info.max_char_size == 1; }

using Buffer = std::array<char, 4096>;

// Runs iconv over the input; `on_error` handles one failure (EILSEQ or EINVAL)
// and moves `in` on. The shift state is flushed at the end.
template <class OnError>
std::string RunIconv(IconvHandle& cd, std::string_view input, OnError on_error) {
  std::string result;
  Buffer buffer;
  char* in = const_cast<char*>(input.data());
  size_t in_left = input.size();
  while (in_left > 0) {
    char* out = buffer.data();
    size_t out_left = buffer.size();
    size_t rc = iconv(cd.get(), &in, &in_left, &out, &out_left);
    int err = errno;
    result.append(buffer.data(), buffer.size() - out_left);
    if (rc == static_cast<size_t>(-1) && err != E2BIG) on_error(err, result, in, in_left);
  }
  while (true) {
    char* out = buffer.data();
    size_t out_left = buffer.size();
    size_t rc = iconv(cd.get(), nullptr, nullptr, &out, &out_left);
    int err = errno;
    result.append(buffer.data(), buffer.size() - out_left);
    if (rc != static_cast<size_t>(-1) || err != E2BIG) break;
  }
  return result;
}

std::string IconvDecode(const CodePageInfo& info, std::string_view bytes, bool* invalid) {
  IconvHandle cd("UTF-8", info.iconv_name);
  return RunIconv(cd, bytes, [&](int err, std::string& result, char*& in, size_t& in_left) {
    if (invalid) *invalid = true;
    AppendUtf8(result, kReplacement);
    if (err == EILSEQ) {
      ++in;
      --in_left;
    } else {
      in_left = 0;  // the text ends inside a character
      cd.Reset();
    }
  });
}

bool IconvCanEncode(IconvHandle& cd, char32_t c) {
  std::string utf8;
  AppendUtf8(utf8, c);
  cd.Reset();
  std::array<char, 16> buffer;
  char* in = utf8.data();
  size_t in_left = utf8.size();
  char* out = buffer.data();
  size_t out_left = buffer.size();
  const bool ok = iconv(cd.get(), &in, &in_left, &out, &out_left) == 0 && in_left == 0;
  cd.Reset();
  return ok;
}

// Look-alikes of characters a code page lacks, from iconv's transliteration
// (which follows the LC_CTYPE locale). The conversion is opened on the first
// character that needs one.
class BestFit {
 public:
  explicit BestFit(const CodePageInfo& info) : info_(info) {}

  // The code-page bytes of a look-alike of c; empty when there is none.
  std::string For(char32_t c) {
    if (!opened_) {
      opened_ = true;
      try {
        cd_.emplace((std::string(info_.iconv_name) + "//TRANSLIT").c_str(), "UTF-8");
      } catch (const Exception&) {
        return {};
      }
    }
    if (!cd_) return {};
    std::string utf8;
    AppendUtf8(utf8, c);
    cd_->Reset();
    std::array<char, 64> buffer;
    char* in = utf8.data();
    size_t in_left = utf8.size();
    char* out = buffer.data();
    size_t out_left = buffer.size();
    if (iconv(cd_->get(), &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) ||
        iconv(cd_->get(), nullptr, nullptr, &out, &out_left) == static_cast<size_t>(-1)) {
      return {};
    }
    std::string fit(buffer.data(), buffer.size() - out_left);
    // Transliteration writes "?" where it knows no look-alike either.
    return fit == "?" ? std::string() : fit;
  }

 private:
  const CodePageInfo& info_;
  bool opened_ = false;
  std::optional<IconvHandle> cd_;
};

// What a character the code page lacks becomes: its look-alike when best fit
// is on and there is one, otherwise the default character.
void AppendUnmappable(std::string& result, char32_t c, BestFit* best_fit, bool* used_default) {
  if (best_fit) {
    const std::string fit = best_fit->For(c);
    if (!fit.empty()) {
      result += fit;
      return;
    }
  }
  if (used_default) *used_default = true;
  result += kDefaultChar;
}

std::string IconvEncode(const CodePageInfo& info, std::string_view text, bool* used_default,
                        BestFit* best_fit) {
  IconvHandle cd(info.iconv_name, "UTF-8");
  // The Unicode encodings hold every character as it is.
  const bool composite_check = info.max_char_size == 2;
  const std::string composed =
      composite_check ? ComposeForTarget(text, [&cd](char32_t c) { return IconvCanEncode(cd, c); })
                      : std::string(text);
  const std::string_view utf8 = composed;
  return RunIconv(cd, utf8, [&](int, std::string& result, char*& in, size_t& in_left) {
    // The character at `in` has no form in the target code page. The input is
    // valid UTF-8, so one decoded character is what iconv stopped on.
    size_t pos = in - utf8.data();
    const size_t start = pos;
    AppendUnmappable(result, DecodeUtf8(utf8, pos), best_fit, used_default);
    in += pos - start;
    in_left -= pos - start;
  });
}

}  // namespace

const CodePageInfo* FindCodePage(uint32_t code_page) {
  for (const auto& info : kCodePages) {
    if (info.code_page == code_page) return &info;
  }
  return nullptr;
}

uint32_t CodePageFromCharset(std::string_view charset) {
  const std::string name = CanonicalCharset(charset);
  if (name.empty()) return 0;
  for (const auto& info : kCodePages) {
    if (CanonicalCharset(info.iconv_name) == name) return info.code_page;
  }
  // Other spellings of the Windows code pages: windows-1252, cp1252, ibm850.
  for (std::string_view prefix : {"WINDOWS", "CP", "IBM"}) {
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
      uint32_t number = 0;
      for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || number > 100000) return 0;
        number = number * 10 + (name[i] - '0');
      }
      return FindCodePage(number) ? number : 0;
    }
  }
  if (name == "USASCII" || name == "ANSIX3.41968") return 20127;
  if (name == "LATIN1") return 28591;
  return 0;
}

std::string CodePageToUtf8(std::string_view bytes, uint32_t code_page, bool* invalid_bytes) {
  const CodePageInfo& info = RequireCodePage(code_page);
  if (code_page == kCpUtf8) return SanitizeUtf8(bytes, invalid_bytes);
  if (!IsSingleByte(info)) return IconvDecode(info, bytes, invalid_bytes);
  const SingleByteTable& table = TableFor(info);
  std::string result;
  result.reserve(bytes.size());
  for (unsigned char b : bytes) {
    char32_t cp = table.to_unicode[b];
    if (cp == kUndefined) {
      if (invalid_bytes) *invalid_bytes = true;
      cp = kReplacement;
    }
    AppendUtf8(result, cp);
  }
  return result;
}

namespace {

// Whether the code page writes ASCII as itself. Asked for nearly every text
// the server writes, so the last answer is remembered (the code page in the
// high bits, then "known" and the answer); a code page's table never
// changes once built. Raises for a code page that is not supported.
bool WritesAsciiAsItself(uint32_t code_page) {
  static std::atomic<uint64_t> last{0};
  const uint64_t seen = last.load(std::memory_order_relaxed);
  if ((seen & 2) != 0 && (seen >> 2) == code_page) return (seen & 1) != 0;
  const CodePageInfo& info = RequireCodePage(code_page);
  const bool answer =
      code_page == kCpUtf8 || (IsSingleByte(info) && TableFor(info).ascii_as_itself);
  last.store((uint64_t{code_page} << 2) | 2 | (answer ? 1 : 0), std::memory_order_relaxed);
  return answer;
}

}  // namespace

bool EncodesAsItself(std::string_view utf8, uint32_t code_page) {
  return IsAllAscii(utf8) && WritesAsciiAsItself(code_page);
}

std::string Utf8ToCodePage(std::string_view utf8, uint32_t code_page, bool* used_default_char,
                           bool best_fit) {
  // Most texts are ASCII, which needs no checking, composing or mapping
  // wherever the code page writes ASCII as itself.
  if (EncodesAsItself(utf8, code_page)) return std::string(utf8);
  const CodePageInfo& info = RequireCodePage(code_page);
  const std::string text = SanitizeUtf8(utf8, used_default_char);
  if (code_page == kCpUtf8) return text;
  std::optional<BestFit> fit;
  if (best_fit) fit.emplace(info);
  BestFit* const fit_or_null = fit ? &*fit : nullptr;
  if (!IsSingleByte(info)) return IconvEncode(info, text, used_default_char, fit_or_null);
  const SingleByteTable& table = TableFor(info);
  const std::string composed =
      ComposeForTarget(text, [&table](char32_t c) { return table.from_unicode.count(c) > 0; });
  std::string result;
  result.reserve(composed.size());
  size_t pos = 0;
  while (pos < composed.size()) {
    const char32_t c = DecodeUtf8(composed, pos);
    auto it = table.from_unicode.find(c);
    if (it == table.from_unicode.end()) {
      AppendUnmappable(result, c, fit_or_null, used_default_char);
    } else {
      result += static_cast<char>(it->second);
    }
  }
  return result;
}

}  // namespace kov::platform
