#pragma once

// Configuration files kept on the application server ("PwdPolicies.Ini",
// "SCDates/SCDates.Ini", "KovaniGlobal.ini"), read section by section
// through the remote object "TDistIniFile". Every section fetched is kept
// in a local in-memory copy, so each crosses the wire once.
//
// TExposedDistIniFile offers the copy as an ordinary INI object
// (TDualMemIniFile) that fetches a section the first time it is read.
//
// Not thread-safe: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "appclient/remote_object.h"
#include "core/ini/mem_ini.h"
#include "core/text/string_list.h"

namespace kov::appclient {

// An INI file kept on the server, read and written through its remote
// object.
// Not thread-safe: one thread at a time, the thread that uses its
// communicator (as every remote object).
class TDistIniFile : public TBaseCSObject {
 public:
  // Creates the remote object for the file (creation parameters: the file
  // name).
  explicit TDistIniFile(const std::string& FileName,
                        std::shared_ptr<TCommunicator> communicator = CurrentCommunicator());
  ~TDistIniFile() override;

  // The section's header line "[Section]" followed by its lines: from the
  // local copy when asked to and it has the section, else from the server
  // (command 1), whose lines are then added to the copy.
  void ReadSectionValues(const std::string& Section, core::TStringList& Values,
                         bool CheckLocalCopy);
  // From the copy when it has the section, else from the server (command
  // 2) without adding it to the copy.
  int32_t ReadInteger(const std::string& Section, const std::string& Key, int32_t Default);
  // The key's value in the section (fetched when needed), else Default.
  std::string ReadString(const std::string& Section, const std::string& Key,
                         const std::string& Default);

  // The file name once the local copy exists, otherwise empty.
  std::string FileName() const { return fIniFile ? FFileName : std::string(); }
  core::TMemIniFile& LocalCopy();

 protected:
  // Makes the local copy: an empty in-memory INI.
  virtual std::unique_ptr<core::TMemIniFile> CreateInifile();

 private:
  bool CopyHasSection(const std::string& Section);
  // The copy's lines of the section, header first; false when it has none.
  bool SectionFromCopy(const std::string& Section, core::TStringList& Values);

  std::unique_ptr<core::TMemIniFile> fIniFile;
  std::string FFileName;
};

// The local copy of a TExposedDistIniFile: an in-memory INI that, before the
// first read of a section, fetches it from the server when it has no lines.
// Not thread-safe: one thread at a time.
class TDualMemIniFile : public core::TMemIniFile {
 public:
  explicit TDualMemIniFile(TDistIniFile& din);

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  void ReadSection(const std::string& Section, core::TStringList& Strings) override;
  // Raises "ReadSections not supported by TDualMemIniFile".
  void ReadSections(core::TStringList& Strings) override;
  using core::TMemIniFile::ReadSections;
  void ReadSectionValues(const std::string& Section, core::TStringList& Strings) override;

 private:
  void CheckSection(const std::string& Section);

  TDistIniFile& fDIN;
  core::TStringList fDontCareStrings;
  core::TStringList fCheckedSections;
};

// Not thread-safe: one thread at a time, as TDistIniFile.
class TExposedDistIniFile : public TDistIniFile {
 public:
  using TDistIniFile::TDistIniFile;
  // The copy as an INI object for any INI-reading code.
  TDualMemIniFile& IniFile() { return static_cast<TDualMemIniFile&>(LocalCopy()); }

 protected:
  std::unique_ptr<core::TMemIniFile> CreateInifile() override;
};

}  // namespace kov::appclient
