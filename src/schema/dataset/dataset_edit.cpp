// The write side of TQ3DataSet: field writes become pending changes, Post
// checks the row against the table's security and moves them to the batch,
// and the batch is applied by the subclass (DoBatchPost).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/log/core_log.h"
#include "core/stream/stream_version.h"
#include "core/text/string_list.h"
#include "core/time/calendar_dates.h"
#include "core/time/date_time.h"
#include "platform/utf16.h"
#include "schema/dataset/dataset_logic.h"
#include "schema/dataset/insert_field_checks.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/debug_output.h"
#include "schema/fields/field_data_eligibility.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/function_field.h"
#include "schema/record_settings.h"
#include "schema/records/history_ops.h"
#include "schema/security_violation.h"
#include "schema/tables/table_info.h"
#include "schema/text_compare.h"

namespace kov::schema {
namespace {

constexpr const char* kNoPostSecurity =
    "Attempted to post a record without appropriate security for that record";

bool ContainsMandatory(const std::string& text) {
  return UpperCase(text).find("MANDATORY") != std::string::npos;
}

// Restores the history date mode however the check ends.
class HistoryModeGuard {
 public:
  HistoryModeGuard(THistoryDateMode& mode, THistoryDateMode during) : mode_(mode), saved_(mode) {
    mode_ = during;
  }
  ~HistoryModeGuard() { mode_ = saved_; }

 private:
  THistoryDateMode& mode_;
  THistoryDateMode saved_;
};

// The work buffer of a post's field checks. A thread keeps one between its
// posts, all zero, instead of a new zeroed buffer for every post: a post
// takes it (a post made during another, from a field's read, finds none
// and makes its own), and gives it back zero again, clearing what the
// reads wrote.
thread_local std::vector<uint8_t> tKeptPostWork;
// The room the checks read a field's value through, kept the same way.
thread_local std::vector<uint8_t> tKeptPostRead;

class TPostWork {
 public:
  explicit TPostWork(size_t size)
      : buffer_(std::exchange(tKeptPostWork, {})), read_(std::exchange(tKeptPostRead, {})) {
    // What is kept is zero up to its size; growing zeroes the rest.
    buffer_.resize(size);
  }
  ~TPostWork() {
    std::fill_n(buffer_.begin(), std::min(written, buffer_.size()), 0);
    // A buffer grown for a long value is not kept for every later post.
    if (buffer_.size() <= kMostKept) tKeptPostWork = std::move(buffer_);
    if (read_.capacity() <= kMostKept) tKeptPostRead = std::move(read_);
  }
  TPostWork(const TPostWork&) = delete;
  TPostWork& operator=(const TPostWork&) = delete;

  std::vector<uint8_t>& Buffer() { return buffer_; }
  std::vector<uint8_t>& Read() { return read_; }
  // How many bytes from the start the last read may have written.
  size_t written = 0;

 private:
  static constexpr size_t kMostKept = 64 * 1024;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> read_;
};

}  // namespace

// ---- the dataset protocol

void TQ3DataSet::Edit() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (!hasActive_) {
    Insert();
    return;
  }
  UpdateCursorPos();
  InternalEdit();
  state_ = dsEdit;
  ForgetCurrentRoute();
}

void TQ3DataSet::Insert() {
  CheckBrowseMode();
  std::string err = "Attempted to insert into table where inserts not allowed";
  if (!RecordAppendable(err)) throw ETableSecurityViolation(err);
  beforeInsert_ = active_;
  hadActiveBeforeInsert_ = hasActive_;
  state_ = dsInsert;
  active_ = TRecordBuffer{RecordCount(), bfInserted};
  hasActive_ = true;
  ForgetCurrentRoute();
  try {
    InternalInsert();
  } catch (...) {
    Cancel();
    throw;
  }
}

void TQ3DataSet::Post() {
  CheckActive();
  if (state_ != dsEdit && state_ != dsInsert) return;
  const bool inserting = state_ == dsInsert;
  if (!inserting) UpdateCursorPos();
  const int32_t newRow = InternalPost();
  state_ = dsBrowse;
  ForgetCurrentRoute();
  if (inserting) {
    active_ = TRecordBuffer{newRow, bfCurrent};
    hasActive_ = true;
  }
  UpdateCursorPos();
  Resync();
}

