#include "schema/dataset/dataset_field.h"

#include <cmath>
#include <cstring>

#include "platform/utf16.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/function_field.h"
#include "schema/records/query_record.h"
#include "schema/records/record_block.h"

namespace kov::schema {
namespace {

template <class T>
T ReadAs(const std::vector<uint8_t>& bytes) {
  T value{};
  if (bytes.size() >= sizeof value) {
    std::memcpy(&value, bytes.data(), sizeof value);  // a fixed copy, not a library call
  } else if (!bytes.empty()) {
    std::memcpy(&value, bytes.data(), bytes.size());
  }
  return value;
}

// The text of an 8-bit value: the bytes up to the first zero.
std::string NarrowText(const std::vector<uint8_t>& bytes) {
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  const void* zero = std::memchr(begin, 0, bytes.size());
  return std::string(begin, zero ? static_cast<const char*>(zero) : begin + bytes.size());
}

std::string WideText(const std::vector<uint8_t>& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  const size_t zero = units.find(u'\0');
  if (zero != std::u16string::npos) units.resize(zero);
  return FromUtf16(units);
}

// A date or time column's stored number as a day number: a date counts
// days (worked out in 64 bits, so that every stored number gives a day), a
// time milliseconds of the day.
double DayNumberOf(core::TFieldType type, int32_t stored) {
  return type == core::ftDate ? static_cast<double>(int64_t{stored} - 693594) : stored / 86400000.0;
}

// The bytes a float or date column is stored in (0 for other types).
uint16_t StoredDoubleSize(core::TFieldType type) {
  switch (type) {
    case core::ftFloat:
    case core::ftDateTime:
    case core::ftTimeStamp:
      return 8;
    case core::ftDate:
    case core::ftTime:
      return 4;
    default:
      return 0;
  }
}

// A float or date value located in its row's block, as AsVariant would
// give it (a date as its day number; null as 0): false unless the column is
// stored at the field's own type and size.
bool StoredDouble(core::TFieldType type, const TBlockField* column, const uint8_t* bytes,
                  uint32_t length, double& value) {
  const uint16_t size = StoredDoubleSize(type);
  if (!column || column->FieldType != type || column->Size != size ||
      (length != 0 && length < size))
    return false;
  if (length == 0) {
    value = 0;
  } else if (size == 8) {
    double stored = 0;
    std::memcpy(&stored, bytes, sizeof stored);
    value = type == core::ftFloat ? stored : TimeStampMSecsToDateTime(stored);
  } else {
    int32_t stored = 0;
    std::memcpy(&stored, bytes, sizeof stored);
    value = DayNumberOf(type, stored);
  }
  return true;
}

}  // namespace

int32_t FixedDataSize(core::TFieldType type) {
  switch (type) {
    case core::ftSmallint:
    case core::ftWord:
    case core::ftBoolean:
      return 2;
    case core::ftInteger:
    case core::ftAutoInc:
    case core::ftDate:
    case core::ftTime:
      return 4;
    case core::ftFloat:
    case core::ftCurrency:
    case core::ftBCD:
    case core::ftDateTime:
    case core::ftTimeStamp:
    case core::ftLargeint:
      return 8;
    default:
      return 0;
  }
}

TField::TField(TQ3DataSet& dataSet, TFieldInfo* info, core::TFieldType type, TFieldKind kind,
               int32_t fieldNo, int32_t tag, int32_t size)
    : dataSet_(dataSet),
      info_(info),
      name_(info->FieldName()),
      type_(type),
      kind_(kind),
      fieldNo_(fieldNo),
      tag_(tag),
      size_(size),
      blob_(IsBlobType(type_)),
      varying_(FixedDataSize(type_) == 0) {
  if (type_ == core::ftString) {
    dataSize_ = size_ + 1;
  } else if (type_ == core::ftWideString) {
    dataSize_ = (size_ + 1) * 2;
  } else if (IsBlob()) {
    dataSize_ = 0;
  } else {
    dataSize_ = FixedDataSize(type_);
    if (dataSize_ == 0) dataSize_ = size_;
  }
  // A history column reads as the 32-bit ID in force.
  readSize_ = std::max({dataSize_, static_cast<int32_t>(info->RawSize()), 4});
}

bool TField::Read() const { return dataSet_.ReadValue(const_cast<TField&>(*this), -2, value_); }

// Both are defined inline here, where every read in place calls them: the
// fast path then leaves the located bytes in registers, and only another
// case calls the dataset.
inline bool TField::KnowsQueryRoute() const {
  // The route as TQ3DataSet::CurrentRoute keeps it, used only while it is
  // current and its row is still in its slot.
  const TQ3DataSet& data = dataSet_;
  const TQ3DataSet::TCurrentRowRoute& route = data.route_;
  if (route.stamp != data.readStamp_ || route.query == nullptr) return false;
  const auto index = static_cast<size_t>(route.index);
  if (index >= data.fRecordsList.size() || data.fRecordsList[index].Get() != route.row)
    return false;
  // The row's column list is the one found to show the field's column
  // (TQ3DataSet::ShowsOwnColumn).
  return route.columns != nullptr && route.columns == checkedColumns_;
}

inline const TBlockField* TField::LocateKnownCalculated(const uint8_t*& bytes,
                                                        uint32_t& length) const {
  // The column's form is as it was made (TQ3DataSet::CalculatedColumn).
  if (!KnowsQueryRoute() || !calcBlockSet_) return nullptr;
  const TQueryFunctionFieldInfo& calculated = *calculated_;
  if (calcBlock_.Number != calculated.FieldNumber() ||
      calcBlock_.FieldType != calculated.FieldType() || calcRawSize_ != calculated.RawSize() ||
      calcBlock_.LinkedMultiValue) {
    return nullptr;
  }
  const TRecordBlock& block = dataSet_.route_.query->Data;
  TFieldSpan span;
  if (!LocateSoundWideField(block.data(), block.size(), calcBlock_.Number, span)) return nullptr;
  bytes = block.data() + span.Start;
  length = span.Length;
  return &calcBlock_;
}

inline const TBlockField* TField::LocateKnownQueryColumn(const uint8_t*& bytes,
                                                         uint32_t& length) const {
  if (!KnowsQueryRoute()) return nullptr;
  const TQ3DataSet::TCurrentRowRoute& route = dataSet_.route_;
  // The table row at the column's slot as the row holds it now, among those
  // the route keeps (TQ3DataSet::LocateCurrentValue).
  const int32_t slot = query_->TableNumber();
  if (slot < 0 || static_cast<size_t>(slot) >= TQ3DataSet::TCurrentRowRoute::kTables)
    return nullptr;
  const auto at = static_cast<size_t>(slot);
  const auto& tables = route.query->TableRecordsList;
  const TTableRecord* table = route.tables[at];
  if (table == nullptr || at >= tables.size() || tables[at].Get() != table) return nullptr;
  // The column's place in that table's layout is the one placed last
  // (TQ3DataSet::PlaceQueryColumn), read from the block.
  const TFieldInfoList* fields = route.tableFields[at];
  const int32_t n = query_->TableFieldNumber();
  if (fields == nullptr || fields != tableFields_ || !tableDirect_ || n < 0 ||
      n >= fields->Count() || fields->Items()[static_cast<size_t>(n)] != tableField_ ||
      tableBlock_.LinkedMultiValue) {
    return nullptr;
  }
  // The block held shaped by the shape the column's span was worked out for
  // (TQ3DataSet::LocatedInRow).
  uint16_t shape = 0;
  const uint8_t* columns = table->Data.ShapedColumns(shape);
  if (columns == nullptr || shape == 0 || shape != shapeOfSpan_) return nullptr;
  bytes = columns + shapeSpan_.Start;
  length = shapeSpan_.Length;
  return &tableBlock_;
}

inline const TBlockField* TField::LocateInPlace(const uint8_t*& bytes, uint32_t& length) const {
  if (inPlace_ == ipNone) return nullptr;
  if (inPlace_ == ipQueryColumn || inPlace_ == ipCalculated) {
    auto known = [&] {
      return inPlace_ == ipQueryColumn ? LocateKnownQueryColumn(bytes, length)
                                       : LocateKnownCalculated(bytes, length);
    };
    if (const TBlockField* column = known()) [[likely]]
      return column;
    // A row's first read works its route out, and is then read like the
    // others.
    if (dataSet_.route_.stamp != dataSet_.readStamp_) {
      dataSet_.CurrentRoute();
      if (const TBlockField* column = known()) return column;
    }
  }
  return dataSet_.LocateCurrentValue(const_cast<TField&>(*this), bytes, length);
}

bool TField::IsNull() const {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (LocateInPlace(bytes, length)) return length == 0;
  return !Read();
}

bool TField::GetData(void* buffer) const {
  return dataSet_.GetFieldData(const_cast<TField&>(*this), buffer);
}

std::vector<uint8_t> TField::AsBytes() const {
  if (!Read()) return {};
  if (type_ == core::ftString) {
    const void* zero = std::memchr(value_.data(), 0, value_.size());
    const size_t n = zero ? static_cast<const uint8_t*>(zero) - value_.data() : value_.size();
    return std::vector<uint8_t>(value_.begin(), value_.begin() + static_cast<ptrdiff_t>(n));
  }
  return value_;
}

core::Variant TField::AsVariant() const {
  if (!Read()) return core::Variant::Null();
  if (ReadsHistoryID()) return ReadAs<int32_t>(value_);
  switch (type_) {
    case core::ftString:
      return NarrowText(value_);
    case core::ftWideString:
      return WideText(value_);
    case core::ftSmallint:
      return static_cast<int32_t>(ReadAs<int16_t>(value_));
    case core::ftWord:
      return static_cast<int32_t>(ReadAs<uint16_t>(value_));
    case core::ftBoolean:
      return ReadAs<uint16_t>(value_) != 0;
    case core::ftInteger:
    case core::ftAutoInc:
      return ReadAs<int32_t>(value_);
    case core::ftLargeint:
      return ReadAs<int64_t>(value_);
    case core::ftFloat:
    case core::ftCurrency:
    case core::ftBCD:
      return ReadAs<double>(value_);
    case core::ftDate:
    case core::ftTime:
      return core::Variant::Date(DayNumberOf(type_, ReadAs<int32_t>(value_)));
    case core::ftDateTime:
    case core::ftTimeStamp:
      return core::Variant::Date(TimeStampMSecsToDateTime(ReadAs<double>(value_)));
    default:
      return std::string(value_.begin(), value_.end());
  }
}

std::string TField::AsString() const {
  if (type_ == core::ftString) {
    // Text stored as 8-bit text is taken from the block up to its first zero,
    // as the copy that Read makes would give it.
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (const TBlockField* column = LocateInPlace(bytes, length);
        column && column->FieldType == core::ftString) {
      const auto* text = reinterpret_cast<const char*>(bytes);
      const void* zero = length > 0 ? std::memchr(text, 0, length) : nullptr;
      return std::string(text, zero ? static_cast<const char*>(zero) : text + length);
    }
  }
  if (!Read()) return {};
  if (!ReadsHistoryID()) {
    if (type_ == core::ftString) return NarrowText(value_);
    if (type_ == core::ftWideString) return WideText(value_);
    if (IsBlob()) return std::string(value_.begin(), value_.end());
  }
  return AsVariant().AsString();
}

bool TField::ReadInteger(int64_t& value) const {
  if (ReadsHistoryID()) {
    value = Read() ? ReadAs<int32_t>(value_) : 0;
    return true;
  }
  switch (type_) {
    case core::ftInteger:
    case core::ftAutoInc:
      value = Read() ? ReadAs<int32_t>(value_) : 0;
      return true;
    case core::ftSmallint:
      value = Read() ? ReadAs<int16_t>(value_) : 0;
      return true;
    case core::ftWord:
      value = Read() ? ReadAs<uint16_t>(value_) : 0;
      return true;
    case core::ftLargeint:
      value = Read() ? ReadAs<int64_t>(value_) : 0;
      return true;
    default:
      return false;
  }
}

int32_t TField::AsInteger() const {
  if (type_ == core::ftInteger || type_ == core::ftAutoInc) {
    // A column stored at the field's own type and size is read in place.
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (const TBlockField* column = LocateInPlace(bytes, length);
        column && column->FieldType == type_ && column->Size == 4 && (length == 0 || length >= 4)) {
      int32_t value = 0;
      if (length > 0) std::memcpy(&value, bytes, sizeof value);
      return value;
    }
  }
  return IntegerThroughRow();
}

int32_t TField::IntegerThroughRow() const {
  // A 64-bit value out of range raises the Variant's overflow error.
  if (int64_t value; type_ != core::ftLargeint && ReadInteger(value)) {
    return static_cast<int32_t>(value);
  }
  const core::Variant v = AsVariant();
  return v.IsNull() ? 0 : v.AsInteger();
}

int64_t TField::AsLargeInt() const {
  if (type_ == core::ftLargeint) return Read() ? ReadAs<int64_t>(value_) : 0;
  if (int64_t value; ReadInteger(value)) return value;
  const core::Variant v = AsVariant();
  return v.IsNull() ? 0 : v.AsInt64();
}

double TField::AsFloat() const {
  if (StoredDoubleSize(type_) > 0) {
    // A column stored at the field's own type and size is read in place.
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    const TBlockField* column = LocateInPlace(bytes, length);
    if (double value = 0; StoredDouble(type_, column, bytes, length, value)) return value;
  }
  return FloatThroughRow();
}

double TField::FloatThroughRow() const {
  if (type_ == core::ftFloat ||
      (tag_ != HistoryFieldTag && (type_ == core::ftCurrency || type_ == core::ftBCD))) {
    return Read() ? ReadAs<double>(value_) : 0;
  }
  if (int64_t value; ReadInteger(value)) return static_cast<double>(value);
  const core::Variant v = AsVariant();
  return v.IsNull() ? 0 : v.AsDouble();
}

bool TField::AsBoolean() const {
  const core::Variant v = AsVariant();
  return v.IsNull() ? false : v.AsBoolean();
}

core::TDateTime TField::AsDateTime() const {
  if (StoredDoubleSize(type_) > 0) {
    // A column stored at the field's own type and size is read in place.
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    const TBlockField* column = LocateInPlace(bytes, length);
    if (double value = 0; StoredDouble(type_, column, bytes, length, value)) return value;
  }
  const core::Variant v = AsVariant();
  return v.IsNull() ? 0 : v.AsDate();
}

void TField::WriteNative(const void* buffer) { dataSet_.SetFieldData(*this, buffer); }

void TField::SetAsString(const std::string& value) {
  if (tag_ != HistoryFieldTag && type_ == core::ftString) {
    // Cut to the declared size, as the stored column keeps it.
    std::vector<uint8_t> bytes(static_cast<size_t>(dataSize_), 0);
    std::memcpy(bytes.data(), value.data(), std::min<size_t>(value.size(), size_));
    WriteNative(bytes.data());
  } else if (tag_ != HistoryFieldTag && type_ == core::ftWideString) {
    std::u16string units = ToUtf16(value);
    // A text longer than the column's character count is cut there.
    const int32_t maxChars = info_->GetCharSetMaxSizeChars();
    if (maxChars > 0 && units.size() > static_cast<size_t>(maxChars)) units.resize(maxChars);
    units.push_back(u'\0');
    WriteNative(units.data());
  } else if (tag_ != HistoryFieldTag && IsBlob()) {
    dataSet_.CheckEditing();
    dataSet_.AddDataChange(dataSet_.RecNo(), fieldNo_ - 1, static_cast<int32_t>(value.size()),
                           value.data());
    dataSet_.DataEvent(this);
  } else if (value.empty()) {
    Clear();
  } else {
    SetAsVariant(core::Variant(value));
  }
}

void TField::SetAsVariant(const core::Variant& value) {
  if (value.IsNull() || value.IsEmpty()) {
    Clear();
  } else if (tag_ != HistoryFieldTag &&
             (type_ == core::ftString || type_ == core::ftWideString || IsBlob())) {
    SetAsString(value.AsString());
  } else {
    const std::vector<uint8_t> bytes = ToNative(value);
    WriteNative(bytes.data());
  }
}

std::vector<uint8_t> TField::ToNative(const core::Variant& value) const {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(readSize_, 8)), 0);
  auto put = [&bytes](const auto& v) { std::memcpy(bytes.data(), &v, sizeof v); };
  if (tag_ == HistoryFieldTag) {
    put(value.AsInteger());
    return bytes;
  }
  switch (type_) {
    case core::ftString: {
      const std::string text = value.AsString();
      std::memcpy(bytes.data(), text.data(), std::min<size_t>(text.size(), size_));
      break;
    }
    case core::ftWideString: {
      std::u16string units = ToUtf16(value.AsString());
      units.push_back(u'\0');
      bytes.assign(units.size() * 2, 0);
      std::memcpy(bytes.data(), units.data(), bytes.size());
      break;
    }
    case core::ftSmallint:
      put(static_cast<int16_t>(value.AsInteger()));
      break;
    case core::ftWord:
      put(static_cast<uint16_t>(value.AsInteger()));
      break;
    case core::ftBoolean:
      put(static_cast<uint16_t>(value.AsBoolean() ? 1 : 0));
      break;
    case core::ftInteger:
    case core::ftAutoInc:
      put(value.AsInteger());
      break;
    case core::ftLargeint:
      put(value.AsInt64());
      break;
    case core::ftFloat:
    case core::ftCurrency:
    case core::ftBCD:
      put(value.AsDouble());
      break;
    case core::ftDate:
      put(DateTimeToDateDays(value.AsDate()));
      break;
    case core::ftTime:
      put(DateTimeToTimeMSecs(value.AsDate()));
      break;
    case core::ftDateTime:
    case core::ftTimeStamp:
      put(DateTimeToTimeStampMSecs(value.AsDate()));
      break;
    default: {
      const std::string text = value.AsString();
      bytes.assign(text.begin(), text.end());
    }
  }
  return bytes;
}

void TField::SetAsInteger(int32_t value) { SetAsVariant(core::Variant(value)); }
void TField::SetAsLargeInt(int64_t value) { SetAsVariant(core::Variant(value)); }
void TField::SetAsFloat(double value) { SetAsVariant(core::Variant(value)); }
void TField::SetAsBoolean(bool value) { SetAsVariant(core::Variant(value)); }
void TField::SetAsDateTime(core::TDateTime value) { SetAsVariant(core::Variant::Date(value)); }
void TField::Clear() { WriteNative(nullptr); }

}  // namespace kov::schema
