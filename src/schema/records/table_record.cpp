#include "schema/records/table_record.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "core/stream/value_encoding.h"
#include "core/text/string_list.h"
#include "core/variant/variant.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/field_value.h"
#include "schema/fields/field_value_security.h"
#include "schema/fields/set_of_links_text.h"
#include "schema/fields/table_field_info.h"
#include "schema/record_settings.h"
#include "schema/records/current_session.h"
#include "schema/records/field_buffer.h"
#include "schema/records/internal_table.h"
#include "schema/records/record_access.h"
#include "schema/records/scratch_bytes.h"
#include "schema/security_sets.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::schema {

namespace {

// Rows whose last reference went while DontDeleteTableRecords was on: kept
// for the life of the process so that a late use is reported, not read from
// freed memory.
void Retain(TTableRecord* record) {
  static std::mutex lock;
  static auto* retained = new std::vector<TTableRecord*>();
  std::lock_guard<std::mutex> guard(lock);
  retained->push_back(record);
}

// The overrides installed on rows, keyed by the row; a row's flag says it
// has an entry, and the entry goes with SetFieldOverride(nullptr) or the row.
struct TInstalledOverrides {
  std::mutex lock;
  std::unordered_map<const TTableRecord*, const TFieldValueOverrideFn*> byRow;
};

TInstalledOverrides& InstalledOverrides() {
  static auto* overrides = new TInstalledOverrides();
  return *overrides;
}

// The sorted, distinct descriptions of the rows a set-of-links column
// names, as comma text: each linked row's column "<table>_DESCR" as the
// security evaluation reads it; IDs without a row are left out.
std::string LinkedDescriptions(TTableFieldInfo& field, const core::THistoryArray& links,
                               TInternalTable* table) {
  const std::string linkedName = field.GetMultiValueTable();
  TTableStructure* structure = table ? table->TableInfo().OwningStructure() : nullptr;
  TTableInfo* linked = structure ? structure->GetTableInfo(linkedName) : nullptr;
  ITableRecordAccess* access = linked ? RecordAccessOf(*linked) : nullptr;
  if (!access) {
    throw Exception("The rows linked by " + field.FieldName() + " cannot be read: table " +
                    linkedName + " is not in the schema or keeps no records");
  }
  core::TStringList descriptions;
  descriptions.SetSorted(true);
  descriptions.SetDuplicates(core::dupIgnore);
  const std::string column = linkedName + "_DESCR";
  for (const core::TLinkedMVFieldBit& link : links) {
    core::Variant value;
    if (access->SecurityGetFieldValue(link.LinkedID, column, value)) {
      descriptions.Add(core::VarToStr(value));
    }
  }
  return descriptions.CommaText();
}

// Copies the text into a column buffer of `size` bytes plus the byte at
// `size`, which is always zeroed: wide columns take UTF-16 units, columns
// of every other type the text in the stored code page; the terminator's
// first byte is kept when it fits. Nothing is written past `size`.
void CopyLinkedText(const std::string& text, core::TFieldType type, uint16_t size, void* buffer) {
  const core::TFieldType form = type == core::ftWideString ? core::ftWideString : core::ftString;
  const core::Variant value(text);
  const std::vector<uint8_t> bytes = FieldBufferOf(form, value, 0);
  const size_t length = static_cast<size_t>(FieldValueLength(form, value));
  auto* out = static_cast<uint8_t*>(buffer);
  std::memcpy(out, bytes.data(), std::min<size_t>(size, length + 1));
  out[size] = 0;
}

}  // namespace

namespace {
// A block of count null columns, held as a row holds NewRecordBlock's bytes
// given to it. Under 4-byte offsets those are narrowed as they are held, so
// the narrowed table (every entry its own size) is built at once instead of
// the wide one and its narrowing: a new row gets this block for every append.
void GiveNullColumns(TRowBlock& block, int32_t count) {
  const int64_t wide = (static_cast<int64_t>(count) + 2) * 4;
  if (OffsetWidth() != 4 || count < 0 || wide > 0xFFFF) {
    block = NewRecordBlock(count);
    return;
  }
  const size_t entries = static_cast<size_t>(count) + 2;
  const size_t size = entries * 2;
  TScratchBytes scratch(size);
  uint8_t* out = scratch.data();
  const auto entry = static_cast<uint16_t>(size);
  for (size_t i = 0; i < entries; ++i) std::memcpy(out + 2 * i, &entry, 2);
  block = TBlockView(out, size, 2);
}
}  // namespace

