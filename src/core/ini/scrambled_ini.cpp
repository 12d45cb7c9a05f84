/*
 * Keeps an INI file scrambled on disk and its lines in plain form in memory. Loading reads the
 * bytes, runs the decrypt procedure, converts the ANSI text to UTF-8 and hands the lines to
 * TCommentableMemIni; saving takes the same path backwards. Public operations take the thread
 * lock, and the process lock, where needed, is taken inside it. With change detection on, reads
 * and edits first compare the file's time with the one recorded at the last load.
 */
#include "core/ini/scrambled_ini.h"

#include <filesystem>

#include "containers/handlers.h"
#include "core/locale/code_pages.h"
#include "core/sync/mutex.h"
#include "core/stream/stream.h"
#include "core/text/string_list.h"
#include "platform/text/code_page.h"
#include "platform/files/file_handle.h"

namespace kov::core {

namespace {

// Returns 0 when there is no regular file or its time can't be had. That is also the initial
// fFileTime, so a file that was missing at construction and still is doesn't count as changed.
// Times are only compared for equality, so their unit and epoch don't matter.
int64_t FileTimeOf(const std::string& fileName) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) return 0;
  const auto time = std::filesystem::last_write_time(fileName, ec);
  if (ec) return 0;
  return static_cast<int64_t>(time.time_since_epoch().count());
}

// Only a regular file is read: opening a FIFO would block and the size of a
// device or folder is not its content, so any other kind of path fails with
// the platform's file error.
std::string ReadWholeFile(const std::string& fileName) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec))
    throw EFOpenError("Cannot open file \"" + fileName + "\". Not a regular file");
  TFileStream file(fileName, fmOpenRead);
  std::string bytes(static_cast<size_t>(file.Size()), '\0');
  if (!bytes.empty()) file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

void LinesFromPlainBytes(const std::vector<uint8_t>& plain, TStringList& lines) {
  std::string text(plain.begin(), plain.end());
  // Cuts at the first zero before the conversion: the bytes of "a=1", a zero and "xyz" give the
  // single line "a=1".
  if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  lines.SetText(platform::CodePageToUtf8(text, DefaultAnsiCodePage()));
}

}  // namespace

// Applying the same keystream twice restores the input: 0x41 combined with 0x0F gives 0x4E, and
// 0x4E with 0x0F gives 0x41 again. The output is rewound but not shortened, so the callers here
// pass an empty stream.
void TVerySimpleEncrypterDecrypter::ConvertStream(TStream& InStream, TStream& OutStream) {
  InStream.SetPosition(0);
  OutStream.SetPosition(0);
  // Only the low 32 bits of the length enter the seed, and the unsigned product wraps instead of
  // overflowing: length 2 gives 0x3C6EF362, which key 1 turns into the seed 0x3C6EF363.
  const int64_t length = InStream.Size();
  // The length enters the seed, so texts of different lengths get unrelated
  // keystreams; both directions see the same length.
  int32_t seed = static_cast<int32_t>(static_cast<uint32_t>(fKey) ^
                                      (static_cast<uint32_t>(length) * 0x9E3779B1u));
  // The seed lives outside the loop, so the keystream isn't restarted at each block of 4096 bytes.
  uint8_t buffer[4096];
  for (;;) {
    const int64_t n = InStream.Read(buffer, sizeof buffer);
    if (n <= 0) break;
    for (int64_t i = 0; i < n; ++i) {
      buffer[i] ^= static_cast<uint8_t>(containers::FixRandInt(256, seed));
    }
    OutStream.WriteBuffer(buffer, n);
  }
}

void TVerySimpleEncrypterDecrypter::Encrypt(TStream& InStream, TStream& OutStream) {
  ConvertStream(InStream, OutStream);
}

void TVerySimpleEncrypterDecrypter::Decrypt(TStream& InStream, TStream& OutStream) {
  ConvertStream(InStream, OutStream);
}

// Works on bytes already in memory, so it needs no TEncryptedIni and takes no lock.
void UnscrambleIniText(const std::string& bytes, TBaseEncrypterDecrypter& scrambler,
                       TStringList& lines) {
  TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TMemoryStream out;
  scrambler.Decrypt(in, out);
  LinesFromPlainBytes(out.Bytes(), lines);
}

