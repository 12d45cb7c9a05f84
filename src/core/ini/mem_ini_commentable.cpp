/*
 * Keeps an INI as the plain lines of its file, so that comments, blank lines and order survive an
 * edit and a save. Nothing is indexed: a lookup finds the header line, then the end of the
 * section, then the key, trimming lines afresh as it goes. Line indices from these searches hold
 * only until a line is inserted or removed. Reads use the first section of a name. UpdateFile
 * hands the lines to a callback when one is set and otherwise writes the file.
 */
#include "core/ini/mem_ini_commentable.h"

#include <vector>

namespace kov::core {

namespace {

// One "/" is enough, so a line such as "/path=1" counts as a comment and its key is not found.
bool IsComment(const std::string& trimmed) {
  return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '/');
}

// The length test comes first and guarantees two characters, so front and back are not called on
// an empty string. Blanks inside the brackets count: "[ Net ]" is not the header of "Net".
bool IsHeaderOf(const std::string& trimmed, const std::string& section) {
  return trimmed.size() == section.size() + 2 && trimmed.front() == '[' && trimmed.back() == ']' &&
         IniSameText(trimmed.substr(1, section.size()), section);
}

// The key of a key line, or false when the trimmed line is none.
bool KeyOf(const std::string& trimmed, std::string& key, std::string* value = nullptr) {
  if (trimmed.empty() || IsComment(trimmed)) return false;
  const size_t eq = trimmed.find('=');
  if (eq == std::string::npos) return false;
  key = IniTrim(std::string_view(trimmed).substr(0, eq));
  if (value) *value = IniTrim(std::string_view(trimmed).substr(eq + 1));
  return true;
}

}  // namespace

TCommentableMemIni::TCommentableMemIni(const std::string& FileName, bool LoadFile)
    : TCustomIniFile(FileName), fStrings(std::make_unique<TStringList>()), fFileName(FileName) {
  if (LoadFile) ReadIniTextFile(FileName, *fStrings, encoding_);
}

TCommentableMemIni::TCommentableMemIni(const TStringList& AStrings, const std::string& FileName)
    : TCustomIniFile(FileName), fStrings(std::make_unique<TStringList>()), fFileName(FileName) {
  fStrings->Assign(AStrings);
}

// Without last the scan stops at the first match; with it the last match wins. Headers of "A" at
// indices 0 and 5 give 0 or 5.
int32_t TCommentableMemIni::FindHeader(const std::string& Section, bool last) const {
  int32_t found = -1;
  for (int32_t i = 0; i < fStrings->Count(); ++i) {
    if (IsHeaderOf(IniTrim((*fStrings)[i]), Section)) {
      found = i;
      if (!last) break;
    }
  }
  return found;
}

// Returns the index just past the section, which is Count() when no header follows. Any line
// starting with "[" ends it, even "[broken" without a closing bracket.
int32_t TCommentableMemIni::SectionEnd(int32_t header) const {
  int32_t i = header + 1;
  while (i < fStrings->Count()) {
    const std::string trimmed = IniTrim((*fStrings)[i]);
    if (!trimmed.empty() && trimmed[0] == '[') break;
    ++i;
  }
  return i;
}

int32_t TCommentableMemIni::FindKey(int32_t header, const std::string& Ident, int32_t* end) const {
  const int32_t stop = SectionEnd(header);
  // Set before the search, as WriteString needs the end of the section exactly when the key is
  // missing.
  if (end) *end = stop;
  std::string key;
  for (int32_t i = header + 1; i < stop; ++i) {
    if (KeyOf(IniTrim((*fStrings)[i]), key) && IniSameText(key, Ident)) return i;
  }
  return -1;
}

// Value changes only on success. True with an empty Value means "Key=" is there, which ReadString
// with an empty default could not tell from a missing key.
bool TCommentableMemIni::TryReadString(const std::string& Section, const std::string& Ident,
                                       std::string& Value) {
  const int32_t header = FindHeader(Section, false);
  if (header < 0) return false;
  const int32_t line = FindKey(header, Ident, nullptr);
  if (line < 0) return false;
  std::string key;
  return KeyOf(IniTrim((*fStrings)[line]), key, &Value);
}

