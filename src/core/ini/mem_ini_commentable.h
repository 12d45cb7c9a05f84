#pragma once

#include <memory>
#include <string>

#include "core/ini/ini_file.h"
#include "core/ini/ini_file_text.h"
#include "core/text/string_list.h"
#include "platform/callback.h"

namespace kov::core {

// Replaces the saving of UpdateFile; receives the file's lines.
using TUpdatefileEvent = Callback<void(TStringList& fileStrings)>;

// An in-memory INI that keeps the file's lines exactly as they are (comments,
// blank lines, order) and edits them in place. Lines are classified after
// trimming: empty; comment (first character ";" or "/"); section header (the
// whole line "[" name "]"); key line (holds "="); anything else. Lookups use
// the first occurrence of a section, EraseSection the last. No lock: one
// thread at a time.
// Not thread-safe: one thread at a time.
class TCommentableMemIni : public TCustomIniFile {
 public:
  // Loads the file when LoadFile is true and it exists.
  TCommentableMemIni(const std::string& FileName, bool LoadFile);
  TCommentableMemIni(const TStringList& AStrings, const std::string& FileName);

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  // The value of the key, or false when the section or the key is missing.
  // Not virtual: subclasses that lock do not lock it.
  bool TryReadString(const std::string& Section, const std::string& Ident, std::string& Value);
  // Calls Visit(section, key, value), in file order, for every key line of
  // the first section of each name: the lines TryReadString searches, where
  // it takes the first key of a name. Reads only.
  void ForEachReadableKey(
      const Callback<void(const std::string&, const std::string&, const std::string&)>& Visit)
      const;
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value) override;
  // These append to Strings without clearing it.
  void ReadSection(const std::string& Section, TStringList& Strings) override;
  void ReadSections(TStringList& Strings) override;
  using TCustomIniFile::ReadSections;
  void ReadSectionValues(const std::string& Section, TStringList& Strings) override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  // Calls DoUpdateFile when set; otherwise writes the lines to the file in
  // the encoding they were read in.
  void UpdateFile() override;

  void Clear();
  virtual void GetStrings(TStringList& List);
  virtual void SetStrings(const TStringList& List);

  const TUpdatefileEvent& DoUpdateFile() const { return fDoUpdateFile; }
  void SetDoUpdateFile(TUpdatefileEvent handler) { fDoUpdateFile = std::move(handler); }

  // The value of a key line, with the quote handling of the file INI: one pair
  // of enclosing quotes is removed. Used by TIniFile.
  static std::string Unquote(const std::string& value);

 protected:
  TStringList& Lines() { return *fStrings; }
  void SetEncoding(TIniEncoding encoding) { encoding_ = encoding; }

 private:
  // Index of the first header of Section, or -1; the last one when `last`.
  int32_t FindHeader(const std::string& Section, bool last) const;
  // Index of the first key line named Ident in the section whose header is
  // at `header`, or -1; `end` receives the index that ends the section.
  int32_t FindKey(int32_t header, const std::string& Ident, int32_t* end) const;
  int32_t SectionEnd(int32_t header) const;

  std::unique_ptr<TStringList> fStrings;
  std::string fFileName;
  TUpdatefileEvent fDoUpdateFile;
  TIniEncoding encoding_ = TIniEncoding::ansi;
};

}  // namespace kov::core