// Holds the process lock for one operation unless the object holds it
// already (a reload inside a change).
class TEncryptedIni::ProcessLockHold {
 public:
  // taken_ records whether this holder acquired the lock; a nested holder leaves both the lock and
  // the flag alone. The flag is a plain bool, so a holder must be made under fThreadLock, or in
  // the constructor, before other threads can know the object.
  explicit ProcessLockHold(TEncryptedIni& ini) : ini_(ini), taken_(!ini.fLockedProcessLock) {
    if (!taken_) return;
    ini_.fProcessLock->Acquire();
    ini_.fLockedProcessLock = true;
  }
  ~ProcessLockHold() {
    if (!taken_) return;
    ini_.fLockedProcessLock = false;
    ini_.fProcessLock->Release();
  }
  ProcessLockHold(const ProcessLockHold&) = delete;
  ProcessLockHold& operator=(const ProcessLockHold&) = delete;

 private:
  TEncryptedIni& ini_;
  bool taken_;
};

// The base is told not to load, because it would take the scrambled bytes for text. LoadFile runs
// in the body, when the procedures and the process lock it uses exist.
TEncryptedIni::TEncryptedIni(const std::string& AFileName, TStreamConvertProc DecryptProc,
                             TStreamConvertProc EncryptProc)
    : TCommentableMemIni(AFileName, false),
      fFileName(AFileName),
      fEncryptProc(std::move(EncryptProc)),
      fDecryptProc(std::move(DecryptProc)),
      fProcessLock(GenericCreateMutex(MutexType, AFileName)) {
  LoadFile();
}

// Defined here because the header only declares TSynchroObject, and deleting it through unique_ptr
// needs the full type.
TEncryptedIni::~TEncryptedIni() = default;

void TEncryptedIni::LoadFile() {
  std::error_code ec;
  // A folder of that name behaves as a missing file (its time is 0 too).
  const std::filesystem::file_status status = std::filesystem::status(fFileName, ec);
  // Returning early leaves the lines and fFileTime as they were, so a file deleted after loading
  // doesn't empty the object.
  if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) return;
  ProcessLockHold hold(*this);
  // The time is taken before the content. If the file changes in between, the older time causes
  // one more reload; the other order could pair the new time with old text and miss the change.
  fFileTime = FileTimeOf(fFileName);
  const std::string bytes = ReadWholeFile(fFileName);
  TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TMemoryStream out;
  if (fDecryptProc) fDecryptProc(in, out);
  TStringList lines;
  LinesFromPlainBytes(out.Bytes(), lines);
  TCommentableMemIni::SetStrings(lines);
}

void TEncryptedIni::CheckUpToDate() {
  if (!fDetectChanges) return;
  // Tests for a different time, not a later one, so a file replaced by an older copy is reloaded
  // too. Callers hold fThreadLock.
  if (FileTimeOf(fFileName) != fFileTime) LoadFile();
}

std::string TEncryptedIni::ReadString(const std::string& Section, const std::string& Ident,
                                      const std::string& Default) {
  std::lock_guard guard(fThreadLock);
  CheckUpToDate();
  return TCommentableMemIni::ReadString(Section, Ident, Default);
}

void TEncryptedIni::WriteString(const std::string& Section, const std::string& Ident,
                                const std::string& Value) {
  std::lock_guard guard(fThreadLock);
  {
    // Covers the check and a possible reload, where LoadFile's own holder finds the lock taken. It
    // is released before the edit, which runs under fThreadLock alone. The check comes first
    // because a reload sets the lines from the file. EraseSection and DeleteKey follow the same
    // order.
    ProcessLockHold hold(*this);
    CheckUpToDate();
  }
  TCommentableMemIni::WriteString(Section, Ident, Value);
}

void TEncryptedIni::ReadSection(const std::string& Section, TStringList& Strings) {
  std::lock_guard guard(fThreadLock);
  CheckUpToDate();
  TCommentableMemIni::ReadSection(Section, Strings);
}

void TEncryptedIni::ReadSections(TStringList& Strings) {
  std::lock_guard guard(fThreadLock);
  CheckUpToDate();
  TCommentableMemIni::ReadSections(Strings);
}

