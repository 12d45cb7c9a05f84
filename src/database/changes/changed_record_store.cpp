/*
 * Keeps the changed records in a balanced tree keyed by the whole pair, so marking and lookup both
 * go through TChangedRecordKH's order.
 */
#include "database/changes/changed_record_store.h"

namespace kov::database {

TChangedRecordStore::TChangedRecordStore() : fCRBT(std::make_unique<Tree>()) {}

TChangedRecordStore::~TChangedRecordStore() = default;

bool TChangedRecordStore::Changed(const std::string& Tbl, int32_t ID) const {
  RChangedRecord found;
  // Only the return value matters; found merely receives the matching element.
  return fCRBT->Get(RChangedRecord{Tbl, ID}, found, containers::geEqualOnly);
}

void TChangedRecordStore::SetChanged(const std::string& Tbl, int32_t ID) {
  fCRBT->Insert(RChangedRecord{Tbl, ID}, false);
}

void TChangedRecordStore::Clear() { fCRBT->clear(); }

}  // namespace kov::database
