/*
 * Reads typed values from one configuration file, with values from the command line taking
 * precedence when the object opened the file itself. The integer, switch, colour and numbered-key
 * readers all go through ReadString, so the override and the length limit hold for each of them.
 * Text that does not convert is reported to the optional problem list; integers and switches then
 * fall back to their default, while a colour throws. The section listings go straight to the file
 * and do not see the command line.
 */
#include "server/settings/settings_file.h"

#include <array>
#include <filesystem>
#include <string_view>

#include "core/ini/config_ini.h"
#include "core/ini/ini_file_text.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "platform/convert_error.h"
#include "server/settings/settings_problems.h"

namespace kov::server {

namespace {

// Profile reads return at most this many characters of a value.
constexpr size_t kMaxValueLength = 2047;

struct ColourName {
  std::string_view name;
  int32_t value;
};

// The graphics library's colour names (blue-green-red values).
constexpr std::array<ColourName, 24> kColourNames{{
    {"clBlack", 0x000000},      {"clMaroon", 0x000080},    {"clGreen", 0x008000},
    {"clOlive", 0x008080},      {"clNavy", 0x800000},      {"clPurple", 0x800080},
    {"clTeal", 0x808000},       {"clGray", 0x808080},      {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},        {"clLime", 0x00FF00},      {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},       {"clFuchsia", 0xFF00FF},   {"clAqua", 0xFFFF00},
    {"clLtGray", 0xC0C0C0},     {"clDkGray", 0x808080},    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},   {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},    {"clNone", 0x1FFFFFFF},    {"clDefault", 0x20000000},
}};

}  // namespace

// Rewrites the hexadecimal spellings "$" and "0X" to "0x" before converting, keeping a minus in
// front and dropping a plus: "-$1F" becomes "-0x1F", which is -31. Other text is passed on
// unchanged.
bool SettingTextToInteger(const std::string& text, int32_t& value) {
  size_t start = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    start = 1;
  }
  if (text.size() > start && text[start] == '$')
    return core::TextToInteger32((negative ? "-0x" : "0x") + text.substr(start + 1), value);
  if (text.size() > start + 1 && text[start] == '0' && text[start + 1] == 'X')
    return core::TextToInteger32((negative ? "-0x" : "0x") + text.substr(start + 2), value);
  return core::TextToInteger32(text, value);
}

// Names are tried first, ignoring case, so "clred" gives 0x0000FF (255); anything else must be a
// number.
bool SettingTextToColour(const std::string& text, int32_t& value) {
  for (const ColourName& colour : kColourNames) {
    if (core::SameText(colour.name, text)) {
      value = colour.value;
      return true;
    }
  }
  return SettingTextToInteger(text, value);
}

// The ini_ pointer is taken from owned_, so owned_ must stay declared before it in the class. A
// missing file is not an error here: exists_ just becomes false, and the error_code keeps a file
// system failure from throwing.
TSettingsFile::TSettingsFile(const std::string& path, TSettingsProblems* problems)
    : owned_(std::make_unique<core::TIniFile>(path)), ini_(owned_.get()), problems_(problems) {
  const std::string found = core::FindFileNoCase(core::NormaliseConfigPath(path));
  std::error_code ec;
  exists_ = std::filesystem::is_regular_file(found, ec);
}

// Borrows the caller's ini, which must outlive this object. With owned_ left null, command-line
// values are not applied.
TSettingsFile::TSettingsFile(core::TCustomIniFile& ini, TSettingsProblems* problems)
    : ini_(&ini), problems_(problems), exists_(true) {}

TSettingsFile::~TSettingsFile() = default;

bool TSettingsFile::FromCommandLine(const std::string& section, const std::string& key) const {
  return owned_ && core::DefaultParamIni().ValueExists(section, key);
}

bool TSettingsFile::ValueExists(const std::string& section, const std::string& key) {
  return FromCommandLine(section, key) || ini_->ValueExists(section, key);
}

// A section without keys counts as absent, even when its header is in the file.
bool TSettingsFile::SectionExists(const std::string& section) {
  core::TStringList keys;
  ini_->ReadSection(section, keys);
  return keys.Count() > 0;
}

