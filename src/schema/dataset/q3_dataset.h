#pragma once

// TQ3DataSet: the dataset through which the data layer and the features read,
// edit and post rows. Rows are reference-counted records (TDataRecord) held
// in memory and fetched lazily in batches from the source a subclass opens
// (OpenData, GetNextXRecords, CloseData); edits never touch a row directly:
// they become changes, checked against the table's security on Post and
// applied by the subclass's DoBatchPost. Record numbers are zero-based, -1
// meaning no current row; a bookmark is the 4-byte row index.
//
// Reading every row:
//
//   ds.Open();
//   TField& name = ds.FieldByName("RES_NAME");
//   for (TQ3DataSet& row : ds.Rows()) Use(row.RecNo(), name.AsString());
//
// Editing, inserting and posting (a refused change raises
// ETableSecurityViolation and leaves or cancels the edit as documented on
// Post):
//
//   ds.Edit();                       // or ds.Insert()
//   ds.FieldByName("RES_NAME").SetAsString("Jo");
//   ds.Post();                       // checked, then posted at once
//
//   ds.BatchEdit();                  // several rows in one post
//   try { /* Edit/Post, Delete ... */ ds.BatchPost(); }
//   catch (...) { ds.BatchCancel(); throw; }

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "containers/quicksort.h"
#include "core/db/dataset.h"
#include "core/db/security.h"
#include "core/sql_order.h"
#include "core/stream/history_array.h"
#include "core/stream/stream.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "schema/dataset/data_change.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/insert_field_checks.h"
#include "schema/records/data_record.h"
#include "schema/text_compare.h"

namespace kov::core {
class TStringList;
}  // namespace kov::core

namespace kov::schema {

class TFieldInfoList;
class TQueryRecord;
class TRowBlock;
class TTableInfo;
class TTableRecord;
class IDatasetWarningHandler;
enum TSecurityType : uint8_t;

enum TDataSetState : uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

using containers::TComparisonResult;

// The sort comparison a caller may supply for a column: it sets Handled when
// it decided.
using TFieldSortCompareFn = std::function<TComparisonResult(
    TField& Field, const core::Variant& Value1, const core::Variant& Value2, bool& Handled)>;

// The field that changed, nullptr for the whole row.
using TDataEventFn = std::function<void(TField* Field)>;

struct TSortFieldOrderRecord {
  TField* Field = nullptr;
  core::TSQLOrder Order = core::q3oAsc;
};

// What a record buffer holds: the row index and the bookmark flag.
struct TRecordBuffer {
  int32_t RowIndex = -1;
  TBookmarkFlag Flag = bfCurrent;
};

// A subclass supplies the source (OpenData, CloseData, GetNextXRecords) and
// the posting of a batch (DoBatchPost), and calls Close in its destructor.
//
// Not thread-safe: one thread at a time. The rows are shared records whose
// counts change atomically; the dataset never writes into them.
class TQ3DataSet : public core::TDataSet {
 public:
  TQ3DataSet();
  ~TQ3DataSet() override;
  TQ3DataSet(const TQ3DataSet&) = delete;
  TQ3DataSet& operator=(const TQ3DataSet&) = delete;

  // ---- opening and closing
  // Raises "Error: Can not Open Dataset" when the source refuses.
  void Open();
  void Close();
  bool Active() const { return state_ != dsInactive; }
  TDataSetState State() const { return state_; }

  // ---- navigation
  void First();
  void Next() override;
  void Prior();
  void Last() override;
  bool Eof() override;
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return !hasActive_; }
  // The current row's index from 0; -1 without one.
  int32_t RecNo() const;
  // Negative values are ignored.
  void SetRecNo(int32_t Value);
  // The number of row slots held (deleted and hidden ones too).
  int32_t RecordCount() const { return static_cast<int32_t>(fRecordsList.size()); }
  core::TBookmark GetBookmark() override;
  // Raises "Bookmark <n> not found" for an index outside the rows held.
  void GotoBookmark(const core::TBookmark& bookmark) override;
  // Negative, 0 or positive as the first bookmark's row comes before, at or
  // after the second's.
  int32_t CompareBookmarks(const core::TBookmark& Bookmark1,
                           const core::TBookmark& Bookmark2) const;

