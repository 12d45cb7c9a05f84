#pragma once

// A query run on the application server: the dataset of rows the server
// produces for an SQL object. The query passed to the server puts each
// cacheable table's record ID and change count first; rows then travel as
// those keys, and a table's columns are read from its shared record cache,
// missing or stale records being fetched once per table per batch. Only
// what no cached table supplies (expressions, aggregates, columns of
// uncached tables) travels in the rows, as a packed block.
//
//   TDistributedSQLQueryDS ds(session);
//   ds.SqlObject().AddSQLTable("RES");
//   ds.SqlObject().AddSQLField("RES", "RES_NAME");
//   ds.Open();              // passes the query and takes the first batch
//   for (TQ3DataSet& row : ds.Rows()) Use(row.FieldByName("RES_NAME").AsString());

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "appclient/data/row_batch.h"
#include "core/sql_order.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/dataset/table_security_dataset.h"
#include "schema/fields/field_info_list.h"
#include "schema/records/internal_table.h"

namespace kov::schema {
class TQueryFunctionFieldInfo;
}
namespace kov::sql {
class Tq3SQL;
}

namespace kov::appclient {

class TCommunicator;
class TCSSQLQueryLink;

// What a remote query needs of its session.
// Requires: the session outlives its queries.
class IRemoteQuerySession {
 public:
  virtual ~IRemoteQuerySession() = default;
  // The schema's table of that name (letter case ignored); null when the
  // schema does not know it.
  virtual schema::TInternalTable* TableByName(const std::string& name) = 0;
  // A new, empty SQL object of the session's dialect.
  virtual std::unique_ptr<sql::Tq3SQL> GetSQLObject() = 0;
};

// One table of the query that the schema knows.
// Not thread-safe: one thread at a time (its dataset's).
struct TQueryTableInfo {
  std::string TableAlias;  // the alias, or the table's name without one
  schema::TInternalTable* Table = nullptr;
  // Rows come from the record cache: the table has an ID field and the
  // query does not bypass the cache.
  bool AddingToCache = false;
  // The table's place among the cached tables, which is where a row keeps
  // its record (-1 when not cached).
  int32_t RecordIndex = -1;
  // The records to fetch after the current batch, one reference each.
  schema::TRefreshList RecordsToRefresh;
  // The rows of this table the open result looked up in its earlier
  // batches, so that a result larger than the table's bounded cache
  // streams through it (TInternalTable::GetTableRecords).
  size_t RowsLookedUp = 0;
};

// A client-side sort entry: result column alias and order.
using TClientSortEntry = std::pair<std::string, core::TSQLOrder>;

// Not thread-safe: one thread at a time (the session's).
class TDistributedSQLQueryDS : public schema::TableSecurityDataSet {
 public:
  // Creates the server object on the communicator at once.
  explicit TDistributedSQLQueryDS(IRemoteQuerySession& session,
                                  std::shared_ptr<TCommunicator> communicator = nullptr);
  ~TDistributedSQLQueryDS() override;

  // Moves the query to another session: fresh, empty SQL objects of that
  // session's dialect. Raises on an open dataset.
  void SetDatabase(IRemoteQuerySession& session);

  // The caller's query; compose it, or copy into it, before opening.
  sql::Tq3SQL& SqlObject() { return *fSqlObject; }
  // The query as it was passed to the server.
  sql::Tq3SQL& PassedSql() { return *fPassedSql; }

  // Builds and passes the query and fetches the first batch ahead; the
  // next Open takes that batch.
  void SetUp();
  // Prepared: the query is passed once, later opens send parameter values.
  void SetPrepared(bool value);
  bool Prepared() const { return fPrepared; }
  void SetClientSideSort(bool value) { fClientSideSort = value; }
  bool GetClientSideSort() const { return fClientSideSort; }
  // With client-side sort entries: fetches every row and sorts them; then
  // moves to the first row.
  void SortDS();
  void SetNeedsBlobHandling(bool value) { fNeedsBlobHandling = value; }

  // ---- query building
  // Rewrites the caller's query into the passed one and builds the columns.
  void BuildPassedSQL();
  // Adds a result column; true for a column of a cached table, false for a
  // function column (whose select field the passed query must carry).
  bool AddField(const std::string& tableAlias, const std::string& fieldName,
                const std::string& columnAlias);
  // A column for every readable field of every table.
  void AddAllFields();
  // The ALIASEDFIELD macro of a sort field or a condition.
  std::string ExpandAliasedFieldForSort(const std::string& text) const;
  std::string ExpandAliasedFieldForCondition(const std::string& text) const;

