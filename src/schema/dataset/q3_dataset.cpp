#include "schema/dataset/q3_dataset.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <typeinfo>

#include "core/logic/reason_stack.h"
#include "schema/dataset/dataset_logic.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/function_field.h"
#include "schema/fields/set_of_links_text.h"
#include "schema/fields/table_field_info.h"
#include "schema/record_settings.h"
#include "schema/records/internal_table.h"
#include "schema/records/query_record.h"
#include "schema/records/table_record.h"
#include "schema/tables/table_info.h"
#include "schema/text_compare.h"

namespace kov::schema {

namespace {

// Whether row is exactly of class T. The type's own object is tried first:
// the general comparison compares the names' text when the objects differ.
template <class T>
bool IsExactly(const TDataRecord& row) {
  const std::type_info& type = typeid(row);
  return &type == &typeid(T) || type == typeid(T);
}

// Whether a row is there to show (not deleted, viewable); a plain query
// row, the commonest, is asked without a virtual call. The calls name the
// query row's own class, so an override it gains later is still the one
// asked.
bool Shown(TDataRecord& row) {
  if (IsExactly<TQueryRecord>(row)) {
    auto& query = static_cast<TQueryRecord&>(row);
    return !query.TQueryRecord::GetDeleted() && query.TQueryRecord::ViewableInDataset();
  }
  return !row.GetDeleted() && row.ViewableInDataset();
}

// A stored column holding a set of links, shown directly or through a query
// column.
bool SetOfLinksColumn(TFieldInfo& info) {
  TTableFieldInfo* stored = info.AsTableField();
  if (!stored) {
    if (TQueryFieldInfo* query = info.AsQueryField()) stored = query->TableFieldInfo();
  }
  return stored && stored->MultiValueType() == mv_Linked;
}

}  // namespace

TQ3DataSet::TQ3DataSet()
    : BatchSize(static_cast<uint32_t>(RecordLayerSettings().DefaultBatchSize)),
      ownedFieldsList_(std::make_unique<TFieldInfoList>()),
      fieldsList_(ownedFieldsList_.get()) {}

TQ3DataSet::~TQ3DataSet() {
  // A subclass closes its source in its own destructor; what is left here
  // is the dataset's own state.
  FreeChanges();
  ClearFields();
  CleanUpRecords();
}

void TQ3DataSet::SetFieldsList(TFieldInfoList* list) {
  if (Active()) throw Exception("Cannot perform this operation on an open dataset");
  fieldsList_ = list ? list : ownedFieldsList_.get();
}

void TQ3DataSet::OwnFieldInfo(std::unique_ptr<TFieldInfo> info) {
  ownedFieldsList_->Add(info.get());
  ownedInfos_.push_back(std::move(info));
}

// ---- opening and closing

void TQ3DataSet::Open() {
  if (Active()) return;
  InternalOpen();
  state_ = dsBrowse;
  First();
}

void TQ3DataSet::InternalOpen() {
  fRetrievedAll = false;
  try {
    if (!OpenData()) throw Exception("Error: Can not Open Dataset");
  } catch (...) {
    // The rows read before the failure would otherwise come before those of
    // the next open of this (pooled) dataset.
    CleanUpRecords();
    throw;
  }
  FreeChanges();
  InitFields();
  CurrentPosition = -1;
  ForgetCurrentRoute();
}

void TQ3DataSet::Close() {
  if (!Active()) return;
  if (state_ == dsEdit || state_ == dsInsert) Cancel();
  InternalClose();
}

void TQ3DataSet::InternalClose() {
  FreeChanges();
  fSortArray.clear();
  ClearFields();
  DataFieldsList.clear();
  state_ = dsInactive;
  hasActive_ = false;
  eof_ = bof_ = true;
  ForgetCurrentRoute();
  try {
    CloseData();
  } catch (...) {
    // The rows go even when closing the data fails (a lost link): the next
    // open of this (pooled) dataset would otherwise show them before its own.
    CleanUpRecords();
    NextCull = 0;
    throw;
  }
  CleanUpRecords();
  NextCull = 0;
}

void TQ3DataSet::FreeChanges() {
  DataChangeList.clear();
  BatchDataChangeList.clear();
  ForgetCurrentRoute();
}

void TQ3DataSet::InitFields() {
  blockWidth_ = OffsetWidth();
  ClearFields();
  fSortArray.clear();
  DataFieldsList.clear();
  std::fill(std::begin(slotTables_), std::end(slotTables_), nullptr);
  int32_t fieldNo = 0;
  for (TFieldInfo* info : fieldsList_->Items()) {
    const int32_t tag = info->GetMultiValueTable().empty() ? 0 : HistoryFieldTag;
    if (auto* lookup = dynamic_cast<TLookupFieldInfo*>(info)) {
      auto* source = dynamic_cast<TQ3DataSet*>(lookup->LookupDataset);
      if (!source) {
        throw Exception("Look-up field " + info->FieldName() + " has no look-up dataset");
      }
      const TField* result = source->FindField(lookup->LookupField);
      auto field = std::make_unique<TField>(*this, info, info->FieldType(), fkLookup, 0, tag,
                                            result ? result->Size() : info->RawSize());
      field->KeyFields = lookup->DrivingField;
      field->LookupKeyFields = lookup->LookupDrivingField;
      field->LookupResultField = lookup->LookupField;
      field->LookupDataSet = source;
      AddField(std::move(field));
      continue;
    }
    core::TFieldType type = info->FieldType();
    if ((type == core::ftString || type == core::ftWideString) && info->RawSize() == 0) {
      info->SetSize(255);
    }
    int32_t size = type == core::ftString ? info->GetSize() : info->RawSize();
    if (SetOfLinksColumn(*info)) {
      // A set of links reads as its linked rows' descriptions, which the
      // row cuts to the text's size and ends with a zero at that size.
      const TSetOfLinksText shape = SetOfLinksText(*info);
      type = shape.type;
      size = shape.size;
    }
    auto field = std::make_unique<TField>(*this, info, type, fkData, ++fieldNo, tag, size);
    if (auto* stored = dynamic_cast<TTableFieldInfo*>(info);
        stored && stored->MultiValueType() != mv_Linked) {
      field->block_ = BlockFieldOf(*stored);
      field->direct_ = true;
    }
    field->query_ = info->AsQueryField();
    if (TTableInfo* own = OwnTableOf(field->query_)) {
      const auto slot = static_cast<size_t>(field->query_->TableNumber());
      if (slot < std::size(slotTables_)) slotTables_[slot] = own;
    }
    field->calculated_ = dynamic_cast<TQueryFunctionFieldInfo*>(info);
    // A history column is read through its row (the ID in force).
    if (tag != HistoryFieldTag) {
      if (field->direct_) {
        field->inPlace_ = TField::ipTableColumn;
      } else if (field->query_) {
        field->inPlace_ = TField::ipQueryColumn;
      } else if (field->calculated_) {
        field->inPlace_ = TField::ipCalculated;
      }
    }
    AddField(std::move(field));
    DataFieldsList.push_back(info);
  }
}

// ---- fields

void TQ3DataSet::ClearFields() {
  fieldIndex_.clear();
  fields_.clear();
  insertZeroed_.clear();
  insertChecks_.Forget();
  postWorkSizes_.Forget();
}

void TQ3DataSet::AddField(std::unique_ptr<TField> field) {
  // Two fields of one name: the first is the one found.
  fieldIndex_.emplace(field->FieldName(), field.get());
  fields_.push_back(std::move(field));
}

TField* TQ3DataSet::FindField(const std::string& FieldName) const {
  auto found = fieldIndex_.find(std::string_view(FieldName));
  return found == fieldIndex_.end() ? nullptr : found->second;
}

TField& TQ3DataSet::FieldByName(const std::string& FieldName) const {
  TField* field = FindField(FieldName);
  if (!field) throw Exception("Field '" + FieldName + "' not found");
  return *field;
}

core::TFieldType TQ3DataSet::FieldDataType(int32_t index) { return Fields(index).DataType(); }
core::Variant TQ3DataSet::FieldValue(int32_t index) { return Fields(index).AsVariant(); }

// ---- fetching

bool TQ3DataSet::GetRecordsUpTo(int32_t Value) {
  if (Value >= RecordCount() && !fRetrievedAll) {
    if (GetNextXRecords(Value - RecordCount() + 1) == 0) fRetrievedAll = true;
    if (UniDirectional) TrimDataset();
  }
  return Value < RecordCount();
}

void TQ3DataSet::GetAllRecords() {
  while (!fRetrievedAll) {
    if (GetNextXRecords(static_cast<int32_t>(BatchSize)) == 0) fRetrievedAll = true;
  }
  if (UniDirectional) TrimDataset();
}

int32_t TQ3DataSet::GetTrueRecordCount() {
  if (!fRetrievedAll) GetAllRecords();
  return RecordCount();
}

void TQ3DataSet::TrimDataset() {
  if (!UniDirectional) return;
  const int32_t n = RecordCount();
  const int32_t b = RecordLayerSettings().DefaultBatchSize;
  if (n - NextCull <= 2 * b) return;
  // The dataset lets go of its own reference; the row itself may be a cached
  // row other sessions read, so it is never marked deleted here.
  for (int32_t i = NextCull; i <= n - 2 * b; ++i) fRecordsList[static_cast<size_t>(i)].Reset();
  NextCull = n - 2 * b + 1;
  ForgetCurrentRoute();
}

void TQ3DataSet::CleanUpRecords() {
  fRecordsList.clear();
  ForgetCurrentRoute();
}

TRecordRef<TDataRecord> TQ3DataSet::RemoveEntryAtCurrentPosition() {
  TRecordRef<TDataRecord> taken;
  if (CurrentPosition >= 0 && CurrentPosition < RecordCount()) {
    taken.Swap(fRecordsList[static_cast<size_t>(CurrentPosition)]);
    ForgetCurrentRoute();
  }
  Next();
  return taken;
}

TDataRecord* TQ3DataSet::RecordAt(int32_t index) const {
  if (index < 0 || index >= RecordCount()) return nullptr;
  return fRecordsList[static_cast<size_t>(index)].Get();
}

core::TDateTime TQ3DataSet::GetHistoryDate() const {
  return HistoryDateMode != hd_Now ? HistoryDate : RecordLayerSettings().NowDate;
}

// ---- the record buffer protocol

TGetResult TQ3DataSet::GetRecord(TRecordBuffer& Buffer, TGetMode GetMode, bool DoCheck) {
  for (;;) {
    TGetResult result = grOK;
    const int32_t count = RecordCount();
    switch (GetMode) {
      case gmCurrent:
        if (CurrentPosition < 0) {
          result = grError;
        } else if (CurrentPosition >= count) {
          GetRecordsUpTo(CurrentPosition);
          if (CurrentPosition >= RecordCount()) result = grError;
        }
        break;
      case gmNext:
        if (CurrentPosition < count - 1) {
          ++CurrentPosition;
        } else if (!fRetrievedAll) {
          const int32_t fetched = GetNextXRecords(static_cast<int32_t>(BatchSize));
          if (fetched == 0) fRetrievedAll = true;
          if (fetched > 0 && CurrentPosition < RecordCount() - 1) {
            ++CurrentPosition;
          } else {
            result = grEOF;
          }
          if (UniDirectional) TrimDataset();
        } else {
          result = grEOF;
        }
        break;
      case gmPrior:
        if (CurrentPosition <= 0) {
          result = grBOF;
        } else {
          --CurrentPosition;
          if (CurrentPosition >= count) {
            CurrentPosition = count - 1;
            if (CurrentPosition <= 0) result = grBOF;
          }
        }
        break;
    }
    if (result != grOK) {
      if (result == grError && DoCheck) throw Exception("GetRecord: Invalid record");
      return result;
    }
    Buffer = TRecordBuffer{CurrentPosition, bfCurrent};
    TDataRecord* row = fRecordsList[static_cast<size_t>(CurrentPosition)].Get();
    if (row && Shown(*row)) return grOK;
    if (GetMode == gmCurrent) return grError;
  }
}

void TQ3DataSet::CheckActive() const {
  if (!Active()) throw Exception("Cannot perform this operation on a closed dataset");
}

void TQ3DataSet::CheckEditing() const {
  if (state_ != dsEdit && state_ != dsInsert) throw Exception("Dataset not in edit or insert mode");
}

void TQ3DataSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) Post();
}

