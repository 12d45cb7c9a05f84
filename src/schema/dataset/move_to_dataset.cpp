/*
 * Keeps a one-row dataset on a cached record of its table and tracks whether the visibility
 * dictionary still fits that row. A move checks that nothing is being edited, takes the record
 * from the table, refreshes it when stale, puts it in the row list and then compares its ID and
 * change count with those the dictionary was last marked for. Pooled datasets travel back to their
 * table through TMoveToRelease, whereas TInternalMoveToQuery keeps its dataset for as long as it
 * lives.
 */
#include "schema/dataset/move_to_dataset.h"

#include "schema/records/internal_table.h"
#include "schema/records/record_security.h"
#include "schema/records/table_record.h"
#include "schema/tables/table_info.h"
#include "schema/text_compare.h"

namespace kov::schema {

TMoveToDataset::TMoveToDataset(TInternalTable& table) : TTableBoundDataSet(table) {
  AddDataRecordToDS(TNullRecord::Instance());
}

TMoveToDataset::~TMoveToDataset() { Close(); }

bool TMoveToDataset::OpenData() {
  SetFieldsList(&Table().FieldsList());
  return true;
}

core::Variant TMoveToDataset::RunCustomfnFn(const std::string& customfnName,
                                            const std::vector<core::Variant>& PrmsArray) {
  return UnifiedRunCustomfnFn(customfnName, PrmsArray, Table().TableInfo().OwningStructure());
}

core::Variant TMoveToDataset::GetLinkedFieldValueAsVar(core::TStringList& FieldNameSL) {
  return Table().GetLinkedFieldValueAsVar(FieldNameSL, [this](const core::TStringList& path) {
    // The read gets its own list, so the path the table is walking stays unchanged.
    core::TStringList copy;
    copy.Assign(path);
    return GetFieldValueAsVar(copy);
  });
}

void TMoveToDataset::CheckNoEditInProgress() {
  // Batch changes refer to rows by number, so swapping the row under one would tie it to a
  // different record.
  if (State() != dsBrowse || !PendingChanges().empty() || !BatchChanges().empty()) {
    throw Exception("Assertion failure");
  }
}

void TMoveToDataset::ReleaseRows() { RecordsList().clear(); }

void TMoveToDataset::MoveTo(int32_t ID) {
  if (!Active()) Open();
  CheckNoEditInProgress();
  std::vector<TRecordRef<TDataRecord>>& rows = RecordsList();
  if (ID <= 0) {
    ReleaseRows();
  } else {
    TRecordRef<TTableRecord> record;
    {
      TRefreshList refresh;
      record = Table().GetTableRecord(ID, -1, refresh);
      // The refresh updates the record already held: it is not asked for again, and GetDeleted
      // below must see its refreshed state.
      if (record->GetNeedsRefreshing()) Table().RefreshRecords(refresh);
    }
    if (record->GetDeleted()) {
      ReleaseRows();
    } else if (rows.empty()) {
      rows.push_back(std::move(record));
    } else {
      if (rows.front().Get() != record.Get()) rows.front() = std::move(record);
      rows.resize(1);
    }
  }
  SetRecNo(0);
  // Without a row the count goes in as -1, meaning unknown.
  InvalidateDictionary(
      ID, rows.empty() ? -1 : static_cast<TTableRecord&>(*rows.front()).GetChangeCount());
}

void TMoveToDataset::RefreshRecords(const std::vector<int32_t>& IDs) {
  if (!Active()) Open();
  CheckNoEditInProgress();
  TRefreshList refresh;
  for (int32_t ID : IDs) {
    // An ID already waiting for the refresh is not asked for again.
    if (refresh.count(ID) == 0) Table().GetTableRecord(ID, -1, refresh);
  }
  if (!refresh.empty()) Table().RefreshRecords(refresh);
}

void TMoveToDataset::CancelForPool() {
  Cancel();
  BatchCancel();
}

void TMoveToDataset::Release(std::unique_ptr<TMoveToDataset> mtds) {
  if (!mtds) return;
  // Read before the move below, which leaves mtds null.
  TInternalTable& table = mtds->Table();
  table.ReleaseMoveToDataSet(std::move(mtds));
}

// With ID 7 at count 3 recorded, (7, 3) and (7, -1) change nothing, while (7, 4) or another ID
// marks the dictionary invalid. The entries themselves stay until ClearDictionary.
void TMoveToDataset::InvalidateDictionary(int32_t ID, int32_t ChangeCount) {
  if (ID != fCurrentID) {
    fCurrentID = ID;
    fDictCC = ChangeCount;
    FDictionaryInvalid = true;
  } else if (ChangeCount != -1 && ChangeCount != fDictCC) {
    fDictCC = ChangeCount;
    FDictionaryInvalid = true;
  }
}

// The emptied dictionary counts as valid again, ready to be filled for the current row.
void TMoveToDataset::ClearDictionary() {
  FVisibilityDict.clear();
  FDictionaryInvalid = false;
}

std::vector<int32_t>& TMoveToDataset::VisibleIDs(const std::string& LinkedTableName) {
  return FVisibilityDict[UpperCase(LinkedTableName)];
}

// Unlike VisibleIDs this adds no entry, so a table without one stays distinct from a table with no
// visible IDs.
const std::vector<int32_t>* TMoveToDataset::FindVisibleIDs(
    const std::string& LinkedTableName) const {
  auto found = FVisibilityDict.find(UpperCase(LinkedTableName));
  return found == FVisibilityDict.end() ? nullptr : &found->second;
}

void TMoveToRelease::operator()(TMoveToDataset* mtds) const noexcept {
  std::unique_ptr<TMoveToDataset> owned(mtds);
  try {
    TMoveToDataset::Release(std::move(owned));
  } catch (...) {
    // The pool could not take it back (out of memory): the dataset is freed
    // instead, which the pool does not miss.
  }
}

TInternalMoveToQuery::TInternalMoveToQuery(std::unique_ptr<TMoveToDataset> AMoveToDS)
    : fMoveToDS(std::move(AMoveToDS)) {}

bool TInternalMoveToQuery::MoveTo(int32_t aid) {
  fMoveToDS->MoveTo(aid);
  return true;
}

core::THistoryArray TInternalMoveToQuery::GetHistoryArray(const std::string& FieldName) {
  return fMoveToDS->GetHistoryArray(fMoveToDS->FieldByName(FieldName));
}

}  // namespace kov::schema
