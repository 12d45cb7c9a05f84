/*
 * Loads and stores the lines of a settings file in its own encoding, and supplies the text and
 * path rules the settings code shares. Reading detects the encoding from the byte order mark and
 * hands it back, so that a later write can produce the same form; in between, the lines are UTF-8.
 * The path helpers turn "\" into "/" and find a file whose name differs only in letter case.
 */
#include "core/ini/ini_file_text.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/locale/code_pages.h"
#include "core/stream/stream.h"
#include "core/text/string_list.h"
#include "platform/files/read_all.h"
#include "platform/text/code_page.h"
#include "platform/utf16.h"

namespace kov::core {

namespace {

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters pass unchanged, so accented
// letters still compare by exact case.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string FromUtf16Bytes(std::string_view bytes, bool littleEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // A single byte left over at the end is dropped. The bytes 41 00 make the unit 0x0041 in
  // little-endian order and 0x4100 in big-endian order.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(bytes[i]);
    const auto hi = static_cast<unsigned char>(bytes[i + 1]);
    units += littleEndian ? static_cast<char16_t>(lo | (hi << 8))
                          : static_cast<char16_t>((lo << 8) | hi);
  }
  return FromUtf16(units);
}

}  // namespace

// Strips control characters such as tabs and line ends as well as blanks. The casts to unsigned
// matter: where char is signed, UTF-8 bytes from 0x80 up would be negative and be trimmed away.
std::string IniTrim(std::string_view s) {
  size_t first = 0, last = s.size();
  while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return std::string(s.substr(first, last - first));
}

bool IniSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// False means there is no regular file of that name, and lines and encoding then keep what they
// held. A file that exists but does not open throws instead, so that it is not mistaken for a
// missing one.
bool ReadIniTextFile(const std::string& fileName, TStringList& lines, TIniEncoding& encoding) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) return false;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EFOpenError("Cannot open file \"" + fileName + "\".");
  const std::string bytes = platform::ReadRemainingBytes(in);
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
    encoding = TIniEncoding::utf8Bom;
    lines.SetText(std::string_view(bytes).substr(3));
  } else if (bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) {
    encoding = TIniEncoding::utf16le;
    lines.SetText(FromUtf16Bytes(std::string_view(bytes).substr(2), true));
  } else if (bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) {
    encoding = TIniEncoding::utf16be;
    lines.SetText(FromUtf16Bytes(std::string_view(bytes).substr(2), false));
  } else {
    encoding = TIniEncoding::ansi;
    // Without a mark the bytes are taken to be in the default ANSI code page, even if they happen
    // to be valid UTF-8.
    lines.SetText(platform::CodePageToUtf8(bytes, DefaultAnsiCodePage()));
  }
  return true;
}

void WriteIniTextFile(const std::string& fileName, const TStringList& lines,
                      TIniEncoding encoding) {
  std::string text;
  for (int32_t i = 0; i < lines.Count(); ++i) {
    text += lines[i];
    // The last line gets a line end too, and whatever line ends the file had before become CR LF.
    text += "\r\n";
  }
  std::string bytes;
  switch (encoding) {
    case TIniEncoding::ansi:
      bytes = platform::Utf8ToCodePage(text, DefaultAnsiCodePage());
      break;
    case TIniEncoding::utf8Bom:
      bytes = "\xEF\xBB\xBF" + text;
      break;
    case TIniEncoding::utf16le:
    case TIniEncoding::utf16be: {
      const bool le = encoding == TIniEncoding::utf16le;
      bytes.append(le ? "\xFF\xFE" : "\xFE\xFF");
      for (char16_t u : ToUtf16(text)) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        // The unit 0x20AC goes out as AC 20 in little-endian order and as 20 AC in big-endian
        // order.
        bytes += le ? lo : hi;
        bytes += le ? hi : lo;
      }
      break;
    }
  }
  // Opened only once all bytes are ready, so an exception during conversion leaves the existing
  // file alone.
  TFileStream out(fileName, fmCreate);
  out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::string NormaliseConfigPath(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

// Walks the path one component at a time, preferring an exact name and otherwise taking the first
// folder entry that matches ignoring case. If a component has no match, the path comes back as
// given, so a caller can still create the file under that name.
std::string FindFileNoCase(const std::string& path) {
  std::error_code ec;
  if (path.empty() || std::filesystem::exists(path, ec)) return path;
  const std::filesystem::path wanted(path);
  std::filesystem::path found = wanted.root_path();
  for (const auto& part : wanted.relative_path()) {
    const std::string name = part.string();
    const std::filesystem::path exact = found / part;
    if (name == "." || name == ".." || std::filesystem::exists(exact, ec)) {
      found = exact;
      continue;
    }
    // A relative path starts with found empty, so the current folder is listed as ".". found
    // itself stays empty and the result stays relative: "Conf/Main.ini" can become
    // "conf/main.ini".
    const std::filesystem::path dir = found.empty() ? "." : found;
    std::filesystem::directory_iterator entries(dir, ec);
    // A folder that cannot be listed counts as no match rather than as an error.
    if (ec) return path;
    bool matched = false;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
      const std::string entryName = entries->path().filename().string();
      if (IniSameText(entryName, name)) {
        found /= entryName;
        matched = true;
        break;
      }
    }
    if (!matched) return path;
  }
  return found.string();
}

}  // namespace kov::core