void TQ3DataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  const bool inserting = state_ == dsInsert;
  InternalCancel();
  state_ = dsBrowse;
  if (inserting) {
    active_ = beforeInsert_;
    hasActive_ = hadActiveBeforeInsert_;
  }
  CurrentPosition = hasActive_ ? active_.RowIndex : -1;
  Resync();
}

void TQ3DataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (!hasActive_) throw Exception("Cannot perform this operation on an empty dataset");
  if (state_ == dsEdit) Cancel();
  UpdateCursorPos();
  InternalDelete();
  state_ = dsBrowse;
  ForgetCurrentRoute();
  Resync();
}

void TQ3DataSet::AppendRecord(const std::vector<core::Variant>&) {
  // A whole record of values at once is not supported; a server shows no
  // dialog, so the attempt is only logged.
  core::Log("Add Record called");
}

// ---- internal operations

void TQ3DataSet::InternalEdit() {
  if (GetIgnoreSecurity()) return;
  std::string err = "Attempted to edit a record for which permission was not granted";
  if (!RecordUpdateable(err)) {
    throw ETableSecurityViolation(
        err.empty() ? "Attempted to edit a record for which permission was not granted" : err);
  }
  TRecordRef<TDataRecord>& slot = fRecordsList[static_cast<size_t>(CurrentPosition)];
  if (slot && slot->CanDuplicateForEdit()) slot = slot->Duplicate();
}

const std::vector<TField*>& TQ3DataSet::InsertZeroedFields() {
  const std::vector<TFieldInfo*>& infos = fieldsList_->Items();
  if (insertZeroed_.size() == infos.size()) return insertZeroed_;
  std::vector<TField*> zeroed(infos.size(), nullptr);
  for (size_t i = 0; i < infos.size(); ++i) {
    const std::string& name = infos[i]->FieldName();
    if (name.find("_DUMBED") != std::string::npos ||
        name.find("_PROTECTEDFIELDS") != std::string::npos) {
      // A description without a field raises at every insert, as its
      // write by name did.
      zeroed[i] = &FieldByName(name);
    }
  }
  insertZeroed_ = std::move(zeroed);
  return insertZeroed_;
}

void TQ3DataSet::InternalInsert() {
  const std::vector<TFieldInfo*>& infos = fieldsList_->Items();
  const std::vector<TField*>& zeroed = InsertZeroedFields();
  for (size_t i = 0; i < infos.size(); ++i) {
    TFieldInfo* info = infos[i];
    // A calculated column of a query takes no value from an insert. A
    // query's own column is none (the two classes share no descendant), and
    // telling it by AsQueryField spares the failing cast for most columns.
    if (info->AsQueryField() == nullptr) {
      auto* column = dynamic_cast<TQueryFunctionFieldInfo*>(info);
      if (column != nullptr && column->Calculated()) continue;
    }
    if (info->GetMandatory() && info->FieldType() == core::ftString) {
      const std::string value = info->GetDefaultValue();
      if (!value.empty()) FieldByName(info->FieldName()).SetAsString(value);
    }
    if (zeroed[i] != nullptr) zeroed[i]->SetAsInteger(0);
  }
}

void TQ3DataSet::InternalCancel() {
  DataChangeList.clear();
  ForgetCurrentRoute();
}

void TQ3DataSet::InternalDelete() {
  Q3DSBreakableOutputDebugString("Enter Internal Delete");
  std::string err = "Attempted to delete a record for which permission was not granted";
  if (!GetIgnoreSecurity() && !RecordDeleteable(err)) {
    Q3DSBreakableOutputDebugString("Raising Delete Error");
    Q3DSBreakableOutputDebugString(err);
    throw ETableSecurityViolation(err);
  }
  const int32_t row = active_.RowIndex;
  if (TDataRecord* record = RecordAt(row)) record->SetDeleted(true);
  AddBatchChange(TDatasetChange::CreateDelete(row));
  if (!BatchEditMode) BatchPost();
}

int32_t TQ3DataSet::InternalPost() {
  const bool editing = state_ == dsEdit;
  RunErrorAndWarningLogic(editing);
  return SecurityType() == stLogic ? PostLogicSecurity(editing) : PostFieldValueSecurity(editing);
}

