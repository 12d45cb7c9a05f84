/*
 * Answers INI reads from the command line, from a stack of INI objects, from a settings file with
 * a redirect, and from a recorder that stores what it was asked. A stacked read passes the
 * caller's default through the layers, each answer becoming the next layer's default, and only the
 * final string goes through ExpandEnvPath. The order of the walk decides who wins:
 * TConsolidatedIni goes front to back, TRedirectableSaveIni back to front, while both write to the
 * front layer. The process's parameters are one shared list, to be set before readers start.
 */
#include "core/ini/layered_config.h"

#include <cstdlib>

#include "core/locale/code_pages.h"
#include "core/locale/font_exists.h"
#include "core/ini/ini_file_text.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "platform/process_paths.h"

namespace kov::core {

namespace {

// The flag set tells a list given by SetParamStrs, which may be empty, from one not yet filled;
// only the latter makes ParamStrs read the command line.
struct ProcessParams {
  std::mutex lock;
  bool set = false;
  std::vector<std::string> params;
};

ProcessParams& TheParams() {
  static ProcessParams params;
  return params;
}

// A sorted, case-insensitive list without duplicates: the first spelling met
// is kept.
void MergeInto(TStringList& merged, const TStringList& items) {
  for (int32_t i = 0; i < items.Count(); ++i) merged.Add(items[i]);
}

TStringList MergedList() {
  TStringList merged;
  merged.SetCaseSensitive(false);
  merged.SetDuplicates(dupIgnore);
  merged.SetSorted(true);
  return merged;
}

}  // namespace

// The lock covers only the replacement. ParamStrs hands out a reference to this same vector, which
// its callers walk without the lock, hence the rule to call this only at start-up.
void SetParamStrs(std::vector<std::string> params) {
  ProcessParams& p = TheParams();
  std::lock_guard guard(p.lock);
  p.params = std::move(params);
  p.set = true;
}

const std::vector<std::string>& ParamStrs() {
  ProcessParams& p = TheParams();
  std::lock_guard guard(p.lock);
  if (!p.set) {
    p.params = platform::ProcessArguments();
    p.set = true;
  }
  return p.params;
}

TAppParametersIni::TAppParametersIni(const std::string& DefaultSection)
    : TCustomIniFile(""), fDefaultSection(UpperAscii(DefaultSection)) {}

TAppParametersIni::TAppParametersIni(const std::string& DefaultSection,
                                     std::vector<std::string> params)
    : TCustomIniFile(""),
      fDefaultSection(UpperAscii(DefaultSection)),
      ownParams_(true),
      params_(std::move(params)) {}

const std::vector<std::string>& TAppParametersIni::Params() const {
  return ownParams_ ? params_ : ParamStrs();
}

// Splits at the first "=", then the key at its first ".": "-dNet.Port=80" gives NET, PORT and 80,
// and "A.B.C=x=y" gives A, B.C and x=y. A dot in the value does not count, so "File=a.txt" belongs
// to the default section. The outputs are overwritten even when the result is false.
bool TAppParametersIni::BreakUpParams(const std::string& UnbrokenStr, std::string& Section,
                                      std::string& Ident, std::string& Value) const {
  Section.clear();
  Ident.clear();
  Value.clear();
  bool result = false;
  const size_t eq = UnbrokenStr.find('=');
  if (eq != std::string::npos) {
    const size_t keyStart =
        (UnbrokenStr.size() >= 2 && UpperAscii(UnbrokenStr.substr(0, 2)) == "-D") ? 2 : 0;
    Ident = keyStart <= eq ? UpperAscii(UnbrokenStr.substr(keyStart, eq - keyStart)) : "";
    Value = UnbrokenStr.substr(eq + 1);
    result = true;
  }
  if (const size_t dot = Ident.find('.'); dot != std::string::npos) {
    Section = Ident.substr(0, dot);
    Ident = Ident.substr(dot + 1);
  } else {
    Section = fDefaultSection;
  }
  return result;
}

std::string TAppParametersIni::ReadString(const std::string& Section, const std::string& Ident,
                                          const std::string& Default) {
  std::string result = Default;
  std::string s, k, v;
  for (const std::string& param : Params()) {
    if (BreakUpParams(param, s, k, v) && IniSameText(s, Section) && IniSameText(k, Ident)) {
      // No break here: going on lets a later parameter replace an earlier one. "Key=" matches too
      // and yields an empty string, not Default.
      result = v;
    }
  }
  return result;
}

void TAppParametersIni::ReadSection(const std::string& Section, TStringList& Strings) {
  std::string s, k, v;
  for (const std::string& param : Params()) {
    if (BreakUpParams(param, s, k, v) && IniSameText(s, Section)) Strings.Add(k);
  }
}

void TAppParametersIni::ReadSections(TStringList& Strings) {
  std::string s, k, v;
  for (const std::string& param : Params()) {
    if (BreakUpParams(param, s, k, v) && Strings.IndexOf(s) < 0) Strings.Add(s);
  }
}

void TAppParametersIni::ReadSectionValues(const std::string& Section, TStringList& Strings) {
  std::string s, k, v;
  for (const std::string& param : Params()) {
    if (BreakUpParams(param, s, k, v) && IniSameText(s, Section)) Strings.Add(k + "=" + v);
  }
}

TConsolidatedIni::TConsolidatedIni(std::vector<TCustomIniFile*> layers)
    : TCustomIniFile(""), fIniArray(std::move(layers)) {}

std::string TConsolidatedIni::ReadString(const std::string& Section, const std::string& Ident,
                                         const std::string& Default) {
  std::string result = Default;
  // A layer without the key hands back the default it was given, so the value found so far passes
  // through: with layers holding 1, nothing and 3, the result runs 1, 1, 3.
  for (TCustomIniFile* layer : fIniArray) result = layer->ReadString(Section, Ident, result);
  return result.empty() ? result : ExpandEnvPath(result);
}

void TConsolidatedIni::WriteString(const std::string& Section, const std::string& Ident,
                                   const std::string& Value) {
  if (!fIniArray.empty()) fIniArray.front()->WriteString(Section, Ident, Value);
}

void TConsolidatedIni::ReadSection(const std::string& Section, TStringList& Strings) {
  TStringList merged = MergedList();
  for (TCustomIniFile* layer : fIniArray) {
    // Each layer fills a fresh list because implementations differ: TMemIniFile clears the list it
    // gets, TAppParametersIni appends to it. With one shared list, earlier layers' keys would be
    // lost.
    TStringList keys;
    layer->ReadSection(Section, keys);
    MergeInto(merged, keys);
  }
  for (int32_t i = 0; i < merged.Count(); ++i) Strings.Add(merged[i]);
}

void TConsolidatedIni::ReadSections(TStringList& Strings) {
  TStringList merged = MergedList();
  for (TCustomIniFile* layer : fIniArray) {
    TStringList names;
    layer->ReadSections(names);
    MergeInto(merged, names);
  }
  for (int32_t i = 0; i < merged.Count(); ++i) Strings.Add(merged[i]);
}

void TConsolidatedIni::ReadSectionValues(const std::string& Section, TStringList& Strings) {
  TStringList keys;
  ReadSection(Section, keys);
  for (int32_t i = 0; i < keys.Count(); ++i) {
    Strings.SetValues(keys[i], ReadString(Section, keys[i], ""));
  }
}

std::vector<TCustomIniFile*> TFreeConsolidatedIni::Addresses(
    const std::vector<std::unique_ptr<TCustomIniFile>>& layers) {
  std::vector<TCustomIniFile*> addresses;
  for (const auto& layer : layers) addresses.push_back(layer.get());
  return addresses;
}

// The base is initialised first and takes the raw addresses while layers is still full. Moving the
// unique_ptrs into owned_ afterwards leaves the objects where they are, so the addresses stay
// valid.
TFreeConsolidatedIni::TFreeConsolidatedIni(std::vector<std::unique_ptr<TCustomIniFile>> layers)
    : TConsolidatedIni(Addresses(layers)), owned_(std::move(layers)) {}

TFreeConsolidatedIni::~TFreeConsolidatedIni() = default;

std::vector<std::unique_ptr<TCustomIniFile>> TRedirectableSaveIni::Layers(
    const std::string& Afilename, const std::string& defaultsaveloc) {
  auto base = std::make_unique<TIniFile>(Afilename);
  const std::string redirect = ExpandEnvPath(base->ReadString("REDIRECT", "SAVE", defaultsaveloc));
  std::vector<std::unique_ptr<TCustomIniFile>> layers;
  // The redirect goes in front because WriteString uses the front layer. An empty location, such
  // as "%SAVEDIR%" with the variable unset, adds no layer, and the base file then takes the
  // writes.
  if (!redirect.empty()) layers.push_back(std::make_unique<TIniFile>(redirect));
  layers.push_back(std::move(base));
  return layers;
}

TRedirectableSaveIni::TRedirectableSaveIni(const std::string& Afilename,
                                           const std::string& defaultsaveloc)
    : TFreeConsolidatedIni(Layers(Afilename, defaultsaveloc)) {}

std::string TRedirectableSaveIni::ReadString(const std::string& Section, const std::string& Ident,
                                             const std::string& Default) {
  std::string result = Default;
  // Walking backwards asks the base first and the redirect last, so the file that takes the writes
  // also has the last word on reads.
  for (auto it = fIniArray.rbegin(); it != fIniArray.rend(); ++it) {
    result = (*it)->ReadString(Section, Ident, result);
  }
  return ExpandEnvPath(result);
}

// The base class gets an empty name and so loads nothing: the recording starts empty, and the
// destructor uses the name kept here.
TSaveReadsINI::TSaveReadsINI(const std::string& FileName)
    : TTSMemIniFile(""), FFileName(FileName) {}

TSaveReadsINI::~TSaveReadsINI() {
  try {
    TStringList lines;
    GetStrings(lines);
    WriteIniTextFile(NormaliseConfigPath(FFileName), lines, TIniEncoding::ansi);
  } catch (...) {
    // The recorder never reports a failure to save.
  }
}

std::string TSaveReadsINI::ReadString(const std::string& Section, const std::string& Ident,
                                      const std::string& Default) {
  // Stored on every read, so when a key is read with different defaults the last one is saved.
  TTSMemIniFile::WriteString(Section, Ident, Default);
  return Default;
}

std::string ExpandEnvPath(const std::string& unExpString) {
  const std::string& s = unExpString;
  if (!s.empty() && s[0] == EVPrefix[0]) {
    const std::string rest = s.substr(1);
    // For "%HOME%/x", rest is "HOME%/x" and close is 4, giving the name HOME and the tail "/x". An
    // unset variable counts as empty, so the result is then just "/x".
    const size_t close = rest.find('%');
    const std::string name = close == std::string::npos ? rest : rest.substr(0, close);
    const std::string tail = close == std::string::npos ? "" : rest.substr(close + 1);
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    return std::string(value ? value : "") + tail;
  }
  const size_t prefix = std::char_traits<char>::length(BestFontString);
  if (s.size() >= prefix && IniSameText(std::string_view(s).substr(0, prefix), BestFontString)) {
    TStringList items;
    items.SetCommaText(std::string_view(s).substr(prefix));
    for (int32_t i = 0; i < items.Count(); ++i) {
      std::string font = items[i];
      // An item may be tied to a code page: in "Bestfont:FontA:1250,FontB", FontA is considered
      // only when the ANSI code page is 1250. A number that is empty or has other text after it,
      // as in "1250x", becomes -1 and the item is passed over.
      if (const size_t colon = font.find(':'); colon != std::string::npos) {
        const std::string cpText = font.substr(colon + 1);
        char* end = nullptr;
        long cp = std::strtol(cpText.c_str(), &end, 10);
        if (cpText.empty() || *end != '\0') cp = -1;
        if (cp != static_cast<long>(DefaultAnsiCodePage())) continue;
        font.resize(colon);
      }
      if (fontExists(font)) return font;
    }
    return "";
  }
  return s;
}

}  // namespace kov::core
