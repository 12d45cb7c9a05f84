#pragma once

// The in-memory table of one schema table: its record cache, its null row,
// the fetching of rows by ID in refresh batches, and the commit and undo of
// a post's change list. The server side (refreshing rows, sending changes)
// is the application-server driver's: it derives from this class.
//
// Thread safety: the description is read-only after the schema is built.
// The record fetch and CacheInvalidateID hold the cache's lock (a batch
// fetch holds it once for the whole batch); commit, undo and
// InvalidateCacheChangeCounts run on the posting or
// owning thread without a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/variant/variant.h"
#include "schema/records/cache/record_hash.h"
#include "schema/records/refresh_list.h"
#include "schema/records/table_record.h"
#include "schema/tables/table_info.h"

namespace kov::schema {

class TFieldInfoList;
class TRowSlabFiller;
class TTableFieldInfo;
class TTableInfo;

// A row a batch fetch could not answer: its place in the batch and why.
struct TRecordFetchFailure {
  size_t Index = 0;
  std::string Message;
};

class TQ3DataSet;
class TTableDataSet;
class TMoveToDataset;
class TMoveToQuery;
struct TMoveToRelease;
// A move-to dataset taken from a table's pool (move_to_dataset.h).
using TMoveToDataSetPtr = std::unique_ptr<TMoveToDataset, TMoveToRelease>;

// Raised by a table that keeps no undo dataset.
class EUndoException : public Exception {
 public:
  KOV_ERROR_NAME("EUndoException")
  using Exception::Exception;
};

// Change counts wrap at this value.
inline constexpr int32_t ChangeCountMod = 9999;

// As a table's record access (ITableRecordAccess) it answers from its
// cache, refreshing stale rows through the driver; a table information
// whose rows this table keeps hands it out from RecordAccess.
class TInternalTable : public ITableRecordAccess {
 public:
  explicit TInternalTable(TTableInfo& info);
  virtual ~TInternalTable();
  TInternalTable(const TInternalTable&) = delete;
  TInternalTable& operator=(const TInternalTable&) = delete;

  TTableInfo& TableInfo() const { return *fTableInfo; }
  // The table object's number in the process (1 for the first).
  int32_t Num() const { return fNum; }
  // The stored columns, in block order.
  TFieldInfoList& FieldsList() const;
  // The table's index in its structure.
  int32_t StructureIndex() const;

  // ---- the driver's side
  // Fills each row's data, change count and flags, clearing its
  // needs-refreshing flag; the list's references are the caller's.
  virtual void RefreshRecords(TRefreshList& RecordsList) = 0;
  // Sends a post's changes; false when the server refused them.
  virtual bool SendTableChanges(TTableChangesList& TableChangesList) = 0;
  // Told of every duplicate a row of this table makes for an edit.
  virtual void HandleDuplicate(TTableRecord& ARecord) { (void)ARecord; }
  // Brackets the changes of one audited action; nothing here.
  virtual void StartAuditBatch(const std::string& Description) { (void)Description; }
  virtual void EndAuditBatch() {}
  // Whether the driver stored a value in its own row buffer; never here.
  virtual bool SetUnderlyingFieldData() { return false; }
  // The user, resource and originating resource the table serves: with a
  // shared structure those of the session current on the calling thread
  // (current_session.h) when there is one, else the table's own.
  int32_t GetUserID() override;
  int32_t GetResID() override;
  int32_t GetOriginatorID() override;

  // Attaches the table's cache: with the structure and the cache both
  // shared, the process-wide cache of its layout (shared_record_hash.h);
  // otherwise a private one sized by the record-layer settings (bounded
  // tables BKG, RESBOOK and SBK have their own). Nothing for a table
  // without an ID column.
  void Open();
  TTableRecordHash* Cache() const { return fTRHash.get(); }
  int32_t CacheArraySize() const { return fCacheArraySize; }
  int32_t TidyThreshold() const { return fTidyThreshold; }
  float TidyPercentage() const { return fPercentOverThresholdToTidy; }
  // Rows to remove per tidy step: 200 from Open, a private cache's from the
  // settings and "[Cache] <table>_FreeBatch".
  int32_t CacheRemovalBatch() const { return fCacheRemovalBatch; }

  // A private cache's file, written and read by the driver: the layout
  // check of the table's stored columns, then its rows (cache_file.h).
  // Saving keeps the least recently used rows up to GetMaxCacheRecordsToSave;
  // loading adds at most CacheArraySize rows and skips rows whose every
  // column is null.
  virtual void SaveCache(core::TStream& AStream);
  virtual void LoadCache(core::TStream& AStream);
  int32_t GetMaxCacheRecordsToSave();

