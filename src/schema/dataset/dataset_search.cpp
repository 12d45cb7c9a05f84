// Searching a dataset's rows, blob values as streams, and the field-path
// values through which logic texts and conditions read the current row.

#include <cstring>

#include "containers/quicksort.h"
#include "core/stream/history_array.h"
#include "core/stream/slp_interaction.h"
#include "core/text/string_list.h"
#include "core/variant/variant_collection.h"
#include "schema/dataset/blob_stream.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/records/history_ops.h"
#include "schema/tables/table_info.h"
#include "schema/text_compare.h"

namespace kov::schema {
namespace {

// Splits a semicolon list into fields, dropping only the spaces around a name: "Id; Name" gives Id
// and Name. An empty piece is looked up too, so "Id;" asks FieldByName for "Id" and then for "".
std::vector<TField*> FieldsNamed(const TQ3DataSet& ds, const std::string& names) {
  std::vector<TField*> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = names.find(';', start);
    std::string name = names.substr(start, end == std::string::npos ? end : end - start);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    fields.push_back(&ds.FieldByName(name));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

}  // namespace

// ---- searching

bool TQ3DataSet::Locate(const std::string& KeyFields, const core::Variant& KeyValues) {
  // The names are resolved before the first move, so a name that raises leaves the current row
  // where it was.
  const std::vector<TField*> fields = FieldsNamed(*this, KeyFields);
  for (First(); !Eof(); Next()) {
    bool match = true;
    // A single key is compared with KeyValues itself; only several keys take it as an array.
    if (fields.size() == 1) {
      match = core::VarEqual(fields[0]->AsVariant(), KeyValues);
    } else {
      const core::VariantArray& values = KeyValues.ArrayData();
      for (size_t i = 0; match && i < fields.size(); ++i) {
        // Too few values make the row a mismatch, while surplus ones are ignored.
        match = static_cast<int64_t>(i) < values.ElementCount() &&
                core::VarEqual(fields[i]->AsVariant(), values.At(static_cast<int64_t>(i)));
      }
    }
    // The dataset stays on the matching row; without a match it is left at the end.
    if (match) return true;
  }
  return false;
}

// Takes KeyFields and ResultFields as one name each, with no splitting at semicolons, and moves
// this dataset without restoring its row. False is the answer when no row matches.
core::Variant TQ3DataSet::Lookup(const std::string& KeyFields, const core::Variant& KeyValues,
                                 const std::string& ResultFields) {
  core::Variant result(false);
  try {
    TField& key = FieldByName(KeyFields);
    TField& value = FieldByName(ResultFields);
    for (First(); !Eof(); Next()) {
      if (core::VarEqual(key.AsVariant(), KeyValues)) {
        result = value.AsVariant();
        break;
      }
    }
  } catch (const std::exception&) {
    // A failed search answers what it found so far.
  }
  return result;
}

// ---- field paths

core::Variant TQ3DataSet::RunCustomfnFn(const std::string&, const std::vector<core::Variant>&) {
  return core::Variant(false);
}

core::Variant TQ3DataSet::GetLinkedFieldValueAsVar(core::TStringList&) {
  return core::Variant::Null();
}

core::Variant TQ3DataSet::GetFieldValueAsVar(core::TStringList& FieldNameSL,
                                             bool UseHistoryArrayVariants) {
  if (FieldNameSL.Count() != 1) return GetLinkedFieldValueAsVar(FieldNameSL);
  try {
    const std::string name = FieldNameSL[0];
    if (TFieldInfo* info = fieldsList_->GetFieldInfo(name)) {
      TField& field = FieldByName(info->FieldName());
      if (info->IsLinkedMultiValueField()) {
        core::THistoryArray entries = GetHistoryArray(field);
        // The path entry may carry dates. One date asks for the ID at that date, null if there is
        // none; with two or more, the first two bound the entries returned; without dates the
        // whole history is returned.
        const auto filter = FieldNameSL.GetObject(0) ? FieldNameSL.ObjectAs<core::TFilterParams>(0)
                                                     : std::shared_ptr<core::TFilterParams>();
        if (filter && filter->Params.size() == 1) {
          int32_t id = 0;
          if (!GetHistoryIDAt(entries, filter->Params[0].AsDate(), id)) {
            return core::Variant::Null();
          }
          return core::Variant(id);
        }
        if (filter && filter->Params.size() >= 2) {
          entries =
              HistoryArrayFilter(entries, filter->Params[0].AsDate(), filter->Params[1].AsDate());
        }
        return UseHistoryArrayVariants ? core::VarHistoryArrayCreate(entries)
                                       : core::VarCollectionCreate(entries);
      }
      core::Variant value = field.AsVariant();
      // Null text reads as an empty string, so a condition can compare it as text; a null of
      // another type is passed on as it is.
      if (value.IsNull() &&
          (field.DataType() == core::ftString || field.DataType() == core::ftWideString)) {
        return core::Variant(std::string());
      }
      return value;
    }
    if (SameText(name, "ApplicationName")) return core::Variant(GetApplicationName());
    // This changes the caller's own list: a path of "Site" goes on as "ORIGINAL", "Site".
    FieldNameSL.Insert(0, "ORIGINAL");
    return GetLinkedFieldValueAsVar(FieldNameSL);
  } catch (const Exception&) {
    return GetLinkedFieldValueAsVar(FieldNameSL);
  }
}

core::Variant TQ3DataSet::SecurityGetVal(const core::TStringList& FieldPath) {
  // Takes exactly one name and hands on the field's own value, without the empty string
  // GetFieldValueAsVar puts in place of null text.
  if (FieldPath.Count() != 1) throw containers::EAssertionFailed("Assertion failure");
  return FieldByName(FieldPath[0]).AsVariant();
}

void TQ3DataSet::GetFieldVar(const std::string& VarName, double& Value, bool& Found) {
  try {
    // A null field reads as 0 and still counts as found. When the read raises, Value keeps what
    // the caller put there.
    Value = FieldByName(VarName).AsFloat();
    Found = true;
  } catch (const Exception&) {
    Found = false;
  }
}

// ---- blobs

std::vector<uint8_t> TQ3DataSet::GetBlobFieldData(TField& Field) {
  std::vector<uint8_t> value;
  const int32_t size = GetFieldStorageSize(Field, RecNo());
  if (size > 0 && ReadValue(Field, -2, value)) {
    // The storage size decides the length: longer bytes are cut to it.
    value.resize(static_cast<size_t>(size));
  } else {
    value.clear();
  }
  return value;
}

std::unique_ptr<core::TStream> TQ3DataSet::CreateBlobStream(TField& Field, TBlobStreamMode Mode) {
  if (Mode != bmRead) {
    CheckEditing();
    CheckWritable(Field);
  }
  return std::make_unique<TQ3StoredBlobStream>(*this, Field, Mode);
}

// Copies the value and notes the record number, so later writes go to this row even after the
// dataset moves. With bmWrite, a stream destroyed without a Write clears the field. The destructor
// may call the dataset and the field, so both must outlive the stream.
TQ3StoredBlobStream::TQ3StoredBlobStream(TQ3DataSet& DataSet, TField& Field, TBlobStreamMode Mode)
    : fBuffer(DataSet.GetBlobFieldData(Field)),
      fDS(DataSet),
      fField(Field),
      fRecNo(DataSet.RecNo()),
      fClearOnDestroy(Mode == bmWrite) {}

TQ3StoredBlobStream::~TQ3StoredBlobStream() {
  if (!fClearOnDestroy) return;
  try {
    fDS.AddDataChange(fRecNo, fField.FieldNo() - 1, 0, nullptr);
  } catch (...) {
    // A destructor must not throw; the field then keeps its value.
  }
}

int64_t TQ3StoredBlobStream::Read(void* buffer, int64_t count) {
  const int64_t available = static_cast<int64_t>(fBuffer.size()) - fPosition;
  // After a seek past the end available is negative (10 bytes, position 12: -2); the lower bound
  // of 0 then makes this an empty read that leaves the position alone.
  const int64_t n = std::max<int64_t>(0, std::min(count, available));
  if (n > 0) std::memcpy(buffer, fBuffer.data() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

int64_t TQ3StoredBlobStream::Write(const void* buffer, int64_t count) {
  if (count < 0) count = 0;
  // The value ends where the write ends: with 10 bytes held, writing 3 at position 2 leaves 5. A
  // write beyond the end fills the gap with zeros.
  fBuffer.resize(static_cast<size_t>(fPosition + count));
  if (count > 0) std::memcpy(fBuffer.data() + fPosition, buffer, static_cast<size_t>(count));
  fPosition += count;
  // The whole buffer is sent at each call, not just the new bytes, so the row's pending value is
  // complete after every Write.
  fDS.AddDataChange(fRecNo, fField.FieldNo() - 1, static_cast<int32_t>(fBuffer.size()),
                    fBuffer.data());
  fClearOnDestroy = false;
  return count;
}

int64_t TQ3StoredBlobStream::Seek(int64_t offset, core::TSeekOrigin origin) {
  int64_t position = offset;
  if (origin == core::TSeekOrigin::soCurrent) position = fPosition + offset;
  if (origin == core::TSeekOrigin::soEnd) position = static_cast<int64_t>(fBuffer.size()) + offset;
  // Checked before fPosition is set, so a refused seek keeps the old position. A position past the
  // end is accepted.
  if (position < 0) throw core::EStreamError("Seek before the start of the blob stream");
  fPosition = position;
  return fPosition;
}

// A negative size counts as 0 and growth is filled with zeros. The position stays, so after
// shrinking below it Read returns 0 bytes.
void TQ3StoredBlobStream::SetSize(int64_t size) {
  fBuffer.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
}

}  // namespace kov::schema
