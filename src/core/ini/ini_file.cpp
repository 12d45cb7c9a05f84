/*
 * Converts settings between their stored text and integers, flags, floats, dates, times and bytes,
 * and reads and writes the settings file itself. The typed methods go through the virtual
 * ReadString and WriteString; a number or date that does not parse falls back to the caller's
 * default. TIniFile answers reads from a shared parsed snapshot. Its writes hold the process-wide
 * lock while they drop that snapshot, load the file afresh, edit it and store it. The lock is not
 * recursive, so code that holds it must not call the reading methods.
 */
#include "core/ini/ini_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/ini/ini_file_snapshot.h"
#include "core/locale/locale_info.h"
#include "core/ini/mem_ini_commentable.h"
#include "core/stream/stream.h"
#include "core/text/string_list.h"

namespace kov::core {

namespace {

// Leaves value untouched on failure, so callers must test the result first. A bare "0x" is too
// short for the hex branch and fails in the decimal one, where parsing stops at the "x".
bool ParseInteger(const std::string& text, int32_t& value) {
  if (text.empty()) return false;
  // strtoll reports overflow only through errno and never clears it, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  long long parsed;
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // Hex digits only after the prefix: strtoll would take a second "0x",
    // a sign or blanks as well ("0x0x10" is no number).
    for (size_t i = 2; i < text.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    parsed = std::strtoll(text.c_str() + 2, &end, 16);
    if (*end != '\0' || errno != 0 || parsed > 0xFFFFFFFFll) return false;
    // The 32 bits are kept as a pattern: "0xFFFFFFFF" gives -1 and "0x80000000" gives INT32_MIN.
    value = static_cast<int32_t>(static_cast<uint32_t>(parsed));
    return true;
  }
  const char* start = text.c_str();
  // strtoll skips leading blanks by itself, so they have to be refused before the call.
  if (*start == ' ' || *start == '\t') return false;
  parsed = std::strtoll(start, &end, 10);
  // With no digits at all, as in "-", end stays at the start of the text and the first test
  // rejects it.
  if (*end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

std::string TimeText(TDateTime value) {
  const DateParts parts = DecodeDateTime(value);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", parts.hour, parts.minute, parts.second);
  return buffer;
}

TDateTime ReadDateTimeValue(TCustomIniFile& ini, const std::string& Section,
                            const std::string& Name, TDateTime Default) {
  // The empty fallback makes a missing key and an empty value look alike; both end in Default.
  const std::string text = ini.ReadString(Section, Name, "");
  TDateTime value;
  if (text.empty() || !TryTextToDateTime(text, value)) return Default;
  return value;
}

// Writes to settings files, and the parses that must not see a write of
// this process half done, run one at a time process-wide.
std::mutex& FileIniMutex() { return IniFileWriteLock(); }

}  // namespace

std::string LocaleFloatToText(double Value) {
  char buffer[40];
  // 15 digits keep 0.1 as "0.1" instead of exposing its binary rounding, but doubles that differ
  // only beyond them come out as the same text.
  std::snprintf(buffer, sizeof buffer, "%.15g", Value);
  std::string text = buffer;
  const std::string decimal = CurrentLocale::Info().decimal_symbol;
  if (const size_t at = text.find('.'); at != std::string::npos && !decimal.empty()) {
    text.replace(at, 1, decimal);
  }
  return text;
}

bool LocaleTextToFloat(std::string text, double& Value) {
  if (text.empty()) return false;
  const std::string decimal = CurrentLocale::Info().decimal_symbol;
  if (!decimal.empty() && decimal != ".") {
    // Under a locale with another symbol a point is an error, not a second spelling: with a
    // decimal comma "1,5" gives 1.5 and "1.5" fails.
    if (text.find('.') != std::string::npos) return false;
    const size_t at = text.find(decimal);
    // Only the first symbol is replaced. In "1,5,2" the second comma stays, strtod stops there and
    // the text is refused.
    if (at != std::string::npos) text.replace(at, decimal.size(), 1, '.');
  }
  if (std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // isfinite turns away "inf", "nan" and overflowing numbers, which strtod itself accepts.
  if (*end != '\0' || !std::isfinite(value)) return false;
  Value = value;
  return true;
}

bool TextToInteger32(const std::string& text, int32_t& Value) { return ParseInteger(text, Value); }

int32_t TCustomIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                    int32_t Default) {
  int32_t value;
  return ParseInteger(ReadString(Section, Ident, ""), value) ? value : Default;
}

void TCustomIniFile::WriteInteger(const std::string& Section, const std::string& Ident,
                                  int32_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

bool TCustomIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) {
  // Default travels through ReadInteger as 1 or 0, so a text such as "yes" comes back as Default,
  // while "2" or "-1" counts as true.
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

int32_t TCustomIniFile::ReadBinaryStream(const std::string& Section, const std::string& Name,
                                         TStream& Value) {
  const std::string text = ReadString(Section, Name, "");
  std::vector<uint8_t> bytes;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Takes digits in pairs and stops at the first pair that is not hexadecimal, keeping the bytes
  // before it. An odd last digit is dropped: "0A1F3" gives the two bytes 0A and 1F.
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  if (!bytes.empty()) {
    // Writing moves the stream on, so the position is saved and put back for the caller to read
    // the bytes from there. With no bytes decoded the stream is not touched.
    const int64_t position = Value.Position();
    Value.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    Value.SetPosition(position);
  }
  return static_cast<int32_t>(bytes.size());
}

void TCustomIniFile::WriteBinaryStream(const std::string& Section, const std::string& Name,
                                       TStream& Value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  uint8_t byte;
  // Leaves the stream at its end, unlike ReadBinaryStream. Each byte becomes two digits, high half
  // first, so 175 is written as "AF"; a stream with nothing left stores an empty value.
  while (Value.Read(&byte, 1) == 1) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  WriteString(Section, Name, text);
}

TDateTime TCustomIniFile::ReadDate(const std::string& Section, const std::string& Name,
                                   TDateTime Default) {
  return ReadDateTimeValue(*this, Section, Name, Default);
}

TDateTime TCustomIniFile::ReadDateTime(const std::string& Section, const std::string& Name,
                                       TDateTime Default) {
  return ReadDateTimeValue(*this, Section, Name, Default);
}

TDateTime TCustomIniFile::ReadTime(const std::string& Section, const std::string& Name,
                                   TDateTime Default) {
  return ReadDateTimeValue(*this, Section, Name, Default);
}

double TCustomIniFile::ReadFloat(const std::string& Section, const std::string& Name,
                                 double Default) {
  double value;
  return LocaleTextToFloat(ReadString(Section, Name, ""), value) ? value : Default;
}

void TCustomIniFile::WriteDate(const std::string& Section, const std::string& Name,
                               TDateTime Value) {
  // trunc drops the fraction of the value, so 45000.75 is stored as 45000 and the time of day is
  // lost.
  WriteString(Section, Name, DateTimeToText(std::trunc(Value)));
}

void TCustomIniFile::WriteDateTime(const std::string& Section, const std::string& Name,
                                   TDateTime Value) {
  WriteString(Section, Name, DateTimeToText(Value));
}

void TCustomIniFile::WriteTime(const std::string& Section, const std::string& Name,
                               TDateTime Value) {
  WriteString(Section, Name, TimeText(Value));
}

void TCustomIniFile::WriteFloat(const std::string& Section, const std::string& Name, double Value) {
  WriteString(Section, Name, LocaleFloatToText(Value));
}

// Goes through the virtual ReadSubSections, so a subclass that overrides that one changes this
// result too.
void TCustomIniFile::ReadSections(const std::string& Section, TStringList& Strings) {
  ReadSubSections(Section, Strings, false);
}

void TCustomIniFile::ReadSubSections(const std::string& Section, TStringList& Strings,
                                     bool Recurse) {
  TStringList all;
  ReadSections(all);
  Strings.Clear();
  // The separator belongs to the prefix, so that "App" does not match a section named "Apple".
  const std::string prefix = Section.empty() ? std::string() : Section + "\\";
  for (int32_t i = 0; i < all.Count(); ++i) {
    const std::string& name = all[i];
    // A name no longer than the prefix cannot hold a sub-section, which also leaves out Section
    // itself.
    if (name.size() <= prefix.size() ||
        !IniSameText(std::string_view(name).substr(0, prefix.size()), prefix)) {
      continue;
    }
    std::string rest = name.substr(prefix.size());
    // For Section "App", the name "App\View\Font" gives "View\Font" when recursing and "View"
    // otherwise.
    if (!Recurse) rest = rest.substr(0, rest.find('\\'));
    // Without recursion "App\View" and "App\View\Font" both shorten to "View", so a name already
    // in the list is skipped.
    if (!rest.empty() && Strings.IndexOf(rest) < 0) Strings.Add(rest);
  }
}

// Looks through the key names because ReadString cannot tell a missing key from one whose value
// equals the default.
bool TCustomIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
  TStringList keys;
  ReadSection(Section, keys);
  for (int32_t i = 0; i < keys.Count(); ++i) {
    if (IniSameText(keys[i], Ident)) return true;
  }
  return false;
}

// The name is normalised once here because it also identifies the file's snapshot; reads and
// writes must use the same spelling to meet at the same one.
TIniFile::TIniFile(const std::string& fileName) : TCustomIniFile(NormaliseConfigPath(fileName)) {}

// Resolved again at each call, since a file of another letter case may appear or go between two
// operations.
std::string TIniFile::Path() const { return FindFileNoCase(FileName()); }

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) {
  // The shared pointer keeps the snapshot alive while value points into it, even if a write in
  // another thread drops it meanwhile.
  const std::shared_ptr<const TIniSnapshot> file = IniFileSnapshot(FileName(), FileIniMutex());
  const std::string* value = file->Find(Section, Ident);
  return value ? *value : Default;
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) {
  std::lock_guard guard(FileIniMutex());
  // Dropped before the file changes: a reader arriving now finds no snapshot, waits for the lock
  // and parses the finished file. It also stays dropped when the write fails.
  ForgetIniFileSnapshot(FileName());
  const std::string path = Path();
  try {
    // Loaded from disk under the lock, so the edit starts from the file's present content and
    // keeps changes made by others before this point. Loading sits inside the try, so an Exception
    // raised here is reported as a failed write too.
    TCommentableMemIni file(path, true);
    file.WriteString(Section, Ident, Value);
    file.UpdateFile();
  } catch (const Exception&) {
    throw EIniFileException("Unable to write to " + path);
  }
}

void TIniFile::ReadSection(const std::string& Section, TStringList& Strings) {
  const std::shared_ptr<const TIniSnapshot> file = IniFileSnapshot(FileName(), FileIniMutex());
  // Cleared only after the snapshot is there, so a file that cannot be read leaves the caller's
  // list as it was.
  Strings.Clear();
  file->lines->ReadSection(Section, Strings);
}

void TIniFile::ReadSections(TStringList& Strings) {
  const std::shared_ptr<const TIniSnapshot> file = IniFileSnapshot(FileName(), FileIniMutex());
  Strings.Clear();
  file->lines->ReadSections(Strings);
}

void TIniFile::ReadSectionValues(const std::string& Section, TStringList& Strings) {
  const std::shared_ptr<const TIniSnapshot> file = IniFileSnapshot(FileName(), FileIniMutex());
  TStringList lines;
  file->lines->ReadSectionValues(Section, lines);
  Strings.Clear();
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const size_t eq = lines[i].find('=');
    // Splits at the first "=" and trims before unquoting, so blanks inside the quotes survive:
    // Name = " a=b " becomes "Name= a=b ".
    Strings.Add(IniTrim(lines[i].substr(0, eq)) + "=" +
                TCommentableMemIni::Unquote(IniTrim(lines[i].substr(eq + 1))));
  }
}

void TIniFile::EraseSection(const std::string& Section) {
  std::lock_guard guard(FileIniMutex());
  ForgetIniFileSnapshot(FileName());
  const std::string path = Path();
  TCommentableMemIni file(path, true);
  TStringList before;
  file.GetStrings(before);
  file.EraseSection(Section);
  TStringList after;
  file.GetStrings(after);
  // An unchanged line count is taken to mean that nothing was removed, and the file is then not
  // rewritten.
  if (after.Count() == before.Count()) return;
  try {
    file.UpdateFile();
  } catch (const Exception&) {
    throw EIniFileException("Unable to write to " + path);
  }
}

// Works like EraseSection: edit a fresh copy under the lock, and store it only if the number of
// lines changed.
void TIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  std::lock_guard guard(FileIniMutex());
  ForgetIniFileSnapshot(FileName());
  const std::string path = Path();
  TCommentableMemIni file(path, true);
  TStringList before;
  file.GetStrings(before);
  file.DeleteKey(Section, Ident);
  TStringList after;
  file.GetStrings(after);
  if (after.Count() == before.Count()) return;
  try {
    file.UpdateFile();
  } catch (const Exception&) {
    throw EIniFileException("Unable to write to " + path);
  }
}

}  // namespace kov::core
