#pragma once

// The one way servants reach table rows by ID: every answer applies the
// table's declared guard (table_guards.h) — its row security and, for a
// table whose rows belong to a record of another table, that record's
// (the owner's table rights included) — so that a servant cannot leave a
// check out. A command's table rights are asked for with RequireRight
// before it reads or writes, with the refusal the client knows. Servants call nothing below it (the row checks of table_rows.h and
// attribute_access.h); scripts/check_row_access.py holds them to that.

#include <cstdint>
#include <string>
#include <vector>

#include "core/db/security.h"

namespace kov::schema {
class TTableInfo;
}

namespace kov::appserver {

class TSqliteDatabase;
class TSqliteDataSet;

// Not thread-safe: one command's, on the thread that runs it.
class TRowAccess {
 public:
  explicit TRowAccess(TSqliteDatabase& session) : session_(session) {}

  TSqliteDatabase& Session() const { return session_; }

  // The table of the user's schema (any case); raises EServerTableNotFound.
  schema::TTableInfo& Table(const std::string& name) const;
  // Raises schema::ETableSecurityViolation unless the user's rights on the
  // table include the right.
  void RequireRight(const std::string& table, core::TSecurityMember right) const;
  // The same, for the table of the user's schema a command has already
  // looked up, so that a command over many rows does not find it by name again.
  void RequireRight(schema::TTableInfo& table, core::TSecurityMember right) const;
  // Raises schema::ETableSecurityViolation unless a client's own table
  // changes may write the table's rows: not bookkeeping, nor rows that one
  // class alone writes (`writer`, the class asking, may).
  void RequireWritable(const std::string& table, const std::string& writer) const;

  // Whether the row exists and passes the table's guard with the rights
  // (scRead for a read; scRead and the change's right for a change): the
  // table's row rules for them, and its owner's rule.
  bool Reaches(const std::string& table, int32_t id, core::TSecurity rights) const;
  // Those of the IDs (each once, any order) whose rows pass it.
  std::vector<int32_t> Reachable(const std::string& table, const std::vector<int32_t>& ids,
                                 core::TSecurity rights) const;
  // Whether every row of those IDs (each once) passes it.
  bool AllReach(const std::string& table, const std::vector<int32_t>& ids,
                core::TSecurity rights) const;
  // The rows of those IDs (each once) that pass it, with every database
  // column of the table.
  void SelectRows(const std::string& table, const std::vector<int32_t>& ids, core::TSecurity rights,
                  TSqliteDataSet& rows) const;

  // A record the user may read; one the user may change besides (the
  // table grants updates and the row passes its update rules).
  bool Readable(const std::string& table, int32_t id) const;
  bool Changeable(const std::string& table, int32_t id) const;

  // Checks rows as written, inside the command's write scope: raises
  // schema::ETableSecurityViolation with the message unless every row
  // passes the guard with the rights, so that the scope rolls them back.
  void RequireWritten(const std::string& table, const std::vector<int32_t>& ids,
                      core::TSecurity rights, const std::string& message) const;

 private:
  // The IDs whose owners pass the table's owner rule for the rights
  // (every ID for a table without an owner).
  std::vector<int32_t> WithReachableOwners(const std::string& table,
                                           const std::vector<int32_t>& ids,
                                           core::TSecurity rights) const;

  TSqliteDatabase& session_;
};

}  // namespace kov::appserver
