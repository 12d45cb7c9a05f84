#pragma once

// A table's record cache: rows by ID with a least-recently-used order,
// bounded when given a maximum (the oldest rows are then given back as new
// ones arrive). Each cached row carries the cache's own reference, held by
// the element itself, so removing a row from the cache gives it back.
//
// Thread safety: every operation takes the cache's lock, which a thread may
// take again while holding it; the table's record fetch holds it across
// several operations (Lock). Views of the order take no lock.

#include <cstdint>
#include <mutex>
#include <vector>

#include "containers/handlers.h"
#include "containers/hash/hash_table.h"
#include "core/stream/stream.h"
#include "schema/records/table_record.h"

namespace kov::schema {

struct TIDKeyProvider {
  static int32_t GetElementKey(const TRecordRef<TTableRecord>& record) { return record->ID; }
};

class TTableRecordHash {
 public:
  TTableRecordHash();
  virtual ~TTableRecordHash();
  TTableRecordHash(const TTableRecordHash&) = delete;
  TTableRecordHash& operator=(const TTableRecordHash&) = delete;

  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(fCS); }

  // 0 or less: unlimited. A full bounded cache drops its oldest row.
  void SetMaxElements(int32_t maximum);
  // The bound; 0 when unlimited.
  int32_t MaxElements();
  int32_t Count();
  // Adds at the most recently used end, or the least with the flag.
  void Add(const TRecordRef<TTableRecord>& record, bool AddAsLeastRecentlyUsed = false);
  // The cached row of ID, made the most recently used; null when absent.
  TRecordRef<TTableRecord> Get(int32_t ID);
  // As Get, for a caller that holds the cache's lock (Held, from Lock)
  // across several look-ups: the lock is not taken again.
  TRecordRef<TTableRecord> Get(int32_t ID, const std::unique_lock<std::recursive_mutex>& Held);
  // Takes the row of ID out of the cache; false when absent.
  bool Remove(int32_t ID);
  void Clear();
  // The cached rows, least recently used first.
  std::vector<TRecordRef<TTableRecord>> Rows();

  int32_t fTidyThreshold = 0;
  double fpercentOverThresholdToTidy = 0;
  uint32_t fFCV = 0;  // the layout check value of the cache files

  int32_t GetMaxCacheRecordsToSave();
  virtual void SaveCache(core::TStream& AStream);
  // Rows read get the table; their access stamps run down from the largest
  // value, the file's first row ending most recently used.
  void LoadCache(core::TStream& AStream, TInternalTable* ATable);

 private:
  using Table =
      containers::GSelfMappingHASHTABLE<TRecordRef<TTableRecord>, int32_t,
                                        containers::TStandardIntegerHandler, TIDKeyProvider>;
  std::recursive_mutex fCS;
  Table fTable{true};
  int32_t fMaxElements = 0;
};

}  // namespace kov::schema
