#pragma once

// Stores the entries of a row's multi-valued columns (history and
// set-of-links columns), as a change's block holds them, in the columns'
// link tables (link_rows.h), within the write that changes the row. Only
// links the user reads are replaced; a column whose entries are as stored
// is left alone, so its link rows keep their IDs.

#include <cstdint>
#include <span>

#include "core/db/security.h"
#include "core/stream/history_array.h"
#include "schema/records/record_block.h"

namespace kov::schema {
class TTableFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::appserver {

class TSqliteDatabase;

// Not thread-safe: one thread at a time, on the session's thread; the
// session and table outlive it.
class LinkedValueWriter {
 public:
  LinkedValueWriter(TSqliteDatabase& session, schema::TTableInfo& table);

  // Makes the links of row `id` the entries of the sent block (offset
  // width `width`). A column the user may not write with `right` must come
  // back as stored; an entry that names no row, two dated entries with one
  // start, and changed entries of a column whose link table the schema
  // does not hold are refused. Raises; the caller's write scope rolls back.
  void Write(int32_t id, const schema::TRecordBlock& sent, int width, core::TSecurityMember right);
  // The same for a caller that knows the table's multi-valued columns
  // (those IsLinkedMultiValueField answers, in block order): the table's
  // other columns are not asked.
  void Write(int32_t id, const schema::TRecordBlock& sent, int width, core::TSecurityMember right,
             std::span<schema::TTableFieldInfo* const> linkedFields);

 private:
  // Write of one multi-valued column.
  void WriteField(int32_t id, const schema::TRecordBlock& sent, int width,
                  core::TSecurityMember right, schema::TTableFieldInfo& field);
  // Refuses an entry new to row id's column that names no row the user
  // may read.
  void RequireLinkedRows(int32_t id, schema::TTableFieldInfo& field,
                         const core::THistoryArray& entries, const core::THistoryArray& was);

  TSqliteDatabase& session_;
  schema::TTableInfo& table_;
};

}  // namespace kov::appserver
