#include "schema/dataset/dataset_field.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// A float or date value located in its row's block, of a column known to be
// stored at the field's own type and size, as AsVariant would give it (a
// date as its day number; null as 0): false for a value shorter than the
// type.
inline bool StoredDoubleValue(core::TFieldType type, const uint8_t* bytes, uint32_t length,
                              double& value) {
  const uint16_t size = StoredDoubleSize(type);
  if (length != 0 && length < size) return false;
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

// The same for any column located: false unless it is stored at the
// field's own type and size.
bool StoredDouble(core::TFieldType type, const TBlockField* column, const uint8_t* bytes,
                  uint32_t length, double& value) {
  return column && column->FieldType == type && column->Size == StoredDoubleSize(type) &&
         StoredDoubleValue(type, bytes, length, value);
}

// A whole number into the native bytes of an integer column of type (or a
// history column's ID), cut to the column's width; false, with nothing
// written, for a column of another type. bytes hold at least 8, zeroed.
bool PutInteger(int32_t tag, core::TFieldType type, int64_t value, uint8_t* bytes) {
  auto put = [bytes](const auto& v) { std::memcpy(bytes, &v, sizeof v); };
  if (tag == HistoryFieldTag) {
    put(static_cast<int32_t>(value));
    return true;
  }
  switch (type) {
    case core::ftSmallint:
      put(static_cast<int16_t>(value));
      return true;
    case core::ftWord:
      put(static_cast<uint16_t>(value));
      return true;
    case core::ftInteger:
    case core::ftAutoInc:
      put(static_cast<int32_t>(value));
      return true;
    case core::ftLargeint:
      put(value);
      return true;
    default:
      return false;
  }
}

// A double, or a date as its day number, into the native bytes of a float
// or date column; false, with nothing written, for a column of another
// type. Raises for a date with no stored form.
bool PutStoredDouble(core::TFieldType type, double value, uint8_t* bytes) {
  auto put = [bytes](const auto& v) { std::memcpy(bytes, &v, sizeof v); };
  switch (type) {
    case core::ftFloat:
    case core::ftCurrency:
    case core::ftBCD:
      put(value);
      return true;
    case core::ftDate:
      put(DateTimeToDateDays(value));
      return true;
    case core::ftTime:
      put(DateTimeToTimeMSecs(value));
      return true;
    case core::ftDateTime:
    case core::ftTimeStamp:
      put(DateTimeToTimeStampMSecs(value));
      return true;
    default:
      return false;
  }
}

// A fixed-size value of a column of type (or a history column's ID) into
// bytes, which hold the room ToNative gives it, zeroed; false, with nothing
// written, for a type whose native size varies. The Variant's conversion
// to the column's kind raises for a value that has none (or is out of
// the kind's range).
bool PutFixedNative(int32_t tag, core::TFieldType type, const core::Variant& value,
                    uint8_t* bytes) {
  if (tag == HistoryFieldTag) return PutInteger(tag, type, value.AsInteger(), bytes);
  switch (type) {
    case core::ftSmallint:
    case core::ftWord:
    case core::ftInteger:
    case core::ftAutoInc:
      return PutInteger(tag, type, value.AsInteger(), bytes);
    case core::ftLargeint:
      return PutInteger(tag, type, value.AsInt64(), bytes);
    case core::ftBoolean: {
      const auto flag = static_cast<uint16_t>(value.AsBoolean() ? 1 : 0);
      std::memcpy(bytes, &flag, sizeof flag);
      return true;
    }
    case core::ftFloat:
    case core::ftCurrency:
    case core::ftBCD:
      return PutStoredDouble(type, value.AsDouble(), bytes);
    case core::ftDate:
    case core::ftTime:
    case core::ftDateTime:
    case core::ftTimeStamp:
      return PutStoredDouble(type, value.AsDate(), bytes);
    default:
      return false;
  }
}

// The kept room of the long values' writes (TWriteBuffer), all zero
// between writes.
thread_local std::vector<uint8_t> tKeptWriteRoom;

// The room of one write's native value: zero but for the value's first
// bytes, which it is given. It lies in itself up to the sizes most columns
// have; beyond, it is a room the thread keeps zeroed between writes, so
// that a long text column (a table's protected-fields column is 4 KB) is
// not a new zeroed allocation at every write. A write made while another
// holds the kept room (from a change event) makes its own.
class TWriteBuffer {
 public:
  TWriteBuffer(size_t size, const void* value, size_t length) : length_(length) {
    if (size > sizeof inPlace_) {
      // What is kept is zero up to its size; growing zeroes the rest.
      onHeap_ = std::exchange(tKeptWriteRoom, {});
      if (onHeap_.size() < size) onHeap_.resize(size);
      data_ = onHeap_.data();
    } else {
      std::memset(inPlace_, 0, size);
    }
    if (length > 0) std::memcpy(data_, value, length);
  }
  ~TWriteBuffer() {
    if (data_ == inPlace_) return;
    std::fill_n(onHeap_.begin(), length_, 0);
    // A room grown for a very long value is not kept for every later write.
    if (onHeap_.size() <= kMostKept) tKeptWriteRoom = std::move(onHeap_);
  }
  TWriteBuffer(const TWriteBuffer&) = delete;
  TWriteBuffer& operator=(const TWriteBuffer&) = delete;
  uint8_t* Data() const { return data_; }
  // Bytes from the start that were written after it was made, cleared again
  // at the end with the value's.
  void Written(size_t length) { length_ = std::max(length_, length); }

 private:
  static constexpr size_t kMostKept = 64 * 1024;
  alignas(8) uint8_t inPlace_[256];
  std::vector<uint8_t> onHeap_;
  uint8_t* data_ = inPlace_;
  size_t length_;
};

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

// Defined inline here, where every read in place calls it: the fast path
// then leaves the located bytes in registers, and only another case calls
// the dataset.
inline bool TField::LocatePlaced(const uint8_t*& bytes, uint32_t& length) const {
  return place_.set && LocatePlacedValue(bytes, length);
}

inline bool TField::RouteFound() const { return dataSet_.route_.stamp == dataSet_.readStamp_; }

inline bool TField::LocatePlacedValue(const uint8_t*& bytes, uint32_t& length) const {
  // A row's first read works its route out; the route is kept while the
  // dataset's read stamp stays (TQ3DataSet::CurrentRoute).
  if (!RouteFound()) [[unlikely]]
    dataSet_.FindCurrentRoute();
  return LocatePlacedOnRoute(bytes, length);
}

// Flattened: the block checks it calls are inlined too.
[[gnu::flatten]] inline bool TField::LocatePlacedOnRoute(const uint8_t*& bytes,
                                                         uint32_t& length) const {
  const TQ3DataSet& data = dataSet_;
  const TQ3DataSet::TCurrentRowRoute& route = data.route_;
  // The route's row is still in its slot (a subclass may replace rows); a
  // row read otherwise has index -1 and no row.
  const auto index = static_cast<size_t>(route.index);
  if (index >= data.fRecordsList.size() || data.fRecordsList[index].Get() != route.row)
    return false;
  const uint8_t* columns = nullptr;
  switch (inPlace_) {
    case ipTableColumn:
      // A plain table row of the dataset's own columns.
      if (route.table == nullptr) return false;
      columns = route.table->Data.ColumnsOfForm(place_.form);
      break;
    case ipQueryColumn: {
      // A plain query row of the column list the field was found in, whose
      // table row at the column's slot is of the layout the column was
      // placed in (the route holds a table's list only with its row, and a
      // query row's table rows stay while the row is in its slot).
      if (route.columns != place_.columns || route.tableFields[place_.slot] != place_.fields)
        return false;
      columns = route.tables[place_.slot]->Data.ColumnsOfForm(place_.form);
      break;
    }
    case ipCalculated: {
      // The query row's own block, of 4-byte entries as it came, holds the
      // column in the form it was made (TQ3DataSet::CalculatedColumn).
      const TQueryFunctionFieldInfo& calculated = *calculated_;
      if (route.columns != place_.columns || calcBlock_.Number != calculated.FieldNumber() ||
          calcBlock_.FieldType != calculated.FieldType() || calcRawSize_ != calculated.RawSize())
        return false;
      const TRecordBlock& block = route.query->Data;
      TFieldSpan span;
      if (!LocateSoundWideField(block.data(), block.size(), calcBlock_.Number, span)) return false;
      bytes = block.data() + span.Start;
      length = span.Length;
      return true;
    }
    case ipNone:
      return false;
  }
  // The block held in the form the column's span was worked out for.
  if (columns == nullptr) return false;
  bytes = columns + place_.span.Start;
  length = place_.span.Length;
  return true;
}

inline const TBlockField* TField::LocateInPlace(const uint8_t*& bytes, uint32_t& length) const {
  if (inPlace_ == ipNone) return nullptr;
  if (LocatePlaced(bytes, length)) [[likely]]
    return &PlacedColumn();
  return dataSet_.LocateCurrentValue(const_cast<TField&>(*this), bytes, length);
}

TField::TPlacedRead TField::PlacedReadOf(const TBlockField& column) const {
  // A value stored at the field's own type and size (the reads check its
  // length).
  if (column.FieldType != type_) return prOther;
  if ((type_ == core::ftInteger || type_ == core::ftAutoInc) && column.Size == 4) return prInteger;
  const uint16_t size = StoredDoubleSize(type_);
  return size > 0 && column.Size == size ? prStoredDouble : prOther;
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

bool TField::TextInPlace(std::string_view& text, TDigits& digits) const {
  if (type_ == core::ftString) {
    // Text stored as 8-bit text is taken from the block up to its first zero,
    // as the copy that Read makes would give it.
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (const TBlockField* column = LocateInPlace(bytes, length);
        column && column->FieldType == core::ftString) {
      const auto* start = reinterpret_cast<const char*>(bytes);
      const void* zero = length > 0 ? std::memchr(start, 0, length) : nullptr;
      text = std::string_view(start, zero ? static_cast<size_t>(static_cast<const char*>(zero) - start)
                                          : length);
      return true;
    }
  } else if (type_ == core::ftInteger || type_ == core::ftAutoInc) {
    // A 32-bit integer in the block is written at once, as its variant
    // would write it; a null one is empty text.
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (const TBlockField* column = LocateInPlace(bytes, length);
        column && column->FieldType == type_ && (length == 0 || length >= 4)) {
      if (length == 0) {
        text = {};
        return true;
      }
      int32_t value = 0;
      std::memcpy(&value, bytes, sizeof value);
      const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
      text = std::string_view(digits.data(), static_cast<size_t>(written.ptr - digits.data()));
      return true;
    }
  }
  return false;
}

std::string TField::AsString() const {
  std::string_view text;
  TDigits digits;
  if (TextInPlace(text, digits)) return std::string(text);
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
  // A placed 32-bit integer of a row whose route is known is read at once;
  // anything else (a row's first read among them) the general way.
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (place_.reads == prInteger && RouteFound() && LocatePlacedOnRoute(bytes, length) &&
      (length == 0 || length >= 4)) [[likely]] {
    int32_t value = 0;
    if (length > 0) std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  return IntegerFindingRoute();
}

int32_t TField::IntegerFindingRoute() const {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (place_.reads == prInteger && !RouteFound()) {
    dataSet_.FindCurrentRoute();
    if (LocatePlacedOnRoute(bytes, length) && (length == 0 || length >= 4)) {
      int32_t value = 0;
      if (length > 0) std::memcpy(&value, bytes, sizeof value);
      return value;
    }
  }
  return IntegerInPlaceOrThroughRow();
}

int32_t TField::IntegerInPlaceOrThroughRow() const {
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
  // A placed double is read at once; anything else the general way.
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (place_.reads == prStoredDouble && RouteFound() && LocatePlacedOnRoute(bytes, length))
      [[likely]] {
    if (double value = 0; StoredDoubleValue(type_, bytes, length, value)) return value;
  }
  return FloatFindingRoute();
}

double TField::FloatFindingRoute() const {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (place_.reads == prStoredDouble && !RouteFound()) {
    dataSet_.FindCurrentRoute();
    if (LocatePlacedOnRoute(bytes, length)) {
      if (double value = 0; StoredDoubleValue(type_, bytes, length, value)) return value;
    }
  }
  return FloatInPlaceOrThroughRow();
}

double TField::FloatInPlaceOrThroughRow() const {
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
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (place_.reads == prStoredDouble && LocatePlacedValue(bytes, length)) {
      if (double value = 0; StoredDoubleValue(type_, bytes, length, value)) return value;
    }
    // A column stored at the field's own type and size is read in place.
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
    const TWriteBuffer bytes(static_cast<size_t>(dataSize_), value.data(),
                             std::min<size_t>(value.size(), size_));
    WriteNative(bytes.Data());
  } else if (tag_ != HistoryFieldTag && type_ == core::ftWideString) {
    std::u16string units = ToUtf16(value);
    // A text longer than the column's character count is cut there.
    const int32_t maxChars = info_->GetCharSetMaxSizeChars();
    if (maxChars > 0 && units.size() > static_cast<size_t>(maxChars)) units.resize(maxChars);
    units.push_back(u'\0');
    WriteNative(units.data());
  } else if (tag_ != HistoryFieldTag && IsBlob()) {
    dataSet_.CheckEditing();
    TQ3DataSet::CheckWritable(*this);
    dataSet_.AddDataChange(dataSet_.RecNo(), fieldNo_ - 1, static_cast<int32_t>(value.size()),
                           value.data());
    dataSet_.DataEvent(this);
  } else if (value.empty()) {
    Clear();
  } else {
    SetAsVariant(core::Variant(value));
  }
}

template <class Put>
bool TField::WriteFixed(const Put& put) {
  // A fixed-size value takes at most 8 bytes, in a room zero beyond them up
  // to what a record may read; most columns' room is a fixed one, zeroed
  // without a call.
  const size_t room = static_cast<size_t>(std::max(readSize_, 8));
  if (room <= 16) {
    alignas(8) uint8_t bytes[16] = {};
    if (!put(bytes)) return false;
    WriteNative(bytes);
    return true;
  }
  TWriteBuffer bytes(room, nullptr, 0);
  bytes.Written(8);
  if (!put(bytes.Data())) return false;
  WriteNative(bytes.Data());
  return true;
}

void TField::SetAsVariant(const core::Variant& value) {
  if (value.IsNull() || value.IsEmpty()) {
    Clear();
  } else if (tag_ != HistoryFieldTag &&
             (type_ == core::ftString || type_ == core::ftWideString || IsBlob())) {
    SetAsString(value.AsString());
  } else if (!WritesFixedSize() || !WriteFixed([this, &value](uint8_t* bytes) {
               return PutFixedNative(tag_, type_, value, bytes);
             })) {
    const std::vector<uint8_t> native = ToNative(value);
    WriteNative(native.data());
  }
}

std::vector<uint8_t> TField::ToNative(const core::Variant& value) const {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(readSize_, 8)), 0);
  if (PutFixedNative(tag_, type_, value, bytes.data())) return bytes;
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
    default: {
      const std::string text = value.AsString();
      bytes.assign(text.begin(), text.end());
    }
  }
  return bytes;
}

