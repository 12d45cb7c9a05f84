#pragma once

// The record-layer table that keeps a schema table's rows in a session: the
// session's own table object when its driver keeps one, else the one the
// table information hands out. Entities read rows by id and follow links
// through it.

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TInternalTable;
class TTableInfo;
}  // namespace kov::schema

namespace kov::entity {

// Null when neither keeps the table's rows.
schema::TInternalTable* TableRecords(database::TQ3Database& session, schema::TTableInfo& info);

}  // namespace kov::entity
