#pragma once

// The field objects of an open dataset: one per column, with typed access to
// the current row's value. Reads go through the dataset, so they see the
// row's pending and batched changes; writes become pending changes of the
// row being edited or inserted.
//
// A field's native value ("buffer") is the layout the record data block reads
// and writes (docs/formats.md, the record data block): an 8-bit text with a
// terminating zero, UTF-16 units with a terminating zero unit, and the fixed
// sizes of the other types (ftDate: the i32 day number from 0001-01-01,
// ftDateTime and ftTimeStamp: the double of milliseconds, ftBoolean: 16 bits).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/field_type.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "schema/records/record_block.h"

namespace kov::schema {

class TFieldInfo;
class TFieldInfoList;
class TQ3DataSet;
class TQueryFieldInfo;
class TQueryFunctionFieldInfo;

enum TFieldKind : uint8_t { fkData, fkLookup };

// Not thread-safe: one thread at a time (its dataset's).
class TField {
 public:
  // type is the type the field shows: the column's own, except for a set of
  // links, which shows its linked rows' descriptions as text.
  TField(TQ3DataSet& dataSet, TFieldInfo* info, core::TFieldType type, TFieldKind kind,
         int32_t fieldNo, int32_t tag, int32_t size);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return name_; }
  core::TFieldType DataType() const { return type_; }
  TFieldKind FieldKind() const { return kind_; }
  // The position among the data fields from 1; 0 for a look-up field.
  int32_t FieldNo() const { return fieldNo_; }
  int32_t Tag() const { return tag_; }
  // The declared size (characters for texts).
  int32_t Size() const { return size_; }
  // The bytes of the native value: the text size plus its terminator, or the
  // fixed size of the type; 0 for blobs, whose values vary.
  int32_t DataSize() const { return dataSize_; }
  TFieldInfo* Info() const { return info_; }
  TQ3DataSet& DataSet() const { return dataSet_; }
  bool IsBlob() const { return blob_; }

  // Look-up fields: the value of KeyFields of this dataset is looked up in
  // LookupKeyFields of LookupDataSet, and LookupResultField is shown.
  std::string KeyFields;
  std::string LookupKeyFields;
  std::string LookupResultField;
  TQ3DataSet* LookupDataSet = nullptr;

  // ---- reading the current row
  bool IsNull() const;
  // Null reads as "", 0, false or date 0.
  std::string AsString() const;
  // AsString's text where it needs no string made: an 8-bit text where it
  // lies in the row's block (a view of it up to its first zero, valid until
  // the dataset moves or changes), a 32-bit integer there written into
  // `digits`; null is "". False for any other value: AsString answers it.
  using TDigits = std::array<char, 12>;
  bool TextInPlace(std::string_view& text, TDigits& digits) const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  core::TDateTime AsDateTime() const;
  core::Variant AsVariant() const;
  // The native bytes (empty for null).
  std::vector<uint8_t> AsBytes() const;