// Visit gets references to strings that are reused for the next line, so it must copy what it
// keeps, and it must not add or remove lines during the walk. A key repeated within a section is
// visited each time, while TryReadString returns only the first.
void TCommentableMemIni::ForEachReadableKey(
    const Callback<void(const std::string&, const std::string&, const std::string&)>& Visit)
    const {
  // Walks the lines as FindHeader, SectionEnd and FindKey do: a header opens
  // the section its name gives unless one of that name came before; any
  // line starting "[" ends the section; keys before the first header and
  // in repeated sections are never found.
  std::vector<std::string> sectionsSeen;
  bool inFirst = false;
  std::string section, key, value;
  for (int32_t i = 0; i < fStrings->Count(); ++i) {
    const std::string trimmed = IniTrim((*fStrings)[i]);
    if (!trimmed.empty() && trimmed[0] == '[') {
      inFirst = false;
      if (trimmed.size() < 2 || trimmed.back() != ']') continue;
      section = trimmed.substr(1, trimmed.size() - 2);
      inFirst = true;
      for (const std::string& seen : sectionsSeen)
        if (IniSameText(seen, section)) inFirst = false;
      if (inFirst) sectionsSeen.push_back(section);
      continue;
    }
    if (inFirst && KeyOf(trimmed, key, &value)) Visit(section, key, value);
  }
}

std::string TCommentableMemIni::ReadString(const std::string& Section, const std::string& Ident,
                                           const std::string& Default) {
  std::string value;
  return TryReadString(Section, Ident, value) ? value : Default;
}

void TCommentableMemIni::WriteString(const std::string& Section, const std::string& Ident,
                                     const std::string& Value) {
  const std::string line = Ident + "=" + Value;
  const int32_t header = FindHeader(Section, false);
  if (header < 0) {
    fStrings->Add("[" + Section + "]");
    fStrings->Add(line);
    return;
  }
  int32_t end = 0;
  const int32_t existing = FindKey(header, Ident, &end);
  if (existing >= 0) {
    fStrings->Put(existing, line);
  } else if (end < fStrings->Count()) {
    // end is the index of the next header, which moves down. With "[A]", "x=1", an empty line and
    // "[B]", a new key of A goes in at index 3, after the empty line.
    fStrings->Insert(end, line);
  } else {
    fStrings->Add(line);
  }
}

// Appends to Strings without clearing it, unlike TMemIniFile::ReadSection.
void TCommentableMemIni::ReadSection(const std::string& Section, TStringList& Strings) {
  const int32_t header = FindHeader(Section, false);
  if (header < 0) return;
  const int32_t stop = SectionEnd(header);
  std::string key;
  for (int32_t i = header + 1; i < stop; ++i) {
    if (KeyOf(IniTrim((*fStrings)[i]), key)) Strings.Add(key);
  }
}

void TCommentableMemIni::ReadSections(TStringList& Strings) {
  for (int32_t i = 0; i < fStrings->Count(); ++i) {
    const std::string trimmed = IniTrim((*fStrings)[i]);
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      Strings.Add(trimmed.substr(1, trimmed.size() - 2));
    }
  }
}

void TCommentableMemIni::ReadSectionValues(const std::string& Section, TStringList& Strings) {
  const int32_t header = FindHeader(Section, false);
  if (header < 0) return;
  const int32_t stop = SectionEnd(header);
  std::string key;
  for (int32_t i = header + 1; i < stop; ++i) {
    const std::string trimmed = IniTrim((*fStrings)[i]);
    if (KeyOf(trimmed, key)) Strings.Add(trimmed);
  }
}

void TCommentableMemIni::EraseSection(const std::string& Section) {
  const int32_t header = FindHeader(Section, true);
  if (header < 0) return;
  const int32_t stop = SectionEnd(header);
  // Runs backwards so that a deletion does not shift the lines still to be deleted.
  for (int32_t i = stop - 1; i > header; --i) fStrings->Delete(i);
}

void TCommentableMemIni::DeleteKey(const std::string& Section, const std::string& Ident) {
  const int32_t header = FindHeader(Section, false);
  if (header < 0) return;
  const int32_t line = FindKey(header, Ident, nullptr);
  if (line >= 0) fStrings->Delete(line);
}

void TCommentableMemIni::UpdateFile() {
  if (fDoUpdateFile) {
    fDoUpdateFile(*fStrings);
    return;
  }
  WriteIniTextFile(fFileName, *fStrings, encoding_);
}

void TCommentableMemIni::Clear() { fStrings->Clear(); }

void TCommentableMemIni::GetStrings(TStringList& List) { List.AddStrings(*fStrings); }

void TCommentableMemIni::SetStrings(const TStringList& List) { fStrings->Assign(List); }

// Strips one pair of matching quotes and leaves any inside untouched. The length test keeps a lone
// quote from serving as both ends. ReadString does not call this, so its values still carry their
// quotes.
std::string TCommentableMemIni::Unquote(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace kov::core