void TQ3DataSet::UpdateCursorPos() {
  if (hasActive_) CurrentPosition = active_.RowIndex;
}

void TQ3DataSet::Resync() {
  ForgetCurrentRoute();
  TRecordBuffer buffer;
  if (GetRecord(buffer, gmCurrent, false) == grOK || GetRecord(buffer, gmNext, false) == grOK ||
      GetRecord(buffer, gmPrior, false) == grOK) {
    active_ = buffer;
    hasActive_ = true;
    eof_ = bof_ = false;
    return;
  }
  hasActive_ = false;
  eof_ = bof_ = true;
}

// ---- navigation

void TQ3DataSet::First() {
  CheckBrowseMode();
  InternalFirst();
  ForgetCurrentRoute();
  TRecordBuffer buffer;
  hasActive_ = GetRecord(buffer, gmNext, true) == grOK;
  if (hasActive_) active_ = buffer;
  eof_ = !hasActive_;
  bof_ = true;
}

void TQ3DataSet::Next() {
  // A browsing step to a row already fetched that is there to show is taken
  // here; anything else (fetching, rows to skip, another state) goes on the
  // general way from the same point.
  if (state_ == dsBrowse && hasActive_ && !eof_) {
    const int32_t next = active_.RowIndex + 1;
    if (next > 0 && next < RecordCount()) {
      CurrentPosition = next;
      ForgetCurrentRoute();
      TDataRecord* row = fRecordsList[static_cast<size_t>(next)].Get();
      if (row && Shown(*row)) {
        active_ = TRecordBuffer{next, bfCurrent};
        bof_ = false;
        return;
      }
      StepOn();
      return;
    }
  }
  CheckBrowseMode();
  if (eof_) return;
  UpdateCursorPos();
  ForgetCurrentRoute();
  StepOn();
}

