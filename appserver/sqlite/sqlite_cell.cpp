/*
 * Passes a cell to the statement's bind call for its kind; the fields of the other kinds are
 * ignored.
 */
#include "appserver/sqlite/sqlite_cell.h"

#include "appserver/sqlite/sqlite_connection.h"

namespace kov::appserver {

void BindSqliteCell(SqliteStatement& statement, int index, const TSqliteCell& cell) {
  switch (cell.kind) {
    case TSqliteCell::Null:
      statement.BindNull(index);
      break;
    case TSqliteCell::Integer:
      statement.BindInteger(index, cell.integer);
      break;
    case TSqliteCell::Real:
      statement.BindDouble(index, cell.real);
      break;
    // Text is the one kind left for this branch.
    default:
      statement.BindText(index, cell.text);
  }
}

}  // namespace kov::appserver