  // Range-for over the visible rows, from the first: each step is Next.
  class RowIterator {
   public:
    explicit RowIterator(TQ3DataSet* ds) : ds_(ds) {}
    TQ3DataSet& operator*() const { return *ds_; }
    RowIterator& operator++() {
      ds_->Next();
      return *this;
    }
    bool operator!=(const RowIterator&) const { return !ds_->Eof(); }

   private:
    TQ3DataSet* ds_;
  };
  struct RowRange {
    TQ3DataSet* ds;
    RowIterator begin() const {
      ds->First();
      return RowIterator(ds);
    }
    RowIterator end() const { return RowIterator(ds); }
  };
  RowRange Rows() { return RowRange{this}; }

  // ---- fields
  int32_t FieldCount() override { return static_cast<int32_t>(fields_.size()); }
  TField& Fields(int32_t index) const { return *fields_.at(static_cast<size_t>(index)); }
  // Compared without regard to case; nullptr when absent.
  TField* FindField(const std::string& FieldName) const;
  // Raises "Field '<name>' not found" when absent.
  TField& FieldByName(const std::string& FieldName) const;
  core::TFieldType FieldDataType(int32_t index) override;
  core::Variant FieldValue(int32_t index) override;
  // The column descriptions; a subclass fills the list before opening.
  TFieldInfoList& FieldsList() const { return *fieldsList_; }
  // Adds a column description that the dataset owns (before opening).
  void OwnFieldInfo(std::unique_ptr<TFieldInfo> info);
  // Called with the field after each field write, and with nullptr after a
  // whole-row change.
  TDataEventFn OnDataChange;

  // ---- reading values
  // The current row's value of Field (Buffer may be null to test for one).
  bool GetFieldData(TField& Field, void* Buffer);
  // Field of row RecordNumber, pending and batched changes first. Buffer
  // holds at least GetFieldStorageSize bytes (and DataSize for fixed-size
  // types), or is null.
  bool GetFieldDataForRecNum(TField& Field, int32_t RecordNumber, void* Buffer);
  // The byte size of a field's current value in a row; 0 for none.
  int32_t GetFieldStorageSize(TField& Field, int32_t RecordNumber);
  core::THistoryArray GetHistoryArray(TField& Field);
  // Checks and records a whole new array of a history field.
  void SetHistoryArray(TField& Field, const core::THistoryArray& HistoryArray);

  // ---- fetching
  void GetAllRecords();
  int32_t GetTrueRecordCount();
  // Fetches up to row Value; answers whether it exists.
  bool GetRecordsUpTo(int32_t Value);
  // Forward-only mode: drops the dataset's references to the rows older than
  // two default batches, which navigation then skips.
  void TrimDataset();
  // Appends a row: pass a copy of a reference to add one, or move it in.
  void AddDataRecordToDS(TRecordRef<TDataRecord> DR) { fRecordsList.push_back(std::move(DR)); }
  void CleanUpRecords();
  // Takes the current row out of its slot, handing its reference to the
  // caller, and moves to the next row.
  TRecordRef<TDataRecord> RemoveEntryAtCurrentPosition();
  // The row object at an index (null for an emptied slot).
  TDataRecord* RecordAt(int32_t index) const;

  uint32_t BatchSize = 0;
  bool UniDirectional = false;
  THistoryDateMode HistoryDateMode = hd_Now;
  core::TDateTime HistoryDate = 0;
  core::TDateTime GetHistoryDate() const;

  // ---- sorting (not stable: rows are shuffled first)
  void ClearSortFields() { fSortArray.clear(); }
  void AddSortField(TField& Field, core::TSQLOrder Order);
  void Sort();
  TFieldSortCompareFn CustomFieldSort;
  virtual TComparisonResult CompareDataRecords(int32_t Index1, int32_t Index2);

  // ---- searching
  // Exact Variant equality; several key fields are separated by ";" and
  // KeyValues is then a Variant array. Leaves the match current, or Eof.
  bool Locate(const std::string& KeyFields, const core::Variant& KeyValues);
  // The first match's ResultFields value; the Variant False when none.
  virtual core::Variant Lookup(const std::string& KeyFields, const core::Variant& KeyValues,
                               const std::string& ResultFields);