void TQ3DataSet::StepOn() {
  TRecordBuffer buffer;
  if (GetRecord(buffer, gmNext, true) == grOK) {
    active_ = buffer;
    bof_ = false;
  } else {
    eof_ = true;
  }
}

void TQ3DataSet::Prior() {
  CheckBrowseMode();
  if (bof_) return;
  UpdateCursorPos();
  ForgetCurrentRoute();
  TRecordBuffer buffer;
  if (GetRecord(buffer, gmPrior, true) == grOK) {
    active_ = buffer;
    eof_ = false;
  } else {
    bof_ = true;
  }
}

void TQ3DataSet::InternalLast() {
  GetAllRecords();
  CurrentPosition = RecordCount();
}

void TQ3DataSet::Last() {
  CheckBrowseMode();
  InternalLast();
  ForgetCurrentRoute();
  TRecordBuffer buffer;
  hasActive_ = GetRecord(buffer, gmPrior, true) == grOK;
  if (hasActive_) active_ = buffer;
  bof_ = !hasActive_;
  eof_ = true;
}

bool TQ3DataSet::Eof() { return eof_; }

int32_t TQ3DataSet::RecNo() const { return ActiveBufferPresent() ? active_.RowIndex : -1; }

void TQ3DataSet::SetRecNo(int32_t Value) {
  CheckBrowseMode();
  if (Value < 0) return;
  UpdateCursorPos();
  GetRecordsUpTo(Value);
  if (Value < RecordCount()) CurrentPosition = Value;
  Resync();
}

core::TBookmark TQ3DataSet::GetBookmark() {
  if (!ActiveBufferPresent()) return {};
  core::TBookmark bookmark(4);
  std::memcpy(bookmark.data(), &active_.RowIndex, 4);
  return bookmark;
}

