#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ini/ini_file.h"

namespace kov::core {
class TStringList;
}

namespace kov::server {

class TSettingsProblems;

// A settings INI file as every reader of the portal's settings reads it:
// names match without regard to case; a missing file, section or key gives
// the default; integers are decimal or hexadecimal with "$" or "0x"; a
// boolean is an integer (non-zero is true); a value is cut to 2047
// characters. A present value that cannot be read as its kind gives the
// default and is recorded as a problem when a problem list is attached, so
// that the configuration check can show what the operator wrote.
// A file opened by its path is read under the process's command line: an
// argument "Section.Key=Value" (or "Key=Value" for section "Global") gives
// that key's value in every such file, as it does in the layered
// configuration; the listings of a section's keys and lines show the file's
// own. An INI object handed in is read as it is.
// Not thread-safe: one thread at a time.
class TSettingsFile {
 public:
  // Opens the file at path (a missing file reads as empty).
  TSettingsFile(const std::string& path, TSettingsProblems* problems);
  // Reads through an INI object that the caller keeps alive.
  TSettingsFile(core::TCustomIniFile& ini, TSettingsProblems* problems);
  ~TSettingsFile();
  TSettingsFile(const TSettingsFile&) = delete;
  TSettingsFile& operator=(const TSettingsFile&) = delete;

  const std::string& FileName() const { return ini_->FileName(); }
  bool FileExists() const { return exists_; }
  core::TCustomIniFile& Ini() { return *ini_; }
  TSettingsProblems* Problems() const { return problems_; }

  bool ValueExists(const std::string& section, const std::string& key);
  bool SectionExists(const std::string& section);
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def);
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def);
  bool ReadBool(const std::string& section, const std::string& key, bool def);
  // A colour name of the graphics library ("clRed") or a number; anything
  // else raises EConvertError. Colours are blue-green-red, one byte each.
  int32_t ReadColour(const std::string& section, const std::string& key, const std::string& def);

  // The numbered keys key1, key2, ... appended to list up to the first
  // missing or empty one.
  void ReadNumbered(const std::string& section, const std::string& stem, core::TStringList& list);
  // The highest n in first..last for which the key stem<n> (n in decimal
  // digits) is in section; first - 1 when there is none. A count written
  // far above the keys it numbers then costs no more than the keys present.
  int32_t LastNumberedKey(const std::string& section, const std::string& stem, int32_t first,
                          int32_t last);
  // The key names of a section in file order (replacing list's content).
  void ReadKeyList(const std::string& section, core::TStringList& list);
  // Every line of a section as name=value in file order (replacing list's content).
  void ReadNameValues(const std::string& section, core::TStringList& list);

  // Records a problem found with a value of this file (or of the command
  // line, when the value came from there).
  void Report(const std::string& section, const std::string& key, const std::string& value,
              const std::string& why, bool isError = true);
  // Records a value that could not be read and was replaced: `replacement`
  // says by what ("the default 5 is used"). A value from the command line is
  // refused rather than replaced, so its problem gives only the reason.
  void ReportReplaced(const std::string& section, const std::string& key,
                      const std::string& value, const std::string& why,
                      const std::string& replacement);

 private:
  // True when the command line gives this key of a file opened by path.
  bool FromCommandLine(const std::string& section, const std::string& key) const;

  std::unique_ptr<core::TCustomIniFile> owned_;
  core::TCustomIniFile* ini_;
  TSettingsProblems* problems_;
  bool exists_;
};

// The integer rule of the settings: optional sign and decimal digits, or
// "$", "0x" or "0X" and hexadecimal digits (a 32-bit pattern). False when
// the text is no such number.
bool SettingTextToInteger(const std::string& text, int32_t& value);
// A colour text to its value; false when it is neither a colour name nor a
// number.
bool SettingTextToColour(const std::string& text, int32_t& value);

}  // namespace kov::server