  // ---- writing the row being edited or inserted; raises unless the
  // dataset is in the edit or insert state
  void SetAsString(const std::string& value);
  void SetAsInteger(int32_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDateTime(core::TDateTime value);
  // Null clears the field.
  void SetAsVariant(const core::Variant& value);
  void Clear();

  // The native value into a caller's buffer of at least the value's storage
  // size (TQ3DataSet::GetFieldStorageSize); false for null.
  bool GetData(void* buffer) const;

 private:
  friend class TQ3DataSet;
  // The current value's native bytes in value_; false for null.
  bool Read() const;
  // The current value of an integer column (history columns included) in
  // value; false for a column of another type. Null reads as 0.
  bool ReadInteger(int64_t& value) const;
  // AsInteger and AsFloat of a value not placed (LocatePlaced), and of one
  // not read in place; kept apart so that the reads stay small.
  [[gnu::noinline]] int32_t IntegerInPlaceOrThroughRow() const;
  [[gnu::noinline]] double FloatInPlaceOrThroughRow() const;
  // The placed read of a row's first read, which works the row's route out
  // first; anything else goes on to the reads above.
  [[gnu::noinline]] int32_t IntegerFindingRoute() const;
  [[gnu::noinline]] double FloatFindingRoute() const;
  [[gnu::noinline]] int32_t IntegerThroughRow() const;
  [[gnu::noinline]] double FloatThroughRow() const;
  // The current value's bytes in its row's block, where the dataset can
  // point at them (not for history columns); see
  // TQ3DataSet::LocateCurrentValue. Inline, defined in dataset_field.cpp
  // (the field readers there are its only callers).
  inline const TBlockField* LocateInPlace(const uint8_t*& bytes, uint32_t& length) const;
  // LocateInPlace's commonest case, answered without a call through the
  // place the dataset worked out at an earlier read (place_): the current
  // row's route shows the column from the same column list, its table row
  // (or the plain table row itself) is of the same table layout and its
  // block is held in the same form, so the value lies where it lay then;
  // a calculated column is located in the query row's own block. False
  // wherever anything else holds; the dataset then answers (as it would
  // have here).
  inline bool LocatePlaced(const uint8_t*& bytes, uint32_t& length) const;
  // LocatePlaced of a field with a place (place_.set).
  inline bool LocatePlacedValue(const uint8_t*& bytes, uint32_t& length) const;
  // LocatePlacedValue once the current row's route is worked out (its
  // stamp is the dataset's read stamp). It calls nothing, so the typed
  // reads that take it first stay leaf functions; a row's first read goes
  // their general way, which works the route out.
  inline bool LocatePlacedOnRoute(const uint8_t*& bytes, uint32_t& length) const;
  // Whether the current row's route is worked out.
  inline bool RouteFound() const;
  // The column LocatePlaced answers for.
  const TBlockField& PlacedColumn() const {
    return inPlace_ == ipTableColumn   ? block_
           : inPlace_ == ipQueryColumn ? tableBlock_
                                       : calcBlock_;
  }
  void WriteNative(const void* buffer);
  // A fixed-size value written from the room put(bytes) fills, zeroed
  // beyond the value; false, with nothing written, where put answers false
  // (a column of another kind). Defined in dataset_field.cpp, its only
  // user.
  template <class Put>
  bool WriteFixed(const Put& put);
  // A double (or date) written where the column stores it as a float or
  // date; false, with nothing written, for any other column.
  bool WriteStoredDouble(double value);
  // The native bytes of a value of this field's type.
  std::vector<uint8_t> ToNative(const core::Variant& value) const;
  // Whether the value read is the 32-bit ID in force of a history column
  // (a set of links reads as its text instead).
  bool ReadsHistoryID() const { return tag_ == HistoryFieldTag && !varying_; }
  bool ReadsLinkedText() const { return tag_ == HistoryFieldTag && varying_; }
  // Whether a value is written at a fixed size: a history column's ID, or
  // a value of a fixed-size type.
  bool WritesFixedSize() const { return tag_ == HistoryFieldTag || !varying_; }

  TQ3DataSet& dataSet_;
  TFieldInfo* info_;
  std::string name_;
  core::TFieldType type_;
  TFieldKind kind_;
  int32_t fieldNo_;
  int32_t tag_;
  int32_t size_;
  int32_t dataSize_;
  // Bytes a record may write for a fixed-size value (the larger of the
  // type's size and the declared size).
  int32_t readSize_;
  bool blob_;
  // The value's size varies (no fixed-size type).
  bool varying_;
  mutable std::vector<uint8_t> value_;
  // The stored column's place in a table row's block, when the column is a
  // stored column of a table (direct_): table rows are then read straight
  // from their block.
  TBlockField block_;
  bool direct_ = false;
  // The query column the field shows (null otherwise): a plain query row
  // answers it from the block of one of its table rows. The column's place
  // in that block is worked out for one table field list and column
  // (tableFields_, tableField_) and again when a row's table answers with
  // others.
  TQueryFieldInfo* query_ = nullptr;
  TFieldInfoList* tableFields_ = nullptr;
  TFieldInfo* tableField_ = nullptr;
  TBlockField tableBlock_;
  // Whether tableField_ is read from the block (a stored column that is
  // not a set of links).
  bool tableDirect_ = false;
  // The calculated query column the field shows (null otherwise): a query
  // row holds it in its own block, at the place calcBlock_ gives. The
  // column's number, type and size may change; calcBlock_ is made again
  // when they do (calcRawSize_ is the size it was made from).
  TQueryFunctionFieldInfo* calculated_ = nullptr;
  // The query rows' column list found to hold the field's column at its
  // place (null: none yet).
  const TFieldInfoList* checkedColumns_ = nullptr;
  TBlockField calcBlock_;
  uint16_t calcRawSize_ = 0;
  bool calcBlockSet_ = false;
  // Which block may answer the current row's value in place: none (a
  // look-up field, a history column), a plain table row's (direct_), the
  // block of a query row's table row (query_) or the query row's own
  // (calculated_).
  enum TInPlace : uint8_t { ipNone, ipTableColumn, ipQueryColumn, ipCalculated };
  TInPlace inPlace_ = ipNone;
  // The column's span in the blocks held shaped by shapeOfSpan_ (0: none
  // yet), for the column the table row's block is read at (block_ or
  // tableBlock_): rows of one shape share their offsets.
  uint16_t shapeOfSpan_ = 0;
  TFieldSpan shapeSpan_;

  // What the typed reads take straight from a placed value: a 32-bit
  // integer, or a float or date stored at the field's own type and size;
  // any other value is read through LocateInPlace's column. Only a field
  // with a place reads other than prOther.
  enum TPlacedRead : uint8_t { prOther, prInteger, prStoredDouble };
  // What the typed reads take straight from a value of column.
  TPlacedRead PlacedReadOf(const TBlockField& column) const;
  // Where the value of the current row lies for LocatePlaced, worked out by
  // the dataset (TQ3DataSet::NotePlace) at a read it answered, and good for
  // the rows whose routes and blocks agree with it. The column list and the
  // table layout are compared by their objects, as the dataset's own checks
  // compare them: a list is not changed while rows of it are read.
  struct TPlace {
    // Nothing placed (the dataset answers every read).
    bool set = false;
    TPlacedRead reads = prOther;
    // The query rows' column list the field was found in (query and
    // calculated columns).
    const TFieldInfoList* columns = nullptr;
    // A query column: the route's table slot and that table's column list.
    uint8_t slot = 0;
    const TFieldInfoList* fields = nullptr;
    // A stored column: the block's form (TRowBlock::HeldForm) and the
    // value's span in its column bytes.
    uint32_t form = 0;
    TFieldSpan span;
  };
  TPlace place_;
};

// The native size of a fixed-size type; 0 for texts and blobs.
int32_t FixedDataSize(core::TFieldType type);

}  // namespace kov::schema
