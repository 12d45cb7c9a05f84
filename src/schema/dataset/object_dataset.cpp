/*
 * Shows a list of objects as dataset rows whose columns come from the row class's published
 * properties. The constructor builds the column descriptions, each pointing to its property, and
 * later reads and writes go through that pointer. Reading turns a property into a column value and
 * then into native bytes; writing goes the opposite way. An edit lands either directly in the row
 * object or in a pending change that DoBatchPost applies. Field numbers count from 1 in the
 * dataset but from 0 in the row object's methods.
 */
#include "schema/dataset/object_dataset.h"

#include <algorithm>
#include <cstring>

#include "containers/quicksort.h"
#include "platform/utf16.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/field_value.h"
#include "schema/records/field_buffer.h"

namespace kov::schema {
namespace {

constexpr int32_t kDefaultStringChars = 255;
constexpr int32_t kDefaultWideStringChars = 1024;

using core::TPropertyKind;

// The order of the names matters as well as their spelling, because ordinal 0 is later read as
// False and 1 as True.
bool IsBooleanEnumeration(const core::TPropertyInfo& prop) {
  return prop.ValueNames.size() == 2 && prop.ValueNames[0] == "False" &&
         prop.ValueNames[1] == "True";
}

bool IsNarrowString(TPropertyKind kind) {
  return kind == TPropertyKind::ShortString || kind == TPropertyKind::NarrowString;
}

// The ordinal of an enumeration property's value (a Boolean reads 0 or 1).
int32_t OrdinalOf(const core::Variant& v) {
  if (v.BaseType() == core::varBoolean) return v.AsBoolean() ? 1 : 0;
  return v.AsInteger();
}

// The bytes a value takes in a column, its terminator included.
int32_t StoredLength(core::TFieldType type, const core::Variant& value) {
  // For a length of 6 this gives 7 in a narrow column and 8 in a wide one, whose terminator takes
  // two bytes.
  const int32_t length = FieldValueLength(type, value);
  if (type == core::ftString) return length + 1;
  if (type == core::ftWideString) return length + 2;
  return length;
}

}  // namespace

std::string GetEnumeratedAlias(const std::string& EnumName) { return EnumName; }

// ---------------------------------------------------------------- the row

TFieldInfoList* TDatasetableObject::GetFieldsList() {
  return fOwningDataset != nullptr ? &fOwningDataset->FieldsList() : nullptr;
}

// FieldNumber counts from 0. Null without an owner, for a number out of range and for a column not
// bound to a property; the callers then read no value or write nothing.
TPropFieldInfo* TDatasetableObject::InfoAt(int32_t FieldNumber) {
  TFieldInfoList* list = GetFieldsList();
  if (list == nullptr || FieldNumber < 0 || FieldNumber >= list->Count()) return nullptr;
  return dynamic_cast<TPropFieldInfo*>(list->GetItem(FieldNumber));
}

core::Variant TDatasetableObject::ColumnValue(const TPropFieldInfo& info) const {
  const core::TPropertyInfo& prop = *info.pProp();
  const core::Variant raw = prop.Get(*this);
  switch (info.PropKind()) {
    case TPropertyKind::Integer:
      return core::Variant(raw.AsInteger());
    case TPropertyKind::Enumeration: {
      const int32_t ordinal = OrdinalOf(raw);
      if (info.FieldType() == core::ftString) {
        // An ordinal without a name reads as null: with three names, 1 gives the second name and 3
        // gives null.
        if (ordinal < 0 || ordinal >= info.DropDownStringList.Count()) return core::Variant::Null();
        return core::Variant(info.DropDownStringList[ordinal]);
      }
      // Only the low byte decides, so 256 reads as False and -1 as True.
      if (info.FieldType() == core::ftBoolean) return core::Variant((ordinal & 0xFF) != 0);
      return core::Variant(ordinal);
    }
    case TPropertyKind::Float:
      if (info.FieldType() == core::ftDateTime) {
        const core::TDateTime date = raw.AsDate();
        return date == 0 ? core::Variant::Null() : core::Variant::Date(date);
      }
      return core::Variant(raw.AsDouble());
    default:
      return core::Variant(Utf16Copy(core::VarToStr(raw), 1, info.NumChars()));
  }
}

bool TDatasetableObject::GetFieldData(int32_t FieldNumber, void* FieldBuffer, THistoryDateMode,
                                      core::TDateTime) {
  TPropFieldInfo* info = InfoAt(FieldNumber);
  if (info == nullptr) return false;
  const core::Variant value = ColumnValue(*info);
  if (value.IsNull()) return false;
  // A null buffer only asks whether there is a value.
  if (FieldBuffer == nullptr) return true;
  // FieldBuffer must have room for this many bytes, terminator included; the copy below also stops
  // at the end of the bytes actually made.
  const size_t n = static_cast<size_t>(StoredLength(info->FieldType(), value));
  const std::vector<uint8_t> bytes = FieldBufferOf(info->FieldType(), value, 0);
  std::memcpy(FieldBuffer, bytes.data(), std::min(n, bytes.size()));
  return true;
}

int32_t TDatasetableObject::GetFieldDataSize(int32_t FieldNumber) {
  TPropFieldInfo* info = InfoAt(FieldNumber);
  if (info == nullptr) return 0;
  const core::Variant value = ColumnValue(*info);
  return value.IsNull() ? 0 : StoredLength(info->FieldType(), value);
}

void TDatasetableObject::SetFieldData(int32_t FieldNumber, const void* FieldBuffer,
                                      int32_t FieldSize) {
  TPropFieldInfo* info = InfoAt(FieldNumber);
  if (FieldBuffer == nullptr || info == nullptr || !info->pProp()->Set) return;
  const core::TPropertyInfo& prop = *info->pProp();
  // A change of unknown size holds at most a full value of the column and
  // its terminator.
  const int32_t size = FieldSize >= 0
                           ? FieldSize
                           : std::max(FixedDataSize(info->FieldType()), info->GetDataSize() + 2);
  // Numeric, Boolean and date properties cannot hold a null, so the cases below store 0, False or
  // the zero date instead. The zero date reads back as null, but a number reads back as 0.
  const core::Variant value = ReadFieldValue(info->FieldType(), FieldBuffer, size);
  switch (info->PropKind()) {
    case TPropertyKind::Integer:
      prop.Set(*this, core::Variant(value.IsNull() ? 0 : value.AsInteger()));
      break;
    case TPropertyKind::Enumeration:
      if (info->FieldType() == core::ftString) {
        // BuildColumns adds the names in ordinal order, so the index of a name is the ordinal to
        // store.
        const int32_t index = info->DropDownStringList.IndexOf(core::VarToStr(value));
        if (index >= 0) prop.Set(*this, core::Variant(index));
      } else if (info->FieldType() == core::ftBoolean) {
        prop.Set(*this, core::Variant(!value.IsNull() && value.AsBoolean()));
      } else {
        prop.Set(*this, core::Variant(value.IsNull() ? 0 : value.AsInteger()));
      }
      break;
    case TPropertyKind::Float:
      if (info->FieldType() == core::ftDateTime) {
        prop.Set(*this, core::Variant::Date(value.IsNull() ? 0 : value.AsDate()));
      } else {
        prop.Set(*this, core::Variant(value.IsNull() ? 0.0 : value.AsDouble()));
      }
      break;
    default:
      prop.Set(*this, core::Variant(core::VarToStr(value)));
      break;
  }
}

// ---------------------------------------------------------------- the dataset

TObjectDataset::TObjectDataset(const TDatasetableObjectClass& AObjectClass,
                               TStringSizeProc AStringSizeProc)
    : fObjectClass(AObjectClass), fStringSizeProc(std::move(AStringSizeProc)) {
  BuildColumns();
}

// Closes while this class's part still exists: after this destructor a virtual call no longer
// reaches the CloseData override that empties the rows.
TObjectDataset::~TObjectDataset() { Close(); }

// PropertiesSL and the column list grow together, so index i in PropertiesSL is field number i +
// 1, which SetView and SortOnField rely on. The property number counts skipped kinds too: if
// property 0 has no column, property 1 becomes field 1 but keeps property number 1.
void TObjectDataset::BuildColumns() {
  const auto& props = fObjectClass.Properties().Properties();
  // Floating-point properties are date-times when they hold dates; a row of
  // the class, made once, tells which.
  TRecordRef<TDatasetableObject> prototype;
  for (size_t i = 0; i < props.size(); ++i) {
    const core::TPropertyInfo& prop = *props[i];
    auto info = std::make_unique<TPropFieldInfo>();
    int32_t chars = 0;
    switch (prop.Kind) {
      case TPropertyKind::Integer:
        info->SetFieldType(core::ftInteger);
        break;
      case TPropertyKind::Enumeration:
        if (IsBooleanEnumeration(prop)) {
          info->SetFieldType(core::ftBoolean);
        } else {
          info->SetFieldType(core::ftString);
          for (const std::string& name : prop.ValueNames)
            info->DropDownStringList.Add(GetEnumeratedAlias(name));
        }
        break;
      case TPropertyKind::Float:
        if (!prototype) prototype = fObjectClass.CreateObject();
        // The type comes from the value a new object returns, so a date property must return a
        // date variant even before it is set, or its column becomes a plain float.
        info->SetFieldType(prop.Get(*prototype).BaseType() == core::varDate ? core::ftDateTime
                                                                            : core::ftFloat);
        break;
      case TPropertyKind::ShortString:
      case TPropertyKind::NarrowString:
      case TPropertyKind::NativeString:
        chars = IsNarrowString(prop.Kind) ? kDefaultStringChars : kDefaultWideStringChars;
        if (fStringSizeProc) fStringSizeProc(prop.Name, chars);
        // The callback may supply any size. The upper limits keep the byte size within the
        // uint16_t given to SetSize: 0x7FFF wide characters take 65534 bytes, and 0xFFFF narrow
        // ones take 65535.
        chars = std::clamp(chars, 0, IsNarrowString(prop.Kind) ? 0xFFFF : 0x7FFF);
        info->SetFieldType(IsNarrowString(prop.Kind) ? core::ftString : core::ftWideString);
        info->SetSize(static_cast<uint16_t>(IsNarrowString(prop.Kind) ? chars : chars * 2));
        info->SetCharSetMaxSizeChars(chars);
        break;
      default:
        continue;  // no column for this kind
    }
    info->SetPropKind(prop.Kind);
    info->SetPropertyNum(static_cast<int32_t>(i));
    info->SetFieldName(prop.Name);
    info->SetFieldDescription(fObjectClass.GetPropertyAlias(prop.Name));
    info->SetPProp(&prop);
    // The list only borrows the description, which the next line hands over to its owner, so the
    // pointer has to be taken before that move.
    PropertiesSL.AddObject(prop.Name, core::Unowned(info.get()));
    OwnFieldInfo(std::move(info));
  }
}

void TObjectDataset::AddObject(TRecordRef<TDatasetableObject> ADSObject) {
  // The reference is taken first because the move below empties ADSObject; the row list then keeps
  // the object alive.
  TDatasetableObject& object = *ADSObject;
  AddDataRecordToDS(std::move(ADSObject));
  // Set before OnAdded, so that the object can already reach its columns there.
  object.SetOwningDataset(this);
  object.OnAdded();
  Refresh();
}

// Returns to the same row number, not the same object, so after a sort another object may be
// current. The number is capped at the last row: from 4 with three rows left it becomes 2. Nothing
// happens during an edit or insert, which keeps the position from moving under it.
void TObjectDataset::Refresh() {
  if (!Active() || State() != dsBrowse) return;
  const int32_t current = RecNo();
  First();
  if (current > 0) SetRecNo(std::min(current, RecordCount() - 1));
}

// Also null when the row is not an object of this kind, such as the TInsertRecord that stands for
// a new row until DoBatchPost replaces it.
TDatasetableObject* TObjectDataset::GetCurrentObject() const {
  const int32_t current = RecNo();
  return current < 0 ? nullptr : dynamic_cast<TDatasetableObject*>(RecordAt(current));
}

bool TObjectDataset::HasUndeleted() const {
  for (int32_t i = 0; i < RecordCount(); ++i) {
    TDataRecord* row = RecordAt(i);
    if (row != nullptr && !row->GetDeleted()) return true;
  }
  return false;
}

void TObjectDataset::SetView(int32_t AViewNo) {
  if (fObjectClass.GetViewCount() == 0) return;
  fViewNo = AViewNo;
  const std::string sortProperty = fObjectClass.GetViewSortProperty(AViewNo);
  // IndexOf gives -1 for an unknown property, which the + 1 turns into 0, meaning no sort column;
  // index 2 becomes field 3.
  const int32_t sortField = sortProperty.empty() ? 0 : PropertiesSL.IndexOf(sortProperty) + 1;
  // An unchanged sort column leaves the rows in their present order.
  if (sortField == fSortField) return;
  fSortField = sortField;
  if (fSortField > 0) {
    SortOnField(fSortField);
    Refresh();
  }
}

// Leaves fSortField alone, so a direct call sorts once, while later edits sort again only on the
// view's column.
void TObjectDataset::SortOnField(int32_t FieldNo) {
  if (FieldNo < 1 || FieldNo > PropertiesSL.Count()) return;
  auto* column = static_cast<TPropFieldInfo*>(PropertiesSL.GetObject(FieldNo - 1).get());
  if (column->FieldType() != core::ftInteger) return;
  // Must be set before the sort, since CompareProperty reads the column from here.
  PropertyToCompare = column;
  auto& rows = RecordsList();
  // The stable sort keeps rows with equal values in their previous order, so sorting again after
  // an edit does not shuffle them.
  std::stable_sort(rows.begin(), rows.end(), [this](const auto& a, const auto& b) {
    return CompareProperty(a.Get(), b.Get()) < 0;
  });
}

int32_t TObjectDataset::CompareProperty(TDataRecord* Item1, TDataRecord* Item2) const {
  if (PropertyToCompare == nullptr || PropertyToCompare->FieldType() != core::ftInteger) return 0;
  auto value = [this](TDataRecord* row) {
    auto* object = dynamic_cast<TDatasetableObject*>(row);
    // A row that is not an object sorts as if its value were 0.
    return object == nullptr ? 0 : PropertyToCompare->pProp()->Get(*object).AsInteger();
  };
  const int32_t a = value(Item1);
  const int32_t b = value(Item2);
  // Compared rather than subtracted, because a difference such as -2147483648 - 1 does not fit in
  // 32 bits.
  return a < b ? -1 : (a > b ? 1 : 0);
}

void TObjectDataset::SetFieldData(TField& Field, const void* Buffer) {
  const int32_t current = RecNo();
  TDatasetableObject* object = nullptr;
  // The direct path needs an existing row that is not being inserted and a field with a number
  // above 0; everything else goes to the base class.
  if (!StoreChanges && State() != dsInsert && current >= 0 && Field.FieldNo() > 0 &&
      GetRecordsUpTo(current)) {
    object = dynamic_cast<TDatasetableObject*>(RecordAt(current));
  }
  if (object != nullptr) {
    // The row counts fields from 0, and -1 says that the size of the value is unknown.
    object->SetFieldData(Field.FieldNo() - 1, Buffer, -1);
    // The base method does not run on this path, so the change is announced here.
    if (OnDataChange) OnDataChange(&Field);
  } else {
    TQ3DataSet::SetFieldData(Field, Buffer);
  }
  if (Field.FieldNo() == fSortField && fSortField > 0) SortOnField(fSortField);
}

// The rows are already in the list, so opening only applies the view and marks everything as
// retrieved; GetNextXRecords accordingly reports 0 more.
bool TObjectDataset::OpenData() {
  SetView(fViewNo);
  SetRetrievedAll();
  return true;
}

int32_t TObjectDataset::GetNextXRecords(int32_t) {
  SetRetrievedAll();
  return 0;
}

// Drops the list's references from the last row to the first; an object lives on only if something
// else still refers to it. OpenData fetches nothing, so the rows have to be added again after
// this.
void TObjectDataset::CloseData() {
  auto& rows = RecordsList();
  while (!rows.empty()) rows.pop_back();
}

bool TObjectDataset::DoBatchPost() {
  auto& rows = RecordsList();
  // Rows deleted by the batch leave the list only after every change is
  // applied, so that each change still finds the row it was made on.
  std::vector<int32_t> removed;
  for (const auto& change : BatchChanges()) {
    const auto index = static_cast<size_t>(change->RecordNumber);
    if (change->RecordNumber < 0 || index >= rows.size()) continue;
    TRecordRef<TDataRecord>& slot = rows[index];
    if (!slot) continue;
    if (change->GetIsDeletion()) {
      slot->SetDeleted(true);
      // With KeepDeletedRecords the row stays in the list, marked as deleted, and HasUndeleted
      // passes over it.
      if (!KeepDeletedRecords) removed.push_back(change->RecordNumber);
      continue;
    }
    if (dynamic_cast<TInsertRecord*>(slot.Get()) != nullptr) {
      TRecordRef<TDatasetableObject> object = fObjectClass.CreateObject();
      // The owner has to be set before the change is applied, because SetFieldData finds its
      // column through the owner and writes nothing without one.
      object->SetOwningDataset(this);
      slot = std::move(object);
    }
    if (dynamic_cast<TDatasetableObject*>(slot.Get()) != nullptr)
      slot->ApplyDataChange(change->AsRecordChange());
  }
  // A row deleted twice must be erased once, and erasing from the back keeps the remaining numbers
  // right. From 4, 1, 4 this makes 1, 4 and erases row 4 and then row 1; erasing 1 first would
  // shift row 4 to 3.
  std::sort(removed.begin(), removed.end());
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
    const size_t before = rows.size();
    rows.erase(rows.begin() + *it);
    if (rows.size() != before - 1) throw containers::EAssertionFailed("Assertion failure");
  }
  return true;
}

}  // namespace kov::schema