  // ---- field paths for logic and conditions
  core::Variant GetFieldValueAsVar(core::TStringList& FieldNameSL,
                                   bool UseHistoryArrayVariants = false);
  // Only one-element paths; others raise the assertion failure.
  core::Variant SecurityGetVal(const core::TStringList& FieldPath);
  // Value = FieldByName(VarName).AsFloat; Found false when that fails.
  void GetFieldVar(const std::string& VarName, double& Value, bool& Found);
  virtual core::Variant RunCustomfnFn(const std::string& customfnName,
                                      const std::vector<core::Variant>& PrmsArray);
  virtual core::Variant GetLinkedFieldValueAsVar(core::TStringList& FieldNameSL);

  // ---- blobs
  // A stream over the current row's value of a blob field; writing records
  // the whole value as a change. Free it before the dataset.
  std::unique_ptr<core::TStream> CreateBlobStream(TField& Field, TBlobStreamMode Mode);
  std::vector<uint8_t> GetBlobFieldData(TField& Field);

  // ---- editing
  void Edit();
  void Insert();
  void Append() { Insert(); }
  // Checks the row and moves its changes to the batch; outside batch mode
  // the batch is posted at once. Refusals raise ETableSecurityViolation.
  // A refusal of the row as a whole (a mandatory field left empty, failed
  // update or append logic, no eligible security field, a field refused on
  // insert) cancels the edit first; the others (error and warning logic, a
  // history field refused on insert) leave the edit and its changes in place.
  // A batch the subclass refuses (DoBatchPost answering false) is cancelled.
  void Post();
  void Cancel();
  void Delete();
  // Not supported: logs "Add Record called" and adds nothing.
  void AppendRecord(const std::vector<core::Variant>& Values);
  void BatchEdit() { BatchEditMode = true; }
  // Answers whether the batch was applied (a refused batch is cancelled).
  bool BatchPost();
  void BatchCancel();
  bool BatchEditMode = false;

  virtual bool RecordUpdateable(std::string& ErrString);
  virtual bool RecordDeleteable(std::string& ErrString);
  virtual bool RecordAppendable(std::string& ErrString);
  virtual bool FieldDataEligable(TField& Field, const void* Buffer, std::string& ErrorString,
                                 core::TSecurity RequiredSecuritySet);
  virtual bool FieldHistoryEligable(TField& Field, const core::THistoryArray& HistoryArray,
                                    std::string& ErrorString, core::TSecurity RequiredSecuritySet);
  void AddDataChange(int32_t RecordNumber, int32_t RecordFieldNumber, int32_t DataSize,
                     const void* Buffer);
  // The native write of a field value (null clears it).
  virtual void SetFieldData(TField& Field, const void* Buffer);

  bool IgnoreSecurity = false;
  // True also while the thread's reasons bypass security checks.
  bool GetIgnoreSecurity() const;
  std::shared_ptr<IDatasetWarningHandler> DatasetWarningHandler;
  // This dataset's handler, else the process-wide one.
  std::shared_ptr<IDatasetWarningHandler> GetIDatasetWarningHandler() const;

  virtual bool GetCanModify() { return false; }
  virtual TSecurityType SecurityType();
  virtual std::string ReadSecurityLogic() { return {}; }
  virtual std::string UpdateSecurityLogic() { return {}; }
  virtual std::string DeleteSecurityLogic() { return {}; }
  virtual std::string AppendSecurityLogic() { return {}; }
  virtual const core::TStringList* ReadSecurityWarnings() { return nullptr; }
  virtual const core::TStringList* UpdateSecurityWarnings() { return nullptr; }
  virtual const core::TStringList* DeleteSecurityWarnings() { return nullptr; }
  virtual const core::TStringList* AppendSecurityWarnings() { return nullptr; }
  virtual const core::TStringList* ReadSecurityErrors() { return nullptr; }
  virtual const core::TStringList* UpdateSecurityErrors() { return nullptr; }
  virtual const core::TStringList* UpdatableSecurityErrors() { return nullptr; }
  virtual const core::TStringList* DeleteSecurityErrors() { return nullptr; }
  virtual const core::TStringList* AppendSecurityErrors() { return nullptr; }

