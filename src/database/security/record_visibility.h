#pragma once

// Which of the records a single record points at the user may see: the
// record's own table and every table its link fields point at get one list
// of visible IDs, read through the session's queries (whose SQL generation
// applies the user's read security), so that a page shows a linked record's
// description only when the record is visible.
//
// The lists describe the record the dataset stood on when they were read;
// when the dataset moves to another record, or the same record comes back
// with another change count, the next question reads them again.
//
// Not thread-safe: a dataset and its visibility are used by one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/variant/variant.h"

namespace kov::sql {
class TQ3Database;
}

namespace kov::database {

class TRowReader;

// The three-letter code of the table a link field points at: the three
// characters before "_ID" of a name of the form "*_???_ID" (BKG_RES_ID
// links to RES); empty for any other name (RES_ID, BKG_DESCR).
std::string GetLinkedTable(const std::string& FieldName);

// What the visibility reads of the dataset's current record.
class IVisibilityRecord {
 public:
  virtual ~IVisibilityRecord() = default;
  // The code of the dataset's table.
  virtual std::string TableCode() = 0;
  // The current record's ID; nothing when the dataset stands on none.
  virtual std::optional<int32_t> CurrentRecordID() = 0;
  // The fields of the dataset's table, in field order, and the current
  // record's value of each (null for none).
  virtual int32_t FieldCount() = 0;
  virtual std::string FieldName(int32_t Index) = 0;
  virtual core::Variant FieldValue(int32_t Index) = 0;
};

class TRecordVisibility {
 public:
  // Whether the record aid of table ATableName is visible to the user. A
  // table that is neither the record's own nor linked from it is logged as
  // "Could not find" and answers false. Query failures reach the caller.
  bool IsRecordVisible(sql::TQ3Database& DB, TRowReader& Rows, IVisibilityRecord& Record,
                       const std::string& ATableName, int32_t aid);
  // Reads the visible IDs of the record's own and linked tables afresh.
  void PopulateDictionary(sql::TQ3Database& DB, TRowReader& Rows, IVisibilityRecord& Record);

  // The dataset moved onto record ID with its change count (nothing when
  // unknown): another record, or a known new change count, invalidates the
  // lists.
  void RecordMoved(int32_t ID, std::optional<int32_t> ChangeCount);
  bool DictionaryInvalid() const { return fDictionaryInvalid; }
  // The tables the lists are held for, in the order they were read.
  std::vector<std::string> DictionaryTables() const;

 private:
  const std::vector<int32_t>* Find(const std::string& Table) const;

  std::vector<std::pair<std::string, std::vector<int32_t>>> fVisibilityDict;
  bool fDictionaryInvalid = false;
  std::optional<int32_t> fLastID;
  std::optional<int32_t> fLastChangeCount;
};

}  // namespace kov::database