// The typed writes below put the commonest pairings of a value and a column
// (an integer into an integer or history column, a double or date into a
// float or date column) straight into the native bytes that the Variant's
// conversion gives them (a date with no stored form raising as there);
// every other pairing goes through SetAsVariant, so that its conversions,
// range checks and errors stay the Variant's.

void TField::SetAsInteger(int32_t value) {
  if (!WritesFixedSize() ||
      !WriteFixed([this, value](uint8_t* bytes) { return PutInteger(tag_, type_, value, bytes); }))
    SetAsVariant(core::Variant(value));
}

void TField::SetAsLargeInt(int64_t value) {
  // Into a narrower column the Variant raises its overflow error.
  if (tag_ == HistoryFieldTag || type_ != core::ftLargeint ||
      !WriteFixed([this, value](uint8_t* bytes) { return PutInteger(tag_, type_, value, bytes); }))
    SetAsVariant(core::Variant(value));
}

bool TField::WriteStoredDouble(double value) {
  return tag_ != HistoryFieldTag && !varying_ &&
         WriteFixed([this, value](uint8_t* bytes) { return PutStoredDouble(type_, value, bytes); });
}

void TField::SetAsFloat(double value) {
  if (!WriteStoredDouble(value)) SetAsVariant(core::Variant(value));
}

void TField::SetAsBoolean(bool value) { SetAsVariant(core::Variant(value)); }

void TField::SetAsDateTime(core::TDateTime value) {
  // A date's Variant converts to the same double a float's does.
  if (!WriteStoredDouble(value)) SetAsVariant(core::Variant::Date(value));
}
void TField::Clear() { WriteNative(nullptr); }

}  // namespace kov::schema