  // A row made with room for a block of the size its table's rows usually
  // read, so that such a block is held in the row's own allocation; before
  // the table has read any block, room for the block its columns foresee
  // (row_foresight.h), else none.
  TRecordRef<TTableRecord> CreateTableRecord(int32_t ID, bool AllocateData);
  // A row without data, as CreateTableRecord makes it, in the slab a fetch
  // fills (row_slab.h): for a row the fetch does not cache, which goes
  // with the fetch's results.
  TRecordRef<TTableRecord> CreateUncachedRecord(int32_t ID, TRowSlabFiller& Slab);
  // The room a block just read into one of the table's rows takes
  // (TRowBlock::RoomBytes): rows made after it get room for the usual size
  // of the blocks read lately.
  void NoteRowBlockSize(size_t size);
  // The shape (block_shape.h) of the blocks the table's rows read lately,
  // in which a block read into one of its rows is held when it has it; 0
  // for none yet.
  uint16_t RowShape() const { return fRowShape.load(std::memory_order_acquire); }
  // A block just read into one of the table's rows: its room noted as it
  // would be held, and the table's shape taken from it when the table has
  // none, or once kShapeMisses more of the blocks read lately have lacked
  // the table's shape than have had it and the last two of those had the
  // same offset table. A table whose columns are all of fixed width
  // foresees its shape (the block with every column holding a value) with
  // its first row, and makes its rows with room for that block shaped; a
  // block of its with another offset table (nulls) that did not fit the
  // room is then held there shaped by a shape of its own
  // (TRowBlock::TakeShapeIntoRoom).
  void NoteRowBlock(TRowBlock& block);
  static constexpr uint32_t kShapeMisses = 16;
  // The row of ID 0, without data; the same row every time.
  TRecordRef<TTableRecord> GetNullTableRecord();

  // The row of ID. A row missing from the cache, or stale (ChangeCount is
  // known, not negative, and differs; or the row is deleted; or no count is
  // known and the row came from an earlier run's cache file), is put into
  // RefreshList for the caller to refresh in one batch. A driver may answer
  // rows of its own first (those of an open transaction).
  virtual TRecordRef<TTableRecord> GetTableRecord(int32_t ID, int32_t ChangeCount,
                                                  TRefreshList& RefreshList);
  // The rows of IDs, each answered as GetTableRecord answers it, in order,
  // under one hold of the cache's lock. ChangeCounts is empty (no count
  // known) or holds one count per ID. Rows gets one entry per ID; a row
  // whose fetch fails stays null, with its error in Failures, and the rows
  // around it are answered as usual. A fetch of more IDs than a bounded
  // cache holds would push every row out, its own first ones included, and
  // find none of them the next time: it caches new rows only while the
  // cache has room (its first ones) and hands the others to the caller
  // uncached, so it pushes out no row of another read. A result read in
  // several batches names the rows it looked up in this table before
  // (EarlierRows): once they and the batch outgrow the bound, the batch
  // likewise caches new rows only into room, so a result in batches that
  // each fit streams through as one large batch does instead of every
  // batch pushing out the one before.
  virtual void GetTableRecords(std::span<const int32_t> IDs, std::span<const int32_t> ChangeCounts,
                               TRefreshList& RefreshList,
                               std::vector<TRecordRef<TTableRecord>>& Rows,
                               std::vector<TRecordFetchFailure>& Failures, size_t EarlierRows = 0);
  void CacheInvalidateID(int32_t ID);
  // The first cached row, least recently used first, whose column FieldNo
  // holds Value (converted to the column's type; read as in force today),
  // compared byte for byte over the column's declared size (and its
  // terminator for 8-bit text); null when none does. A value too long for
  // the column raises "Data size to large to compare". UseCache is not
  // consulted: only cached rows are searched.
  TRecordRef<TTableRecord> GetTableRecordForField(int32_t FieldNo, const core::Variant& Value,
                                                  bool UseCache);
  // The position of the first stored column named FieldName (any case), or
  // -1 with FieldInfo null.
  int32_t GetFieldNumber(const std::string& FieldName, TTableFieldInfo*& FieldInfo) const;
  void DumpCache();
  // Lowers every positive change count by 1, so that the next fetch with a
  // known count refreshes the row.
  void InvalidateCacheChangeCounts();

  // A new row of ID 0 with an empty block, appended to the list as an append.
  TRecordRef<TTableRecord> InsertTableRecordForChange(TTableChangesList& TableChangesList);
  // Appends an update of row to the list and answers the row the post is to
  // change: row itself, or, for a row of a fully shared cache, which other
  // sessions read without the cache's lock, a private copy of it that takes
  // its place in the cache once the change is committed
  // (CommitTableChangeList), as a refreshed row would. The caller shows the
  // row answered in place of row.
  TRecordRef<TTableRecord> AddToChangeList(TTableRecord& row, TTableChangesList& TableChangesList);
  // Applies a sent list to the rows, then empties it.
  void CommitTableChangeList(TTableChangesList& TableChangesList);
  // Rolls a list that could not be sent back, then empties it.
  void UndoTableChanges(TTableChangesList& TableChangesList);