void TQ3DataSet::InternalGotoBookmark(int32_t index) {
  if (index < 0 || index >= RecordCount()) {
    throw Exception("Bookmark " + std::to_string(index) + " not found");
  }
  CurrentPosition = index;
}

void TQ3DataSet::GotoBookmark(const core::TBookmark& bookmark) {
  CheckBrowseMode();
  if (bookmark.size() != 4) throw Exception("Invalid bookmark");
  int32_t index;
  std::memcpy(&index, bookmark.data(), 4);
  InternalGotoBookmark(index);
  ForgetCurrentRoute();
  TRecordBuffer buffer;
  if (GetRecord(buffer, gmCurrent, false) != grOK) throw Exception("Record not found");
  active_ = buffer;
  hasActive_ = true;
  eof_ = bof_ = false;
}

int32_t TQ3DataSet::CompareBookmarks(const core::TBookmark& Bookmark1,
                                     const core::TBookmark& Bookmark2) const {
  if (Bookmark1.size() != 4 || Bookmark2.size() != 4) {
    return static_cast<int32_t>(Bookmark1.size() == 4) -
           static_cast<int32_t>(Bookmark2.size() == 4);
  }
  int32_t a, b;
  std::memcpy(&a, Bookmark1.data(), 4);
  std::memcpy(&b, Bookmark2.data(), 4);
  return a - b;
}

// ---- reading values

size_t TQ3DataSet::FirstBatchChangeOf(int32_t R, bool& found) const {
  found = false;
  int64_t low = 0, high = static_cast<int64_t>(BatchDataChangeList.size()) - 1;
  while (low <= high) {
    const int64_t mid = (low + high) / 2;
    const int32_t at = BatchDataChangeList[static_cast<size_t>(mid)]->RecordNumber;
    if (at < R) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (at == R) {
        low = mid;
        found = true;
      }
    }
  }
  while (found && low > 0 && BatchDataChangeList[static_cast<size_t>(low - 1)]->RecordNumber == R) {
    --low;
  }
  return static_cast<size_t>(low);
}

TDatasetChange* TQ3DataSet::LastChangeOf(int32_t R, int32_t r, TDatasetChange**) const {
  // The pending changes are newer than any batched change of the row, so
  // they decide when there are any: the last one made of the column, which
  // its entry names. Where that is of another row (the pending changes are
  // all of the row being edited but for a subclass's own), the last one of
  // this row is found from the end.
  if (!DataChangeList.empty() && r >= 0 && static_cast<size_t>(r) < pendingOfField_.size()) {
    const size_t at = pendingOfField_[static_cast<size_t>(r)];
    if (at < DataChangeList.size() && DataChangeList[at]->FieldNumber == r) {
      if (DataChangeList[at]->RecordNumber == R) return DataChangeList[at].get();
      for (auto change = DataChangeList.rbegin(); change != DataChangeList.rend(); ++change) {
        if ((*change)->FieldNumber == r && (*change)->RecordNumber == R) return change->get();
      }
    }
  }
  TDatasetChange* decided = nullptr;
  if (BatchDataChangeList.empty()) return decided;
  bool found;
  for (size_t i = FirstBatchChangeOf(R, found); found && i < BatchDataChangeList.size(); ++i) {
    const TDatasetChange& change = *BatchDataChangeList[i];
    if (change.RecordNumber != R) break;
    if (change.FieldNumber == r) decided = BatchDataChangeList[i].get();
  }
  return decided;
}

bool TQ3DataSet::ReadValue(TField& Field, int32_t R, std::vector<uint8_t>& out) {
  if (R == -2) {
    if (fBypassActiveBuffer) {
      R = CurrentPosition;
    } else {
      if (!ActiveBufferPresent()) return false;
      R = active_.RowIndex;
    }
  }
  if (!ActiveBufferPresent() || R < 0) return false;
  if (Field.FieldKind() == fkLookup) {
    if (!Field.LookupDataSet) return false;
    const core::Variant key = FieldByName(Field.KeyFields).AsVariant();
    const core::Variant found =
        Field.LookupDataSet->Lookup(Field.LookupKeyFields, key, Field.LookupResultField);
    if (found.IsNull() || found.IsEmpty()) return false;
    out = Field.ToNative(found);
    return true;
  }
  if (Field.FieldNo() <= 0) return false;
  const int32_t r = Field.FieldNo() - 1;
  if (!DataChangeList.empty() || !BatchDataChangeList.empty()) {
    if (TDatasetChange* change = LastChangeOf(R, r, nullptr)) {
      // A blob is exactly its bytes; other values get room for their
      // terminator and the size a record would write.
      out.assign(Field.IsBlob()
                     ? static_cast<size_t>(change->DataSize)
                     : static_cast<size_t>(std::max(change->DataSize, Field.readSize_)) + 2,
                 0);
      return change->GetChangeFieldData(out.data(), HistoryDateMode, GetHistoryDate());
    }
  }
  if (active_.Flag == bfEOF || active_.Flag == bfInserted) return false;
  if (R >= RecordCount() && !GetRecordsUpTo(R)) return false;
  TDataRecord* row = fRecordsList[static_cast<size_t>(R)].Get();
  if (!row) return false;
  const TBlockField* column = nullptr;
  if (const std::optional<TBlockView> block = DirectBlock(Field, *row, column)) {
    return ReadBlockValue(Field, *block, *column, out);
  }
  size_t needed = static_cast<size_t>(Field.readSize_);
  if (Field.DataType() == core::ftString || Field.DataType() == core::ftWideString ||
      Field.IsBlob() || FixedDataSize(Field.DataType()) == 0) {
    needed = std::max<size_t>(needed, static_cast<size_t>(row->GetFieldDataSize(r)) + 2);
  }
  if (Field.ReadsLinkedText()) {
    // The row copies the text without its whole terminator: nothing of an
    // earlier value may follow it. A table's row writes it as the field
    // shows it (the buffer holds the field's data size), whatever the
    // column's declared type.
    out.assign(needed, 0);
    auto* stored = dynamic_cast<TTableRecord*>(row);
    if (stored && Field.Info() && SetOfLinksColumn(*Field.Info()))
      return stored->GetLinkedText(r, out.data());
  } else if (out.size() < needed) {
    out.resize(needed);
  }
  if (Field.IsBlob()) {
    out.resize(static_cast<size_t>(row->GetFieldDataSize(r)));
    if (out.empty()) return row->GetFieldData(r, nullptr, HistoryDateMode, GetHistoryDate());
  }
  return row->GetFieldData(r, out.data(), HistoryDateMode, GetHistoryDate());
}