void TEncryptedIni::ReadSectionValues(const std::string& Section, TStringList& Strings) {
  std::lock_guard guard(fThreadLock);
  CheckUpToDate();
  TCommentableMemIni::ReadSectionValues(Section, Strings);
}

void TEncryptedIni::EraseSection(const std::string& Section) {
  std::lock_guard guard(fThreadLock);
  {
    ProcessLockHold hold(*this);
    CheckUpToDate();
  }
  TCommentableMemIni::EraseSection(Section);
}

void TEncryptedIni::DeleteKey(const std::string& Section, const std::string& Ident) {
  std::lock_guard guard(fThreadLock);
  {
    ProcessLockHold hold(*this);
    CheckUpToDate();
  }
  TCommentableMemIni::DeleteKey(Section, Ident);
}

void TEncryptedIni::GetStrings(TStringList& List) {
  std::lock_guard guard(fThreadLock);
  CheckUpToDate();
  TCommentableMemIni::GetStrings(List);
}

void TEncryptedIni::SetStrings(const TStringList& List) {
  std::lock_guard guard(fThreadLock);
  // No check for a newer file is needed, since the given lines take the place of the old ones.
  TCommentableMemIni::SetStrings(List);
}

void TEncryptedIni::UpdateFile() {
  if (!fEncryptProc) throw Exception("Cannot Save file as encryption procedure is not known");
  if (fFileName.empty()) throw Exception("File name not specified");
  TStringList lines;
  // Works on a copy: GetStrings takes and releases the thread lock itself, so scrambling runs
  // outside both locks. An edit made after this point is not part of this save.
  GetStrings(lines);
  std::string text;
  // The last line gets its CR LF too: "[a]" and "x=1" become 10 bytes, and no lines at all give an
  // empty text.
  for (int32_t i = 0; i < lines.Count(); ++i) text += lines[i] + "\r\n";
  // Converted before scrambling, as loading converts after unscrambling; a scrambler that uses the
  // length must see the same byte count both ways.
  const std::string plain = platform::Utf8ToCodePage(text, DefaultAnsiCodePage());
  TMemoryStream in(std::vector<uint8_t>(plain.begin(), plain.end()));
  TMemoryStream out;
  fEncryptProc(in, out);

  std::lock_guard guard(fThreadLock);
  ProcessLockHold hold(*this);
  const std::vector<uint8_t>& bytes = out.Bytes();
  platform::WriteFileDurably(
      fFileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      fFileName + "sv", [this] {
        // The previous file is kept by copy, so the file itself never goes
        // missing; a failure here does not stop the save.
        std::error_code ec;
        if (std::filesystem::exists(fFileName, ec)) {
          std::filesystem::copy_file(fFileName, fFileName + "bk",
                                     std::filesystem::copy_options::overwrite_existing, ec);
        }
      });
}

TVerySimpleEncryptedIni::TVerySimpleEncryptedIni(const std::string& AFileName, int32_t AKey)
    : TVerySimpleEncryptedIni(AFileName, std::make_shared<TVerySimpleEncrypterDecrypter>(AKey)) {}

// Takes over the scrambler, which must not be null: the procedures call through it unchecked.
TVerySimpleEncryptedIni::TVerySimpleEncryptedIni(
    const std::string& AFileName, std::unique_ptr<TBaseEncrypterDecrypter> AEncrypterDecrypter)
    : TVerySimpleEncryptedIni(
          AFileName, std::shared_ptr<TBaseEncrypterDecrypter>(std::move(AEncrypterDecrypter))) {}

// Both procedures share one scrambler. They capture the parameter rather than fVSED because the
// base constructor may already decrypt the file, before fVSED is initialised.
TVerySimpleEncryptedIni::TVerySimpleEncryptedIni(const std::string& AFileName,
                                                 std::shared_ptr<TBaseEncrypterDecrypter> scrambler)
    : TEncryptedIni(
          AFileName, [scrambler](TStream& in, TStream& out) { scrambler->Decrypt(in, out); },
          [scrambler](TStream& in, TStream& out) { scrambler->Encrypt(in, out); }),
      fVSED(scrambler) {}

}  // namespace kov::core