TTableRecord::TTableRecord(TRecordKey key, TInternalTable* ATable, bool AllocateData)
    : TTableRecord(key, TRecordRoom{}, ATable, AllocateData) {}

TTableRecord::TTableRecord(TRecordKey, TRecordRoom room, TInternalTable* ATable,
                           bool AllocateData) {
  // The room starts where the row's object ends (only a row of this class
  // itself is made with room), so the block, its last member, runs on
  // into it.
  if (room.bytes > 0) {
    const auto end = reinterpret_cast<uintptr_t>(this) + sizeof(TTableRecord);
    if (reinterpret_cast<uintptr_t>(&Data) + sizeof(Data) != end)
      throw Exception("A table row's room does not follow its block");
    Data.UseRoomAfter(room.bytes);
  }
  SetTable(ATable);
  if (AllocateData && ATable) GiveNullColumns(Data, ATable->FieldsList().Count());
}

// The block gives its bytes back as it goes.
TTableRecord::~TTableRecord() {
  if (HasFlag(FieldOverrideBit)) SetFieldOverride(nullptr);
}

void TTableRecord::SetFieldOverride(const TFieldValueOverrideFn* Value) {
  TInstalledOverrides& overrides = InstalledOverrides();
  std::lock_guard<std::mutex> guard(overrides.lock);
  if (Value) {
    overrides.byRow.insert_or_assign(this, Value);
  } else {
    overrides.byRow.erase(this);
  }
  SetFlag(FieldOverrideBit, Value != nullptr);
}

const TFieldValueOverrideFn* TTableRecord::InstalledFieldOverride() const {
  TInstalledOverrides& overrides = InstalledOverrides();
  std::lock_guard<std::mutex> guard(overrides.lock);
  auto found = overrides.byRow.find(this);
  return found == overrides.byRow.end() ? nullptr : found->second;
}

std::size_t TTableRecord::FieldOverrideCount() {
  TInstalledOverrides& overrides = InstalledOverrides();
  std::lock_guard<std::mutex> guard(overrides.lock);
  return overrides.byRow.size();
}

void TTableRecord::IncReference(int32_t Number) {
  // Every row takes its first reference as it is made (MakeRecord), so a
  // count at 0 here means the row was given up already.
  const int32_t before = AddReferences(Number);
  if (before <= 0) {
    AddReferences(-Number);
    throw Exception("Inc Ref on freed table record");
  }
}

void TTableRecord::DecReference() {
  // The last reference (a row passing through a bounded cache, a cache
  // emptied) is given back without a locked write: whoever holds it is the
  // only one who could copy it. The count still reads 0 afterwards, as a
  // kept row's late reference is told by it.
  int32_t before;
  if (ReferenceCount() == 1) {
    ClearLastReference();
    before = 1;
  } else {
    before = RemoveReference();
  }
  if (before == 1) {
    if (RecordLayerSettings().DontDeleteTableRecords) {
      Retain(this);
    } else {
      Free();
    }
  } else if (before < 1) {
    // Only a reference can give a reference back, so this is a count
    // broken elsewhere; it is undone rather than freeing twice. The caller
    // is a destructor, which must not raise.
    AddReferences(1);
  }
}

void TTableRecord::SetTable(TInternalTable* ATable) {
  const int32_t index = ATable ? ATable->StructureIndex() : -1;
  if (index < -1 || index > INT16_MAX) {
    throw Exception("A table's structure index " + std::to_string(index) + " is out of range");
  }
  fTable.store(ATable, std::memory_order_release);
  fTableIndex = static_cast<int16_t>(index);
}

void TTableRecord::AdoptTable(TInternalTable& ATable) {
  if (ATable.StructureIndex() != fTableIndex) {
    throw Exception("A table of structure index " + std::to_string(ATable.StructureIndex()) +
                    " cannot take over a row of index " + std::to_string(fTableIndex));
  }
  TInternalTable* unset = nullptr;
  fTable.compare_exchange_strong(unset, &ATable, std::memory_order_acq_rel,
                                 std::memory_order_acquire);
}

