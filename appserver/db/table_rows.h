#pragma once

// A table's rows between the server database and their record data blocks:
// the columns a table keeps in its database table, the rows of given IDs
// read through the user's row security, a result row as the table's block,
// and a column's value read back out of a block the client sent.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/db/cell_blocks.h"
#include "core/db/security.h"
#include "core/field_type.h"
#include "core/variant/variant.h"
#include "schema/records/record_block.h"

namespace kov::schema {
class TTableFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::appserver {

class TLinkedValues;
class TSqliteDatabase;
class TSqliteDataSet;

// What follows the table's name (in any case) in the column's name
// ("_CHANGE_COUNT"), by which the columns the server and the schema keep
// on every table are known; empty when the name does not start with it.
std::string_view TableColumnSuffix(std::string_view column, std::string_view table);

// The table's stored columns that are columns of its database table, in
// block order: the protection columns and the history columns the schema
// adds are not.
std::vector<schema::TTableFieldInfo*> DatabaseColumns(schema::TTableInfo& table);

// The result column of that name (any case); -1 when there is none.
int32_t ColumnOf(TSqliteDataSet& rows, const std::string& name);

// The rows of the table whose IDs are given (each once, any order) that
// the user may read and, besides, holds every right asked for, with every
// database column, through the user's row security.
void SelectSecuredRows(TSqliteDatabase& session, schema::TTableInfo& table,
                       const std::vector<int32_t>& ids, core::TSecurity rights,
                       TSqliteDataSet& rows);
// Whether the row of that ID passes the same security; only its ID is
// read, so that a large value in the row (an attachment's content) is not.
bool SecuredRowExists(TSqliteDatabase& session, schema::TTableInfo& table, int32_t id,
                      core::TSecurity rights);
// Those of the IDs (each once) whose rows pass it, reading only IDs.
std::vector<int32_t> SecuredRowIDs(TSqliteDatabase& session, schema::TTableInfo& table,
                                   const std::vector<int32_t>& ids, core::TSecurity rights);
// Whether every row of those IDs (each once) passes it, reading only IDs.
bool SecuredRowsExist(TSqliteDatabase& session, schema::TTableInfo& table,
                      const std::vector<int32_t>& ids, core::TSecurity rights);

// Writes result rows of a table as its record data blocks: straight at the
// end of the output when the row has no multi-valued entries to add, else
// gathered first (the entries come in the columns' midst) and copied once.
// Not thread-safe: one thread at a time; the table and rows outlive it.
class TRowBlockWriter {
 public:
  // Columns of the rows are matched to the table's columns by name (any
  // case); `structureVersion` is the client's, which decides the offset
  // width.
  TRowBlockWriter(schema::TTableInfo& table, TSqliteDataSet& rows, int32_t structureVersion);
  // The row's block; with linked, the multi-valued columns of the row of
  // that ID too.
  schema::TRecordBlock Block(size_t row, const TLinkedValues* linked = nullptr,
                             int32_t id = 0) const;
  // The same block put at the end of out, so that a reply's rows gather in
  // one buffer without an allocation each.
  void AppendBlock(size_t row, const TLinkedValues* linked, int32_t id,
                   std::vector<uint8_t>& out) const;

 private:
  std::vector<TCellBlockWriter::Column> columns_;  // in block order
  TSqliteDataSet& rows_;
  // Room reused from row to row.
  mutable schema::TRecordBlockBuilder builder_;
  mutable TCellBlockWriter cells_;
  mutable std::vector<uint8_t> scratch_;
};

// The bytes a column stores for the value (blob columns the bytes of the
// value's text) at the front of bytes, and how many they are; -1 when the
// column stays null (a null value, or a date outside the calendar).
int32_t ColumnValueBytes(const schema::TBlockField& field, const core::Variant& value,
                         std::vector<uint8_t>& bytes);

// ColumnValueBytes for a row's value in a result column: integers and dates
// are written from the cell itself, without building its Variant.
int32_t CellValueBytes(const schema::TBlockField& field, const TSqliteDataSet& rows, size_t row,
                       int32_t column, std::vector<uint8_t>& bytes);

// The value a block holds in the column: blob columns as the text of their
// bytes; null when the column holds none.
core::Variant ColumnValue(const schema::TRecordBlock& block, schema::TTableFieldInfo& field);

// The bytes a block holds in the column; empty for null.
std::string ColumnBytes(const schema::TRecordBlock& block, schema::TTableFieldInfo& field);
// The columns' bytes of one block, its offset table's width and length
// read once, for a reader of many columns of the block.
// Not thread-safe: one thread at a time; the block outlives it and is not
// changed meanwhile.
class TBlockColumns {
 public:
  explicit TBlockColumns(const schema::TRecordBlock& block);
  // ColumnBytes, in the block's own bytes: empty for null (ColumnValue then
  // reads null).
  std::string_view Bytes(schema::TTableFieldInfo& field) const;

 private:
  const schema::TRecordBlock& block_;
  int width_;
  int32_t fields_;
};

}  // namespace kov::appserver