  // ---- datasets over the table (internal_table_datasets.cpp)
  // The security logic its datasets run: the table information's texts
  // (read logic: none); the driver answers the session's.
  virtual std::string GetReadSecurityLogic();
  virtual std::string GetUpdateSecurityLogic();
  virtual std::string GetUpdatableSecurityLogic();
  virtual std::string GetDeleteSecurityLogic();
  virtual std::string GetAppendSecurityLogic();
  // A dataset of the rows of the IDs, in order (a row missing or stale in
  // the cache is refreshed first, all in one call of the driver); closed,
  // the caller opens and frees it.
  std::unique_ptr<TTableDataSet> GetRecords(const std::vector<int32_t>& IDs);
  // A dataset of every cached row, least recently used first.
  std::unique_ptr<TTableDataSet> GetCacheDataset();
  // A pooled move-to dataset (the most recently given back, else a new,
  // opened one); it goes back to the pool when the handle goes.
  TMoveToDataSetPtr GetMoveToDataSet();
  // Gives a dataset back to the pool; null is ignored.
  void ReleaseMoveToDataSet(std::unique_ptr<TMoveToDataset> mtds);
  // The value of a logic field path relative to a current row whose columns
  // GetFieldValueFunction reads (linked_field_value.cpp): one element is
  // ApplicationName or that column; "ORIGINAL" then a path walks the stored
  // row of the current ID; "OwnLine" then HASFA, USR, RES or ORIGINATOR
  // reads a functional right or the connection's own rows; otherwise the
  // first element names a link (by table or link name) or a multi-value
  // column, whose linked rows the rest of the path is walked on. Null for
  // anything not found, and for any failure: it never raises.
  core::Variant GetLinkedFieldValueAsVar(
      const core::TStringList& Chain,
      const std::function<core::Variant(const core::TStringList&)>& GetFieldValueFunction) override;
  // A single-record access over a dataset taken from the pool for good.
  std::unique_ptr<TMoveToQuery> GetMoveToQuery();
  bool GeneratesMoveToQuery() const { return true; }
  // The column ResultFields of the row whose ID is KeyValues; the Variant
  // False for several result columns (";"), a null key or no such row.
  core::Variant Lookup(const core::Variant& KeyValues, const std::string& ResultFields) override;
  // The driver's dataset of undoable changes; raises "undo dataset not
  // available" here.
  virtual std::unique_ptr<TQ3DataSet> GetUndoDataSet();
  // Whether the store holds a row of ID, seen or not: tells a gone row from
  // a hidden one for a user who may delete from the table. Raises here,
  // where no store is asked.
  virtual bool StoredRowExists(int32_t ID);
  // Whether the user lacks SM on the row of ID (a new row for scInsert),
  // with FieldOverride's proposed values in place of the stored ones;
  // never for scRead. A missing row lacks every right: ErrString "Record
  // Not found"; otherwise ErrString is the refusal's message.
  bool SecurityWarning(core::TSecurityMember SM, int32_t ID,
                       const std::function<bool(const std::string&, core::Variant&)>& FieldOverride,
                       std::string& ErrString) override;

  // A number below HashArraySize drawn from a generator seeded with Value
  // (the table's own generator: the process-wide one is left alone).
  int32_t HashValue(int32_t Value);
  int32_t HashArraySize = 1;

  void SetConnectionIDs(int32_t user, int32_t resource, int32_t originator);

  // ---- record access (ITableRecordAccess, record_security.cpp): the row of
  // ID from the cache, refreshed when stale, as a move-to look-up finds it.
  bool UseRecord(int32_t ID, const std::function<void(TTableRecord&)>& Use) override;
  bool SecurityGetFieldValue(int32_t ID, const std::string& FieldName,
                             core::Variant& Value) override;
  bool GetForeignSecurity(int32_t ID, const std::string& ForTableName,
                          core::TSecurity& Rights) override;