TInternalTable* TTableRecord::SessionTable() const {
  if (ICurrentSession* session = ThreadCurrentSession()) {
    if (TInternalTable* table = session->TableAt(fTableIndex)) return table;
  }
  return StoredTable();
}

TFieldInfoList* TTableRecord::GetFieldsList() {
  TInternalTable* table = GetTable();
  return table ? &table->FieldsList() : nullptr;
}

int32_t TTableRecord::GetChangeCount() const {
  return fChangeCount == InsertChangeCount ? 1 : fChangeCount;
}

void TTableRecord::SetNeedsRefreshing(bool Value) { SetFlag(NeedsRefreshingBit, Value); }

TTableFieldInfo* TTableRecord::StoredFieldOrNull(int32_t FieldNumber) {
  TFieldInfoList* fields = GetFieldsList();
  TFieldInfo* item = fields && FieldNumber >= 0 && FieldNumber < fields->Count()
                         ? fields->GetItem(FieldNumber)
                         : nullptr;
  return item ? item->AsTableField() : nullptr;
}

TTableFieldInfo& TTableRecord::StoredField(int32_t FieldNumber, const char* error) {
  TTableFieldInfo* field = StoredFieldOrNull(FieldNumber);
  if (!field) throw Exception(error);
  return *field;
}

bool TTableRecord::GetFieldData(int32_t FieldNumber, void* FieldBuffer, THistoryDateMode mode,
                                core::TDateTime HistoryDate) {
  if (Data.empty()) return false;
  TTableFieldInfo& field = StoredField(FieldNumber, "TableFieldInfo expected");
  if (field.MultiValueType() == mv_Linked) {
    // As the column is declared: its callers' buffers are sized by it.
    return CopyLinkedField(field, field.FieldType(), field.GetSize(), FieldBuffer);
  }
  return schema::GetFieldData(Data, BlockFieldOf(field), FieldBuffer, mode, HistoryDate);
}

bool TTableRecord::GetLinkedText(int32_t FieldNumber, void* FieldBuffer) {
  if (Data.empty()) return false;
  TTableFieldInfo& field = StoredField(FieldNumber, "TableFieldInfo expected");
  if (field.MultiValueType() != mv_Linked)
    throw Exception(field.FieldName() + " is no set of links");
  const TSetOfLinksText shape = SetOfLinksText(field);
  return CopyLinkedField(field, shape.type, shape.size, FieldBuffer);
}

bool TTableRecord::CopyLinkedField(TTableFieldInfo& field, core::TFieldType type, uint16_t size,
                                   void* FieldBuffer) {
  const std::string text =
      LinkedDescriptions(field, schema::GetHistoryArray(Data, BlockFieldOf(field)), GetTable());
  if (text.empty()) return false;
  if (FieldBuffer) CopyLinkedText(text, type, size, FieldBuffer);
  return true;
}

int32_t TTableRecord::GetFieldDataSize(int32_t FieldNumber) {
  if (Data.empty()) return 0;
  TTableFieldInfo& field = StoredField(FieldNumber, "TableFieldInfo expected");
  return schema::GetFieldDataSize(Data, BlockFieldOf(field));
}

core::THistoryArray TTableRecord::GetHistoryArray(int32_t FieldNumber) {
  if (Data.empty()) return {};
  TTableFieldInfo& field = StoredField(FieldNumber, "TableFieldInfo Expected");
  return schema::GetHistoryArray(Data, BlockFieldOf(field));
}

void TTableRecord::SetFieldData(int32_t FieldNumber, const void* FieldBuffer, int32_t FieldSize) {
  if (FieldNumber == DeletionField) {
    throw Exception("TTableRecord SetField Data should no longer be passed a deletion field index");
  }
  TTableFieldInfo& field = StoredField(FieldNumber, "TableFieldInfo Expected");
  WriteFieldData(Data, BlockFieldOf(field), FieldBuffer, FieldSize);
}