bool TQ3DataSet::ReadBlockValue(TField& Field, TBlockView block, const TBlockField& column,
                                std::vector<uint8_t>& out) {
  // The room matches what the row's own read asks for: a blob's buffer is
  // exactly its bytes, a value of varying size gets its size and two bytes
  // more, and every value at least what a record may write for the field.
  if (block.empty()) {
    if (Field.blob_) out.clear();
    return false;
  }
  const TFieldSpan span = LocateField(block, column.Number, blockWidth_);
  const auto size = static_cast<size_t>(LocatedFieldDataSize(column, span));
  if (Field.blob_) {
    out.resize(size);
  } else {
    // A fixed-size value is written at the column's declared size.
    size_t needed = std::max<size_t>(static_cast<size_t>(Field.readSize_), column.Size);
    if (Field.varying_) needed = std::max(needed, size + 2);
    if (out.size() < needed) out.resize(needed);
  }
  // Only a history column reads the date.
  return GetLocatedFieldData(block, column, span, out.empty() ? nullptr : out.data(),
                             HistoryDateMode, column.LinkedMultiValue ? GetHistoryDate() : 0,
                             blockWidth_);
}

std::optional<TBlockView> TQ3DataSet::DirectBlock(TField& Field, TDataRecord& row,
                                                  const TBlockField*& column) {
  if (Field.direct_ && typeid(row) == typeid(TTableRecord) && row.GetFieldsList() == fieldsList_) {
    // A plain table row answers a stored column from its block; reading the
    // block with the layout worked out when the field was made saves the
    // row's own look-up of the column on every read.
    column = &Field.block_;
    return TBlockView(static_cast<TTableRecord&>(row).Data);
  }
  // A plain query row answers from its table row's block in the same way.
  if (TTableRecord* table = Field.query_ ? QueryColumnRow(Field, row) : nullptr) {
    column = &Field.tableBlock_;
    return TBlockView(table->Data);
  }
  return std::nullopt;
}

const TBlockField& TQ3DataSet::CalculatedColumn(TField& Field) {
  // What TQueryRecord::GetFieldData reads for a calculated column, without
  // its look-up of the column's kind on every read. The column's form is
  // worked out again only when its number, type or size changed, not on
  // every read.
  const TQueryFunctionFieldInfo& calculated = *Field.calculated_;
  if (!Field.calcBlockSet_ || Field.calcBlock_.Number != calculated.FieldNumber() ||
      Field.calcBlock_.FieldType != calculated.FieldType() ||
      Field.calcRawSize_ != calculated.RawSize()) [[unlikely]] {
    FormCalculatedColumn(Field);
  }
  return Field.calcBlock_;
}

void TQ3DataSet::FormCalculatedColumn(TField& Field) {
  // A place noted for the column's old form goes with it.
  Field.place_ = TField::TPlace{};
  Field.calcBlock_ = BlockFieldOf(*Field.calculated_);
  Field.calcRawSize_ = Field.calculated_->RawSize();
  Field.calcBlockSet_ = true;
}

TTableRecord* TQ3DataSet::QueryColumnRow(TField& Field, TDataRecord& row) {
  if (typeid(row) != typeid(TQueryRecord)) return nullptr;
  auto& query = static_cast<TQueryRecord&>(row);
  // The row reads its column from its own list: the path holds only where
  // that column is the one the field was made for.
  const TFieldInfoList* columns = query.TFieldListDataRecord::GetFieldsList();
  const int32_t r = Field.FieldNo() - 1;
  if (!columns || r >= columns->Count() ||
      columns->Items()[static_cast<size_t>(r)] != Field.info_) {
    return nullptr;
  }
  // An out-of-range table number is the row's own error to raise.
  const int32_t slot = Field.query_->TableNumber();
  if (slot < 0 || static_cast<size_t>(slot) >= query.TableRecordsList.size()) return nullptr;
  TTableRecord* table = query.TableRecordsList[static_cast<size_t>(slot)].Get();
  // An empty table row and a duplicate (which answers for its table as the
  // edit sees it) read through the row.
  if (!table || table->Data.empty() || typeid(*table) != typeid(TTableRecord)) return nullptr;
  const bool sharedRows = FullySharedRows();
  TFieldInfoList* fields =
      TableRowFields(sharedRows ? OwnTableOf(Field.query_) : nullptr, *table, sharedRows);
  if (!fields) return nullptr;
  return PlaceQueryColumn(Field, fields) ? table : nullptr;
}

