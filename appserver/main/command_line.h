#pragma once

// The server program's command line: besides its options, only settings
// ("Key=Value" for a [Server] key, "Section.Key=Value" for any other), each
// naming a key the server reads, with a value of the kind it reads there.
// Anything else is refused before the server starts, so that a mistyped
// argument never leaves the server running on a default the operator did
// not mean.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/ini/ini_file.h"
#include "platform/exception.h"

namespace kov::core {
class TAppParametersIni;
}

namespace kov::appserver {

// A command-line argument the server does not take.
class ECommandLine : public Exception {
 public:
  KOV_ERROR_NAME("ECommandLine")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// Raises ECommandLine for an option (an argument starting with "-") or a
// bare word among the arguments, which are settings only.
void RequireSettingArguments(const std::vector<std::string>& arguments);

// The settings as the server reads them, with the command line's own
// settings watched: a value read as a number must be one, and once every
// setting has been read, each one given must have been read. Reads go to
// `settings` (the command line layered over the settings file).
// Not thread-safe: the start-up's one thread.
class TCheckedSettingsIni : public core::TCustomIniFile {
 public:
  TCheckedSettingsIni(core::TCustomIniFile& settings, core::TAppParametersIni& commandLine,
                      const std::vector<std::string>& arguments);

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  int32_t ReadInteger(const std::string& Section, const std::string& Ident,
                      int32_t Default) override;
  double ReadFloat(const std::string& Section, const std::string& Name, double Default) override;
  void ReadSection(const std::string& Section, core::TStringList& Strings) override;
  void ReadSections(core::TStringList& Strings) override;
  using core::TCustomIniFile::ReadSections;
  void ReadSectionValues(const std::string& Section, core::TStringList& Strings) override;
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value) override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  void UpdateFile() override;

  // Marks a key read outside this object (the settings file's own name).
  void MarkRead(const std::string& Section, const std::string& Ident);
  // Raises ECommandLine for the first given setting whose value was not of
  // the kind read, or that no reader asked for.
  void RequireSound() const;

 private:
  struct Given {
    std::string section, ident, argument;
  };
  const Given* Find(const std::string& Section, const std::string& Ident) const;
  // Marks the key read and notes a problem when its given value is not of
  // the kind `read` (the command line's parse, with a default) takes.
  template <typename Read>
  void CheckKind(const std::string& Section, const std::string& Ident, const char* kind,
                 const Read& read);

  core::TCustomIniFile& settings_;
  core::TAppParametersIni& commandLine_;
  std::vector<Given> given_;
  // Upper-cased "SECTION" and "SECTION\0KEY" that were read.
  std::set<std::string> read_;
  std::vector<std::string> problems_;
};

}  // namespace kov::appserver
