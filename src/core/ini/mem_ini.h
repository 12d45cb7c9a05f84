#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ini/ini_file.h"
#include "core/ini/ini_file_text.h"

namespace kov::core {

// An INI held in memory: read once at construction when the file exists
// (lines trimmed; blank lines, ";" comments and lines before the first
// section dropped), saved whole by UpdateFile in its own layout (comments are
// lost). Destroying it does not save.
// Not thread-safe: one thread at a time.
class TMemIniFile : public TCustomIniFile {
 public:
  explicit TMemIniFile(const std::string& FileName);
  ~TMemIniFile() override;

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  // Replaces the key's value or appends the key, adding the section.
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value) override;
  // These three replace the content of Strings.
  void ReadSection(const std::string& Section, TStringList& Strings) override;
  void ReadSections(TStringList& Strings) override;
  using TCustomIniFile::ReadSections;
  void ReadSectionValues(const std::string& Section, TStringList& Strings) override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  void UpdateFile() override;

  // For each section: "[" name "]", its lines, an empty line.
  virtual void GetStrings(TStringList& List);
  // Replaces the content by the lines, read as a file is.
  virtual void SetStrings(const TStringList& List);
  // Switches to another file, reading it (and dropping the content) when
  // Reload is true.
  virtual void Rename(const std::string& FileName, bool Reload);

 private:
  struct Section;
  Section* FindSection(const std::string& name);
  void LoadFile();

  std::vector<std::unique_ptr<Section>> sections_;
  TIniEncoding encoding_ = TIniEncoding::ansi;
};

// The memory INI with every operation under the object's own lock, for
// sharing between threads.
// Thread-safe.
class TTSMemIniFile : public TMemIniFile {
 public:
  explicit TTSMemIniFile(const std::string& FileName) : TMemIniFile(FileName) {}

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value) override;
  void ReadSection(const std::string& Section, TStringList& Strings) override;
  void ReadSections(TStringList& Strings) override;
  using TMemIniFile::ReadSections;
  void ReadSectionValues(const std::string& Section, TStringList& Strings) override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  void UpdateFile() override;
  void GetStrings(TStringList& List) override;
  void SetStrings(const TStringList& List) override;
  void Rename(const std::string& FileName, bool Reload) override;

 private:
  std::recursive_mutex flock;
};

// A read-only shared memory INI in which a section S may have a variant for
// the application code page, the section "S@CP#<APPCP>@": its keys override
// those of S in ReadString, and hide them in the listings.
class TCPMemIniFile : public TTSMemIniFile {
 public:
  explicit TCPMemIniFile(const std::string& FileName);

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  void WriteString(const std::string&, const std::string&, const std::string&) override {}
  void ReadSection(const std::string& Section, TStringList& Strings) override;
  // Appends; a variant for this code page is listed under the plain name, a
  // variant for another code page not at all; each name once.
  void ReadSections(TStringList& Strings) override;
  using TTSMemIniFile::ReadSections;
  void ReadSectionValues(const std::string& Section, TStringList& Strings) override;
  void EraseSection(const std::string&) override {}
  void DeleteKey(const std::string&, const std::string&) override {}
  void UpdateFile() override {}

  // The code page whose variants are read; APPCP unless a test sets another.
  void SetCodePage(uint32_t codePage) { codePage_ = codePage; }

 private:
  std::string Variant(const std::string& Section) const;
  uint32_t codePage_;
};

}  // namespace kov::core