TTableInfo* TQ3DataSet::OwnTableOf(const TQueryFieldInfo* column) {
  const TTableFieldInfo* stored = column ? column->TableFieldInfo() : nullptr;
  return stored ? stored->Table() : nullptr;
}

bool TQ3DataSet::FullySharedRows() {
  const TRecordLayerSettings& s = RecordLayerSettings();
  return s.SharedStructure && s.FullySharedCache;
}

TFieldInfoList* TQ3DataSet::TableRowFields(TTableInfo* own, TTableRecord& table, bool sharedRows) {
  // A row of a fully shared cache may have been fetched by another
  // session's table, which may go at any moment, and with no session
  // current the row answers that table: it is read with this dataset's own
  // table's list of the row's layout instead (every session of the layout
  // has the same), never through another session's objects.
  if (sharedRows && own && own->getStructureIndex() == table.TableIndex())
    return &own->FieldsList();
  // TTableRecord::GetFieldsList, read inline: the class is known exactly
  // (GetTable is the table set unless the rows are shared).
  TInternalTable* owner = sharedRows ? table.GetTable() : table.StoredTable();
  return owner ? &owner->TableInfo().FieldsList() : nullptr;
}

bool TQ3DataSet::PlaceQueryColumn(TField& Field, TFieldInfoList* fields) {
  const int32_t n = Field.query_->TableFieldNumber();
  if (n < 0 || n >= fields->Count()) return false;
  TFieldInfo* stored = fields->Items()[static_cast<size_t>(n)];
  if (fields != Field.tableFields_ || stored != Field.tableField_) [[unlikely]] {
    // Another table layout than the last read's: its column's place is
    // worked out again (once per layout, not per read).
    PlaceQueryColumnIn(Field, fields, stored);
  }
  return Field.tableDirect_;
}

void TQ3DataSet::PlaceQueryColumnIn(TField& Field, TFieldInfoList* fields, TFieldInfo* stored) {
  TTableFieldInfo* column = stored ? stored->AsTableField() : nullptr;
  // A place noted in another layout goes with the column read there.
  Field.place_ = TField::TPlace{};
  Field.tableFields_ = fields;
  Field.tableField_ = stored;
  Field.tableDirect_ = column && column->MultiValueType() != mv_Linked;
  if (Field.tableDirect_) Field.tableBlock_ = BlockFieldOf(*column);
  Field.shapeOfSpan_ = 0;
}

// Not inline, so that the reads calling it stay small, but not cold
// either: it runs once for every row read, and as code kept small its
// slot clears became string stores.
[[gnu::noinline]] void TQ3DataSet::FindCurrentRoute() {
  // The same route as ReadValue for the current row, left at the first
  // point where ReadValue would do anything but read a block.
  // Set member by member: the table slots are read only with a query row,
  // and are all written then.
  route_.stamp = readStamp_;
  route_.index = -1;
  route_.row = nullptr;
  route_.table = nullptr;
  route_.query = nullptr;
  route_.columns = nullptr;
  if (fBypassActiveBuffer || !ActiveBufferPresent() || !DataChangeList.empty() ||
      !BatchDataChangeList.empty() || active_.Flag == bfEOF || active_.Flag == bfInserted ||
      blockWidth_ != 4 || active_.RowIndex < 0 || active_.RowIndex >= RecordCount()) {
    return;
  }
  TDataRecord* row = fRecordsList[static_cast<size_t>(active_.RowIndex)].Get();
  if (!row) return;
  // Only rows of exactly these classes are read in place: another class
  // (a duplicate being edited, an insert) answers its own reads.
  if (IsExactly<TQueryRecord>(*row)) {
    // A plain query row answers a calculated column from its own block and
    // a column that shows a stored one from its table row's, when that is
    // a plain table row (a duplicate answers for its table as the edit sees
    // it) of a table still known.
    auto* query = static_cast<TQueryRecord*>(row);
    route_.query = query;
    route_.columns = query->TFieldListDataRecord::GetFieldsList();
    std::fill(std::begin(route_.tables), std::end(route_.tables), nullptr);
    std::fill(std::begin(route_.tableFields), std::end(route_.tableFields), nullptr);
    const size_t tables = std::min(query->TableRecordsList.size(), TCurrentRowRoute::kTables);
    const bool sharedRows = FullySharedRows();
    for (size_t i = 0; i < tables; ++i) {
      TTableRecord* table = query->TableRecordsList[i].Get();
      if (!table || !IsExactly<TTableRecord>(*table)) continue;
      if (TFieldInfoList* fields = TableRowFields(slotTables_[i], *table, sharedRows)) {
        route_.tables[i] = table;
        route_.tableFields[i] = fields;
      }
    }
  } else if (IsExactly<TTableRecord>(*row)) {
    // A plain table row answers a stored column from its block with the
    // layout worked out when the field was made.
    if (row->GetFieldsList() != fieldsList_) return;
    route_.table = static_cast<TTableRecord*>(row);
  } else {
    return;
  }
  route_.index = active_.RowIndex;
  route_.row = row;
}

const TBlockField* TQ3DataSet::LocatedIn(TBlockView block, const TBlockField* column,
                                         const uint8_t*& bytes, uint32_t& length) {
  if (block.empty() || column->LinkedMultiValue) return nullptr;
  const TFieldSpan span = LocateField(block, column->Number, 4);
  bytes = block.data() + span.Start;
  length = span.Length;
  return column;
}