bool TQ3DataSet::RunLogic(const std::string& text, std::string& error) {
  error.clear();
  auto evaluator = CreateDatasetLogicEvaluator([this](const core::TStringList& path) {
    core::TStringList copy(path);
    return GetFieldValueAsVar(copy);
  });
  return evaluator->Evaluate(text, error);
}

void TQ3DataSet::RunErrorAndWarningLogic(bool editing) {
  std::string error;
  if (const core::TStringList* errors = editing ? UpdateSecurityErrors() : AppendSecurityErrors()) {
    for (int32_t i = 0; i < errors->Count(); ++i) {
      if (!RunLogic((*errors)[i], error)) {
        throw ETableSecurityViolation(error.empty() ? "Constraint Error: (" + std::to_string(i) +
                                                          ") " + (*errors)[i]
                                                    : error);
      }
    }
  }
  const std::shared_ptr<IDatasetWarningHandler> handler = GetIDatasetWarningHandler();
  if (!handler) return;
  if (const core::TStringList* warnings =
          editing ? UpdateSecurityWarnings() : AppendSecurityWarnings()) {
    for (int32_t i = 0; i < warnings->Count(); ++i) {
      if (RunLogic((*warnings)[i], error)) continue;
      const std::string message =
          error.empty() ? "Constraint Error: (" + std::to_string(i) + ") " + (*warnings)[i] : error;
      if (!handler->HandleWarning(message)) throw ETableSecurityViolation(message);
    }
  }
}

void TQ3DataSet::CheckMandatoryFields() {
  HistoryModeGuard guard(HistoryDateMode, hd_First);
  for (const auto& owned : fields_) {
    TField& field = *owned;
    if (field.FieldNo() <= 0 ||
        !DataFieldsList[static_cast<size_t>(field.FieldNo() - 1)]->GetMandatory()) {
      continue;
    }
    const std::string description =
        DataFieldsList[static_cast<size_t>(field.FieldNo() - 1)]->GetFieldDescription();
    const core::TFieldType type = field.DataType();
    bool blank = !GetFieldData(field, nullptr);
    if (!blank && field.Tag() == HistoryFieldTag) blank = GetHistoryArray(field).empty();
    if (!blank && field.Tag() != HistoryFieldTag && type == core::ftString) {
      blank = field.AsString().empty();
    }
    if (blank) {
      Cancel();
      throw ETableSecurityViolation(description + " is mandatory and cannot be blank");
    }
    if (field.Tag() != HistoryFieldTag &&
        (type == core::ftInteger || type == core::ftFloat || type == core::ftLargeint) &&
        field.AsFloat() == 0) {
      Cancel();
      throw ETableSecurityViolation(description + " is mandatory and cannot be Zero");
    }
  }
}

int32_t TQ3DataSet::AppendInsertRow() {
  const int32_t index = RecordCount();
  fRecordsList.push_back(CreateInsertRecord());
  ForgetCurrentRoute();
  return index;
}

TRecordRef<TDataRecord> TQ3DataSet::CreateInsertRecord() {
  return MakeRecord<TInsertRecord>(fieldsList_);
}

int32_t TQ3DataSet::PostLogicSecurity(bool editing) {
  CheckMandatoryFields();
  std::string error;
  int32_t newRow = -1;
  if (!editing) newRow = AppendInsertRow();
  if (!GetIgnoreSecurity()) {
    const std::string logic = editing ? UpdateSecurityLogic() : AppendSecurityLogic();
    if (!logic.empty() && !RunLogic(logic, error)) {
      Cancel();
      throw ETableSecurityViolation(error.empty() ? kNoPostSecurity : error);
    }
  }
  MovePendingToBatch(newRow);
  return newRow;
}

