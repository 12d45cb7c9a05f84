/*
 * Gathers attribute records at start-up, filtering ids as they enter, so the lookup and the count
 * work on records that each hold at least one positive field id.
 */
#include "server/lists/cv_attr_collection.h"

#include <algorithm>

namespace kov::server {

void TKvpCVAttrCollection::AddCVAttr(int32_t AAttrID, const TFieldArr& AFieldIDs) {
  if (AAttrID <= 0) return;
  TCVAttrRec record{AAttrID, {}};
  // For example, the ids {0, 12, -1, 7} are stored as {12, 7}, while {0} alone adds no record.
  std::copy_if(AFieldIDs.begin(), AFieldIDs.end(), std::back_inserter(record.FieldIDs),
               [](int32_t id) { return id > 0; });
  if (!record.FieldIDs.empty()) FCVAttrs.push_back(std::move(record));
}

bool TKvpCVAttrCollection::IsAttrAndFieldIdAdded(int32_t AAttrID, int32_t AFieldID) const {
  if (AAttrID <= 0 || AFieldID <= 0) return false;
  // The search goes on past a record of the attribute that lacks the field, since a later record
  // may hold it.
  return std::any_of(FCVAttrs.begin(), FCVAttrs.end(), [&](const TCVAttrRec& record) {
    return record.AttrID == AAttrID && std::find(record.FieldIDs.begin(), record.FieldIDs.end(),
                                                 AFieldID) != record.FieldIDs.end();
  });
}

int32_t TKvpCVAttrCollection::CVFieldsCount() const {
  size_t count = 0;
  for (const TCVAttrRec& record : FCVAttrs) count += record.FieldIDs.size();
  return static_cast<int32_t>(count);
}

}  // namespace kov::server