  // The changes of the row being edited and the posted ones not yet applied
  // (sorted by row, then creation order, after each post).
  const TDataChangeList& PendingChanges() const { return DataChangeList; }
  const TDataChangeList& BatchChanges() const { return BatchDataChangeList; }

 protected:
  // ---- the source, supplied by a subclass
  virtual bool OpenData() = 0;
  virtual void CloseData() = 0;
  // Fetches up to Count rows with AddDataRecordToDS; answers how many.
  virtual int32_t GetNextXRecords(int32_t Count) = 0;
  // Applies BatchChanges(); false or an exception cancels the batch.
  virtual bool DoBatchPost() = 0;
  // False: FieldsList() is borrowed (from a table) and not freed.
  virtual bool OwnsFieldsList() { return true; }
  // Replaces a borrowed field list before opening.
  void SetFieldsList(TFieldInfoList* list);
  virtual TRecordRef<TDataRecord> CreateInsertRecord();
  // Marks that the source has no more rows.
  void SetRetrievedAll() { fRetrievedAll = true; }
  // The list of rows, for subclasses that place or replace rows.
  std::vector<TRecordRef<TDataRecord>>& RecordsList() {
    ForgetCurrentRoute();
    return fRecordsList;
  }

  int32_t CurrentPosition = -1;

 private:
  friend class TField;
  friend class TQ3StoredBlobStream;

