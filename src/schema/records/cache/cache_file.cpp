#include "schema/records/cache/cache_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <utility>

#include "containers/handlers.h"
#include "core/stream/stream_version.h"
#include "core/stream/value_encoding.h"
#include "platform/utf16.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/record_settings.h"

namespace kov::schema {

namespace {

// The largest batch a reader accepts uncompressed: 100 rows of the largest
// 2-byte-offset blocks many times over, far below what would exhaust memory.
constexpr uint32_t kMaxBatchBytes = 256u * 1024 * 1024;

void WriteBatch(core::TStream& stream, const std::vector<uint8_t>& entries) {
  uLongf size = compressBound(static_cast<uLong>(entries.size()));
  std::vector<uint8_t> packed(size);
  if (compress2(packed.data(), &size, entries.data(), static_cast<uLong>(entries.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw ECacheFileError("Compressing a cache batch failed");
  }
  // The compressor's form: its total length, the entries' length, the zlib
  // stream; the file puts the total length in front once more.
  const auto total = static_cast<int32_t>(size + 8);
  core::writeIntToStream(total, stream);
  core::writeIntToStream(total, stream);
  core::writeIntToStream(static_cast<int32_t>(entries.size()), stream);
  stream.WriteBuffer(packed.data(), static_cast<int64_t>(size));
}

// The entries of the next batch; false at the end of the file.
bool ReadBatch(core::TStream& stream, std::vector<uint8_t>& entries) {
  uint8_t lengthBytes[4];
  const int64_t got = stream.Read(lengthBytes, 4);
  if (got == 0) return false;
  if (got != 4) throw ECacheFileError("Cache file batch length is cut short");
  uint32_t total;
  std::memcpy(&total, lengthBytes, 4);
  if (total < 8 || total > static_cast<uint64_t>(stream.Remaining())) {
    throw ECacheFileError("Cache file batch length " + std::to_string(total) +
                          " does not fit the file");
  }
  std::vector<uint8_t> packed(total);
  stream.ReadBuffer(packed.data(), total);
  uint32_t inner, unpacked;
  std::memcpy(&inner, packed.data(), 4);
  std::memcpy(&unpacked, packed.data() + 4, 4);
  if (inner != total) throw ECacheFileError("Cache file batch lengths disagree");
  if (unpacked > kMaxBatchBytes) {
    throw ECacheFileError("Cache file batch of " + std::to_string(unpacked) + " bytes is too large");
  }
  entries.assign(unpacked, 0);
  uLongf size = unpacked;
  const int rc = uncompress(entries.data(), &size, packed.data() + 8, total - 8);
  if (rc != Z_OK || size != unpacked) throw ECacheFileError("Cache file batch is corrupt");
  return true;
}

// What a load has seen: the file is outside input, so a row is refused
// unless its ID is new to the file and its block holds the table's columns.
struct TLoadChecks {
  int32_t fieldCount;
  std::unordered_set<int32_t> ids;

  void Check(const TTableRecord& row) {
    if (!ids.insert(row.ID).second) {
      throw ECacheFileError("Cache file repeats row ID " + std::to_string(row.ID));
    }
    const int32_t columns = BlockFieldCount(row.Data);
    if (columns != fieldCount) {
      throw ECacheFileError("Cache file row ID " + std::to_string(row.ID) + " holds " +
                            std::to_string(columns) + " columns where its table has " +
                            std::to_string(fieldCount));
    }
  }
};

// Reads rows from the stream while at least 2 bytes remain; false once the
// budget is spent.
bool ReadRows(core::TStream& rows, int32_t& budget, TLoadChecks& checks,
              const std::function<TRecordRef<TTableRecord>()>& makeRow,
              const TCacheRowTaker& add) {
  while (budget >= 0 && rows.Remaining() >= 2) {
    TRecordRef<TTableRecord> row = makeRow();
    row->ReadFromStream(rows);
    if (row->Data.empty()) continue;  // only rows with data are cached
    checks.Check(*row);
    row->SetFromEarlierRunUnshared();
    if (add(std::move(row), budget)) --budget;
  }
  return budget >= 0;
}

// A descriptor closed on every way out.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd) : fd_(fd) {}
  ~TFileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller, who closes it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

[[noreturn]] void RaiseErrno(const std::string& what, const std::string& path) {
  throw ECacheFileError(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::string GetFieldsCheckString(TFieldInfoList& FieldsList) {
  std::string text;
  for (int32_t i = 0; i < FieldsList.Count(); ++i) {
    TFieldInfo& field = *FieldsList.GetItem(i);
    text += field.FieldName() + "." + std::to_string(static_cast<int>(field.FieldType())) + "." +
            std::to_string(field.GetSize());
  }
  return text;
}

uint32_t GetFieldsCheck(TFieldInfoList& FieldsList, int32_t structureVersion) {
  const std::u16string units = ToUtf16(GetFieldsCheckString(FieldsList));
  // The first N bytes of the UTF-16LE text, N its character count: the
  // value every writer of these files computes, so that their files are
  // read here and ours there. It leaves the second half of the layout out;
  // the loader's column count check catches a changed number of columns.
  return static_cast<uint32_t>(containers::HashBuffer(
      units.data(), static_cast<int32_t>(units.size()), structureVersion));
}

uint32_t GetFieldsCheck(TFieldInfoList& FieldsList) {
  return GetFieldsCheck(FieldsList, core::StreamStructureVersion());
}

int32_t MaxCacheRecordsToSave(int32_t n, int32_t threshold, double percentage) {
  const int64_t over = static_cast<int64_t>(n) - threshold;
  if (over <= 0) return n;
  return n - static_cast<int32_t>(std::ceil(static_cast<double>(over) * percentage / 100));
}

void SaveRecordCache(core::TStream& stream, uint32_t checkValue,
                     const std::vector<TRecordRef<TTableRecord>>& rows, int32_t count) {
  const int32_t version = core::StructureVersionOf(stream);
  if (version >= 17 && version < 46) {
    throw ECacheFileError("Cache files are not written below structure version 46");
  }
  stream.SetPosition(0);
  core::writeIntToStream(static_cast<int32_t>(checkValue), stream);
  core::TMemoryStream batch;
  batch.SetStructureVersion(version);
  int32_t inBatch = 0;
  for (const auto& row : rows) {
    if (count-- <= 0) break;
    if (version <= 16) {
      row->WriteToStream(stream);
      continue;
    }
    if (inBatch == CacheComprssionBatch) {
      WriteBatch(stream, batch.Bytes());
      batch.Clear();
      inBatch = 0;
    }
    const int64_t before = batch.Size();
    row->WriteToStream(batch);
    if (batch.Size() > before) ++inBatch;
  }
  if (inBatch > 0) WriteBatch(stream, batch.Bytes());
}

bool LoadRecordCache(core::TStream& stream, uint32_t expectedCheck, int32_t fieldCount,
                     int32_t budget, const std::function<TRecordRef<TTableRecord>()>& makeRow,
                     const TCacheRowTaker& add) {
  const int32_t version = core::StructureVersionOf(stream);
  stream.SetPosition(0);
  uint8_t checkBytes[4];
  if (stream.Read(checkBytes, 4) != 4) return false;
  uint32_t check;
  std::memcpy(&check, checkBytes, 4);
  if (check != expectedCheck) return false;
  TLoadChecks checks{fieldCount, {}};
  if (version <= 16) {
    ReadRows(stream, budget, checks, makeRow, add);
    return true;
  }
  if (version < 46) throw ECacheFileError("Cache files are not read below structure version 46");
  std::vector<uint8_t> entries;
  while (budget >= 0 && ReadBatch(stream, entries)) {
    core::TMemoryStream rows(entries);
    rows.SetStructureVersion(version);
    ReadRows(rows, budget, checks, makeRow, add);
  }
  return true;
}

std::string CacheExtension() { return RecordLayerSettings().EncryptCache ? ".TEC" : ".Q3C"; }

std::string CurrentCacheFile(const std::string& base) { return base + ".Q3C"; }
std::string WritingCacheFile(const std::string& base) { return base + ".SVC"; }
std::string PreviousCacheFile(const std::string& base) { return base + ".BKC"; }

namespace {

// Makes each folder of the path in turn, from the top.
void MakeFolderPath(const std::string& folder) {
  std::string path;
  size_t at = 0;
  while (at != std::string::npos) {
    const size_t slash = folder.find('/', at + 1);
    path = folder.substr(0, slash);
    at = slash;
    if (path.empty()) continue;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) RaiseErrno("Cannot create folder", path);
  }
}

}  // namespace

void MakeCacheFolder(const std::string& folder) {
  struct stat info;
  // Every logon after a user's first finds the folder there: each mkdir of
  // its path would then fail as existing (Linux reports an existing name
  // before a read-only file system or a full disk), so one stat stands for
  // them all.
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    MakeFolderPath(folder);
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      RaiseErrno("Cache folder is not a folder:", folder);
    }
  }
  // A folder made earlier (by an older version, or by hand) may be open to
  // others: the cached rows are private to this user, so the folder is
  // made private when it is ours and refused when it is not.
  if (info.st_uid != ::geteuid())
    throw ECacheFileError("Cache folder " + folder +
                          " belongs to another user: the cache is not kept there");
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    RaiseErrno("Cannot make private the cache folder", folder);
}

namespace {

// Creates the file being written, exclusively, and locks it for as long as
// it is written. A file of that name that nobody holds locked was left by a
// writer that died and is removed; one that is locked is another process's
// cache being written, which is left alone.
int CreateWritingFile(const std::string& writing) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    TFileDescriptor fd(::open(writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() >= 0) {
      struct stat mine, named;
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        RaiseErrno("Cannot lock cache file", writing);
      }
      // Between the create and the lock another process may have taken the
      // file for a stale one and removed it: then the name is not ours.
      if (::fstat(fd.get(), &mine) != 0 || ::stat(writing.c_str(), &named) != 0 ||
          mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) {
        throw ECacheFileError("Cache file " + writing + " was taken by another process");
      }
      return fd.Release();
    }
    if (errno != EEXIST || attempt > 0) RaiseErrno("Cannot create cache file", writing);
    TFileDescriptor stale(::open(writing.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (stale.get() < 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      RaiseErrno("Cannot open cache file", writing);
    }
    if (::flock(stale.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        throw ECacheFileError("Cache file " + writing + " is being written by another process");
      }
      RaiseErrno("Cannot lock cache file", writing);
    }
    struct stat held, named;
    if (::fstat(stale.get(), &held) == 0 && ::stat(writing.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      ::unlink(writing.c_str());
    }
  }
  throw ECacheFileError("Cannot create cache file " + writing);
}

}  // namespace

void WriteCacheFiles(const std::string& writing, const std::string& current,
                     const std::string& previous, const std::vector<uint8_t>& bytes) {
  TFileDescriptor fd(CreateWritingFile(writing));
  // Any failure before the file is installed removes it; the lock is held
  // until the end, so no other writer takes the name meanwhile.
  auto fail = [&](const std::string& what, const std::string& path) {
    const int saved = errno;
    ::unlink(writing.c_str());
    errno = saved;
    RaiseErrno(what, path);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("Cannot write cache file", writing);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) fail("Cannot write cache file", writing);
  bool kept = false;
  if (::access(current.c_str(), F_OK) == 0) {
    // A cache written before files were made private keeps its rows to its
    // owner from now on (best effort: the file may not be ours to change).
    ::chmod(current.c_str(), S_IRUSR | S_IWUSR);
    if (::rename(current.c_str(), previous.c_str()) != 0) {
      fail("Cannot keep the previous cache file", current);
    }
    kept = true;
  }
  if (::rename(writing.c_str(), current.c_str()) != 0) {
    // The current cache, just moved aside, goes back, so that a failed save
    // never leaves the session without one.
    const int saved = errno;
    if (kept) ::rename(previous.c_str(), current.c_str());
    errno = saved;
    fail("Cannot install cache file", writing);
  }
}

namespace {

// Opens the file without following a link or blocking (a pipe or device put
// in the cache's place is refused by fstat before any read, never waited
// on); -1 unless it is a regular file of this user's alone.
int OpenPrivateCacheFile(const std::string& path, struct stat& st) {
  TFileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || st.st_size < 0)
    return -1;
  return fd.Release();
}

// Reads exactly size bytes into held; false when the file ends first.
bool ReadWhole(int fd, uint8_t* held, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, held + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
bool ReadWhole(int fd, std::vector<uint8_t>& held) {
  return ReadWhole(fd, held.data(), held.size());
}

// The whole file in a Buffer made by its size, as PrivateCacheFileBytes
// reads it.
template <class Buffer>
std::optional<Buffer> ReadPrivateCacheFile(const std::string& path, uint64_t maxBytes) {
  struct stat st {};
  const TFileDescriptor fd(OpenPrivateCacheFile(path, st));
  if (fd.get() < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) return std::nullopt;
  Buffer held(static_cast<size_t>(st.st_size));
  if (!ReadWhole(fd.get(), held.data(), held.size())) return std::nullopt;
  return held;
}

}  // namespace

TCacheFileBytes::TCacheFileBytes(size_t size)
    : bytes_(std::make_unique_for_overwrite<uint8_t[]>(size)), size_(size) {}

std::optional<std::vector<uint8_t>> PrivateCacheFileBytes(const std::string& path,
                                                          uint64_t maxBytes) {
  return ReadPrivateCacheFile<std::vector<uint8_t>>(path, maxBytes);
}

std::optional<TCacheFileBytes> PrivateCacheFileBytesUncleared(const std::string& path,
                                                              uint64_t maxBytes) {
  return ReadPrivateCacheFile<TCacheFileBytes>(path, maxBytes);
}

std::optional<std::vector<uint8_t>> PrivateCacheFileHead(const std::string& path, size_t count) {
  struct stat st {};
  const TFileDescriptor fd(OpenPrivateCacheFile(path, st));
  if (fd.get() < 0) return std::nullopt;
  std::vector<uint8_t> held(std::min<uint64_t>(count, static_cast<uint64_t>(st.st_size)));
  if (!ReadWhole(fd.get(), held)) return std::nullopt;
  return held;
}

bool CacheFileHolds(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::optional<TCacheFileBytes> held = PrivateCacheFileBytesUncleared(path, bytes.size());
  return held && held->View() ==
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void WriteCacheFiles(const std::string& base, const std::vector<uint8_t>& bytes) {
  WriteCacheFiles(WritingCacheFile(base), CurrentCacheFile(base), PreviousCacheFile(base), bytes);
}

}  // namespace kov::schema
