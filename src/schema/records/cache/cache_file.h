#pragma once

// Record cache files: a table's cached rows saved so that a restarted
// process need not fetch them again. A file is a 4-byte check value of the
// table's column layout, then the rows' stream forms; from structure version
// 17 on they go in zlib-compressed batches of 100 (see formats.md). A file
// whose check value differs from the layout's is ignored.
//
// A shared cache keeps three files beside each other: base + ".Q3C" (the
// current cache), ".SVC" (being written) and ".BKC" (the previous one).
// They hold whole rows in clear, so the folder is made 0700 and the files
// 0600.
//
// Thread safety: no state; the caller holds whatever guards the rows.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream/stream.h"
#include "platform/exception.h"
#include "schema/records/table_record.h"

namespace kov::schema {

class TFieldInfoList;

// Rows per compressed batch.
inline constexpr int32_t CacheComprssionBatch = 100;

// A cache file that cannot be read or written.
class ECacheFileError : public Exception {
 public:
  KOV_ERROR_NAME("ECacheFileError")
  using Exception::Exception;
};

// Name, ".", type number, ".", declared size of every column, run together.
std::string GetFieldsCheckString(TFieldInfoList& FieldsList);
// ELF hash, seeded with the structure version, of the first N bytes of the
// check string's UTF-16LE form, N being its character count.
uint32_t GetFieldsCheck(TFieldInfoList& FieldsList, int32_t structureVersion);
uint32_t GetFieldsCheck(TFieldInfoList& FieldsList);

// n rows less the rounded-up share of those over the threshold.
int32_t MaxCacheRecordsToSave(int32_t n, int32_t threshold, double percentage);

// Writes the check value at position 0, then the first `count` rows with
// data, least recently used first, in the stream's structure version.
void SaveRecordCache(core::TStream& stream, uint32_t checkValue,
                     const std::vector<TRecordRef<TTableRecord>>& rows, int32_t count);

// Reads a cache from position 0. Answers false, adding nothing, when the
// check value differs. makeRow gives an empty row for each entry; add is
// offered each row read with data, with the budget left as its access
// stamp, and answers whether it took it; each row taken spends one of the
// budget, and reading stops once it is negative. A malformed or cut-short
// file, a row whose ID came before in the file or whose block does not
// hold fieldCount columns raises ECacheFileError (or the block's error)
// after the rows already added.
using TCacheRowTaker = std::function<bool(TRecordRef<TTableRecord>, int32_t)>;
bool LoadRecordCache(core::TStream& stream, uint32_t expectedCheck, int32_t fieldCount,
                     int32_t budget, const std::function<TRecordRef<TTableRecord>()>& makeRow,
                     const TCacheRowTaker& add);

// The extension of a session's own cache files, which the connection layer
// writes: ".TEC" (the enciphered form) when EncryptCache is on, else ".Q3C".
std::string CacheExtension();

// The file names of a shared cache.
std::string CurrentCacheFile(const std::string& base);   // ".Q3C"
std::string WritingCacheFile(const std::string& base);   // ".SVC"
std::string PreviousCacheFile(const std::string& base);  // ".BKC"

// Whether the file exists, is this user's alone (owned, mode without group
// or other bits) and holds exactly these bytes: a cache that has not changed
// since it was written need not be written again, while one opened to
// others is written again (mode 0600).
bool CacheFileHolds(const std::string& path, const std::vector<uint8_t>& bytes);
// The bytes of a cache file that is a regular file of this user's alone
// (opened without following a link, without blocking) and of at most
// maxBytes; none when it is missing or fails a check.
std::optional<std::vector<uint8_t>> PrivateCacheFileBytes(const std::string& path,
                                                          uint64_t maxBytes);
// A cache file's bytes in a buffer the read fills without clearing it
// first: a logon reads its schema cache file, some hundreds of kilobytes,
// most often only to compare it with bytes it read before.
class TCacheFileBytes {
 public:
  explicit TCacheFileBytes(size_t size);
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  std::string_view View() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }
  std::vector<uint8_t> ToVector() const { return {bytes_.get(), bytes_.get() + size_}; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
};
// The same file, the same checks, in such a buffer.
std::optional<TCacheFileBytes> PrivateCacheFileBytesUncleared(const std::string& path,
                                                              uint64_t maxBytes);
// The first count bytes (fewer when the file is shorter) of a cache file
// that passes the same checks; none when it is missing or fails one.
std::optional<std::vector<uint8_t>> PrivateCacheFileHead(const std::string& path, size_t count);
// Makes the folder (and its parents) with mode 0700 when missing. An
// existing folder of this user open to others is made 0700; one of another
// user is refused (ECacheFileError).
void MakeCacheFolder(const std::string& folder);
// Writes the bytes as the new current cache: to ".SVC" (0600, exclusive),
// then ".Q3C" becomes ".BKC" and ".SVC" becomes ".Q3C". Every step is
// checked; on failure the current cache is as it was, and so is the
// previous one unless the last step failed (the current one had then
// already replaced it).
// The ".SVC" is locked while it is written: one that another process holds
// raises ECacheFileError and is left alone; one nobody holds (its writer
// died) is replaced.
void WriteCacheFiles(const std::string& base, const std::vector<uint8_t>& bytes);
// The same with the three files named: every cache file of the process
// (record caches and the portal's schema cache) is written this way.
void WriteCacheFiles(const std::string& writing, const std::string& current,
                     const std::string& previous, const std::vector<uint8_t>& bytes);

}  // namespace kov::schema
