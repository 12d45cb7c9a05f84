/*
 * Answers value reads from a snapshot of the settings file that the object keeps, and hands
 * changes and section listings to an inner TIniFile. Each change first drops the snapshot, which a
 * later value read then takes anew. The mutex guards only the snapshot pointer; lookups run
 * outside it.
 */
#include "core/ini/read_once_ini.h"

#include "core/ini/ini_file_snapshot.h"

namespace kov::core {

TReadOnceIniFile::TReadOnceIniFile(const std::string& fileName)
    : TCustomIniFile(NormaliseConfigPath(fileName)), file_(fileName) {}

TReadOnceIniFile::~TReadOnceIniFile() = default;

// The snapshot is taken inside the lock, so threads that arrive together at the first read wait
// for one snapshot instead of each taking their own.
std::shared_ptr<const TIniSnapshot> TReadOnceIniFile::Held() {
  std::lock_guard guard(lock_);
  if (!held_) held_ = IniFileSnapshot(FileName(), IniFileWriteLock());
  return held_;
}

void TReadOnceIniFile::Forget() {
  std::lock_guard guard(lock_);
  // Drops only this object's reference; a reader that already has the pointer from Held() keeps
  // its snapshot alive.
  held_.reset();
}

std::string TReadOnceIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                         const std::string& Default) {
  // Kept in a local because value comes from the snapshot, which must live until the text is
  // copied out.
  const std::shared_ptr<const TIniSnapshot> file = Held();
  const std::string* value = file->Find(Section, Ident);
  return value ? *value : Default;
}

bool TReadOnceIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
  return Held()->Find(Section, Ident) != nullptr;
}

void TReadOnceIniFile::WriteString(const std::string& Section, const std::string& Ident,
                                   const std::string& Value) {
  Forget();
  file_.WriteString(Section, Ident, Value);
}

void TReadOnceIniFile::ReadSection(const std::string& Section, TStringList& Strings) {
  file_.ReadSection(Section, Strings);
}

void TReadOnceIniFile::ReadSections(TStringList& Strings) { file_.ReadSections(Strings); }

void TReadOnceIniFile::ReadSectionValues(const std::string& Section, TStringList& Strings) {
  file_.ReadSectionValues(Section, Strings);
}

void TReadOnceIniFile::EraseSection(const std::string& Section) {
  Forget();
  file_.EraseSection(Section);
}

void TReadOnceIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  Forget();
  file_.DeleteKey(Section, Ident);
}

}  // namespace kov::core
