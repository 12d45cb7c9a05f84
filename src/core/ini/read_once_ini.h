#pragma once

// A settings file read once, at the object's first read, for every later
// read of the object: a start-up that reads many keys reads the file once,
// however recently it was written (a file that changed within a clock tick
// of the read is otherwise read again at each key). Writes go to the file at
// once, as TIniFile's do, and the next read reads it again.

#include <memory>
#include <mutex>
#include <string>

#include "core/ini/ini_file.h"

namespace kov::core {

struct TIniSnapshot;

// Thread-safe.
class TReadOnceIniFile : public TCustomIniFile {
 public:
  explicit TReadOnceIniFile(const std::string& fileName);
  ~TReadOnceIniFile() override;

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  bool ValueExists(const std::string& Section, const std::string& Ident) override;
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value) override;
  // Sections are listed from the file as it is now.
  void ReadSection(const std::string& Section, TStringList& Strings) override;
  void ReadSections(TStringList& Strings) override;
  using TCustomIniFile::ReadSections;
  void ReadSectionValues(const std::string& Section, TStringList& Strings) override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  void UpdateFile() override {}

 private:
  std::shared_ptr<const TIniSnapshot> Held();
  void Forget();

  TIniFile file_;
  std::mutex lock_;
  std::shared_ptr<const TIniSnapshot> held_;
};

}  // namespace kov::core
