#pragma once

// What SQLite stores for a column of a block a client sent, read straight
// from the block's bytes: a row written from a change list binds each of
// its columns this way, without the Variant of each value in between.

#include <cstdint>
#include <string_view>

#include "appserver/sqlite/sqlite_cell.h"
#include "schema/records/record_block.h"

namespace kov::schema {
class TTableFieldInfo;
}

namespace kov::appserver {

// The cell binding ColumnValue(block, field) as a value of the field's type
// binds (SqliteCellOf), the same null, integer, real or text: texts and
// blobs are the block's own bytes where the stored code page reads them as
// they are, else converted and kept in `texts`. A Null cell is the null
// value (a new row leaves its column out); a Text cell with no bytes is
// the empty text, which binds null. Raises as ColumnValue does for a
// malformed block.
TSqliteCell SentColumnCell(const schema::TRecordBlock& block, schema::TTableFieldInfo& field,
                           TCellTexts& texts);
// What reading a column's cell asks of its field: a table's row writes
// ask it once for each column of the table's schema (TRowWritePlan), not
// for every row.
struct TSentColumnForm {
  schema::TBlockField column;
  int32_t dataSize = 0;  // GetDataSize
  bool blob = false;
};
TSentColumnForm SentColumnFormOf(schema::TTableFieldInfo& field);

// The same for a column of that form whose bytes in the block the caller
// located already (TBlockColumns::Bytes of a block ReadTableData checked),
// so that they are not located again.
TSqliteCell SentColumnCell(const schema::TRecordBlock& block, schema::TTableFieldInfo& field,
                           const TSentColumnForm& form, std::string_view bytes,
                           TCellTexts& texts);

}  // namespace kov::appserver