int32_t TQ3DataSet::PostFieldValueSecurity(bool editing) {
  CheckActive();
  if (!postWorkSizes_.Known()) postWorkSizes_.Learn(fields_);
  size_t workSize = std::max<size_t>(256, static_cast<size_t>(postWorkSizes_.Largest()));
  for (TField* blob : postWorkSizes_.Blobs())
    workSize = std::max(workSize, static_cast<size_t>(GetFieldStorageSize(*blob, RecNo())));
  for (const auto& change : DataChangeList) {
    workSize = std::max(workSize, static_cast<size_t>(change->DataSize));
  }
  TPostWork kept(workSize + 2);
  std::vector<uint8_t>& work = kept.Buffer();
  // The value of a field in the work buffer; null when it has none. Each
  // field sees a buffer zero but for its own value, so nothing of the
  // previous field is passed: the bytes a read may have written (a blob's
  // value, else at most the field's data size) are cleared before the next,
  // not the whole buffer, which a long column makes kilobytes for every
  // field of the row.
  size_t& written = kept.written;
  std::vector<uint8_t>& read = kept.Read();
  auto valueOf = [this, &work, &written, &read](TField& field) -> const void* {
    std::fill_n(work.begin(), written, 0);
    written = field.IsBlob()
                  ? work.size()
                  : std::min(work.size(), static_cast<size_t>(std::max(field.DataSize(), 1)));
    return GetFieldDataVia(field, work.data(), read) ? work.data() : nullptr;
  };

  int32_t newRow = -1;
  if (!editing) newRow = AppendInsertRow();
  const bool openOr = SecurityType() == stOpenOr;
  if (editing || openOr) {
    const core::TSecurity required{editing ? core::scUpdate : core::scInsert};
    bool securityField = false, eligible = false;
    std::string error;
    for (const auto& owned : fields_) {
      TField& field = *owned;
      if (field.FieldNo() <= 0) continue;
      const void* data = valueOf(field);
      if (FieldDataEligable(field, data, error, {core::scNotSet})) continue;
      securityField = true;
      const bool ok = field.Tag() == HistoryFieldTag
                          ? FieldHistoryEligable(field, GetHistoryArray(field), error, required)
                          : FieldDataEligable(field, data, error, required);
      if (ok) {
        eligible = true;
      } else if (ContainsMandatory(error)) {
        Cancel();
        throw ETableSecurityViolation(error);
      }
    }
    if (securityField && !eligible) {
      Cancel();
      throw ETableSecurityViolation(
          editing ? kNoPostSecurity
                  : "Attempted to Insert a record without appropriate security for that record");
    }
  } else {
    constexpr const char* kNoInsert =
        "Attempted to insert a record without appropriate security for that record";
    const core::TSecurity required{editing ? core::scUpdate : core::scInsert};
    if (!insertChecks_.Holds(*fieldsList_)) PlanInsertChecks(required);
    std::string error;
    for (const TInsertFieldChecks::TStep& step : insertChecks_.Steps()) {
      TField& field = *step.Field;
      switch (step.Kind) {
        case TInsertFieldChecks::TStepKind::kHistory:
          if (!FieldHistoryEligable(field, GetHistoryArray(field), error, {})) {
            throw ETableSecurityViolation(error.empty() ? kNoInsert : error);
          }
          break;
        case TInsertFieldChecks::TStepKind::kValue:
        case TInsertFieldChecks::TStepKind::kRefusedBlind: {
          const void* data =
              step.Kind == TInsertFieldChecks::TStepKind::kValue ? valueOf(field) : nullptr;
          if (!FieldDataEligable(field, data, error, {})) {
            Cancel();
            throw ETableSecurityViolation(error.empty() ? kNoInsert : error);
          }
          break;
        }
      }
    }
  }
  MovePendingToBatch(newRow);
  return newRow;
}

void TQ3DataSet::PlanInsertChecks(core::TSecurity required) {
  insertChecks_.Begin(*fieldsList_);
  std::string error;
  for (const auto& owned : fields_) {
    TField& field = *owned;
    if (field.FieldNo() <= 0) continue;
    if (field.Tag() == HistoryFieldTag) {
      insertChecks_.AddStep(field, TInsertFieldChecks::TStepKind::kHistory);
      continue;
    }
    // A check that looks at no value is answered here, once (most columns
    // of a row have no value rule); the others read the value at each post.
    TFieldInfo& info = *InfoOf(field);
    if (!EligibilityIgnoresData(info, required)) {
      insertChecks_.AddStep(field, TInsertFieldChecks::TStepKind::kValue);
      continue;
    }
    insertChecks_.AddAnswered(field, info, FieldDataEligable(field, nullptr, error, {}));
  }
  insertChecks_.Complete();
}