  void InternalOpen();
  void InternalClose();
  // Takes the next row to show from the cursor on, or marks the end.
  void StepOn();
  void InitFields();
  TGetResult GetRecord(TRecordBuffer& Buffer, TGetMode GetMode, bool DoCheck);
  void InternalFirst() { CurrentPosition = -1; }
  void InternalLast();
  void InternalGotoBookmark(int32_t index);
  void InternalEdit();
  void InternalInsert();
  // insertZeroed_ for the current column descriptions.
  const std::vector<TField*>& InsertZeroedFields();
  // The index of the row an insert added; -1 for an edit.
  int32_t InternalPost();
  void InternalCancel();
  void InternalDelete();
  int32_t PostFieldValueSecurity(bool editing);
  // Works out insertChecks_ for the fields and their rights as they are.
  void PlanInsertChecks(core::TSecurity required);
  int32_t PostLogicSecurity(bool editing);
  void RunErrorAndWarningLogic(bool editing);
  TFieldInfo* InfoOf(TField& Field) const;
  void CheckMandatoryFields();
  int32_t AppendInsertRow();
  void MovePendingToBatch(int32_t newRow);
  // The field list and its name index change together.
  void ClearFields();
  void AddField(std::unique_ptr<TField> field);
  // Inserts a change at its place in the batch (by row, then creation).
  void AddBatchChange(std::unique_ptr<TDatasetChange> change);
  void Resync();
  void CheckActive() const;
  void CheckBrowseMode();
  // Raises "Dataset not in edit or insert mode" otherwise.
  void CheckEditing() const;
  // Raises EDatabaseError "Field '<name>' cannot be modified" for a
  // calculated column of a query, which belongs to no table row.
  static void CheckWritable(const TField& Field);
  void UpdateCursorPos();
  bool ActiveBufferPresent() const { return state_ != dsInactive && hasActive_; }
  bool IsValueChange(TField& Field, const void* Buffer);
  // The value of Field in a row into out (sized to hold it); false for none.
  bool ReadValue(TField& Field, int32_t RecordNumber, std::vector<uint8_t>& out);
  // GetFieldData, reading through room the caller keeps between reads.
  bool GetFieldDataVia(TField& Field, void* Buffer, std::vector<uint8_t>& value);
  // ReadValue's read of a stored column from a block, located once for both
  // the room the value needs and its bytes.
  bool ReadBlockValue(TField& Field, TBlockView block, const TBlockField& column,
                      std::vector<uint8_t>& out);
  // The block (and Field's column in it) that answers Field in row without
  // the row's own read: a plain table row's, or a plain query row's table
  // row's; none when the row must answer the read itself.
  std::optional<TBlockView> DirectBlock(TField& Field, TDataRecord& row,
                                        const TBlockField*& column);
  // The table row whose block answers Field in row, with Field's place in
  // that block worked out; null when the row must answer the read itself
  // (not a plain query row of this column, no plain table row with data, a
  // column that is not stored or is a set of links).
  TTableRecord* QueryColumnRow(TField& Field, TDataRecord& row);
  // Where a query row's own block holds the calculated column Field shows,
  // formed again when the column's number, type or size changed (passing
  // the query again sets them).
  static const TBlockField& CalculatedColumn(TField& Field);
  [[gnu::noinline]] static void FormCalculatedColumn(TField& Field);
  // Whether a query row of columns reads Field's column from its own list
  // at Field's place. The answer is kept for the list: a query's column
  // list is made before its rows and stays as it is while they are read.
  static bool ShowsOwnColumn(TField& Field, const TFieldInfoList* columns);
  // The current row's stored bytes for Field, located in the block that
  // ReadValue would read them from (a plain table or query row with no
  // pending change), without copying them; length 0 is a null value.
  // Answers the column read, or null where ReadValue goes another way.
  const TBlockField* LocateCurrentValue(TField& Field, const uint8_t*& bytes, uint32_t& length);
  // Notes where LocateCurrentValue found Field's value, so that the next
  // reads of rows that agree with it are answered by the field itself
  // (TField::LocatePlaced): the query rows' column list and, for a query
  // column, the route's table slot and that table's column list; a stored
  // column (block not null) is placed only in a block held shaped; anything
  // else clears the place.
  [[gnu::noinline]] static void NotePlace(TField& Field, const TRowBlock* block,
                                          const TFieldInfoList* columns, uint8_t slot,
                                          const TFieldInfoList* fields, const TBlockField& column);
  // LocateCurrentValue's look-up of a query column in a query row's table
  // row with more tables than the route keeps.
  const TBlockField* LocateInFarTable(TField& Field, const uint8_t*& bytes, uint32_t& length);
  // The located bytes of column in a table row's block; null for no block.
  static const TBlockField* LocatedInRow(TField& Field, const TRowBlock& block,
                                         const TBlockField& column, const uint8_t*& bytes,
                                         uint32_t& length);
  // The located bytes of column in block; null where the row must answer.
  static const TBlockField* LocatedIn(TBlockView block, const TBlockField* column,
                                      const uint8_t*& bytes, uint32_t& length);
  // Field's place in the current query row's table row at its slot, worked
  // out again when that table's column list is another than the last
  // read's; false when the row must answer the read itself.
  static bool PlaceQueryColumn(TField& Field, TFieldInfoList* fields);
  // The dataset's own table a query column shows a stored column of; null
  // when the column names none.
  static TTableInfo* OwnTableOf(const TQueryFieldInfo* column);
  // Whether table rows may be shared with other sessions (structure and
  // cache both fully shared).
  static bool FullySharedRows();
  // The column list a query row's table row is read with: with sharedRows,
  // own's (the dataset's table of the slot) when the row is of its
  // structure index, otherwise the row's table's; null when the row
  // answers no table.
  static TFieldInfoList* TableRowFields(TTableInfo* own, TTableRecord& table, bool sharedRows);
  [[gnu::noinline]] static void PlaceQueryColumnIn(TField& Field, TFieldInfoList* fields,
                                                   TFieldInfo* stored);
  // Field's span of column in the blocks of shape, kept for the next read.
  [[gnu::noinline]] static void SpanInShape(TField& Field, const TBlockField& column,
                                            uint16_t shape);

