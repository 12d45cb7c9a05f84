#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/ini/mem_ini_commentable.h"
#include "platform/callback.h"

namespace kov::platform {
class TStream;
}

namespace kov::core {

using platform::TStream;
class TSynchroObject;

// Reads the whole input from its start and writes the converted bytes to the
// output from its start.
using TStreamConvertProc = Callback<void(TStream& InStream, TStream& OutStream)>;

class TBaseEncrypterDecrypter {
 public:
  virtual ~TBaseEncrypterDecrypter() = default;
  virtual void Encrypt(TStream& InStream, TStream& OutStream) = 0;
  virtual void Decrypt(TStream& InStream, TStream& OutStream) = 0;
};

// A byte scrambler: every byte is combined by exclusive-or with a keystream
// from FixRandInt seeded by the key and the input's length, so both
// directions are the same operation. It hides settings from casual reading;
// it is no protection for secrets, which do not belong in such a file.
class TVerySimpleEncrypterDecrypter : public TBaseEncrypterDecrypter {
 public:
  explicit TVerySimpleEncrypterDecrypter(int32_t key) : fKey(key) {}
  void Encrypt(TStream& InStream, TStream& OutStream) override;
  void Decrypt(TStream& InStream, TStream& OutStream) override;
  void ConvertStream(TStream& InStream, TStream& OutStream);

 private:
  int32_t fKey;
};

// An INI whose file holds scrambled text: unscrambled into the comment-keeping
// lines when loaded, scrambled when saved. Every operation runs under the
// object's thread lock; loading, changes and saving run under the process
// lock (a named mutex on the file's path), so processes sharing the file do
// not interleave.
// Thread-safe. Across processes too, through the process lock.
class TEncryptedIni : public TCommentableMemIni {
 public:
  TEncryptedIni(const std::string& AFileName, TStreamConvertProc DecryptProc,
                TStreamConvertProc EncryptProc);
  ~TEncryptedIni() override;

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value) override;
  void ReadSection(const std::string& Section, TStringList& Strings) override;
  void ReadSections(TStringList& Strings) override;
  using TCommentableMemIni::ReadSections;
  void ReadSectionValues(const std::string& Section, TStringList& Strings) override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  // Scrambles the lines into the file: written beside it under the name
  // followed by "sv", flushed, the current file copied to the name followed
  // by "bk", then moved over the file in one step. Raises on any failure but
  // the keeping of the "bk" copy.
  void UpdateFile() override;
  void GetStrings(TStringList& List) override;
  void SetStrings(const TStringList& List) override;

  // Reload whenever the file's last-write time changes; off at construction.
  bool DetectChanges() const { return fDetectChanges; }
  void SetDetectChanges(bool value) { fDetectChanges = value; }

 private:
  class ProcessLockHold;
  void LoadFile();
  void CheckUpToDate();

  std::string fFileName;
  TStreamConvertProc fEncryptProc;
  TStreamConvertProc fDecryptProc;
  bool fDetectChanges = false;
  int64_t fFileTime = 0;
  std::recursive_mutex fThreadLock;
  std::unique_ptr<TSynchroObject> fProcessLock;
  bool fLockedProcessLock = false;
};

class TVerySimpleEncryptedIni : public TEncryptedIni {
 public:
  TVerySimpleEncryptedIni(const std::string& AFileName, int32_t AKey);
  TVerySimpleEncryptedIni(const std::string& AFileName,
                          std::unique_ptr<TBaseEncrypterDecrypter> AEncrypterDecrypter);

 private:
  TVerySimpleEncryptedIni(const std::string& AFileName,
                          std::shared_ptr<TBaseEncrypterDecrypter> scrambler);
  std::shared_ptr<TBaseEncrypterDecrypter> fVSED;
};

// The kind of the process lock of scrambled INI files.
inline constexpr const char* MutexType = "MTX";

// The unscrambled lines of a scrambled file's bytes: the text up to its first
// zero character, in the ANSI code page, split at CR, LF or CR LF.
void UnscrambleIniText(const std::string& bytes, TBaseEncrypterDecrypter& scrambler,
                       TStringList& lines);

}  // namespace kov::core
