#pragma once

// What guards the rows of each table a servant reaches by ID, declared once
// here and applied by TRowAccess (row_access.h). A table not named below is
// guarded by the user's rights on it and its row security alone.

#include <string>
#include <vector>

#include "core/db/security.h"

namespace kov::appserver {

enum class TableGuardKind {
  // The user's rights on the table and its row security.
  RowSecurity,
  // Besides its own rules, each row belongs to a record of another table
  // (the owner): a row is read only where the owner may be read, and
  // written only where the owner passes `ownerChangeRights`.
  UnderOwner,
  // The server's own bookkeeping (ID counters, the stored data events):
  // read through row security like any table, but written only by the
  // server, never by a client's table changes.
  Bookkeeping,
};

struct TableGuard {
  const char* table = "";
  TableGuardKind kind = TableGuardKind::RowSecurity;
  // UnderOwner: the owner's table, fixed (`ownerTable`) or named by a
  // column of the row (`ownerTableColumn`), and the column holding the
  // owner's ID.
  const char* ownerTable = nullptr;
  const char* ownerTableColumn = nullptr;
  const char* ownerIdColumn = nullptr;
  // UnderOwner: what the owner must pass for a change of the row (besides
  // the table rights those rights name).
  core::TSecurity ownerChangeRights{core::scRead};
  // Set when the rows are written only by one class (the one that keeps
  // the owner's rule and the row's form), and what that class is to the
  // user: a client's table changes may not write them. Empty: any path
  // that checks the guard may.
  const char* writtenOnlyBy = "";
  const char* writtenThrough = "";
};

// Every declared table guard.
const std::vector<TableGuard>& DeclaredTableGuards();
// The guard of the table (any case); a RowSecurity guard for one not
// declared.
const TableGuard& GuardOf(const std::string& table);

}  // namespace kov::appserver
