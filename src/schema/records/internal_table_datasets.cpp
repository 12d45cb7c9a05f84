// The datasets of a table: the security logic they run, the datasets of
// given or of all cached rows, the pool of move-to datasets and the look-up
// by ID built on it.

#include "schema/dataset/move_to_dataset.h"
#include "schema/dataset/table_dataset.h"
#include "schema/object_lock.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"

namespace kov::schema {

// Hands out a table's rows in two ways: whole datasets filled from given IDs or from the cache,
// and single rows read through a borrowed move-to dataset. Lookup and SecurityWarning take the
// second way: borrow, move to the ID, read while the pointer is held. The pool in fMoveToCache is
// shared state, touched only under the lock on fTableInfo.
std::string TInternalTable::GetReadSecurityLogic() { return {}; }
std::string TInternalTable::GetUpdateSecurityLogic() {
  return fTableInfo->GetUpdateSecurityLogic();
}
std::string TInternalTable::GetUpdatableSecurityLogic() {
  return fTableInfo->GetUpdatableSecurityLogic();
}
std::string TInternalTable::GetDeleteSecurityLogic() {
  return fTableInfo->GetDeleteSecurityLogic();
}
std::string TInternalTable::GetAppendSecurityLogic() {
  return fTableInfo->GetAppendSecurityLogic();
}

std::unique_ptr<TTableDataSet> TInternalTable::GetRecords(const std::vector<int32_t>& IDs) {
  auto ds = std::make_unique<TTableDataSet>(*this);
  TRefreshList refresh;
  for (int32_t ID : IDs) ds->AddDataRecordToDS(GetTableRecord(ID, -1, refresh));
  // GetTableRecord collects the rows that need a refresh, so one call after the loop serves them
  // together.
  if (!refresh.empty()) RefreshRecords(refresh);
  return ds;
}

std::unique_ptr<TTableDataSet> TInternalTable::GetCacheDataset() {
  auto ds = std::make_unique<TTableDataSet>(*this);
  // Without a row hash the caller gets an empty dataset, not null.
  if (fTRHash) {
    auto lock = fTRHash->Lock();
    for (TRecordRef<TTableRecord>& row : fTRHash->Rows()) ds->AddDataRecordToDS(std::move(row));
  }
  return ds;
}

TMoveToDataSetPtr TInternalTable::GetMoveToDataSet() {
  {
    // The block ends the lock before a new dataset is built and opened, so other threads wait only
    // for the pool itself.
    ObjectLock lock(*fTableInfo);
    if (!fMoveToCache.empty()) {
      TMoveToDataSetPtr ds(fMoveToCache.back().release());
      fMoveToCache.pop_back();
      return ds;
    }
  }
  auto ds = std::make_unique<TMoveToDataset>(*this);
  ds->Open();
  return TMoveToDataSetPtr(ds.release());
}

void TInternalTable::ReleaseMoveToDataSet(std::unique_ptr<TMoveToDataset> mtds) {
  if (!mtds) return;
  // A holder that threw may have left it editing; one that cannot be
  // cancelled is freed (the unique_ptr) rather than pooled.
  mtds->CancelForPool();
  ObjectLock lock(*fTableInfo);
  fMoveToCache.push_back(std::move(mtds));
}

std::unique_ptr<TMoveToQuery> TInternalTable::GetMoveToQuery() {
  TMoveToDataSetPtr pooled = GetMoveToDataSet();
  // release() detaches the dataset from the pooled pointer; otherwise it would go back to the pool
  // on return while the query still used it.
  return std::make_unique<TInternalMoveToQuery>(std::unique_ptr<TMoveToDataset>(pooled.release()));
}

// Reads one field of the row whose ID is the key. False stands for no answer: a null key, no such
// row, or a list such as "A;B". A field that itself holds false looks the same.
core::Variant TInternalTable::Lookup(const core::Variant& KeyValues,
                                     const std::string& ResultFields) {
  if (ResultFields.find(';') != std::string::npos) return core::Variant(false);
  if (KeyValues.IsNull()) return core::Variant(false);
  TMoveToDataSetPtr ds = GetMoveToDataSet();
  ds->MoveTo(KeyValues.AsInteger());
  if (ds->Eof()) return core::Variant(false);
  return ds->FieldByName(ResultFields).AsVariant();
}

std::unique_ptr<TQ3DataSet> TInternalTable::GetUndoDataSet() {
  throw EUndoException("undo dataset not available");
}

bool TInternalTable::StoredRowExists(int32_t ID) {
  throw Exception("Table " + TableInfo().TableName() + " cannot tell whether row " +
                  std::to_string(ID) + " is stored");
}

// True means the right is refused, the reverse of the record's own answer.
bool TInternalTable::SecurityWarning(
    core::TSecurityMember SM, int32_t ID,
    const std::function<bool(const std::string&, core::Variant&)>& FieldOverride,
    std::string& ErrString) {
  ErrString.clear();
  if (SM == core::scRead) return false;
  if (SM == core::scInsert) {
    // An insert has no row yet, so a blank record is asked and ID is ignored.
    TRecordRef<TTableRecord> blank = CreateTableRecord(NullRecordID, false);
    return !blank->HasSecurityMemberWithFieldOverride(SM, FieldOverride, ErrString);
  }
  TMoveToDataSetPtr ds = GetMoveToDataSet();
  ds->MoveTo(ID);
  auto* row = ds->Eof() ? nullptr : dynamic_cast<TTableRecord*>(ds->RecordAt(0));
  if (!row) {
    ErrString = "Record Not found";
    return true;
  }
  return !row->HasSecurityMemberWithFieldOverride(SM, FieldOverride, ErrString);
}

}  // namespace kov::schema
