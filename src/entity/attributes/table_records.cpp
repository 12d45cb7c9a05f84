/*
 * Pairs a session pointer with its liveness token, and finds the record table of a schema table.
 */
#include "entity/attributes/table_records.h"

#include "database/session.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"

namespace kov::entity {

void TSessionRef::Set(database::TQ3Database* session) {
  session_ = session;
  // Without a session the weak pointer is empty, which counts as expired, so Get returns null.
  alive_ = session ? session->Liveness() : std::weak_ptr<const void>();
}

schema::TInternalTable* TableRecords(database::TQ3Database& session, schema::TTableInfo& info) {
  if (schema::TInternalTable* table = session.InternalTableAt(info.getStructureIndex())) return table;
  return dynamic_cast<schema::TInternalTable*>(info.RecordAccess());
}

}  // namespace kov::entity