const TBlockField* TQ3DataSet::LocatedInRow(TField& Field, const TRowBlock& block,
                                            const TBlockField& column, const uint8_t*& bytes,
                                            uint32_t& length) {
  if (column.LinkedMultiValue) return nullptr;
  // Most of a table's rows are held shaped by one shape: the column's span
  // in it is worked out once, then taken row after row.
  uint16_t shape = 0;
  if (const uint8_t* columns = block.ShapedColumns(shape)) {
    if (shape != Field.shapeOfSpan_) [[unlikely]] {
      SpanInShape(Field, column, shape);
    }
    bytes = columns + Field.shapeSpan_.Start;
    length = Field.shapeSpan_.Length;
    return &column;
  }
  return LocatedIn(TBlockView(block), &column, bytes, length);
}

void TQ3DataSet::SpanInShape(TField& Field, const TBlockField& column, uint16_t shape) {
  // Raises as LocateField does for a column outside the shape.
  const TBlockShape& table = TBlockShapes::Of(shape);
  Field.shapeSpan_ =
      LocateField(TBlockView::Shaped(table.Table + table.TableBytes, shape), column.Number, 4);
  Field.shapeOfSpan_ = shape;
}

// Every field read of the current row that the field cannot answer from
// its place comes through here: the row's route is known after its first
// read, so a read checks the field's own column, locates its value in the
// block as it is now and notes where it found it for the next reads.
const TBlockField* TQ3DataSet::LocateCurrentValue(TField& Field, const uint8_t*& bytes,
                                                  uint32_t& length) {
  const TCurrentRowRoute& route = CurrentRoute();
  switch (Field.inPlace_) {
    case TField::ipTableColumn: {
      if (!route.table) return nullptr;
      const TBlockField* column =
          LocatedInRow(Field, route.table->Data, Field.block_, bytes, length);
      if (column) NotePlace(Field, &route.table->Data, nullptr, 0, nullptr, *column);
      return column;
    }
    case TField::ipQueryColumn: {
      // The row reads its column from its own list: the path holds only
      // where that column is the one the field was made for.
      if (!ShowsOwnColumn(Field, route.columns)) return nullptr;
      const int32_t slot = Field.query_->TableNumber();
      if (slot < 0 || static_cast<size_t>(slot) >= route.query->TableRecordsList.size()) {
        return nullptr;
      }
      if (static_cast<size_t>(slot) >= TCurrentRowRoute::kTables)
        return LocateInFarTable(Field, bytes, length);
      TTableRecord* table = route.tables[slot];
      // The row's table row as it is now (the route keeps the one it found).
      if (!table || route.query->TableRecordsList[static_cast<size_t>(slot)].Get() != table ||
          !PlaceQueryColumn(Field, route.tableFields[slot])) {
        return nullptr;
      }
      const TBlockField* column =
          LocatedInRow(Field, table->Data, Field.tableBlock_, bytes, length);
      if (column) {
        NotePlace(Field, &table->Data, route.columns, static_cast<uint8_t>(slot),
                  route.tableFields[slot], *column);
      }
      return column;
    }
    case TField::ipCalculated: {
      if (!ShowsOwnColumn(Field, route.columns)) return nullptr;
      // The query row's own block has 4-byte entries as it came.
      const TRecordBlock& block = route.query->Data;
      const TBlockField& column = CalculatedColumn(Field);
      if (block.empty() || column.LinkedMultiValue) return nullptr;
      const TFieldSpan span = LocateWideField(block.data(), block.size(), column.Number);
      bytes = block.data() + span.Start;
      length = span.Length;
      NotePlace(Field, nullptr, route.columns, 0, nullptr, column);
      return &column;
    }
    case TField::ipNone:
      break;
  }
  return nullptr;
}

void TQ3DataSet::NotePlace(TField& Field, const TRowBlock* block, const TFieldInfoList* columns,
                           uint8_t slot, const TFieldInfoList* fields, const TBlockField& column) {
  TField::TPlace place;
  if (block != nullptr) {
    // A stored column is placed only in a block held shaped by the shape
    // its span was worked out for (LocatedInRow).
    uint16_t shape = 0;
    if (block->ShapedColumns(shape) == nullptr || shape != Field.shapeOfSpan_) {
      Field.place_ = place;
      return;
    }
    place.form = block->HeldForm();
    place.span = Field.shapeSpan_;
  }
  place.set = true;
  place.columns = columns;
  place.slot = slot;
  place.fields = fields;
  place.reads = Field.PlacedReadOf(column);
  Field.place_ = place;
}

bool TQ3DataSet::ShowsOwnColumn(TField& Field, const TFieldInfoList* columns) {
  if (columns == Field.checkedColumns_) [[likely]] {
    return columns != nullptr;
  }
  const int32_t r = Field.FieldNo() - 1;
  if (!columns || r >= columns->Count() ||
      columns->Items()[static_cast<size_t>(r)] != Field.info_) {
    return false;
  }
  Field.checkedColumns_ = columns;
  return true;
}

const TBlockField* TQ3DataSet::LocateInFarTable(TField& Field, const uint8_t*& bytes,
                                                uint32_t& length) {
  TTableRecord* table = QueryColumnRow(Field, *route_.query);
  return table ? LocatedInRow(Field, table->Data, Field.tableBlock_, bytes, length) : nullptr;
}