namespace {
// The order of the batch: by row, then by creation.
bool Precedes(const std::unique_ptr<TDatasetChange>& a, const std::unique_ptr<TDatasetChange>& b) {
  if (a->RecordNumber != b->RecordNumber) return a->RecordNumber < b->RecordNumber;
  return a->fCreationOrder < b->fCreationOrder;
}
}  // namespace

void TQ3DataSet::AddBatchChange(std::unique_ptr<TDatasetChange> change) {
  // Each change goes in at its place, after every change it does not
  // precede. Most posts edit or append the last row, where no search is
  // needed.
  ForgetCurrentRoute();
  if (BatchDataChangeList.empty() || !Precedes(change, BatchDataChangeList.back())) {
    BatchDataChangeList.push_back(std::move(change));
    return;
  }
  auto at =
      std::upper_bound(BatchDataChangeList.begin(), BatchDataChangeList.end(), change, Precedes);
  BatchDataChangeList.insert(at, std::move(change));
}

void TQ3DataSet::MovePendingToBatch(int32_t newRow) {
  if (newRow >= 0) {
    for (auto& change : DataChangeList) change->RecordNumber = newRow;
  }
  if (BatchDataChangeList.empty() &&
      std::is_sorted(DataChangeList.begin(), DataChangeList.end(), Precedes)) {
    // The usual post, of one row with no batch: its changes, made in order,
    // are the batch as they stand.
    BatchDataChangeList.swap(DataChangeList);
  } else {
    for (auto& change : DataChangeList) AddBatchChange(std::move(change));
  }
  DataChangeList.clear();
  ForgetCurrentRoute();
  if (!BatchEditMode) BatchPost();
}

// ---- batches

bool TQ3DataSet::BatchPost() {
  bool posted;
  try {
    posted = DoBatchPost();
  } catch (const Exception&) {
    BatchCancel();
    throw;
  }
  ForgetCurrentRoute();
  if (posted) {
    BatchDataChangeList.clear();
    BatchEditMode = false;
  } else {
    BatchCancel();
  }
  return posted;
}

void TQ3DataSet::BatchCancel() {
  for (const auto& change : BatchDataChangeList) {
    TDataRecord* row = RecordAt(change->RecordNumber);
    if (!row) continue;
    if (change->GetIsDeletion()) {
      row->SetDeleted(false);
    } else if (dynamic_cast<TInsertRecord*>(row)) {
      row->SetDeleted(true);
    }
  }
  DataChangeList.clear();
  BatchDataChangeList.clear();
  BatchEditMode = false;
  ForgetCurrentRoute();
}

// ---- rights

bool TQ3DataSet::RecordUpdateable(std::string& ErrString) {
  TDataRecord* row = RecordAt(CurrentPosition);
  return row && row->HasSecurityMember(core::scUpdatable, ErrString);
}

bool TQ3DataSet::RecordAppendable(std::string&) { return GetCanModify(); }

bool TQ3DataSet::RecordDeleteable(std::string& ErrString) {
  std::string error;
  if (const core::TStringList* errors = DeleteSecurityErrors()) {
    for (int32_t i = 0; i < errors->Count(); ++i) {
      if (!RunLogic((*errors)[i], error)) {
        if (!error.empty()) ErrString = error;
        return false;
      }
    }
  }
  const std::shared_ptr<IDatasetWarningHandler> handler = GetIDatasetWarningHandler();
  if (const core::TStringList* warnings = handler ? DeleteSecurityWarnings() : nullptr) {
    for (int32_t i = 0; i < warnings->Count(); ++i) {
      if (RunLogic((*warnings)[i], error)) continue;
      if (!error.empty()) ErrString = error;
      if (!handler->HandleWarning(error)) return false;
    }
  }
  TDataRecord* row = RecordAt(CurrentPosition);
  return row && row->HasSecurityMember(core::scDelete, ErrString);
}

TFieldInfo* TQ3DataSet::InfoOf(TField& Field) const { return FieldInfoIn(*fieldsList_, Field); }