  // What the in-place reads of the current row need to know of it, worked
  // out on its first read and kept until readStamp_ moves on: every change
  // of the dataset's state, current row, rows or pending and batched
  // changes moves it. The row's block is never kept: a refresh or a post
  // may write it in place, so each read locates its value afresh.
  struct TCurrentRowRoute {
    static constexpr size_t kTables = 4;
    uint32_t stamp = 0;
    int32_t index = -1;
    // Null: the current row is read through ReadValue.
    TDataRecord* row = nullptr;
    // A plain table row whose columns are this dataset's.
    TTableRecord* table = nullptr;
    // A plain query row, with its own column list and, for its first
    // kTables tables, each plain table row with its table's column list
    // (null where the row answers the read itself); the slots are read
    // only with a query row.
    TQueryRecord* query = nullptr;
    const TFieldInfoList* columns = nullptr;
    TTableRecord* tables[kTables] = {};
    TFieldInfoList* tableFields[kTables] = {};
  };
  // The dataset's own table at each of the first query slots, from its
  // query columns (null where none names a stored column).
  TTableInfo* slotTables_[TCurrentRowRoute::kTables] = {};
  // Every place that changes what the route depends on calls this.
  void ForgetCurrentRoute() { ++readStamp_; }
  // Works the route out for the current row (at the first read of a row).
  void FindCurrentRoute();
  // The route of the current row, worked out where it is not yet or its
  // row has left its slot (a subclass may replace rows).
  const TCurrentRowRoute& CurrentRoute() {
    if (route_.stamp != readStamp_ ||
        (route_.row && (static_cast<size_t>(route_.index) >= fRecordsList.size() ||
                        fRecordsList[static_cast<size_t>(route_.index)].Get() != route_.row))) {
      FindCurrentRoute();
    }
    return route_;
  }
  // The last pending or batched change of a row's column; null when none.
  TDatasetChange* LastChangeOf(int32_t RecordNumber, int32_t FieldNumber,
                               TDatasetChange** pending) const;
  size_t FirstBatchChangeOf(int32_t RecordNumber, bool& found) const;
  // Every pending change is added here, so that its column's entry of
  // pendingOfField_ names it.
  void AddPendingChange(std::unique_ptr<TDatasetChange> change);
  bool RunLogic(const std::string& text, std::string& error);
  void DataEvent(TField* field);
  void FreeChanges();

  std::vector<TSortFieldOrderRecord> fSortArray;
  bool fRetrievedAll = false;
  std::vector<TRecordRef<TDataRecord>> fRecordsList;
  bool fBypassActiveBuffer = false;
  TDataChangeList DataChangeList;
  TDataChangeList BatchDataChangeList;
  // For each column number, the place in DataChangeList of the last pending
  // change of that column added. Changes leave the list only all at once,
  // so an entry whose place holds a change of another column (or lies past
  // the end) tells that the column has none pending: no clearing is needed.
  std::vector<uint32_t> pendingOfField_;
  std::vector<std::unique_ptr<TFieldInfo>> ownedInfos_;
  std::unique_ptr<TFieldInfoList> ownedFieldsList_;
  TFieldInfoList* fieldsList_ = nullptr;
  std::vector<TFieldInfo*> DataFieldsList;
  std::vector<std::unique_ptr<TField>> fields_;
  // For each column description, the field an insert sets to 0 (a
  // protection column, told by its name), else null; worked out at the
  // first insert after the fields were made.
  std::vector<TField*> insertZeroed_;
  // The field checks of a new row's post, kept from one post to the next
  // while the fields and their rights hold (forgotten with the fields).
  TInsertFieldChecks insertChecks_;
  // What of the fields sizes a post's check buffer (forgotten with them).
  TPostWorkSizes postWorkSizes_;
  // The fields by name, any letter case.
  std::unordered_map<std::string, TField*, SameTextHash, SameTextEqual> fieldIndex_;
  int32_t NextCull = 0;
  // The offset width of the record blocks read while open (the structure
  // version is fixed at start-up).
  int blockWidth_ = 4;

  TCurrentRowRoute route_;
  uint32_t readStamp_ = 1;

  TDataSetState state_ = dsInactive;
  TRecordBuffer active_;
  bool hasActive_ = false;
  bool eof_ = true;
  bool bof_ = true;
  // The row shown before an insert started, for Cancel.
  TRecordBuffer beforeInsert_;
  bool hadActiveBeforeInsert_ = false;
};

}  // namespace kov::schema