bool TTableRecord::FieldDataEligable(int32_t FieldNumber, const void* FieldBuffer,
                                     core::TSecurity RequiredSecuritySet,
                                     std::string& ErrorString) {
  ErrorString.clear();
  TTableFieldInfo& field = StoredField(FieldNumber, "TableFieldInfo expected");
  if (field.GetMandatory()) {
    if (!FieldBuffer) return false;
    if (field.FieldType() == core::ftString &&
        core::VarToStr(ReadFieldValue(core::ftString, FieldBuffer, field.GetSize())).empty()) {
      return false;
    }
  }
  const TFieldSecurityCollection& rules = field.FieldSecurityCollection();
  if (rules.GetSecurityValuesCount() > 0) {
    TInternalTable* table = GetTable();
    TTableInfo* info = table ? &table->TableInfo() : nullptr;
    bool granted = false;
    for (int32_t i = 0; !granted && i < rules.GetSecurityValuesCount(); ++i) {
      const TFieldValueSecurity& rule = *rules.GetSecurityFieldValue(i);
      granted = SecurityContains(rule.Security(), RequiredSecuritySet) &&
                rule.MatchData(FieldBuffer, info);
    }
    if (!granted) return false;
  }
  if (field.HasLinkSecurity()) {
    for (const auto& link : field.Links()) {
      if (link->HasSecurity() && !field.LinkAllows(*link, FieldBuffer, RequiredSecuritySet)) {
        return false;
      }
    }
  }
  return true;
}

bool TTableRecord::FieldHistoryEligable(int32_t, const core::THistoryArray&, core::TSecurity,
                                        std::string& ErrorString) {
  ErrorString.clear();
  return false;
}

TRecordRef<TDataRecord> TTableRecord::Duplicate() {
  if (Data.empty()) throw Exception("Duplicate where data is nil");
  TRecordRef<TDuplicateTableRecord> copy =
      MakeRecord<TDuplicateTableRecord>(TRecordRef<TTableRecord>::Share(this));
  copy->Data = Data;
  if (const TFieldValueOverrideFn* installed = FieldOverride()) copy->SetFieldOverride(installed);
  copy->ID = ID;
  copy->SetChangeCount(GetChangeCount());
  TInternalTable* table = GetTable();
  copy->SetTable(table);
  if (table) table->HandleDuplicate(*copy);
  return copy;
}

void TTableRecord::WriteToStream(core::TStream& AStream) const {
  if (Data.empty()) return;
  core::writeIntToStream(ID, AStream);
  core::writeIntToStream(fChangeCount, AStream);
  StreamTableData(Data, AStream);
}

void TTableRecord::ReadFromStream(core::TStream& AStream) {
  ID = core::ReadIntFromStream(AStream);
  fChangeCount = core::ReadIntFromStream(AStream);
  ReadDataFromStream(AStream);
}

void TTableRecord::ReadDataFromStream(core::TStream& AStream) {
  // Blocks in memory use the process-wide offset width, whatever the stream.
  if (!ReadBlock(AStream, OffsetWidth())) SetDeleted(true);
}

bool TTableRecord::ReadBlock(core::TStream& AStream, int width) {
  TInternalTable* table = StoredTable();
  if (!DeStreamTableData(AStream, Data, width, table ? table->RowShape() : 0)) return false;
  if (table) table->NoteRowBlock(Data);
  return true;
}

bool TTableRecord::ReadBlock(std::span<const uint8_t>& bytes, int width) {
  TInternalTable* table = StoredTable();
  if (!ReadTableData(bytes, Data, width, table ? table->RowShape() : 0)) return false;
  if (table) table->NoteRowBlock(Data);
  return true;
}

void TTableRecord::AddToChangeList(TTableChangesList& TableChangesList) {
  TableChangesList.push_back(
      std::make_unique<TTableChange>(TRecordRef<TTableRecord>::Share(this), TC_Update));
}

TDuplicateTableRecord::TDuplicateTableRecord(TRecordKey key, TRecordRef<TTableRecord> DuplicateOf)
    : TTableRecord(key, nullptr, false), fDuplicateOf(std::move(DuplicateOf)) {}

TTableChange::TTableChange(TRecordRef<TTableRecord> ATableRecord, TChangeType type)
    : TableRecord(std::move(ATableRecord)), ChangeType(type), NewRow(type == TC_Append) {
  // A new row's block before the post is known without a copy: its null
  // columns.
  if (TableRecord && !NewRow) BackupTableRecordData = TableRecord->Data;
}

TRowBlock TTableChange::BlockBefore() const {
  if (!NewRow) return BackupTableRecordData;
  TRowBlock nulls;
  if (TInternalTable* table = TableRecord ? TableRecord->GetTable() : nullptr)
    GiveNullColumns(nulls, table->FieldsList().Count());
  return nulls;
}

}  // namespace kov::schema
