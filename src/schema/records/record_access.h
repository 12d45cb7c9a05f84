#pragma once

// Where a table's rows are reached by ID: the record access its table
// information hands out, else the table of that name of the session
// current on the calling thread (a driver's tables are the session's, not
// the shared schema's).

namespace kov::schema {

class ITableRecordAccess;
class TTableInfo;

// Null when neither holds the table.
ITableRecordAccess* RecordAccessOf(TTableInfo& table);

}  // namespace kov::schema
