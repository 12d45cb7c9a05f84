#include "schema/records/query_record.h"

#include <array>
#include <typeinfo>
#include <vector>

#include "containers/thread_block_cache.h"

#include "schema/fields/field_info_list.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"

namespace kov::schema {

namespace {
using TQueryRowBlocks = containers::TThreadBlockCache<sizeof(TQueryRecord)>;
}  // namespace

void* TQueryRecord::operator new(std::size_t size) { return TQueryRowBlocks::Allocate(size); }

void TQueryRecord::operator delete(void* p, std::size_t size) noexcept {
  TQueryRowBlocks::Free(p, size);
}

TQueryRecord::TQueryRecord(TRecordKey, TFieldInfoList* fieldsList)
    : TFieldListDataRecord(fieldsList) {}

core::TSecurity TQueryRecord::GetSecurity() {
  uint16_t bits = core::TSecurity::All().Bits();
  for (const auto& record : TableRecordsList) {
    if (record) bits &= record->GetSecurity().Bits();
  }
  return core::TSecurity::FromBits(bits);
}

core::TSecurity TQueryRecord::GetSecurityWithFieldOverride(
    const TFieldValueOverrideFn& FieldOverride) {
  uint16_t bits = core::TSecurity::All().Bits();
  for (const auto& record : TableRecordsList) {
    if (record) bits &= record->GetSecurityWithFieldOverride(FieldOverride).Bits();
  }
  return core::TSecurity::FromBits(bits);
}

bool TQueryRecord::HasSecurityMember(core::TSecurityMember SM, std::string& ErrString) {
  for (const auto& record : TableRecordsList) {
    if (record && !record->HasSecurityMember(SM, ErrString)) return false;
  }
  return true;
}

TQueryFieldInfo& TQueryRecord::QueryField(int32_t FieldNumber) {
  TFieldInfoList* fields = GetFieldsList();
  TFieldInfo* item = fields && FieldNumber >= 0 && FieldNumber < fields->Count()
                         ? fields->GetItem(FieldNumber)
                         : nullptr;
  TQueryFieldInfo* field = item ? item->AsQueryField() : nullptr;
  if (!field) throw Exception("QueryFieldInfo Expected");
  return *field;
}

TTableRecord* TQueryRecord::TableRecordOf(int32_t FieldNumber, int32_t& tableFieldNumber) {
  return TableRecordOf(QueryField(FieldNumber), tableFieldNumber);
}

TTableRecord* TQueryRecord::TableRecordOf(const TQueryFieldInfo& field, int32_t& tableFieldNumber) {
  const int32_t table = field.TableNumber();
  if (table < 0 || table >= static_cast<int32_t>(TableRecordsList.size())) {
    throw Exception("Query column " + field.FieldName() + " names table " + std::to_string(table) +
                    " of a row with " + std::to_string(TableRecordsList.size()));
  }
  tableFieldNumber = field.TableFieldNumber();
  return TableRecordsList[table].Get();
}

namespace {
TFieldInfo* ItemOrNull(TFieldInfoList* fields, int32_t n) {
  return fields && n >= 0 && n < fields->Count() ? fields->GetItem(n) : nullptr;
}

// The column as a calculated one, else null. Calculated query columns are
// of this class exactly, so a read is answered by a type comparison instead
// of a search of the class tree for every value.
TQueryFunctionFieldInfo* CalculatedColumn(TFieldInfo* item) {
  if (item == nullptr) return nullptr;
  if (typeid(*item) == typeid(TQueryFunctionFieldInfo))
    return static_cast<TQueryFunctionFieldInfo*>(item);
  // A stored column (the usual one) is of another branch of the class tree,
  // which its own answer tells without a search that fails.
  if (item->AsQueryField() != nullptr) return nullptr;
  return dynamic_cast<TQueryFunctionFieldInfo*>(item);
}
}  // namespace

bool TQueryRecord::GetFieldData(int32_t FieldNumber, void* FieldBuffer, THistoryDateMode mode,
                                core::TDateTime HistoryDate) {
  TFieldInfo* item = ItemOrNull(GetFieldsList(), FieldNumber);
  if (TQueryFieldInfo* query = item ? item->AsQueryField() : nullptr) {
    int32_t n = 0;
    TTableRecord* record = TableRecordOf(*query, n);
    return record && record->GetFieldData(n, FieldBuffer, mode, HistoryDate);
  }
  if (TQueryFunctionFieldInfo* calculated = CalculatedColumn(item)) {
    return schema::GetFieldData(Data, BlockFieldOf(*calculated), FieldBuffer, mode, HistoryDate);
  }
  return false;
}

int32_t TQueryRecord::GetFieldDataSize(int32_t FieldNumber) {
  TFieldInfo* item = ItemOrNull(GetFieldsList(), FieldNumber);
  if (TQueryFieldInfo* query = item ? item->AsQueryField() : nullptr) {
    int32_t n = 0;
    TTableRecord* record = TableRecordOf(*query, n);
    return record ? record->GetFieldDataSize(n) : 0;
  }
  if (TQueryFunctionFieldInfo* calculated = CalculatedColumn(item)) {
    return schema::GetFieldDataSize(Data, BlockFieldOf(*calculated));
  }
  return 0;
}

core::THistoryArray TQueryRecord::GetHistoryArray(int32_t FieldNumber) {
  TFieldInfo* item = ItemOrNull(GetFieldsList(), FieldNumber);
  if (TQueryFieldInfo* query = item ? item->AsQueryField() : nullptr) {
    int32_t n = 0;
    TTableRecord* record = TableRecordOf(*query, n);
    return record ? record->GetHistoryArray(n) : core::THistoryArray{};
  }
  if (TQueryFunctionFieldInfo* calculated = CalculatedColumn(item)) {
    return schema::GetHistoryArray(Data, BlockFieldOf(*calculated));
  }
  return {};
}

namespace {
// Why a column whose value travels in the row cannot be written there: a
// calculated column belongs to no table row, and a stored column of a table
// read past the record cache has no table row in the query's rows.
std::string TravellingColumnRefusal(const TQueryFunctionFieldInfo& column) {
  if (column.Calculated()) return column.ReadOnlyMessage();
  return "Field '" + column.FieldName() +
         "' cannot be posted: the query reads its table past the record cache";
}
}  // namespace

void TQueryRecord::SetFieldData(int32_t FieldNumber, const void* FieldBuffer, int32_t FieldSize) {
  if (FieldNumber == DeletionField) {
    for (const auto& record : TableRecordsList) {
      if (record) record->SetFieldData(DeletionField, FieldBuffer, -1);
    }
    return;
  }
  if (TQueryFunctionFieldInfo* travelling =
          CalculatedColumn(ItemOrNull(GetFieldsList(), FieldNumber))) {
    travelling->CheckWritable();
    throw Exception(TravellingColumnRefusal(*travelling));
  }
  int32_t n = 0;
  TTableRecord* record = TableRecordOf(FieldNumber, n);
  if (!record) throw Exception("The query row has no table row for this column");
  record->SetFieldData(n, FieldBuffer, FieldSize);
}

bool TQueryRecord::ApplyDataChangesAtOnce(std::span<const TDataChange> changes) {
  TFieldInfoList* fields = GetFieldsList();
  TTableRecord* record = nullptr;
  // A post writes a row's fields (some 40 for a booking) into room the
  // thread keeps, rather than room of 64 writes set up anew for each post:
  // each write used is made first, and nothing here calls back into a post.
  constexpr size_t kMostWrites = 64;
  if (changes.size() > kMostWrites) return false;
  thread_local std::array<TFieldWrite, kMostWrites> writes;
  size_t count = 0;
  // The query's columns and the table row's, read from their lists as they
  // stand (the row's own reads check each number against its list's size).
  const auto columnAt = [](const std::vector<TFieldInfo*>* columns, int32_t n) -> TFieldInfo* {
    return columns != nullptr && n >= 0 && static_cast<size_t>(n) < columns->size()
               ? (*columns)[static_cast<size_t>(n)]
               : nullptr;
  };
  const std::vector<TFieldInfo*>* queryColumns = fields != nullptr ? &fields->Items() : nullptr;
  const std::vector<TFieldInfo*>* storedColumns = nullptr;
  for (const TDataChange& change : changes) {
    // Whatever SetFieldData refuses or sends elsewhere goes one by one: a
    // deletion, and a column that shows no stored one (a calculated column
    // is of the other branch of the class tree, so no query field).
    if (change.FieldNumber == DeletionField) return false;
    TFieldInfo* item = columnAt(queryColumns, change.FieldNumber);
    TQueryFieldInfo* query = item != nullptr ? item->AsQueryField() : nullptr;
    if (query == nullptr) return false;
    const int32_t table = query->TableNumber();
    if (table < 0 || table >= static_cast<int32_t>(TableRecordsList.size())) return false;
    TTableRecord* target = TableRecordsList[static_cast<size_t>(table)].Get();
    if (target == nullptr || (record != nullptr && target != record)) return false;
    if (record == nullptr) {
      record = target;
      TFieldInfoList* stored = record->GetFieldsList();
      if (stored == nullptr) return false;
      storedColumns = &stored->Items();
    }
    TFieldInfo* storedItem = columnAt(storedColumns, query->TableFieldNumber());
    TTableFieldInfo* stored = storedItem != nullptr ? storedItem->AsTableField() : nullptr;
    if (stored == nullptr) return false;
    writes[count++] = {BlockFieldOf(*stored), change.DataBuffer, ChangeLength(change, item)};
  }
  if (record == nullptr) return changes.empty();
  return WriteFieldsData(record->Data, std::span<const TFieldWrite>(writes.data(), count));
}

bool TQueryRecord::FieldDataEligable(int32_t FieldNumber, const void* FieldBuffer,
                                     core::TSecurity RequiredSecuritySet,
                                     std::string& ErrorString) {
  if (TQueryFunctionFieldInfo* travelling =
          CalculatedColumn(ItemOrNull(GetFieldsList(), FieldNumber))) {
    ErrorString = TravellingColumnRefusal(*travelling);
    return false;
  }
  int32_t n = 0;
  TTableRecord* record = TableRecordOf(FieldNumber, n);
  return record && record->FieldDataEligable(n, FieldBuffer, RequiredSecuritySet, ErrorString);
}

bool TQueryRecord::FieldHistoryEligable(int32_t FieldNumber,
                                        const core::THistoryArray& HistoryArray,
                                        core::TSecurity RequiredSecuritySet,
                                        std::string& ErrorString) {
  if (TQueryFunctionFieldInfo* travelling =
          CalculatedColumn(ItemOrNull(GetFieldsList(), FieldNumber))) {
    ErrorString = TravellingColumnRefusal(*travelling);
    return false;
  }
  int32_t n = 0;
  TTableRecord* record = TableRecordOf(FieldNumber, n);
  return record && record->FieldHistoryEligable(n, HistoryArray, RequiredSecuritySet, ErrorString);
}

TRecordRef<TDataRecord> TQueryRecord::Duplicate() {
  TRecordRef<TQueryRecord> copy = MakeRecord<TQueryRecord>(GetFieldsList());
  copy->Data = Data;
  for (const auto& record : TableRecordsList) {
    copy->TableRecordsList.push_back(record ? record->Duplicate().As<TTableRecord>()
                                            : TRecordRef<TTableRecord>());
  }
  return copy;
}

}  // namespace kov::schema
