/*
 * Keeps calculated field values, each with the change counts of the rows listed for it, and gives
 * a value back only while the caller's counts equal the stored ones. Null stands for both a
 * missing and an outdated entry.
 */
#include "gateway/calc_field_cache.h"

#include "platform/pointer_list.h"

namespace kov::gateway {

// Id 7, table BKG, field TOTAL and row 12 of JOB give "7_BKG_TOTAL_12_JOB". List order matters;
// change counts stay out, so adding a recalculated value replaces the outdated entry.
std::string TCalcFieldCache::BuildHashKey(int32_t AId, const std::string& ATableName,
                                          const std::string& AFieldName,
                                          const TIdChangeCountList& AIdList) {
  std::string key = std::to_string(AId) + "_" + ATableName + "_" + AFieldName;
  for (const RIdChangeCountRec& row : AIdList)
    key += "_" + std::to_string(row.Id) + "_" + row.TableName;
  return key;
}

core::Variant TCalcFieldCache::GetCalcFieldValue(int32_t AId, const std::string& ATableName,
                                           const std::string& AFieldName,
                                           const TIdChangeCountList& AIdList) const {
  const auto entry = FValueHash.find(BuildHashKey(AId, ATableName, AFieldName, AIdList));
  if (entry == FValueHash.end()) return core::Variant::Null();
  for (const RIdChangeCountRec& row : AIdList) {
    const auto stored = entry->second.FIdChangeCounts.find(row.TableName);
    if (stored == entry->second.FIdChangeCounts.end() ||
        stored->second.ChangeCount != row.ChangeCount)
      return core::Variant::Null();
  }
  return entry->second.FValue;
}

void TCalcFieldCache::AddCalcFieldValue(int32_t AId, const std::string& ATableName,
                                        const std::string& AFieldName,
                                        const TIdChangeCountList& AIdList, const core::Variant& AValue) {
  // Counts are keyed by table name, so a list may name each table once; a repeat throws before the
  // cache is touched.
  TCalcFieldCacheValue value{AValue, {}};
  for (const RIdChangeCountRec& row : AIdList)
    if (!value.FIdChangeCounts.emplace(row.TableName, row).second)
      throw platform::EListError("Duplicates not allowed");
  FValueHash.insert_or_assign(BuildHashKey(AId, ATableName, AFieldName, AIdList), std::move(value));
}

}  // namespace kov::gateway