std::string TSettingsFile::ReadString(const std::string& section, const std::string& key,
                                      const std::string& def) {
  std::string value = ini_->ReadString(section, key, def);
  if (owned_) value = core::DefaultParamIni().ReadString(section, key, value);
  // Cut after the override, so a command-line value is limited as well.
  if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  return value;
}

int32_t TSettingsFile::ReadInteger(const std::string& section, const std::string& key,
                                   int32_t def) {
  // The empty default tells a missing or empty key, which takes def silently, from bad text, which
  // is reported first.
  const std::string text = ReadString(section, key, "");
  int32_t value;
  if (SettingTextToInteger(text, value)) return value;
  if (!text.empty())
    ReportReplaced(section, key, text, "not an integer",
                   "the default " + std::to_string(def) + " is used");
  return def;
}

bool TSettingsFile::ReadBool(const std::string& section, const std::string& key, bool def) {
  const std::string text = ReadString(section, key, "");
  int32_t value;
  // Any number but 0 means on, so "2" is true; a word such as "yes" is reported and gives the
  // default.
  if (SettingTextToInteger(text, value)) return value != 0;
  if (!text.empty())
    ReportReplaced(section, key, text, "not a number (a switch is 0 for off, 1 for on)",
                   std::string("the default ") + (def ? "1" : "0") + " is used");
  return def;
}

// The default is text and is parsed like a configured value, so a bad default throws too. The
// problem is reported before the throw, so the list keeps it even if the caller catches the
// exception.
int32_t TSettingsFile::ReadColour(const std::string& section, const std::string& key,
                                  const std::string& def) {
  const std::string text = ReadString(section, key, def);
  int32_t value;
  if (SettingTextToColour(text, value)) return value;
  Report(section, key, text, "neither a colour name nor a number");
  throw EConvertError("'" + text + "' is not a valid colour value for " + section + "." + key);
}

// A gap ends the list: with stem "Field", keys Field1 and Field3 add only the first value.
void TSettingsFile::ReadNumbered(const std::string& section, const std::string& stem,
                                 core::TStringList& list) {
  for (int32_t n = 1;; ++n) {
    const std::string value = ReadString(section, stem + std::to_string(n), "");
    if (value.empty()) return;
    list.Add(value);
  }
}

// Finds the highest number in use whatever the gaps, or first - 1 when there is none. With stem
// "Field" and range 1 to 10, the keys Field1, Field7 and Field12 give 7.
int32_t TSettingsFile::LastNumberedKey(const std::string& section, const std::string& stem,
                                      int32_t first, int32_t last) {
  core::TStringList keys;
  ini_->ReadSection(section, keys);
  int32_t found = first - 1;
  for (int32_t i = 0; i < keys.Count(); ++i) {
    const std::string& key = keys[i];
    if (key.size() <= stem.size() || !core::SameText(std::string_view(key).substr(0, stem.size()), stem))
      continue;
    const std::string digits = key.substr(stem.size());
    int32_t n;
    // Checking for digits alone rejects signs and longer names that merely begin with the stem,
    // such as "FieldName1".
    if (digits.find_first_not_of("0123456789") != std::string::npos ||
        !core::TextToInteger32(digits, n))
      continue;
    if (n >= first && n <= last && n > found) found = n;
  }
  return found;
}

void TSettingsFile::ReadKeyList(const std::string& section, core::TStringList& list) {
  ini_->ReadSection(section, list);
}

void TSettingsFile::ReadNameValues(const std::string& section, core::TStringList& list) {
  ini_->ReadSectionValues(section, list);
}

// Names the command line as the source when it holds the key, since its value is the one that was
// read.
void TSettingsFile::Report(const std::string& section, const std::string& key,
                           const std::string& value, const std::string& why, bool isError) {
  if (problems_ == nullptr) return;
  problems_->Add(TSettingsProblem{FromCommandLine(section, key) ? kCommandLineSource : FileName(),
                                  section, key, value, why, isError});
}

// The replacement is added only for values from the file, as in "not an integer; the default 30 is
// used"; for a command-line value the reason stands alone.
void TSettingsFile::ReportReplaced(const std::string& section, const std::string& key,
                                   const std::string& value, const std::string& why,
                                   const std::string& replacement) {
  Report(section, key, value, FromCommandLine(section, key) ? why : why + "; " + replacement);
}

}  // namespace kov::server
