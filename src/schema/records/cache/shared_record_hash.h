#pragma once

// The record caches shared by every session of the process, one per table
// layout, when the structure and the cache are both shared. A shared cache
// is filled from its cache file when first made and written back (through
// ".SVC", rotating ".Q3C" to ".BKC") when its last user lets it go, which is
// normally at process end. The files hold rows in clear, so while
// EncryptCache asks for enciphered cache files a shared cache is neither
// read from nor written to a file.
//
// A maximum configured for a shared cache ([Cache] <table>_INDX_<index>)
// bounds it as a session's cache is bounded: the least recently used rows
// are given back as new ones arrive. A full cache that refused new rows
// would fail every later read of the table for every session; rows still in
// use elsewhere keep their own references, so giving them back is safe.
//
// Thread safety: the registry has its own lock, always taken before a
// cache's own lock.

#include <memory>
#include <string>

#include "schema/records/cache/record_hash.h"

namespace kov::schema {

class TInternalTable;

class TSharedTableRecordHash : public TTableRecordHash {
 public:
  explicit TSharedTableRecordHash(TFieldInfoList& FieldsList);
  // Saves the cache when saving is on (and EncryptCache off); a failure is reported to the
  // debugger output and leaves the previous files as they were.
  ~TSharedTableRecordHash() override;

  bool fDoCacheSave = true;
  int32_t fTableIndex = -1;
  std::string fFileName;  // the cache files' path without extension
};

// The registration key: name, "_INDX_", structure index, ".", and the
// layout check string.
std::string SharedRecordHashKey(const std::string& TableNameNoIndex, int32_t Index,
                                TFieldInfoList& FieldsList);

// The registered cache of the table's layout, made (and loaded from its
// file) on first use. The caller holds one reference, the registry another.
std::shared_ptr<TTableRecordHash> GetSharedTRHash(TInternalTable& table,
                                                  const std::string& TableNameNoIndex,
                                                  int32_t Index, TFieldInfoList& FieldsList);

// Process end (and tests): the registry gives back its references, so each
// cache no table still uses is saved and freed.
void ReleaseSharedRecordHashes();

}  // namespace kov::schema
