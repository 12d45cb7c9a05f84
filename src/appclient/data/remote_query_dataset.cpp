#include "appclient/data/remote_query_dataset.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <typeinfo>
#include <utility>

#include "appclient/communicator.h"
#include "appclient/data/query_link.h"
#include "appclient/data/row_batch.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "platform/pointer_list.h"
#include "protocol/protocol_errors.h"
#include "schema/dataset/data_change.h"
#include "schema/fields/function_field.h"
#include "schema/records/query_record.h"
#include "schema/records/record_block.h"
#include "schema/records/record_security.h"
#include "schema/tables/table_info.h"
#include "sql/sql_object.h"

namespace kov::appclient {

namespace {
// The freed query rows a thread keeps for its next query's
// (schema/records/query_record.cpp).
constexpr int32_t kKeptQueryRows = 4096;
// The rows a closed result leaves for its query's next one: as many as take
// the room the spare blocks keep, so an idle query holds no more.
constexpr size_t kSpareRows = TSpareBlocks::kMaxBytes / sizeof(schema::TQueryRecord);

// The run of changes of one row that begins at next (a post's changes come
// row by row, a deletion on its own), applied to the row at once where it
// can take them so, with next left at the run's last change: a new row's
// block is made once rather than once per field. False, with nothing
// applied, where they go one by one: oneByOneUntil is then the run's end,
// so that its later changes are not offered at once again.
bool ApplyRowRunAtOnce(schema::TDataRecord& row, const schema::TDataChangeList& batch,
                       size_t& next, size_t& oneByOneUntil) {
  const int32_t record = batch[next]->RecordNumber;
  size_t end = next;
  while (end < batch.size() && batch[end]->RecordNumber == record &&
         !batch[end]->GetIsDeletion())
    ++end;
  oneByOneUntil = end;
  constexpr size_t kMostAtOnce = 64;
  const size_t count = end - next;
  if (count < 2 || count > kMostAtOnce) return false;
  // Room the thread keeps: an array made here would set all 64 entries
  // for every post, and nothing below calls back into a post.
  thread_local std::array<schema::TDataChange, kMostAtOnce> changes;
  for (size_t i = 0; i < count; ++i) changes[i] = batch[next + i]->AsRecordChange();
  if (!row.ApplyDataChangesAtOnce(std::span<const schema::TDataChange>(changes.data(), count)))
    return false;
  next = end - 1;
  return true;
}
}  // namespace

using schema::TRecordRef;

TDistributedSQLQueryDS::TDistributedSQLQueryDS(IRemoteQuerySession& session,
                                               std::shared_ptr<TCommunicator> communicator)
    : fDatabase(&session),
      fSqlObject(session.GetSQLObject()),
      fPassedSql(session.GetSQLObject()),
      QueryLink(std::make_unique<TCSSQLQueryLink>(communicator ? std::move(communicator)
                                                               : CurrentCommunicator())) {
  SetFieldsList(&fieldsList_);
}

TDistributedSQLQueryDS::~TDistributedSQLQueryDS() {
  try {
    Close();
  } catch (const std::exception& e) {
    core::Log(std::string("Remote query not closed on the server: ") + e.what());
  }
}

void TDistributedSQLQueryDS::SetDatabase(IRemoteQuerySession& session) {
  if (Active()) throw Exception("Cannot perform this operation on an open dataset");
  fDatabase = &session;
  fSqlObject = session.GetSQLObject();
  fPassedSql = session.GetSQLObject();
  fTablesList.clear();
  ClearColumns();
  SetUPDone = false;
}

TQueryTableInfo& TDistributedSQLQueryDS::FirstTable() const {
  if (fTablesList.empty()) throw platform::EListError("List index out of bounds (0)");
  return *fTablesList.front();
}

// ---------------------------------------------------------------- set-up

void TDistributedSQLQueryDS::CopyParameterValues() {
  const core::TParams& from = fSqlObject->Params();
  core::TParams& to = fPassedSql->Params();
  for (int32_t i = 0; i < from.Count() && i < to.Count(); ++i) to[i].SetValue(from[i].Value());
}

void TDistributedSQLQueryDS::PassSql(bool open, int32_t firstFunctionColumn, int32_t firstRows) {
  const TPassSqlReply reply =
      QueryLink->PassSql(*fPassedSql, open, firstFunctionColumn, fNeedsBlobHandling,
                         static_cast<int32_t>(fFunctionFieldsList.size()), firstRows);
  fRefreshThroughTable = reply.RefreshThroughTable;
  // The server says where in the row's function block each column is (its
  // own select order need not be the query's). The block holds the columns
  // in the order of their places, so a column's number in it is its place's
  // rank: the places may count columns or bytes. A negative place, or one
  // given twice, would read another column's value.
  const size_t count = reply.Columns.size();
  std::vector<size_t> byPlace(count);
  for (size_t i = 0; i < count; ++i) byPlace[i] = i;
  std::stable_sort(byPlace.begin(), byPlace.end(), [&](size_t a, size_t b) {
    return reply.Columns[a].Offset < reply.Columns[b].Offset;
  });
  for (size_t rank = 0; rank < count; ++rank) {
    const size_t i = byPlace[rank];
    const int32_t place = reply.Columns[i].Offset;
    if (place < 0 || (rank > 0 && reply.Columns[byPlace[rank - 1]].Offset == place))
      throw protocol::EMessageFormatError("Invalid reply: function column " + std::to_string(i) +
                                          " is placed at " + std::to_string(place));
    schema::TQueryFunctionFieldInfo& column = *fFunctionFieldsList[i];
    column.SetFieldType(reply.Columns[i].FieldType);
    column.SetSize(static_cast<uint16_t>(reply.Columns[i].Size));
    column.SetFieldNumber(static_cast<int32_t>(rank));
  }
  fnDataSize = reply.FunctionDataSize;
}

void TDistributedSQLQueryDS::SetUp() {
  SetUPDone = true;
  isSetupCorrectly = true;
  try {
    if (fPrepared) {
      CopyParameterValues();
      QueryLink->PassParameters(*fPassedSql);
    } else {
      fNonFunctionFields = 0;
      BuildPassedSQL();
      CopyParameterValues();
      // The first batch comes with the reply where the server carries it:
      // the open is then one round trip.
      PassSql(true, fNonFunctionFields, static_cast<int32_t>(BatchSize));
    }
    if (fieldsList_.Count() == 0 ||
        dynamic_cast<schema::TLookupFieldInfo*>(fieldsList_.GetItem(0)) != nullptr)
      AddAllFields();
    if (!QueryLink->RetrievedInitialIDs())
      QueryLink->FetchInitialIDs(static_cast<int32_t>(BatchSize));
  } catch (...) {
    // The next open sets up again.
    isSetupCorrectly = false;
    SetUPDone = false;
    throw;
  }
}

void TDistributedSQLQueryDS::SetPrepared(bool value) {
  if (value) {
    BuildPassedSQL();
    PassSql(false, -1);
    QueryLink->SetStartFunctionField(fNonFunctionFields);
  }
  QueryLink->SetPrepared(value);
  fPrepared = value;
  // A prepared query is passed but not run, and an unprepared one is no
  // longer the one passed: either way the next open sets up again.
  SetUPDone = false;
}

// ---------------------------------------------------------------- rows

bool TDistributedSQLQueryDS::OpenData() {
  struct ClearSetUp {
    bool& flag;
    ~ClearSetUp() { flag = false; }
  } clear{SetUPDone};
  retrievedAll_ = false;
  for (auto& entry : fTablesList) entry->RowsLookedUp = 0;
  if (!SetUPDone) SetUp();
  if (!isSetupCorrectly) return false;
  GetNextXRecords(static_cast<int32_t>(BatchSize));
  return true;
}

void TDistributedSQLQueryDS::CloseData() {
  KeepSpareRows();
  for (auto& entry : fTablesList) entry->RecordsToRefresh.clear();
  if (!retrievedAll_ && isSetupCorrectly) QueryLink->CloseQuery();
  retrievedAll_ = true;
}

void TDistributedSQLQueryDS::KeepSpareRows() {
  const bool blocks = !fFunctionFieldsList.empty();
  std::vector<TRecordRef<schema::TDataRecord>>& rows = RecordsList();
  // Room for the rows kept is made once, within the bound, rather than as
  // they come.
  spareRows_.reserve(std::min(kSpareRows, spareRows_.size() + rows.size()));
  if (blocks) spareBlocks_.Reserve(rows.size());
  for (TRecordRef<schema::TDataRecord>& slot : rows) {
    schema::TDataRecord* row = slot.Get();
    // A row made in a row slab (below) without a block to give is passed
    // by its flag alone: a large result is all such rows.
    if (row == nullptr || (!blocks && row->MadeInSlab())) continue;
    // A row someone else holds keeps its block and goes its way; the rows
    // are dropped right after this, so no one reads an emptied block.
    if (typeid(*row) != typeid(schema::TQueryRecord) || row->ReferenceCount() != 1) {
      continue;
    }
    auto* query = static_cast<schema::TQueryRecord*>(row);
    const bool rowsFull = spareRows_.size() >= kSpareRows;
    if (blocks && !spareBlocks_.Full()) {
      spareBlocks_.Give(query->Data);
    } else if (rowsFull) {
      return;  // nothing more is kept
    }
    // A row is kept for the next result only as a row just made would be:
    // unmarked, holding no block, its table rows let go here so that no
    // cached row stays held by a closed result. A row made in a row slab is
    // not kept: it would hold its whole slab, and the first rows of a sorted
    // large result lie in as many slabs as there are rows kept.
    if (rowsFull || !query->Data.empty() || !query->Unmarked() || query->MadeInSlab()) continue;
    if (!query->TableRecordsList.empty()) query->TableRecordsList.clear();
    spareRows_.push_back(std::move(slot));
  }
}

TRecordRef<schema::TQueryRecord> TDistributedSQLQueryDS::TakeSpareRow() {
  if (spareRows_.empty()) return nullptr;
  // The kept reference becomes the answer's: the count stays at one.
  TRecordRef<schema::TQueryRecord> row =
      std::move(spareRows_.back()).MoveAs<schema::TQueryRecord>();
  spareRows_.pop_back();
  return row;
}

int32_t TDistributedSQLQueryDS::GetNextXRecords(int32_t Count) {
  for (auto& entry : fTablesList) entry->RecordsToRefresh.clear();
  int32_t added = 0;
  if (!retrievedAll_) {
    // The rows are read straight from the reply: its keys and blocks are
    // copied into the batch before anything else is asked of the server.
    TRowBatch batch = StartRowBatch();
    const bool functionColumns = !fFunctionFieldsList.empty();
    QueryLink->ReadNextXIDs(Count, [&](std::span<const uint8_t> rows) {
      ReadRowBatch(rows, Count, functionColumns,
                   schema::OffsetWidthFor(QueryLink->StructureVersion()), batch);
    });
    added = AddRecords(batch);
  }
  for (auto& entry : fTablesList) {
    if (!entry->AddingToCache) continue;
    if (!fRefreshThroughTable) throw Exception("Refresh Through Query no longer suported");
    entry->Table->RefreshRecords(entry->RecordsToRefresh);
    entry->RecordsToRefresh.clear();
  }
  return added;
}

TRowBatch TDistributedSQLQueryDS::StartRowBatch() {
  TRowBatch batch;
  batch.Spare = &spareBlocks_;
  for (auto& entry : fTablesList) {
    if (!entry->AddingToCache) continue;
    batch.Tables.emplace_back().HasChangeCount = entry->Table->TableInfo().HasChangeCount();
  }
  return batch;
}

int32_t TDistributedSQLQueryDS::AddRecords(TRowBatch& batch) {
  std::vector<TQueryTableInfo*> cached;
  for (auto& entry : fTablesList) {
    if (entry->AddingToCache) cached.push_back(entry.get());
  }
  const bool functionColumns = !fFunctionFieldsList.empty();

  // Every key read is looked up, those of a row cut short too, as each
  // row's keys were when rows were read one at a time.
  std::vector<std::vector<TRecordRef<schema::TTableRecord>>> records(cached.size());
  for (size_t t = 0; t < cached.size(); ++t) LookUpRecords(*cached[t], batch.Tables[t], records[t]);

  // A batch of more rows than a thread keeps freed for the next query's
  // (kKeptQueryRows) makes them one after another in slabs (the process's
  // idle ones first, row_slab.h), from which they go together when the
  // result is dropped; a smaller one takes the rows the last query left,
  // still in the processor's cache.
  schema::TRowSlabFiller slab;
  const bool slabbed = batch.Rows > kKeptQueryRows;
  for (int32_t r = 0; r < batch.Rows; ++r) {
    const auto at = static_cast<size_t>(r);
    // A row the last result left is taken first: it is as a row just made
    // would be, its allocation and its freeing saved.
    TRecordRef<schema::TQueryRecord> row;
    if (!spareRows_.empty()) [[likely]] {
      row = TakeSpareRow();
      row->SetFieldsList(&dataFieldsList_);
    } else {
      row = slabbed ? schema::MakeRecordInSlab<schema::TQueryRecord>(slab, &dataFieldsList_)
                    : schema::MakeRecord<schema::TQueryRecord>(&dataFieldsList_);
    }
    // A query whose tables all bypass the cache keeps no table rows: no
    // list is allocated for them.
    if (!records.empty()) {
      row->TableRecordsList.reserve(records.size());
      for (auto& table : records) row->TableRecordsList.push_back(std::move(table[at]));
    }
    if (functionColumns) row->Data = std::move(batch.FunctionData[at]);
    AddDataRecordToDS(std::move(row));
  }
  if (batch.Failure) std::rethrow_exception(batch.Failure);
  if (batch.Ended) {
    retrievedAll_ = true;
    SetRetrievedAll();
  }
  return batch.Rows;
}

void TDistributedSQLQueryDS::LookUpRecords(TQueryTableInfo& entry, const TRowBatchTable& keys,
                                           std::vector<TRecordRef<schema::TTableRecord>>& records) {
  schema::TInternalTable& table = *entry.Table;
  std::vector<schema::TRecordFetchFailure> failures;
  try {
    table.GetTableRecords(keys.IDs, keys.ChangeCounts, entry.RecordsToRefresh, records, failures,
                          entry.RowsLookedUp);
  } catch (const std::exception& e) {
    records.clear();
    records.resize(keys.IDs.size());
    failures.clear();
    for (size_t i = 0; i < keys.IDs.size(); ++i) failures.push_back({i, e.what()});
  }
  entry.RowsLookedUp += keys.IDs.size();
  for (const schema::TRecordFetchFailure& failure : failures) {
    // A cache failure stays inside the row: it gets an empty record of its
    // own rather than another row's.
    const int32_t id = keys.IDs[failure.Index];
    core::Log("Record " + std::to_string(id) + " of " + table.TableInfo().TableName() +
              " not read from the cache: " + failure.Message);
    TRecordRef<schema::TTableRecord> record = table.CreateTableRecord(id, false);
    record->SetDeleted(true);
    records[failure.Index] = std::move(record);
  }
}

// ---------------------------------------------------------------- sorting

void TDistributedSQLQueryDS::SortDS() {
  if (!fSortArray.empty()) {
    const auto started = std::chrono::steady_clock::now();
    core::Log("Starting Client side sorting");
    Last();
    ClearSortFields();
    for (const auto& [alias, order] : fSortArray) AddSortField(FieldByName(alias), order);
    Sort();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    core::Log("Time taken " + std::to_string(ms) + " ms");
  }
  First();
}

// ---------------------------------------------------------------- posting

bool TDistributedSQLQueryDS::DoBatchPost() {
  // A post's lists use the room the last one's kept (a post made during
  // this one finds none and makes its own). Every list a post fills is
  // committed or undone, which empties it.
  std::vector<schema::TTableChangesList> lists = std::exchange(keptChangeLists_, {});
  for (schema::TTableChangesList& list : lists) list.clear();
  lists.resize(fTablesList.size());
  // The inserted rows a post replaces with query rows, given back to their
  // places if it fails, so that the batch's cancel finds them as inserts
  // and hides them: the rows they became were never stored.
  std::vector<std::pair<size_t, TRecordRef<schema::TDataRecord>>> inserts =
      std::exchange(keptReplacedInserts_, {});
  inserts.clear();
  try {
    schema::TQueryRecord* previous = nullptr;
    const auto& batch = BatchChanges();
    size_t oneByOneUntil = 0;
    for (size_t next = 0; next < batch.size(); ++next) {
      const auto& change = batch[next];
      TRecordRef<schema::TDataRecord>& slot =
          RecordsList().at(static_cast<size_t>(change->RecordNumber));
      schema::TQueryRecord* row = nullptr;
      if (previous != nullptr && slot.Get() == previous) {
        // The next change of the row just changed (a post's changes come
        // row by row): its table rows are in the lists already.
        row = previous;
      } else if (auto* insert = dynamic_cast<schema::TInsertRecord*>(slot.Get())) {
        if (insert->GetDeleted()) continue;
        auto fresh = schema::MakeRecord<schema::TQueryRecord>(&dataFieldsList_);
        for (size_t i = 0; i < fTablesList.size(); ++i) {
          if (!fTablesList[i]->AddingToCache) continue;
          fresh->TableRecordsList.push_back(
              fTablesList[i]->Table->InsertTableRecordForChange(lists[i]));
        }
        row = fresh.Get();
        inserts.emplace_back(static_cast<size_t>(change->RecordNumber), std::move(slot));
        slot = std::move(fresh);
      } else if ((row = dynamic_cast<schema::TQueryRecord*>(slot.Get())) != nullptr) {
        if (row != previous) {
          for (size_t i = 0; i < fTablesList.size(); ++i) {
            const int32_t at = fTablesList[i]->RecordIndex;
            if (at < 0) continue;
            // The row shows the table row the post changes (a shared
            // cache's row is changed as a copy).
            TRecordRef<schema::TTableRecord>& table =
                row->TableRecordsList.at(static_cast<size_t>(at));
            TRecordRef<schema::TTableRecord> changed =
                fTablesList[i]->Table->AddToChangeList(*table, lists[i]);
            if (changed.Get() != table.Get()) table = std::move(changed);
          }
        }
      } else {
        throw Exception("Row " + std::to_string(change->RecordNumber) +
                        " is not a row of this query");
      }
      previous = row;
      if (change->GetIsDeletion()) {
        for (auto& list : lists)
          if (!list.empty()) list.back()->ChangeType = schema::TC_Delete;
      } else if (next < oneByOneUntil || !ApplyRowRunAtOnce(*row, batch, next, oneByOneUntil)) {
        try {
          row->ApplyDataChange(change->AsRecordChange());
        } catch (const std::exception&) {
          row->ApplyDataChange(change->AsRecordChange());
        }
      }
    }
    for (size_t i = 0; i < fTablesList.size(); ++i) {
      if (!fTablesList[i]->Table->SendTableChanges(lists[i]))
        throw Exception("could not make changes to underlying data");
    }
    for (size_t i = 0; i < fTablesList.size(); ++i)
      fTablesList[i]->Table->CommitTableChangeList(lists[i]);
  } catch (...) {
    for (size_t i = 0; i < fTablesList.size(); ++i)
      fTablesList[i]->Table->UndoTableChanges(lists[i]);
    for (auto& [at, insert] : inserts) RecordsList()[at] = std::move(insert);
    inserts.clear();
    keptChangeLists_ = std::move(lists);
    keptReplacedInserts_ = std::move(inserts);
    throw;
  }
  inserts.clear();
  keptChangeLists_ = std::move(lists);
  keptReplacedInserts_ = std::move(inserts);
  return true;
}

// ---------------------------------------------------------------- first table

core::Variant TDistributedSQLQueryDS::Lookup(const std::string& KeyFields,
                                             const core::Variant& KeyValues,
                                             const std::string& ResultFields) {
  if (fTablesList.size() == 1) {
    schema::TInternalTable& table = *fTablesList.front()->Table;
    if (core::SameText(KeyFields, table.TableInfo().IDFieldName()))
      return table.Lookup(KeyValues, ResultFields);
  }
  return TQ3DataSet::Lookup(KeyFields, KeyValues, ResultFields);
}

bool TDistributedSQLQueryDS::RecordAppendable(std::string& ErrString) {
  (void)ErrString;
  return fTablesList.size() == 1 &&
         (FirstTable().Table->TableInfo().TableSecurity().Bits() & 2) != 0;
}

schema::TInternalTable& TDistributedSQLQueryDS::SecurityTable() { return *FirstTable().Table; }

core::Variant TDistributedSQLQueryDS::RunCustomfnFn(const std::string& customfnName,
                                                    const std::vector<core::Variant>& PrmsArray) {
  return schema::UnifiedRunCustomfnFn(customfnName, PrmsArray,
                                      FirstTable().Table->TableInfo().OwningStructure());
}

core::Variant TDistributedSQLQueryDS::GetLinkedFieldValueAsVar(core::TStringList& FieldNameSL) {
  return FirstTable().Table->GetLinkedFieldValueAsVar(FieldNameSL,
                                                      [this](const core::TStringList& path) {
                                                        core::TStringList copy;
                                                        copy.Assign(path);
                                                        return GetFieldValueAsVar(copy);
                                                      });
}

}  // namespace kov::appclient