 private:
  static constexpr size_t kTrackingColumns = 5;
  // The column writes a commit makes in a row (its ID, its tracking
  // columns), gathered so that their buffers share one allocation.
  struct TTrackingWrites {
    static constexpr size_t kMost = kTrackingColumns + 1;
    // Room for numbers and dates without a second allocation.
    TTrackingWrites() { bytes.reserve(128); }
    // Raises what FieldBufferOf raises.
    void Add(TTableFieldInfo& field, const core::Variant& value);
    // A tracking column (none: nothing); a column of a type that holds no
    // such value is left out.
    void AddTracking(TTableFieldInfo* field, const core::Variant& value);
    // The same for a whole number: an integer column takes its 4 bytes as
    // AppendFieldBuffer lays them out, with no variant's conversion.
    void Add(TTableFieldInfo& field, int32_t value);
    void AddTracking(TTableFieldInfo* field, int32_t value);
    // Writes them in the order added, as WriteFieldData one by one would.
    void WriteInto(TTableRecord& row) const;
    // Notes the column whose buffer was put at `at` of bytes.
    void Added(TTableFieldInfo& field, size_t at);
    // None added, the bytes' room kept.
    void Clear() {
      bytes.clear();
      count = 0;
    }

    std::vector<uint8_t> bytes;
    std::array<TBlockField, kMost> columns{};
    std::array<size_t, kMost> starts{};
    size_t count = 0;
  };
  // Adds the tracking columns' values to writes and writes them all.
  void SetChangeTracking(TTableRecord& row, TTrackingWrites& writes);
  // The change-tracking columns the table has (null where it has none), in
  // the order of kTrackingSuffixes: found by name once, again only when the
  // table's columns changed in number.
  const std::array<TTableFieldInfo*, kTrackingColumns>& TrackingColumns();
  // GetTableRecord's look-up of a row other than the null row, with the
  // cache's lock held.
  // Admissions counts down the new rows the fetch may still cache; a row
  // made while it is 0 is not cached.
  // A new row it does not cache is made in Slab when one is given.
  // QueuedOnly: every row the cache holds is in RefreshList (the cache was
  // empty when the fetch took its lock, and each row the fetch caches is
  // queued), so an ID missing there is not looked up in the cache.
  TRecordRef<TTableRecord> FetchCachedRecord(int32_t ID, int32_t ChangeCount,
                                             TRefreshList& RefreshList, bool shared,
                                             const std::unique_lock<std::recursive_mutex>& held,
                                             int32_t& Admissions, TRowSlabFiller* Slab,
                                             bool QueuedOnly = false);
  [[noreturn]] void ThrowNotOpen() const;
  // The room a new row is made with: the usual blocks' once the table has
  // read some, else its foresight's.
  size_t NewRowRoom();
  // The foresight worked out from the table's columns (once; a second
  // thread may work out the same again): kForeseen, with kFixedWidth and
  // the room when the columns foresee a block.
  uint32_t Foresee();
  static constexpr uint32_t kForeseen = 1u << 31;
  static constexpr uint32_t kFixedWidth = 1u << 30;
  static constexpr uint32_t kForeseenRoom = 0xFFFF;
  // NoteRowBlock's notes of the block's room and shape.
  void NoteBlockRead(const TRowBlock& block);

  TTableInfo* fTableInfo;
  int32_t fNum;
  std::shared_ptr<TTableRecordHash> fTRHash;  // one reference; shared caches have more
  // fTRHash is the process-wide cache of the layout (Open).
  bool fSharedCache = false;
  // The room new rows get, and the running mean of noted block sizes it is
  // made for, in sixteenths of a byte (NoteRowBlockSize); rows of any
  // thread note them.
  std::atomic<uint32_t> fRowRoom{0};
  std::atomic<uint32_t> fRowBlockMean{0};
  // The rows' shape, and how many more blocks read lately lacked it than
  // had it (NoteRowBlock); as the notes above, a lost update only delays a
  // change. The shape is stored with release and loaded with acquire: a
  // thread that reads a number another thread interned then finds its
  // table published (TBlockShapes::Of reads it without a lock).
  std::atomic<uint16_t> fRowShape{0};
  std::atomic<uint32_t> fShapeMisses{0};
  // The hash of the offset table of the last block that lacked the shape.
  std::atomic<uint32_t> fLastMissedTable{0};
  // What the columns foresee (Foresee; 0 until worked out).
  std::atomic<uint32_t> fForesight{0};
  std::array<TTableFieldInfo*, kTrackingColumns> fTrackingColumns{};
  int32_t fTrackingFieldCount = -1;  // the table's column count when they were found
  // The room of the last commit's tracking writes, taken by the next.
  TTrackingWrites fKeptTrackingWrites;
  TRecordRef<TTableRecord> fNullTableRecord;
  int32_t fCacheArraySize = 0;
  int32_t fTidyThreshold = 0;
  float fPercentOverThresholdToTidy = 0;
  int32_t fCacheRemovalBatch = 0;
  int32_t fUserID = 0, fResID = 0, fOriginatorID = 0;
  // Idle move-to datasets, guarded by the table information's object lock;
  // freed with the table (declared last: they go first).
  std::vector<std::unique_ptr<TMoveToDataset>> fMoveToCache;
};

}  // namespace kov::schema
