#pragma once

// TMoveToDataset: a single-row dataset positioned by record ID, through
// which the record layer, the security evaluation and the session read the
// row of a given ID cheaply and repeatedly, without a query. Move-to
// datasets are pooled per table: take one from the table, move it, read,
// and give it back (the handle gives it back when it goes, also on
// failure):
//
//   TMoveToDataSetPtr ds = table.GetMoveToDataSet();
//   ds->MoveTo(id);
//   if (!ds->Eof()) Use(ds->FieldByName("RES_NAME").AsString());
//
// TInternalMoveToQuery wraps one in the abstract single-record access
// TMoveToQuery; the query owns it and it never goes back to the pool.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "schema/dataset/table_dataset.h"

namespace kov::schema {

// Not thread-safe: one thread at a time, the one that took it from the pool.
class TMoveToDataset : public TTableBoundDataSet {
 public:
  // Made by the table for its pool: closed, the null row as its first row,
  // an empty, valid visibility dictionary.
  explicit TMoveToDataset(TInternalTable& table);
  ~TMoveToDataset() override;

  // Shows the row of ID: empty for an ID of 0 or less and for a row marked
  // deleted; a missing or stale row is refreshed first. Opens the dataset
  // when needed. In edit or insert state, or with changes not yet posted,
  // it raises "Assertion failure" and changes nothing.
  void MoveTo(int32_t ID);
  // Makes sure the cached rows of the IDs are current, asking the table for
  // each distinct ID once and refreshing the stale ones in one call. The
  // same preconditions as MoveTo.
  void RefreshRecords(const std::vector<int32_t>& IDs);
  // Gives the dataset back to its table's pool; null is ignored. It must not
  // be used afterwards.
  static void Release(std::unique_ptr<TMoveToDataset> mtds);
  // Drops an edit, an insert and a batch left by a holder that failed, so
  // that the pool hands out only browsing datasets.
  void CancelForPool();

  // ---- the record-visibility dictionary of the current row: linked table
  // name (any case) -> the visible IDs; filled and read by the session.
  void InvalidateDictionary(int32_t ID, int32_t ChangeCount);
  void ClearDictionary();
  bool DictionaryInvalid() const { return FDictionaryInvalid; }
  int32_t DictionaryID() const { return fCurrentID; }
  int32_t DictionaryChangeCount() const { return fDictCC; }
  // The entry of a linked table, made empty when absent.
  std::vector<int32_t>& VisibleIDs(const std::string& LinkedTableName);
  // Null when the table has no entry.
  const std::vector<int32_t>* FindVisibleIDs(const std::string& LinkedTableName) const;

  const core::TStringList* UpdatableSecurityErrors() override {
    return TableUpdatableSecurityErrors();
  }
  // A row's logic: custom functions answer as the record security answers
  // them, and linked paths are walked through the table from this row.
  core::Variant RunCustomfnFn(const std::string& customfnName,
                              const std::vector<core::Variant>& PrmsArray) override;
  core::Variant GetLinkedFieldValueAsVar(core::TStringList& FieldNameSL) override;

 protected:
  bool OpenData() override;

 private:
  // Raises "Assertion failure" unless the dataset is browsing with no
  // pending change.
  void CheckNoEditInProgress();
  void ReleaseRows();

  int32_t fCurrentID = -1;
  int32_t fDictCC = -1;
  bool FDictionaryInvalid = false;
  std::map<std::string, std::vector<int32_t>> FVisibilityDict;  // keys upper-cased
};

// Gives a pooled move-to dataset back to its table.
// Thread-safe: the pool is guarded by the table's object lock.
struct TMoveToRelease {
  void operator()(TMoveToDataset* mtds) const noexcept;
};
// A move-to dataset taken from a table's pool; it goes back when the handle
// goes.
using TMoveToDataSetPtr = std::unique_ptr<TMoveToDataset, TMoveToRelease>;

// Single-record access by ID, as the database layer uses it.
// Not thread-safe: one thread at a time.
class TMoveToQuery {
 public:
  virtual ~TMoveToQuery() = default;
  // The rows of the current record; a query-backed access answers its
  // query's result set.
  virtual core::TDataSet& GetDS() = 0;
  virtual bool MoveTo(int32_t aid) = 0;
  // The history array of the named column of the current row.
  virtual core::THistoryArray GetHistoryArray(const std::string& FieldName) = 0;
};

// Not thread-safe: one thread at a time.
class TInternalMoveToQuery : public TMoveToQuery {
 public:
  // Takes ownership of the dataset; it is freed with the query.
  explicit TInternalMoveToQuery(std::unique_ptr<TMoveToDataset> AMoveToDS);
  TQ3DataSet& GetDS() override { return *fMoveToDS; }
  // Always true: test Eof of the dataset for whether the row was found.
  bool MoveTo(int32_t aid) override;
  core::THistoryArray GetHistoryArray(const std::string& FieldName) override;

 private:
  std::unique_ptr<TMoveToDataset> fMoveToDS;
};

}  // namespace kov::schema
