/*
 * Resolves a table's information to its row access, falling back on the table's position in its
 * owning structure to pick the session's table.
 */
#include "schema/records/record_access.h"

#include "schema/records/current_session.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::schema {

ITableRecordAccess* RecordAccessOf(TTableInfo& table) {
  if (ITableRecordAccess* own = table.RecordAccess()) return own;
  ICurrentSession* session = ThreadCurrentSession();
  TTableStructure* structure = table.OwningStructure();
  if (!session || !structure) return nullptr;
  // The index is found in the structure but used on the session, so both must number their tables
  // alike; a name not found gives a negative index and so null.
  const int32_t index = structure->IndexOf(table.TableName());
  return index < 0 ? nullptr : session->TableAt(index);
}

}  // namespace kov::schema