bool TQ3DataSet::FieldDataEligable(TField& Field, const void* Buffer, std::string& ErrorString,
                                   core::TSecurity RequiredSecuritySet) {
  ErrorString.clear();
  if (RequiredSecuritySet.Empty()) {
    RequiredSecuritySet =
        state_ == dsEdit ? core::TSecurity{core::scUpdate} : core::TSecurity{core::scInsert};
  }
  return InfoOf(Field)->FieldDataEligable(Buffer, RequiredSecuritySet, ErrorString);
}

bool TQ3DataSet::FieldHistoryEligable(TField& Field, const core::THistoryArray& HistoryArray,
                                      std::string& ErrorString,
                                      core::TSecurity RequiredSecuritySet) {
  ErrorString.clear();
  if (RequiredSecuritySet.Empty()) {
    RequiredSecuritySet =
        state_ == dsEdit ? core::TSecurity{core::scUpdate} : core::TSecurity{core::scInsert};
  }
  return InfoOf(Field)->FieldHistoryEligable(HistoryArray, RequiredSecuritySet, ErrorString);
}

// ---- field writes

void TQ3DataSet::AddDataChange(int32_t RecordNumber, int32_t RecordFieldNumber, int32_t DataSize,
                               const void* Buffer) {
  AddPendingChange(
      std::make_unique<TDatasetChange>(RecordNumber, RecordFieldNumber, DataSize, Buffer));
}

void TQ3DataSet::AddPendingChange(std::unique_ptr<TDatasetChange> change) {
  const int32_t r = change->FieldNumber;
  if (r >= 0) {
    const auto field = static_cast<size_t>(r);
    if (field >= pendingOfField_.size()) pendingOfField_.resize(field + 1, UINT32_MAX);
    pendingOfField_[field] = static_cast<uint32_t>(DataChangeList.size());
  }
  DataChangeList.push_back(std::move(change));
  ForgetCurrentRoute();
}

bool TQ3DataSet::IsValueChange(TField& Field, const void* Buffer) {
  if (!RecordLayerSettings().TestChanged || Field.Tag() == HistoryFieldTag) return true;
  const core::TFieldType type = Field.DataType();
  if (type == core::ftString || type == core::ftWideString) {
    const std::string current = Field.AsString();
    if (!Buffer) return !current.empty();
    std::string proposed;
    if (type == core::ftString) {
      const auto* text = static_cast<const char*>(Buffer);
      proposed.assign(text, strnlen(text, static_cast<size_t>(Field.DataSize())));
    } else {
      const auto* units = static_cast<const char16_t*>(Buffer);
      size_t n = 0;
      while (n < static_cast<size_t>(Field.DataSize() / 2) && units[n] != 0) ++n;
      proposed = FromUtf16(std::u16string_view(units, n));
    }
    return proposed != current;
  }
  if (!Buffer) return !Field.IsNull();
  // The current value is read into the field's copy: a read in place leaves
  // that copy as an earlier read (of another row, maybe) left it.
  if (!Field.Read()) return true;
  const std::vector<uint8_t>& current = Field.value_;
  const size_t n = static_cast<size_t>(Field.DataSize());
  return current.size() < n || std::memcmp(current.data(), Buffer, n) != 0;
}

void TQ3DataSet::CheckWritable(const TField& Field) {
  if (Field.calculated_ != nullptr) Field.calculated_->CheckWritable();
}

