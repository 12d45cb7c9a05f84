/*
 * Keeps an INI in memory as a list of sections, each with its "key=value" lines, and answers
 * lookups by linear search ignoring letter case. Text comes in through SetStrings, which trims it
 * and drops comments, and goes out through GetStrings; LoadFile and UpdateFile connect these two
 * to the file and its encoding. TTSMemIniFile wraps the operations in one lock, and TCPMemIniFile
 * builds on that to look in a section's code-page variant as well as in the plain section.
 */
#include "core/ini/mem_ini.h"

#include "core/locale/code_pages.h"
#include "core/text/string_list.h"

namespace kov::core {

// Sections are held through unique_ptr, so a pointer from FindSection stays valid while sections_
// grows; erasing that section or clearing sections_ ends it.
struct TMemIniFile::Section {
  std::string name;
  TStringList lines;  // key=value lines and other lines, as loaded or written
};

namespace {

// Finds the first line with the key. Keys are compared without trimming, which works for loaded
// text because SetStrings has already trimmed it; lines without "=" are passed over.
int32_t IndexOfKey(const TStringList& lines, const std::string& Ident) {
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    const size_t eq = line.find('=');
    if (eq != std::string::npos && IniSameText(std::string_view(line).substr(0, eq), Ident)) {
      return i;
    }
  }
  return -1;
}

}  // namespace

TMemIniFile::TMemIniFile(const std::string& FileName) : TCustomIniFile(FileName) { LoadFile(); }

// Defined here, where Section is complete, because destroying the unique_ptrs needs the full type.
TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::LoadFile() {
  sections_.clear();
  if (FileName().empty()) return;
  TStringList lines;
  if (ReadIniTextFile(FindFileNoCase(NormaliseConfigPath(FileName())), lines, encoding_)) {
    TMemIniFile::SetStrings(lines);
  }
}

TMemIniFile::Section* TMemIniFile::FindSection(const std::string& name) {
  for (auto& section : sections_) {
    if (IniSameText(section->name, name)) return section.get();
  }
  return nullptr;
}

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) {
  // The parameter Section hides the nested type of that name, hence "struct Section" here and
  // below.
  struct Section* section = FindSection(Section);
  if (!section) return Default;
  const int32_t i = IndexOfKey(section->lines, Ident);
  if (i < 0) return Default;
  const std::string& line = section->lines[i];
  // Cuts at the first "=", so "A=b=c" reads as "b=c"; "A=" gives an empty string, not Default.
  return line.substr(line.find('=') + 1);
}

void TMemIniFile::WriteString(const std::string& Section, const std::string& Ident,
                              const std::string& Value) {
  struct Section* section = FindSection(Section);
  if (!section) {
    sections_.push_back(std::make_unique<struct Section>());
    section = sections_.back().get();
    section->name = Section;
  }
  const std::string line = Ident + "=" + Value;
  const int32_t i = IndexOfKey(section->lines, Ident);
  if (i >= 0) {
    section->lines.Put(i, line);
  } else {
    section->lines.Add(line);
  }
}

void TMemIniFile::ReadSection(const std::string& Section, TStringList& Strings) {
  Strings.Clear();
  struct Section* section = FindSection(Section);
  if (!section) return;
  for (int32_t i = 0; i < section->lines.Count(); ++i) {
    const size_t eq = section->lines[i].find('=');
    if (eq != std::string::npos) Strings.Add(section->lines[i].substr(0, eq));
  }
}

void TMemIniFile::ReadSections(TStringList& Strings) {
  Strings.Clear();
  for (const auto& section : sections_) Strings.Add(section->name);
}

void TMemIniFile::ReadSectionValues(const std::string& Section, TStringList& Strings) {
  Strings.Clear();
  if (struct Section* section = FindSection(Section)) Strings.AddStrings(section->lines);
}

void TMemIniFile::EraseSection(const std::string& Section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it) {
    if (IniSameText((*it)->name, Section)) {
      // Returning at once avoids using the iterator that erase has made invalid. One match is
      // enough, since SetStrings and WriteString look a name up before adding a section.
      sections_.erase(it);
      return;
    }
  }
}

void TMemIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  struct Section* section = FindSection(Section);
  if (!section) return;
  const int32_t i = IndexOfKey(section->lines, Ident);
  if (i >= 0) section->lines.Delete(i);
}

void TMemIniFile::UpdateFile() {
  TStringList lines;
  TMemIniFile::GetStrings(lines);
  WriteIniTextFile(NormaliseConfigPath(FileName()), lines, encoding_);
}

void TMemIniFile::GetStrings(TStringList& List) {
  for (const auto& section : sections_) {
    List.Add("[" + section->name + "]");
    List.AddStrings(section->lines);
    List.Add("");
  }
}

