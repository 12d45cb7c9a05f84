#include "schema/dataset/table_dataset.h"

#include "schema/records/internal_table.h"
#include "schema/records/table_record.h"
#include "schema/tables/table_info.h"

namespace kov::schema {

namespace {
// A list of logic lines, or none when it is empty.
const core::TStringList* Lines(const core::TStringList& list) {
  return list.Count() > 0 ? &list : nullptr;
}
}  // namespace

TTableBoundDataSet::TTableBoundDataSet(TInternalTable& table) : fTable(&table) {}

TSecurityType TTableBoundDataSet::SecurityType() { return fTable->TableInfo().SecurityType(); }

std::string TTableBoundDataSet::ReadSecurityLogic() { return fTable->GetReadSecurityLogic(); }
std::string TTableBoundDataSet::UpdateSecurityLogic() { return fTable->GetUpdateSecurityLogic(); }
std::string TTableBoundDataSet::DeleteSecurityLogic() { return fTable->GetDeleteSecurityLogic(); }
std::string TTableBoundDataSet::AppendSecurityLogic() { return fTable->GetAppendSecurityLogic(); }

const core::TStringList* TTableBoundDataSet::ReadSecurityWarnings() {
  return Lines(fTable->TableInfo().ReadSecurityWarningsSL());
}
const core::TStringList* TTableBoundDataSet::UpdateSecurityWarnings() {
  return Lines(fTable->TableInfo().UpdateSecurityWarningsSL());
}
const core::TStringList* TTableBoundDataSet::DeleteSecurityWarnings() {
  return Lines(fTable->TableInfo().DeleteSecurityWarningsSL());
}
const core::TStringList* TTableBoundDataSet::AppendSecurityWarnings() {
  return Lines(fTable->TableInfo().AppendSecurityWarningsSL());
}
const core::TStringList* TTableBoundDataSet::ReadSecurityErrors() {
  return Lines(fTable->TableInfo().ReadSecurityErrorsSL());
}
const core::TStringList* TTableBoundDataSet::UpdateSecurityErrors() {
  return Lines(fTable->TableInfo().UpdateSecurityErrorsSL());
}
const core::TStringList* TTableBoundDataSet::DeleteSecurityErrors() {
  return Lines(fTable->TableInfo().DeleteSecurityErrorsSL());
}
const core::TStringList* TTableBoundDataSet::AppendSecurityErrors() {
  return Lines(fTable->TableInfo().AppendSecurityErrorsSL());
}

int32_t TTableBoundDataSet::GetNextXRecords(int32_t) {
  SetRetrievedAll();
  return 0;
}

bool TTableBoundDataSet::DoBatchPost() {
  TTableChangesList changes;
  std::vector<TTableRecord*> appended;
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
          row->AddToChangeList(changes);
          current = row;
        }
      } else {
        // The null row (or another row that is not the table's) has nothing
        // to change.
        throw Exception("Row " + std::to_string(change->RecordNumber) + " is not a row of table " +
                        fTable->TableInfo().TableName());
      }
      if (change->GetIsDeletion()) {
        changes.back()->ChangeType = TC_Delete;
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
    throw;
  }
  return true;
}

TTableDataSet::TTableDataSet(TInternalTable& table) : TTableBoundDataSet(table) {
  SetFieldsList(&table.FieldsList());
}

TTableDataSet::~TTableDataSet() { Close(); }

}  // namespace kov::schema
