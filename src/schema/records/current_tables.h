#pragma once

// The tables of the session whose connection is current on the calling
// thread. With the structure and the cache both shared, one cached row
// serves every session, so a row answers the table of the session that is
// reading it rather than the table object that first fetched it. The
// connection layer installs its session's tables when it makes the
// connection current on a thread (TCurrentTablesScope).
//
// Thread safety: the installed tables are the calling thread's own.

#include <cstdint>

namespace kov::schema {

class TInternalTable;

class ICurrentTables {
 public:
  virtual ~ICurrentTables() = default;
  // The session's table at a structure index, or null.
  virtual TInternalTable* TableAt(int32_t StructureIndex) = 0;
};

// The calling thread's tables; null when none is installed.
ICurrentTables* ThreadCurrentTables();

// Installs tables on the calling thread for its lifetime and puts back the
// ones installed before it.
class TCurrentTablesScope {
 public:
  explicit TCurrentTablesScope(ICurrentTables* tables);
  ~TCurrentTablesScope();
  TCurrentTablesScope(const TCurrentTablesScope&) = delete;
  TCurrentTablesScope& operator=(const TCurrentTablesScope&) = delete;

 private:
  ICurrentTables* previous_;
};

}  // namespace kov::schema