  const std::vector<std::unique_ptr<TQueryTableInfo>>& TablesList() const { return fTablesList; }
  const std::vector<schema::TQueryFunctionFieldInfo*>& FunctionFieldsList() const {
    return fFunctionFieldsList;
  }
  int32_t NonFunctionFields() const { return fNonFunctionFields; }
  const std::vector<TClientSortEntry>& SortArray() const { return fSortArray; }
  int32_t FunctionDataSize() const { return fnDataSize; }

  // ---- dataset
  bool GetCanModify() override { return fTablesList.size() == 1; }
  // By the single table's ID: answered from its record cache.
  core::Variant Lookup(const std::string& KeyFields, const core::Variant& KeyValues,
                       const std::string& ResultFields) override;
  bool RecordAppendable(std::string& ErrString) override;
  core::Variant RunCustomfnFn(const std::string& customfnName,
                              const std::vector<core::Variant>& PrmsArray) override;
  core::Variant GetLinkedFieldValueAsVar(core::TStringList& FieldNameSL) override;
  const core::TStringList* UpdatableSecurityErrors() override {
    return TableUpdatableSecurityErrors();
  }

 protected:
  // The single table's security (the first table's while there are more).
  schema::TInternalTable& SecurityTable() override;
  bool OpenData() override;
  void CloseData() override;
  int32_t GetNextXRecords(int32_t Count) override;
  bool DoBatchPost() override;
  bool OwnsFieldsList() override { return false; }

 private:
  // The first table; raises the list-index error without one.
  TQueryTableInfo& FirstTable() const;
  void ClearColumns();
  void AddColumn(std::unique_ptr<schema::TFieldInfo> column, bool data);
  void CopyParameterValues();
  // Passes the query; an open one asks for its first FirstRows rows with
  // the reply (0: none).
  void PassSql(bool open, int32_t firstFunctionColumn, int32_t firstRows = 0);
  // A batch with a key list for each cached table, to read a reply into.
  TRowBatch StartRowBatch();
  // Adds the rows of a batch read from the server; answers how many. Rows
  // that ended inside the bytes end the query.
  int32_t AddRecords(TRowBatch& batch);
  // The records of one cached table's keys, all looked up together; a
  // record the cache fails on is logged and stands in as an empty,
  // deleted record of its own.
  void LookUpRecords(TQueryTableInfo& entry, const TRowBatchTable& keys,
                     std::vector<schema::TRecordRef<schema::TTableRecord>>& records);
  std::string ExpandAliasedField(const std::string& text, bool condition) const;
  // Keeps the rows only this dataset still holds, and their function
  // blocks, for the next result's rows (bounded: the rows as the spare
  // blocks are, by the room they take; a row made in a row slab is not
  // kept, as it would hold its slab).
  void KeepSpareRows();
  // A kept row, as a row just made would be; null when none is kept.
  schema::TRecordRef<schema::TQueryRecord> TakeSpareRow();

  IRemoteQuerySession* fDatabase;
  std::unique_ptr<sql::Tq3SQL> fSqlObject;
  std::unique_ptr<sql::Tq3SQL> fPassedSql;
  std::unique_ptr<TCSSQLQueryLink> QueryLink;
  std::vector<std::unique_ptr<TQueryTableInfo>> fTablesList;
  std::vector<schema::TQueryFunctionFieldInfo*> fFunctionFieldsList;
  std::vector<std::unique_ptr<schema::TFieldInfo>> columns_;
  schema::TFieldInfoList fieldsList_;      // every column
  schema::TFieldInfoList dataFieldsList_;  // the columns a row holds (no look-ups)
  std::vector<TClientSortEntry> fSortArray;
  int32_t fNonFunctionFields = 0;
  int32_t fnDataSize = 0;
  bool fRefreshThroughTable = true;
  bool fPrepared = false;
  bool fClientSideSort = false;
  bool fNeedsBlobHandling = false;
  bool SetUPDone = false;
  bool isSetupCorrectly = false;
  bool retrievedAll_ = true;
  TSpareBlocks spareBlocks_;
  std::vector<schema::TRecordRef<schema::TDataRecord>> spareRows_;  // query rows, each unshared
  // The table change lists of the last batch post, empty, with their room.
  std::vector<schema::TTableChangesList> keptChangeLists_;
  // The same for DoBatchPost's inserted rows (empty between posts).
  std::vector<std::pair<size_t, schema::TRecordRef<schema::TDataRecord>>> keptReplacedInserts_;
};

}  // namespace kov::appclient