// For example, " Port = 80 " under "[ Net ]" is stored as "Port=80" in section "Net". A header met
// again, in any letter case, continues the first section of that name, so the keys of both end up
// in one list. A line without "=" is kept, so it survives a save although no key lookup finds it.
void TMemIniFile::SetStrings(const TStringList& List) {
  sections_.clear();
  struct Section* current = nullptr;
  for (int32_t i = 0; i < List.Count(); ++i) {
    const std::string line = IniTrim(List[i]);
    if (line.empty() || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string name = IniTrim(std::string_view(line).substr(1, line.size() - 2));
      current = FindSection(name);
      if (!current) {
        sections_.push_back(std::make_unique<struct Section>());
        current = sections_.back().get();
        current->name = name;
      }
      continue;
    }
    if (!current) continue;
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      current->lines.Add(IniTrim(std::string_view(line).substr(0, eq)) + "=" +
                         IniTrim(std::string_view(line).substr(eq + 1)));
    } else {
      current->lines.Add(line);
    }
  }
}

// Without Reload the content and encoding stay, so the next UpdateFile writes them under the new
// name.
void TMemIniFile::Rename(const std::string& FileName, bool Reload) {
  SetFileName(FileName);
  if (Reload) LoadFile();
}

// The lock lasts for one call. A read followed by a write is two steps, between which another
// thread may change the content.
std::string TTSMemIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                      const std::string& Default) {
  std::lock_guard guard(flock);
  return TMemIniFile::ReadString(Section, Ident, Default);
}

void TTSMemIniFile::WriteString(const std::string& Section, const std::string& Ident,
                                const std::string& Value) {
  std::lock_guard guard(flock);
  TMemIniFile::WriteString(Section, Ident, Value);
}

void TTSMemIniFile::ReadSection(const std::string& Section, TStringList& Strings) {
  std::lock_guard guard(flock);
  TMemIniFile::ReadSection(Section, Strings);
}

void TTSMemIniFile::ReadSections(TStringList& Strings) {
  std::lock_guard guard(flock);
  TMemIniFile::ReadSections(Strings);
}

void TTSMemIniFile::ReadSectionValues(const std::string& Section, TStringList& Strings) {
  std::lock_guard guard(flock);
  TMemIniFile::ReadSectionValues(Section, Strings);
}

void TTSMemIniFile::EraseSection(const std::string& Section) {
  std::lock_guard guard(flock);
  TMemIniFile::EraseSection(Section);
}

void TTSMemIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  std::lock_guard guard(flock);
  TMemIniFile::DeleteKey(Section, Ident);
}

void TTSMemIniFile::UpdateFile() {
  std::lock_guard guard(flock);
  TMemIniFile::UpdateFile();
}

void TTSMemIniFile::GetStrings(TStringList& List) {
  std::lock_guard guard(flock);
  TMemIniFile::GetStrings(List);
}

void TTSMemIniFile::SetStrings(const TStringList& List) {
  std::lock_guard guard(flock);
  TMemIniFile::SetStrings(List);
}

void TTSMemIniFile::Rename(const std::string& FileName, bool Reload) {
  std::lock_guard guard(flock);
  TMemIniFile::Rename(FileName, Reload);
}

TCPMemIniFile::TCPMemIniFile(const std::string& FileName)
    : TTSMemIniFile(FileName), codePage_(APPCP()) {}

// "Fonts" with code page 1250 gives "Fonts@CP#1250@"; ReadSections relies on this exact form.
std::string TCPMemIniFile::Variant(const std::string& Section) const {
  return Section + "@CP#" + std::to_string(codePage_) + "@";
}

std::string TCPMemIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                      const std::string& Default) {
  // The plain value becomes the default for the variant read, so a key absent from the variant
  // still gets its plain value.
  const std::string plain = TTSMemIniFile::ReadString(Section, Ident, Default);
  return TTSMemIniFile::ReadString(Variant(Section), Ident, plain);
}

void TCPMemIniFile::ReadSection(const std::string& Section, TStringList& Strings) {
  TTSMemIniFile::ReadSection(Variant(Section), Strings);
  // The base call has cleared Strings, so a count of 0 means that the variant is absent or has
  // nothing to list. The lists are not merged: one key in the variant hides all the plain
  // section's keys here.
  if (Strings.Count() == 0) TTSMemIniFile::ReadSection(Section, Strings);
}

void TCPMemIniFile::ReadSectionValues(const std::string& Section, TStringList& Strings) {
  TTSMemIniFile::ReadSectionValues(Variant(Section), Strings);
  if (Strings.Count() == 0) TTSMemIniFile::ReadSectionValues(Section, Strings);
}

void TCPMemIniFile::ReadSections(TStringList& Strings) {
  TStringList all;
  TTSMemIniFile::ReadSections(all);
  const std::string marker = "@CP#";
  const std::string mine = marker + std::to_string(codePage_) + "@";
  TStringList listed;
  for (int32_t i = 0; i < all.Count(); ++i) {
    std::string name = all[i];
    const size_t at = name.find(marker);
    if (at != std::string::npos) {
      // The closing "@" is part of the comparison, so that code page 125 does not take "@CP#1250@"
      // for its own.
      if (name.compare(at, mine.size(), mine) != 0) continue;
      name.resize(at);
    }
    // A plain section and its variant reduce to the same name, which is added once. What Strings
    // held before the call plays no part.
    if (listed.IndexOf(name) >= 0) continue;
    listed.Add(name);
    Strings.Add(name);
  }
}

}  // namespace kov::core