void TQ3DataSet::SetFieldData(TField& Field, const void* Buffer) {
  CheckEditing();
  // A write that changes nothing (with [Security] TestChanged) is no write,
  // of a calculated column as of any other.
  if (!ActiveBufferPresent() || !IsValueChange(Field, Buffer)) return;
  CheckWritable(Field);
  if (Field.FieldKind() == fkLookup) {
    DataEvent(&Field);
    return;
  }
  if (Field.Tag() == HistoryFieldTag) {
    // Clearing adds no ID, which the array check refuses as blank.
    int32_t id = 0;
    if (Buffer) std::memcpy(&id, Buffer, 4);
    SetHistoryArray(Field, AddToHistoryArray(GetHistoryArray(Field), id, GetHistoryDate()));
    return;
  }
  if (Field.FieldNo() <= 0) return;
  const int32_t r = Field.FieldNo() - 1;
  const int32_t R = active_.RowIndex;
  GetRecordsUpTo(R);
  const TSecurityType securityType = SecurityType();
  if (securityType != stOpenOr && securityType != stLogic) {
    std::string error;
    if (!FieldDataEligable(Field, Buffer, error, {})) {
      throw ETableSecurityViolation(error.empty() ? "Attempt to set field value to Invalid value"
                                                  : error);
    }
  }
  const core::TFieldType type = Field.DataType();
  if (!Buffer) {
    AddDataChange(R, r, 0, nullptr);
  } else if (type == core::ftString) {
    int32_t size = Field.DataSize();
    if (core::StreamStructureVersion() >= 89 || size > 8) {
      // The stored text ends at its first zero byte; the change keeps the
      // text and that terminator.
      const void* zero = std::memchr(Buffer, 0, static_cast<size_t>(size));
      if (zero)
        size = static_cast<int32_t>(static_cast<const uint8_t*>(zero) -
                                    static_cast<const uint8_t*>(Buffer)) +
               1;
    }
    AddDataChange(R, r, size, Buffer);
  } else if (type == core::ftWideString) {
    const auto* units = static_cast<const char16_t*>(Buffer);
    int32_t length = 0;
    while (length < Field.DataSize() / 2 && units[length] != 0) ++length;
    if (length > 0) {
      AddDataChange(R, r, 2 * length + 2, Buffer);
    } else {
      AddDataChange(R, r, 0, nullptr);
    }
  } else if (!Field.varying_ && Field.Info()->RawSize() > Field.DataSize()) {
    // A row stores a fixed-size value at its column's declared size, which
    // may be wider than the value (and than the buffer a write hands over):
    // the change holds the value zero-padded to that size, so that the row
    // writes the change's own bytes. The size is read now, as a calculated
    // column's may have changed since the field was made.
    AddPendingChange(
        TDatasetChange::CreatePadded(R, r, Field.DataSize(), Buffer, Field.Info()->RawSize()));
  } else {
    AddDataChange(R, r, Field.DataSize(), Buffer);
  }
  DataEvent(&Field);
}

// ---- history fields

core::THistoryArray TQ3DataSet::GetHistoryArray(TField& Field) {
  if (!ActiveBufferPresent() || Field.FieldNo() <= 0) return {};
  const int32_t R = active_.RowIndex;
  const int32_t r = Field.FieldNo() - 1;
  if (TDatasetChange* change = LastChangeOf(R, r, nullptr)) {
    return HistoryArrayFromBytes(change->Data(), change->DataSize);
  }
  if (R < 0 || active_.Flag == bfInserted || !GetRecordsUpTo(R)) return {};
  TDataRecord* row = RecordAt(R);
  return row ? row->GetHistoryArray(r) : core::THistoryArray{};
}

void TQ3DataSet::SetHistoryArray(TField& Field, const core::THistoryArray& HistoryArray) {
  CheckEditing();
  CheckWritable(Field);
  if (Field.FieldNo() <= 0) return;
  const int32_t R = active_.RowIndex;
  GetRecordsUpTo(R);
  const int32_t r = Field.FieldNo() - 1;
  core::THistoryArray sorted = HistoryArray;
  SortHistoryArray(sorted);
  std::string error;
  if (!FieldHistoryEligable(Field, sorted, error, {})) {
    throw ETableSecurityViolation(error.empty() ? "Attempt to set History field to Invalid value"
                                                : error);
  }
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i].LinkedID < 1) {
      throw Exception("Blank or invalid value in history field \"" + Field.FieldName() + "\"");
    }
    // An entry is in force from the start of its day: two starts on one
    // day clash whatever their times.
    if (i > 0 && core::DateOf(sorted[i].Index) == core::DateOf(sorted[i - 1].Index)) {
      throw Exception("Two or more values in history field \"" + Field.FieldName() +
                      "\" share the same date (" +
                      core::DateTimeToText(core::DateOf(sorted[i].Index)) + ")");
    }
  }
  AddPendingChange(std::make_unique<THistoryDatasetChange>(R, r, sorted));
  DataEvent(&Field);
}

}  // namespace kov::schema
