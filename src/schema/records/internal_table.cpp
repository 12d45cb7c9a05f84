#include "schema/records/internal_table.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <span>
#include <typeinfo>

#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "core/log/core_log.h"
#include "core/time/date_time.h"
#include "platform/convert_error.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/table_field_info.h"
#include "schema/record_settings.h"
#include "schema/records/cache/cache_file.h"
#include "schema/records/cache/shared_record_hash.h"
#include "schema/records/current_session.h"
#include "schema/records/field_buffer.h"
#include "schema/records/row_block.h"
#include "schema/records/row_foresight.h"
#include "schema/tables/table_info.h"
#include "schema/text_compare.h"

namespace kov::schema {

namespace {
// Table objects made in the process.
std::atomic<int32_t> NumTabs{0};
}  // namespace

TInternalTable::TInternalTable(TTableInfo& info) : fTableInfo(&info), fNum(++NumTabs) {}

TInternalTable::~TInternalTable() {
  core::Log("destroy Table: " + std::to_string(fNum));
  // Rows of a shared cache outlive this table object: they let go of it so
  // that the next table of the layout to fetch them takes them over.
  if (fTRHash && fTRHash.use_count() > 1) {
    auto lock = fTRHash->Lock();
    for (const auto& row : fTRHash->Rows()) {
      if (row->StoredTable() == this) row->LetGoOfTable();
    }
  }
}

TFieldInfoList& TInternalTable::FieldsList() const { return fTableInfo->FieldsList(); }

int32_t TInternalTable::StructureIndex() const { return fTableInfo->getStructureIndex(); }

namespace {
// The session whose IDs a table of a shared structure answers; null for a
// table of its own session's structure.
ICurrentSession* SharedStructureSession() {
  return RecordLayerSettings().SharedStructure ? ThreadCurrentSession() : nullptr;
}
}  // namespace

int32_t TInternalTable::GetUserID() {
  ICurrentSession* session = SharedStructureSession();
  return session ? session->UserID() : fUserID;
}

int32_t TInternalTable::GetResID() {
  ICurrentSession* session = SharedStructureSession();
  return session ? session->ResID() : fResID;
}

int32_t TInternalTable::GetOriginatorID() {
  ICurrentSession* session = SharedStructureSession();
  return session ? session->OriginatorID() : fOriginatorID;
}

void TInternalTable::SetConnectionIDs(int32_t user, int32_t resource, int32_t originator) {
  fUserID = user;
  fResID = resource;
  fOriginatorID = originator;
}

void TInternalTable::Open() {
  if (!fTableInfo->HasID()) return;
  fCacheRemovalBatch = 200;
  const TRecordLayerSettings& s = RecordLayerSettings();
  if (s.SharedStructure && s.FullySharedCache) {
    fTRHash = GetSharedTRHash(*this, fTableInfo->TableName(), StructureIndex(), FieldsList());
    fSharedCache = true;
    return;
  }
  const std::string& name = fTableInfo->TableName();
  const bool bounded = IsBoundedCacheTable(name);
  core::TCustomIniFile& config = core::ConfigIni();
  fCacheArraySize =
      config.ReadInteger("Cache", name, bounded ? s.DefaultBoundedCacheSize : s.DefaultCacheSize);
  fCacheRemovalBatch = config.ReadInteger("Cache", name + "_FreeBatch", s.DefaultCacheRemovalBatch);
  fTidyThreshold =
      config.ReadInteger("Cache", name + "_TidyThreshold",
                         bounded ? s.DefaultBoundedTidyThreshold : s.DefaultTidyThreshold);
  fPercentOverThresholdToTidy = static_cast<float>(
      config.ReadFloat("Cache", name + "_TidyPercent",
                       bounded ? s.DefaultBoundedTidyPercentage : s.DefaultTidyPercentage));
  fTRHash = std::make_shared<TTableRecordHash>();
  fTRHash->SetMaxElements(fCacheArraySize);
  fTRHash->fTidyThreshold = fTidyThreshold;
  fTRHash->fpercentOverThresholdToTidy = fPercentOverThresholdToTidy;
}

int32_t TInternalTable::GetMaxCacheRecordsToSave() {
  return MaxCacheRecordsToSave(fTRHash ? fTRHash->Count() : 0, fTidyThreshold,
                               fPercentOverThresholdToTidy);
}

void TInternalTable::SaveCache(core::TStream& AStream) {
  if (!fTRHash) return;
  SaveRecordCache(AStream, GetFieldsCheck(FieldsList()), fTRHash->Rows(),
                  GetMaxCacheRecordsToSave());
}

void TInternalTable::LoadCache(core::TStream& AStream) {
  if (!fTRHash) return;
  const int32_t budget = fCacheArraySize > 0 ? fCacheArraySize - 1 : INT32_MAX;
  const size_t entries = static_cast<size_t>(FieldsList().Count() + 2);
  LoadRecordCache(
      AStream, GetFieldsCheck(FieldsList()), FieldsList().Count(), budget,
      [&] { return CreateTableRecord(NullRecordID, false); },
      [&](TRecordRef<TTableRecord> row, int32_t /*stamp*/) {
        // A block of the offset table alone holds no column.
        const TBlockView block = row->Data;
        if (block.size() <= entries * static_cast<size_t>(block.EntryWidth(OffsetWidth())))
          return false;
        fTRHash->Add(row, true);
        return true;
      });
}

TRecordRef<TTableRecord> TInternalTable::CreateTableRecord(int32_t ID, bool AllocateData) {
  const size_t room = NewRowRoom();
  TRecordRef<TTableRecord> row =
      room > 0 ? MakeRecordWithRoom<TTableRecord>(TRecordRoom{room}, this, AllocateData)
               : MakeRecord<TTableRecord>(this, AllocateData);
  row->ID = ID;
  return row;
}

TRecordRef<TTableRecord> TInternalTable::CreateUncachedRecord(int32_t ID, TRowSlabFiller& Slab) {
  const size_t room = NewRowRoom();
  TRecordRef<TTableRecord> row =
      MakeRecordWithRoomInSlab<TTableRecord>(Slab, TRecordRoom{room}, this, false);
  row->ID = ID;
  return row;
}

size_t TInternalTable::NewRowRoom() {
  const size_t room = fRowRoom.load(std::memory_order_relaxed);
  if (room > 0 || fRowBlockMean.load(std::memory_order_relaxed) != 0) return room;
  uint32_t foresight = fForesight.load(std::memory_order_acquire);
  if (foresight == 0) foresight = Foresee();
  return foresight & kForeseenRoom;
}

uint32_t TInternalTable::Foresee() {
  // Blocks of 2-byte entries are held as they are, never shaped.
  const TRecordBlock block = OffsetWidth() == 4 ? ForeseenRowBlock(*fTableInfo) : TRecordBlock();
  uint32_t foresight = kForeseen;
  if (!block.empty()) {
    // Its offset table interned as the rows' shape before any block
    // arrives, so that the first blocks read are held shaped at once; the
    // room holds the block shaped, or as it is when no shape was given.
    // Nulls only shorten a block: each of its forms fits that room shaped.
    const uint16_t shape = TBlockShapes::Intern(block.data(), block.size());
    const size_t held =
        shape != 0 ? TRowBlock::ShapedRoomBytes(shape) : TRowBlock::RoomBytes(block.size(), true);
    if (shape != 0) {
      uint16_t none = 0;
      fRowShape.compare_exchange_strong(none, shape, std::memory_order_release,
                                        std::memory_order_relaxed);
    }
    foresight |= kFixedWidth | static_cast<uint32_t>(RowRoomFor(held));
  }
  fForesight.store(foresight, std::memory_order_release);
  return foresight;
}

void TInternalTable::NoteRowBlock(TRowBlock& block) {
  NoteBlockRead(block);
  // The columns are of fixed width, so the offset tables their blocks have
  // are few (one for each set of null columns), each held shaped in the
  // room its row was made with rather than on the heap beside it.
  if (block.Spilled() && (fForesight.load(std::memory_order_relaxed) & kFixedWidth) != 0)
    block.TakeShapeIntoRoom();
}

void TInternalTable::NoteBlockRead(const TRowBlock& block) {
  uint16_t shape = fRowShape.load(std::memory_order_acquire);
  const uint32_t misses = fShapeMisses.load(std::memory_order_relaxed);
  // Most blocks read are held shaped by the table's shape (ReadBlock asks
  // for it): told from the block's header alone, before HasShape's look.
  uint16_t held = 0;
  if ((shape != 0 && block.ShapedColumns(held) != nullptr && held == shape) ||
      block.HasShape(shape)) {
    if (misses > 0) fShapeMisses.store(misses - 1, std::memory_order_relaxed);
    NoteRowBlockSize(TRowBlock::ShapedRoomBytes(shape));
    return;
  }
  if (block.Narrowed()) {
    // A table takes the shape of its first narrowed block, and another
    // once kShapeMisses more of the blocks read lately have lacked its own
    // than have had it and the last two that lacked it had the same table,
    // so the shape most rows have wins while rows that all differ (texts of
    // any length) intern nothing; a block that gets no shape (no column
    // bytes, or the process's shapes all given) is tried again only after
    // as many more.
    uint32_t next = misses + 1;
    const uint32_t table = block.NarrowedTableHash();
    const bool again = fLastMissedTable.exchange(table, std::memory_order_relaxed) == table;
    if (shape == 0 ? next % kShapeMisses == 1 : next >= kShapeMisses && again) {
      if (const uint16_t taken = block.InternShape()) {
        fRowShape.store(taken, std::memory_order_release);
        shape = taken;
        next = 0;
      } else if (shape != 0) {
        next = 0;
      }
    }
    fShapeMisses.store(next, std::memory_order_relaxed);
  }
  NoteRowBlockSize(block.RoomBytes(shape));
}

void TInternalTable::NoteRowBlockSize(size_t size) {
  if (size > TRowBlock::kMostRoom) return;
  // A block smaller than the least room (a shaped block of a few columns)
  // counts as wanting that room.
  size = std::max(size, TRowBlock::kRoomInWord + 8);
  // The room follows a running mean of the sizes read, each moving it an
  // eighth of the way, so that one large row among small ones does not give
  // every row made after it room it leaves unused. Notes from two threads
  // may lose one of them, which only delays the mean.
  const uint32_t sixteenths = static_cast<uint32_t>(size) * 16;
  const uint32_t mean = fRowBlockMean.load(std::memory_order_relaxed);
  const uint32_t next = mean == 0            ? sixteenths
                        : sixteenths >= mean ? mean + (sixteenths - mean + 7) / 8
                                             : mean - (mean - sixteenths) / 8;
  if (next == mean) return;
  fRowBlockMean.store(next, std::memory_order_relaxed);
  const auto room = static_cast<uint32_t>(RowRoomFor((next + 15) / 16));
  if (fRowRoom.load(std::memory_order_relaxed) != room)
    fRowRoom.store(room, std::memory_order_relaxed);
}

TRecordRef<TTableRecord> TInternalTable::GetNullTableRecord() {
  if (!fNullTableRecord) fNullTableRecord = CreateTableRecord(NullRecordID, false);
  return fNullTableRecord;
}

TRecordRef<TTableRecord> TInternalTable::GetTableRecord(int32_t ID, int32_t ChangeCount,
                                                        TRefreshList& RefreshList) {
  if (ID == NullRecordID) return GetNullTableRecord();
  if (!fTRHash) ThrowNotOpen();
  auto lock = fTRHash->Lock();
  int32_t admissions = INT32_MAX;
  return FetchCachedRecord(ID, ChangeCount, RefreshList, RecordLayerSettings().SharedStructure,
                           lock, admissions, nullptr);
}

void TInternalTable::GetTableRecords(std::span<const int32_t> IDs,
                                     std::span<const int32_t> ChangeCounts,
                                     TRefreshList& RefreshList,
                                     std::vector<TRecordRef<TTableRecord>>& Rows,
                                     std::vector<TRecordFetchFailure>& Failures,
                                     size_t EarlierRows) {
  if (!ChangeCounts.empty() && ChangeCounts.size() != IDs.size())
    throw Exception("A change count is needed for each record ID");
  Rows.clear();
  Rows.resize(IDs.size());
  std::unique_lock<std::recursive_mutex> lock;
  if (fTRHash) lock = fTRHash->Lock();
  const bool shared = RecordLayerSettings().SharedStructure;
  int32_t admissions = INT32_MAX;
  bool queuedOnly = false;
  if (fTRHash) {
    const int32_t bound = fTRHash->MaxElements();
    const int32_t held = fTRHash->Count();
    // Under the lock held to the end of the fetch, a cache empty now holds
    // only the rows this fetch queues.
    queuedOnly = held == 0;
    if (bound > 0 && EarlierRows + IDs.size() > static_cast<size_t>(bound)) {
      admissions = std::max(bound - held, 0);
      // The rows past the bound that the cache does not hold are made for
      // this fetch and refreshed: the refresh list gets room for the batch
      // at once rather than growing through every size on the way.
      if (admissions < static_cast<int32_t>(IDs.size())) RefreshList.reserve(IDs.size());
    }
    if (held == 0) {
      // Every row of a first read is new: the cache and the refresh list
      // get room for those it may take at once rather than growing row by
      // row. Null links take no room, so a batch of them alone (an outer
      // join that matched nothing) leaves an empty cache without a table.
      const size_t links =
          IDs.size() - static_cast<size_t>(std::count(IDs.begin(), IDs.end(), NullRecordID));
      if (links > 0) {
        fTRHash->Reserve(std::min(links, static_cast<size_t>(admissions)));
        RefreshList.reserve(links);
      }
    }
  }
  // The rows this fetch makes but does not cache share slabs (the process's
  // idle ones first); the slab being filled is let go as the fetch ends.
  TRowSlabFiller slab;
  for (size_t i = 0; i < IDs.size(); ++i) {
    try {
      const int32_t ID = IDs[i];
      if (ID == NullRecordID) {
        Rows[i] = GetNullTableRecord();
      } else {
        if (!fTRHash) ThrowNotOpen();
        Rows[i] = FetchCachedRecord(ID, ChangeCounts.empty() ? -1 : ChangeCounts[i], RefreshList,
                                    shared, lock, admissions, &slab, queuedOnly);
      }
    } catch (const std::exception& e) {
      Failures.push_back({i, e.what()});
    }
  }
}

void TInternalTable::ThrowNotOpen() const {
  throw Exception("Table " + fTableInfo->TableName() + " is not open");
}

TRecordRef<TTableRecord> TInternalTable::FetchCachedRecord(
    int32_t ID, int32_t ChangeCount, TRefreshList& RefreshList, bool shared,
    const std::unique_lock<std::recursive_mutex>& held, int32_t& Admissions, TRowSlabFiller* Slab,
    bool QueuedOnly) {
  // Where ID would go in the refresh list: the list is not changed until
  // the row is added there.
  size_t queueSlot;
  if (auto queued = RefreshList.find(ID, queueSlot); queued != RefreshList.end())
    return queued->second;

  auto fresh = [&](bool cache) {
    const bool admitted = cache && Admissions > 0;
    TRecordRef<TTableRecord> row = admitted || Slab == nullptr ? CreateTableRecord(ID, false)
                                                               : CreateUncachedRecord(ID, *Slab);
    // The new row is this thread's alone until the cache holds it (under
    // its lock), so its flag and the refresh list's reference are written
    // plainly; the refresh list is the fetching dataset's own.
    row->SetChangeCount(ChangeCount);
    row->SetNeedsRefreshingUnshared();
    RefreshList.AddMissing(ID, row.ShareUnshared(), queueSlot);
    if (admitted) {
      --Admissions;
      fTRHash->AddNew(row, held);
    }
    return row;
  };

  if (QueuedOnly) return fresh(true);
  TRecordRef<TTableRecord> cached = fTRHash->Get(ID, held);
  if (!cached) return fresh(true);
  if (!cached->StoredTable()) cached->AdoptTable(*this);
  // A row an earlier run left in a cache file may have changed on the
  // server since: a change count the server gave vouches for it, and
  // without one it is fetched again before anyone reads or writes it.
  const bool unchecked = ChangeCount < 0 && cached->FromEarlierRun();
  const bool stale = (ChangeCount >= 0 && ChangeCount != cached->GetChangeCount()) ||
                     cached->GetDeleted() || unchecked;
  if (stale) {
    if (shared) {
      // Datasets that still show the old row keep it; the cache moves on.
      fTRHash->Remove(ID);
      return fresh(true);
    }
    RefreshList.AddMissing(ID, cached, queueSlot);
    if (!unchecked) cached->SetChangeCount(ChangeCount);
    cached->SetNeedsRefreshing(true);
    cached->SetDeleted(false);
    cached->EndFromEarlierRun();
    return cached;
  }
  cached->EndFromEarlierRun();
  if (cached->GetNeedsRefreshing()) {
    if (shared) return fresh(false);
    // A row whose refresh failed (the server refused, the connection broke)
    // holds no data yet: it is fetched again rather than read as nulls.
    RefreshList.AddMissing(ID, cached, queueSlot);
  }
  return cached;
}

void TInternalTable::CacheInvalidateID(int32_t ID) {
  if (!fTRHash) return;
  auto lock = fTRHash->Lock();
  fTRHash->Remove(ID);
}

TRecordRef<TTableRecord> TInternalTable::GetTableRecordForField(int32_t FieldNo,
                                                                const core::Variant& Value, bool) {
  TFieldInfoList& fields = FieldsList();
  auto* field = FieldNo >= 0 && FieldNo < fields.Count()
                    ? dynamic_cast<TTableFieldInfo*>(fields.GetItem(FieldNo))
                    : nullptr;
  if (!field) throw Exception("TableFieldInfo expected");
  const core::TFieldType type = field->FieldType();
  const size_t compared = field->GetSize() + (type == core::ftString ? 1u : 0u);
  // Text counts with its terminator.
  const size_t terminator = type == core::ftString ? 1 : type == core::ftWideString ? 2 : 0;
  if (FieldValueLength(type, Value) + terminator > compared) {
    throw Exception("Data size to large to compare");
  }
  std::vector<uint8_t> wanted = FieldBufferOf(type, Value, field->GetSize());
  wanted.resize(compared);
  if (!fTRHash) return nullptr;
  const core::TDateTime today = RecordLayerSettings().NowDate;
  for (const auto& row : fTRHash->Rows()) {
    // Read into room for the whole stored value; only the compared bytes
    // count.
    const auto size = static_cast<size_t>(std::max(row->GetFieldDataSize(FieldNo), 0));
    std::vector<uint8_t> held(std::max(compared, size) + 2, 0);
    row->GetFieldData(FieldNo, held.data(), hd_Now, today);
    if (std::memcmp(held.data(), wanted.data(), compared) == 0) return row;
  }
  return nullptr;
}

int32_t TInternalTable::GetFieldNumber(const std::string& FieldName,
                                       TTableFieldInfo*& FieldInfo) const {
  TFieldInfoList& fields = FieldsList();
  for (int32_t i = 0; i < fields.Count(); ++i) {
    if (core::SameText(fields.GetItem(i)->FieldName(), FieldName)) {
      FieldInfo = dynamic_cast<TTableFieldInfo*>(fields.GetItem(i));
      if (FieldInfo) return i;
    }
  }
  FieldInfo = nullptr;
  return -1;
}

void TInternalTable::DumpCache() {
  if (fTRHash) fTRHash->Clear();
}

void TInternalTable::InvalidateCacheChangeCounts() {
  if (!fTRHash) return;
  for (const auto& row : fTRHash->Rows()) {
    if (row->GetChangeCount() > 0) row->SetChangeCount(row->GetChangeCount() - 1);
  }
}

TRecordRef<TTableRecord> TInternalTable::InsertTableRecordForChange(
    TTableChangesList& TableChangesList) {
  TRecordRef<TTableRecord> row = CreateTableRecord(0, true);
  TableChangesList.push_back(std::make_unique<TTableChange>(row, TC_Append));
  return row;
}

TRecordRef<TTableRecord> TInternalTable::AddToChangeList(TTableRecord& row,
                                                         TTableChangesList& TableChangesList) {
  // A duplicate is the editing session's own; a row of a shared cache may be
  // shown by any session of the layout, and its block is never written.
  if (!fSharedCache || typeid(row) != typeid(TTableRecord)) {
    row.AddToChangeList(TableChangesList);
    return TRecordRef<TTableRecord>::Share(&row);
  }
  // A row the cache no longer holds may have been replaced there by an
  // earlier post's copy (which another dataset showing the row made, or
  // this one before a refused post): the post builds on the row the cache
  // holds, as it did when every post wrote the one shared row.
  TRecordRef<TTableRecord> base = row.InCache() ? nullptr : fTRHash->Get(row.ID);
  const TTableRecord* held = base.Get();
  if (held == nullptr || typeid(*held) != typeid(TTableRecord) || held->Data.empty())
    base = TRecordRef<TTableRecord>::Share(&row);
  TRecordRef<TTableRecord> copy = CreateTableRecord(row.ID, false);
  copy->Data = base->Data;
  copy->SetChangeCount(base->StoredChangeCount());
  if (const TFieldValueOverrideFn* installed = row.FieldOverride())
    copy->SetFieldOverride(installed);
  auto change = std::make_unique<TTableChange>(copy, TC_Update);
  change->Replaces = std::move(base);
  TableChangesList.push_back(std::move(change));
  return copy;
}

void TInternalTable::TTrackingWrites::Add(TTableFieldInfo& field, const core::Variant& value) {
  const size_t at = bytes.size();
  AppendFieldBuffer(field.FieldType(), value, field.GetSize(), bytes);
  Added(field, at);
}

void TInternalTable::TTrackingWrites::Added(TTableFieldInfo& field, size_t at) {
  columns[count] = BlockFieldOf(field);
  starts[count] = at;
  ++count;
}

void TInternalTable::TTrackingWrites::AddTracking(TTableFieldInfo* field,
                                                  const core::Variant& value) {
  if (!field) return;
  const size_t at = bytes.size();
  try {
    Add(*field, value);
  } catch (const EConvertError&) {
    // A column of a type that holds no such value is left to the server,
    // which sets it too; the rest of the commit goes on.
    bytes.resize(at);
  }
}

void TInternalTable::TTrackingWrites::Add(TTableFieldInfo& field, int32_t value) {
  if (field.FieldType() != core::ftInteger) {
    Add(field, core::Variant(value));
    return;
  }
  const size_t at = bytes.size();
  AppendIntegerFieldBuffer(value, field.GetSize(), bytes);
  Added(field, at);
}

void TInternalTable::TTrackingWrites::AddTracking(TTableFieldInfo* field, int32_t value) {
  if (!field) return;
  // Only a column of another type can refuse the number.
  if (field->FieldType() == core::ftInteger)
    Add(*field, value);
  else
    AddTracking(field, core::Variant(value));
}

void TInternalTable::TTrackingWrites::WriteInto(TTableRecord& row) const {
  // At once, into one new block rather than one for each column; one by one
  // where only those can tell what happens (and raise what they raise).
  const size_t n = std::min(count, kMost);
  std::array<TFieldWrite, kMost> writes;
  for (size_t i = 0; i < n; ++i) writes[i] = {columns[i], bytes.data() + starts[i], -1};
  if (WriteFieldsData(row.Data, std::span<const TFieldWrite>(writes.data(), n))) return;
  for (size_t i = 0; i < count; ++i)
    WriteFieldData(row.Data, columns[i], bytes.data() + starts[i], -1);
}

const std::array<TTableFieldInfo*, TInternalTable::kTrackingColumns>&
TInternalTable::TrackingColumns() {
  // Every committed row writes these; a name look-up each time cost more
  // than the writes. The table information's columns are its schema's, so
  // the pointers hold while it lives; a column added to it is found again.
  static constexpr std::array<const char*, kTrackingColumns> kTrackingSuffixes{
      "_CHANGE_COUNT", "_CHANGE_USR_ID", "_CHANGE_DATE", "_CHANGE_RES_ID", "_CHANGE_ORIGINATOR"};
  const int32_t count = fTableInfo->FieldCount();
  if (count != fTrackingFieldCount) {
    for (size_t i = 0; i < kTrackingColumns; ++i)
      fTrackingColumns[i] = fTableInfo->GetFieldInfo(fTableInfo->TableName() + kTrackingSuffixes[i]);
    fTrackingFieldCount = count;
  }
  return fTrackingColumns;
}

void TInternalTable::SetChangeTracking(TTableRecord& row, TTrackingWrites& writes) {
  const std::array<TTableFieldInfo*, kTrackingColumns>& columns = TrackingColumns();
  writes.AddTracking(columns[0], row.GetChangeCount());
  writes.AddTracking(columns[1], GetUserID());
  writes.AddTracking(columns[2], core::Variant::Date(core::LocalNow()));
  writes.AddTracking(columns[3], GetResID());
  writes.AddTracking(columns[4], GetOriginatorID());
  writes.WriteInto(row);
}

void TInternalTable::CommitTableChangeList(TTableChangesList& TableChangesList) {
  // Every row's writes use the room the table keeps, rather than their own.
  TTrackingWrites writes = std::move(fKeptTrackingWrites);
  for (const auto& change : TableChangesList) {
    writes.Clear();
    TTableRecord& row = *change->TableRecord;
    switch (change->ChangeType) {
      case TC_Update: {
        if (fTableInfo->HasChangeCount()) {
          row.SetChangeCount((row.GetChangeCount() + 1) % ChangeCountMod);
        }
        SetChangeTracking(row, writes);
        break;
      }
      case TC_Append: {
        if (fTableInfo->HasChangeCount()) row.SetChangeCount(InsertChangeCount);
        // The ID goes in first, with the tracking columns.
        if (TTableFieldInfo* idField = fTableInfo->GetIdFieldInfo())
          writes.Add(*idField, row.ID);
        SetChangeTracking(row, writes);
        break;
      }
      case TC_Delete:
        row.SetDeleted(true);
        break;
    }
    // The copy, complete now, takes the shared row's place (a row the cache
    // has let go of meanwhile stays out).
    if (change->Replaces && fTRHash) fTRHash->Replace(*change->Replaces, change->TableRecord);
  }
  fKeptTrackingWrites = std::move(writes);
  TableChangesList.clear();
}

void TInternalTable::UndoTableChanges(TTableChangesList& TableChangesList) {
  // Every change but an append holds the row's block as it was before the
  // post: a deletion may follow edits of the same row in one batch, which
  // must not stay in the cached row.
  for (const auto& change : TableChangesList) {
    if (change->ChangeType == TC_Append) continue;
    change->TableRecord->Data =
        change->NewRow ? change->BlockBefore() : std::move(change->BackupTableRecordData);
    if (change->ChangeType == TC_Delete) change->TableRecord->SetDeleted(false);
  }
  TableChangesList.clear();
}

int32_t TInternalTable::HashValue(int32_t Value) {
  if (HashArraySize <= 0) return 0;
  // A generator seeded afresh per call: its first draw is the hash. It is
  // built here so that <random> stays out of the widely included header.
  std::minstd_rand generator(static_cast<uint32_t>(Value) ? static_cast<uint32_t>(Value) : 1u);
  return static_cast<int32_t>(generator() % static_cast<uint32_t>(HashArraySize));
}

}  // namespace kov::schema
