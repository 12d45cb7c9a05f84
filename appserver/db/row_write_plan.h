#pragma once

// What a row write of a table stores in each of the table's database
// columns, worked out once for the table of one schema: a client's batch
// sends its rows one change list at a time, and every row would otherwise
// find the server's own columns by their names again. Likewise the
// table's multi-valued columns and the columns linking it to masters and
// deciding rows. Also the text of the last insert built for the table,
// which the next row of the same columns takes again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appserver/db/deciding_columns.h"
#include "appserver/db/linked_masters.h"
#include "appserver/db/sent_cells.h"

namespace kov::schema {
class TTableFieldInfo;
class TTableInfo;
class TTableStructure;
}  // namespace kov::schema

namespace kov::appserver {

class TSqliteDatabase;

// The value the server writes into a column: the sent row's own, or one
// of those it keeps itself.
enum class TWriteColumnKind : uint8_t {
  Sent,
  ID,
  ChangeCount,
  ChangeUser,
  ChangeResource,
  ChangeOriginator,
  ChangeDate,
};

struct TWriteColumn {
  schema::TTableFieldInfo* field = nullptr;
  TWriteColumnKind kind = TWriteColumnKind::Sent;
  // How a sent value of the column is read (SentColumnCell).
  TSentColumnForm form;
};

// The insert text a writer built and the columns it names, in order; and
// whether the stored table refuses a taken ID by itself (TTableWriter::
// RefusesTakenId), with the main and temp schema versions it was worked
// out at: the table may be redefined, or given a trigger, while the memo
// lives, and the answer is worked out again then.
struct TInsertTextMemo {
  std::vector<const schema::TTableFieldInfo*> columns;
  std::string text;
  std::optional<bool> refusesTakenId;
  int64_t refusesAtMainVersion = -1;
  int64_t refusesAtTempVersion = -1;
};

// Not thread-safe: one thread at a time, on the session's thread.
class TRowWritePlan {
 public:
  // The table's database columns in block order, each with its kind.
  // Worked out again whenever the session's schema is another object (a
  // new one at a freed one's address included) or the table another one of
  // it; the memos are dropped with it, since they name the old schema's
  // columns.
  const std::vector<TWriteColumn>& Columns(TSqliteDatabase& session, schema::TTableInfo& table);
  // The table's multi-valued columns (IsLinkedMultiValueField), in block
  // order, for the schema and table Columns last answered for: a schema
  // sets them up as it loads, and a row write asks them of every column
  // otherwise.
  const std::vector<schema::TTableFieldInfo*>& LinkedFields() const { return linked_; }
  // The table's columns linking its rows to deciding rows, and the master
  // links it takes part in, found by name once for the same.
  const std::vector<TDetailLinkColumn>& DetailLinks() const { return detailLinks_; }
  const std::vector<TTableMasterLink>& MasterLinks() const { return masterLinks_; }
  // The memo of the schema and table Columns last answered for.
  TInsertTextMemo& InsertMemo() { return insert_; }
  // The text of the change count's read for the same (TTableWriter),
  // empty until a writer builds it.
  std::string& CountTextMemo() { return countText_; }

 private:
  std::weak_ptr<schema::TTableStructure> structure_;
  const schema::TTableInfo* table_ = nullptr;
  int32_t fieldCount_ = -1;
  std::vector<TWriteColumn> columns_;
  std::vector<schema::TTableFieldInfo*> linked_;
  std::vector<TDetailLinkColumn> detailLinks_;
  std::vector<TTableMasterLink> masterLinks_;
  TInsertTextMemo insert_;
  std::string countText_;
};

}  // namespace kov::appserver
