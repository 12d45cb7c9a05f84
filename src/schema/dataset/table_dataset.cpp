#include "schema/dataset/table_dataset.h"

#include <utility>
#include <vector>

#include "schema/records/internal_table.h"
#include "schema/records/table_record.h"
#include "schema/tables/table_info.h"

namespace kov::schema {

TTableBoundDataSet::TTableBoundDataSet(TInternalTable& table) : fTable(&table) {}

int32_t TTableBoundDataSet::GetNextXRecords(int32_t) {
  SetRetrievedAll();
  return 0;
}

bool TTableBoundDataSet::DoBatchPost() {
  TTableChangesList changes;
  std::vector<TTableRecord*> appended;
  // The slots that show a copy of a shared cache's row, with the row each
  // showed: a batch that fails shows the rows it found again.
  std::vector<std::pair<TRecordRef<TDataRecord>*, TRecordRef<TDataRecord>>> copied;
  try {
    TTableRecord* current = nullptr;
    for (const auto& change : BatchChanges()) {
      TRecordRef<TDataRecord>& slot = RecordsList().at(static_cast<size_t>(change->RecordNumber));
      if (dynamic_cast<TInsertRecord*>(slot.Get())) {
        TRecordRef<TTableRecord> row = fTable->InsertTableRecordForChange(changes);
        current = row.Get();
        appended.push_back(current);
        slot = std::move(row);
      } else if (auto* row = dynamic_cast<TTableRecord*>(slot.Get())) {
        if (row != current) {
          // The slot shows the row the post changes (a shared cache's row
          // is changed as a copy).
          TRecordRef<TTableRecord> changed = fTable->AddToChangeList(*row, changes);
          current = changed.Get();
          if (current != row) {
            copied.emplace_back(&slot, std::move(slot));
            slot = std::move(changed);
          }
        }
      } else {
        // The null row (or another row that is not the table's) has nothing
        // to change.
        throw Exception("Row " + std::to_string(change->RecordNumber) + " is not a row of table " +
                        fTable->TableInfo().TableName());
      }
      if (change->GetIsDeletion()) {
        changes.back()->ChangeType = TC_Delete;
        // The deletion flagged the row the slot showed (InternalDelete); a
        // shared cache's row, which other sessions show, is deleted as its
        // copy instead.
        if (!copied.empty() && copied.back().first == &slot)
          copied.back().second->SetDeleted(false);
      } else {
        current->ApplyDataChange(change->AsRecordChange());
      }
    }
    if (!fTable->SendTableChanges(changes)) {
      throw Exception("could not make changes to underlying data");
    }
    fTable->CommitTableChangeList(changes);
  } catch (...) {
    fTable->UndoTableChanges(changes);
    // Rows the failed batch appended are not rows of the table.
    for (TTableRecord* row : appended) row->SetDeleted(true);
    for (auto& [slot, row] : copied) *slot = std::move(row);
    throw;
  }
  return true;
}

TTableDataSet::TTableDataSet(TInternalTable& table) : TTableBoundDataSet(table) {
  SetFieldsList(&table.FieldsList());
}

TTableDataSet::~TTableDataSet() { Close(); }

}  // namespace kov::schema
