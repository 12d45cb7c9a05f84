#include "core/ko_set_code_page.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

namespace kov::core {

namespace {

constexpr uint32_t kCpUtf16Le = 1200;
constexpr uint32_t kCpUtf16Be = 1201;
constexpr uint32_t kCpUtf7 = 65000;
constexpr uint32_t kCpUtf8 = 65001;

// The process's default code page by the charset of its locale; the plain
// ASCII of the "C" locale counts as Windows-1252, as an invariant locale does.
std::string DefaultCharsetName() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      std::strcmp(codeset, "ASCII") == 0) {
    return "CP1252";
  }
  return codeset;
}

std::string CharsetName(uint32_t codePage) {
  switch (codePage) {
    case 0:
      return DefaultCharsetName();
    case kCpUtf16Le:
      return "UTF-16LE";
    case kCpUtf16Be:
      return "UTF-16BE";
    case kCpUtf7:
      return "UTF-7";
    case kCpUtf8:
      return "UTF-8";
    case 20127:
      return "ASCII";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 51936:
      return "EUC-CN";
    case 51949:
      return "EUC-KR";
    case 54936:
      return "GB18030";
    default:
      break;
  }
  if (codePage >= 28591 && codePage <= 28599) return "ISO-8859-" + std::to_string(codePage - 28590);
  if (codePage == 28603) return "ISO-8859-13";
  if (codePage == 28605) return "ISO-8859-15";
  return "CP" + std::to_string(codePage);
}

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

std::string Utf16LeBytes(const char16_t* units, size_t count) {
  std::string bytes(count * 2, '\0');
  for (size_t i = 0; i < count; ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return bytes;
}

// Runs cd over in from offset pos; appends to out and stops at the end or at
// the first character it cannot take, leaving pos there. Returns errno of
// the stop (0 at the end).
int Convert(iconv_t cd, const std::string& in, size_t& pos, std::string& out) {
  char buffer[4096];
  while (true) {
    char* src = const_cast<char*>(in.data() + pos);
    size_t srcLeft = in.size() - pos;
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t rc = iconv(cd, srcLeft > 0 ? &src : nullptr, &srcLeft, &dst, &dstLeft);
    const int err = rc == static_cast<size_t>(-1) ? errno : 0;
    out.append(buffer, dst - buffer);
    pos = in.size() - srcLeft;
    if (err == E2BIG) continue;
    if (err != 0) return err;
    if (srcLeft == 0) {
      // Flush the shift state of stateful encodings.
      dst = buffer;
      dstLeft = sizeof buffer;
      iconv(cd, nullptr, nullptr, &dst, &dstLeft);
      out.append(buffer, dst - buffer);
      return 0;
    }
  }
}

// Converts UTF-16 units into codePage; false for an unknown code page.
bool EncodeUtf16(const char16_t* units, size_t count, uint32_t codePage, bool bestFit,
                 std::string& out, bool& usedDefault) {
  usedDefault = false;
  out.clear();
  if (codePage == kCpUtf16Le) {
    out = Utf16LeBytes(units, count);
    return true;
  }
  const std::string charset = CharsetName(codePage);
  Iconv exact(charset, "UTF-16LE");
  if (!exact.ok()) return false;
  const std::string in = Utf16LeBytes(units, count);
  size_t pos = 0;
  while (Convert(exact.get(), in, pos, out) != 0) {
    // One character (a surrogate pair counts as one) has no exact equivalent.
    const size_t unit = pos / 2;
    const bool pair = unit + 1 < count && units[unit] >= 0xD800 && units[unit] <= 0xDBFF &&
                      units[unit + 1] >= 0xDC00 && units[unit + 1] <= 0xDFFF;
    const size_t width = pair ? 4 : 2;
    std::string fit;
    if (bestFit) {
      Iconv translit(charset + "//TRANSLIT", "UTF-16LE");
      size_t one = 0;
      const std::string ch = in.substr(pos, width);
      if (translit.ok() && Convert(translit.get(), ch, one, fit) != 0) fit.clear();
      if (fit == "?") fit.clear();
    }
    if (fit.empty()) {
      usedDefault = true;
      fit = "?";
    }
    out += fit;
    pos = std::min(in.size(), pos + width);
  }
  return true;
}

// The UTF-16 units of a tagged text; bytes its code page does not define
// become U+FFFD. False for an unknown code page.
bool DecodeTagged(const TCodePageString& s, std::u16string& units) {
  units.clear();
  std::string utf16;
  if (s.CodePage == kCpUtf16Le) {
    utf16 = s.Bytes;
  } else {
    Iconv cd("UTF-16LE", CharsetName(s.CodePage));
    if (!cd.ok()) return false;
    size_t pos = 0;
    while (Convert(cd.get(), s.Bytes, pos, utf16) != 0) {
      utf16 += "\xFD\xFF";  // U+FFFD
      ++pos;
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) |
                                   (static_cast<unsigned char>(utf16[i + 1]) << 8));
  }
  if (utf16.size() % 2 != 0) units += u'\xFFFD';
  return true;
}

}  // namespace

int32_t KOCharFromWChar(char* charDest, int32_t destBytes, const char16_t* wcharSource,
                        int32_t srcChars, uint32_t codePage, bool* usedDefaultChars,
                        uint32_t flags) {
  if (usedDefaultChars != nullptr) *usedDefaultChars = false;
  if (wcharSource == nullptr || srcChars == 0 || destBytes < 0) return 0;
  size_t count = srcChars > 0 ? static_cast<size_t>(srcChars) : 0;
  if (srcChars < 0) {
    while (wcharSource[count] != 0) ++count;
    ++count;  // the terminator is converted too
  }
  std::string out;
  bool usedDefault = false;
  if (!EncodeUtf16(wcharSource, count, codePage, (flags & WC_NO_BEST_FIT_CHARS) == 0, out,
                   usedDefault)) {
    return 0;
  }
  if (usedDefaultChars != nullptr) *usedDefaultChars = usedDefault;
  if (destBytes == 0) return static_cast<int32_t>(out.size());
  if (out.size() > static_cast<size_t>(destBytes) || charDest == nullptr) return 0;
  std::memcpy(charDest, out.data(), out.size());
  return static_cast<int32_t>(out.size());
}

bool KOSetCodePage(TCodePageString& s, uint16_t codePage, bool convert) {
  if (s.Bytes.empty() || s.CodePage == codePage) return true;
  bool result = true;
  if (convert) {
    std::u16string units;
    if (!DecodeTagged(s, units)) return false;
    const auto count = static_cast<int32_t>(units.size());
    // The first pass forbids best fit and only measures, to learn whether
    // every character has an exact equivalent.
    bool usedDefault = false;
    if (KOCharFromWChar(nullptr, 0, units.data(), count, codePage, &usedDefault,
                        WC_NO_BEST_FIT_CHARS) == 0) {
      return false;  // unknown code page: the text stays as it was
    }
    result = !usedDefault;
    const int32_t length =
        KOCharFromWChar(nullptr, 0, units.data(), count, codePage, &usedDefault, 0);
    std::string bytes(length, '\0');
    KOCharFromWChar(bytes.data(), length, units.data(), count, codePage, &usedDefault, 0);
    result = result && !usedDefault;
    s.Bytes = std::move(bytes);
  }
  if (!s.Bytes.empty()) s.CodePage = codePage;
  return result;
}

}  // namespace kov::core
