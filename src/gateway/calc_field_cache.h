#pragma once

// Values of calculated fields kept per session, so that a page does not ask
// the application server again for a value whose inputs have not changed.
// A value is kept for one record of one table and one calculated field,
// with the change counts of the rows that drive it; it is handed back only
// while each of those rows still has the change count it had when stored.
// Entries are never dropped for age or size: the cache lives as long as its
// session's gateway.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/variant/variant.h"

namespace kov::gateway {

// One driving row: its table's three-letter code, its id and its change
// count ("<code>_CHANGE_COUNT") when the value was computed.
struct RIdChangeCountRec {
  std::string TableName;
  int32_t Id = 0;
  int32_t ChangeCount = 0;
};
// The caller lists each driving table at most once.
using TIdChangeCountList = std::vector<RIdChangeCountRec>;

// Not thread-safe: the session's gateway's, used under the session's lock.
class TCalcFieldCache {
 public:
  // The stored value, or Null when none is stored or one of the driving
  // rows' change counts differs from the stored one. A stored Null cannot
  // be told from a miss.
  core::Variant GetCalcFieldValue(int32_t AId, const std::string& ATableName,
                            const std::string& AFieldName, const TIdChangeCountList& AIdList) const;
  // Stores the value with the driving rows' change counts, replacing an
  // entry of the same key. A list that names one table twice raises
  // EListError and stores nothing.
  void AddCalcFieldValue(int32_t AId, const std::string& ATableName, const std::string& AFieldName,
                         const TIdChangeCountList& AIdList, const core::Variant& AValue);
  // The record id, table and field, then each driving row's id and table,
  // all joined by "_" (12_RES_FITNESS_7_TRO_12_RES). Change counts are the
  // entry's validity, not part of its key.
  static std::string BuildHashKey(int32_t AId, const std::string& ATableName,
                                  const std::string& AFieldName, const TIdChangeCountList& AIdList);
  size_t Count() const { return FValueHash.size(); }

 private:
  struct TCalcFieldCacheValue {
    core::Variant FValue;
    // The driving rows by table name.
    std::unordered_map<std::string, RIdChangeCountRec> FIdChangeCounts;
  };
  std::unordered_map<std::string, TCalcFieldCacheValue> FValueHash;
};

}  // namespace kov::gateway
