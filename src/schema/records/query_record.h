#pragma once

// A row of a query result: one table row per table of the query (an entry
// may be empty) and a block for the query's calculated columns. Columns that
// show a stored column are answered by that table row, and only they can be
// written: a calculated column belongs to no table row.
//
// Thread safety: see data_record.h.

#include <cstddef>
#include <span>

#include "schema/records/table_record.h"
#include "schema/records/table_record_list.h"

namespace kov::schema {

class TQueryFieldInfo;

class TQueryRecord : public TFieldListDataRecord {
 public:
  explicit TQueryRecord(TRecordKey, TFieldInfoList* fieldsList = nullptr);

  // The row's own flag, or any of its table rows deleted. Inline, so a
  // caller that knows the class asks without a virtual call.
  bool GetDeleted() override {
    if (TDataRecord::GetDeleted()) return true;
    for (const auto& record : TableRecordsList) {
      if (record && record->GetDeleted()) return true;
    }
    return false;
  }
  core::TSecurity GetSecurity() override;
  core::TSecurity GetSecurityWithFieldOverride(const TFieldValueOverrideFn& FieldOverride) override;
  bool HasSecurityMember(core::TSecurityMember SM, std::string& ErrString) override;
  bool GetFieldData(int32_t FieldNumber, void* FieldBuffer, THistoryDateMode mode,
                    core::TDateTime HistoryDate) override;
  int32_t GetFieldDataSize(int32_t FieldNumber) override;
  core::THistoryArray GetHistoryArray(int32_t FieldNumber) override;
  void SetFieldData(int32_t FieldNumber, const void* FieldBuffer, int32_t FieldSize) override;
  // At once where every change is of a stored column of one table row.
  bool ApplyDataChangesAtOnce(std::span<const TDataChange> changes) override;
  bool FieldDataEligable(int32_t FieldNumber, const void* FieldBuffer,
                         core::TSecurity RequiredSecuritySet, std::string& ErrorString) override;
  bool FieldHistoryEligable(int32_t FieldNumber, const core::THistoryArray& HistoryArray,
                            core::TSecurity RequiredSecuritySet, std::string& ErrorString) override;
  bool CanDuplicateForEdit() override { return true; }
  // No flag set but where the row was made, as a row just made has none.
  bool Unmarked() const { return !HasFlag(static_cast<uint16_t>(~MadeInSlabBit)); }
  // A query row of duplicates of each table row, with a copy of the
  // calculated columns: an edit (and a cancelled one) reads the row's
  // values.
  TRecordRef<TDataRecord> Duplicate() override;

  // A query makes and drops one row per result row, so freed rows are kept
  // for the next query's (see containers/thread_block_cache.h).
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  TTableRecordList TableRecordsList;
  TRecordBlock Data;  // the calculated columns

 private:
  // The table row and its column number for a column that shows one.
  TTableRecord* TableRecordOf(int32_t FieldNumber, int32_t& tableFieldNumber);
  TTableRecord* TableRecordOf(const TQueryFieldInfo& field, int32_t& tableFieldNumber);
  TQueryFieldInfo& QueryField(int32_t FieldNumber);
};

}  // namespace kov::schema