bool TQ3DataSet::GetFieldDataForRecNum(TField& Field, int32_t RecordNumber, void* Buffer) {
  std::vector<uint8_t> value;
  if (RecordNumber < 0) return false;
  if (!ReadValue(Field, RecordNumber, value)) return false;
  if (Buffer) {
    // Never more than the caller was told to provide.
    const auto stored = static_cast<size_t>(GetFieldStorageSize(Field, RecordNumber));
    size_t n = value.size();
    if (FixedDataSize(Field.DataType()) > 0) {
      n = std::min(n, std::max(stored, static_cast<size_t>(Field.DataSize())));
    } else if (stored > 0) {
      n = std::min(n, stored);
    }
    // An empty value has no data to copy from.
    if (n > 0) std::memcpy(Buffer, value.data(), n);
  }
  return true;
}

bool TQ3DataSet::GetFieldData(TField& Field, void* Buffer) {
  std::vector<uint8_t> value;
  return GetFieldDataVia(Field, Buffer, value);
}

bool TQ3DataSet::GetFieldDataVia(TField& Field, void* Buffer, std::vector<uint8_t>& value) {
  // Read as into a new vector: nothing an earlier read left is copied out.
  value.clear();
  if (!ReadValue(Field, -2, value)) return false;
  if (Buffer) {
    const size_t n =
        Field.IsBlob() ? value.size()
                       : std::min(value.size(), static_cast<size_t>(std::max(Field.DataSize(), 1)));
    // An empty value has no data to copy from.
    if (n > 0) std::memcpy(Buffer, value.data(), n);
  }
  return true;
}

int32_t TQ3DataSet::GetFieldStorageSize(TField& Field, int32_t R) {
  if (!ActiveBufferPresent() || R < 0 || R >= RecordCount() || Field.FieldKind() == fkLookup ||
      Field.FieldNo() <= 0) {
    return 0;
  }
  const int32_t r = Field.FieldNo() - 1;
  if (TDatasetChange* change = LastChangeOf(R, r, nullptr)) return change->DataSize;
  if (active_.Flag == bfEOF || active_.Flag == bfInserted) return 0;
  TDataRecord* row = fRecordsList[static_cast<size_t>(R)].Get();
  return row ? row->GetFieldDataSize(r) : 0;
}

// ---- sorting

void TQ3DataSet::AddSortField(TField& Field, core::TSQLOrder Order) {
  fSortArray.push_back(TSortFieldOrderRecord{&Field, Order});
}

void TQ3DataSet::Sort() {
  CheckBrowseMode();
  fBypassActiveBuffer = true;
  ForgetCurrentRoute();
  try {
    containers::Sort(
        0, RecordCount() - 1, [this](int32_t a, int32_t b) { return CompareDataRecords(a, b); },
        [this](int32_t a, int32_t b) {
          fRecordsList[static_cast<size_t>(a)].Swap(fRecordsList[static_cast<size_t>(b)]);
        });
  } catch (...) {
    fBypassActiveBuffer = false;
    ForgetCurrentRoute();
    throw;
  }
  fBypassActiveBuffer = false;
  ForgetCurrentRoute();
  First();
}

TComparisonResult TQ3DataSet::CompareDataRecords(int32_t Index1, int32_t Index2) {
  auto valueAt = [this](TField& field, int32_t index) {
    CurrentPosition = index;
    return field.AsVariant();
  };
  for (const TSortFieldOrderRecord& column : fSortArray) {
    TField& field = *column.Field;
    const bool ascending = column.Order == core::q3oAsc;
    if (CustomFieldSort) {
      const core::Variant v1 = valueAt(field, Index1);
      const core::Variant v2 = valueAt(field, Index2);
      bool handled = false;
      const TComparisonResult result = CustomFieldSort(field, v1, v2, handled);
      if (handled) {
        if (result != TComparisonResult::Equal) return result;
        continue;
      }
    }
    if (field.DataType() == core::ftString) {
      CurrentPosition = Index1;
      const std::string s1 = UpperCase(field.AsString());
      CurrentPosition = Index2;
      const std::string s2 = UpperCase(field.AsString());
      const int c = s1.compare(s2);
      if (c != 0) {
        return (c < 0) == ascending ? TComparisonResult::LessThan : TComparisonResult::GreaterThan;
      }
      continue;
    }
    const core::Variant v1 = valueAt(field, Index1);
    const core::Variant v2 = valueAt(field, Index2);
    if (!core::VarEqual(v1, v2)) {
      const bool less = core::VarCompareOp(v1, v2, core::TVarCompareOp::Less);
      return less == ascending ? TComparisonResult::LessThan : TComparisonResult::GreaterThan;
    }
  }
  return TComparisonResult::Equal;
}

// ---- security context

bool TQ3DataSet::GetIgnoreSecurity() const {
  return IgnoreSecurity || core::ReasonStackByPassSLPSecurityQueries();
}

std::shared_ptr<IDatasetWarningHandler> TQ3DataSet::GetIDatasetWarningHandler() const {
  return DatasetWarningHandler ? DatasetWarningHandler : GlobalDatasetWarningHandler();
}

TSecurityType TQ3DataSet::SecurityType() { return stAnd; }

void TQ3DataSet::DataEvent(TField* field) {
  if (OnDataChange) OnDataChange(field);
}

}  // namespace kov::schema
