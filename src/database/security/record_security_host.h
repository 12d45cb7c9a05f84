#pragma once

// What the readers of the security and identity tables need of their
// session: its SQL objects and queries, every row of a query, the schema and
// the identities the rules are read for. The session answers it.

#include <cstdint>

namespace kov::schema {
class TTableStructure;
}
namespace kov::sql {
class TQ3Database;
}

namespace kov::database {

class TRowReader;

class TRecordSecurityHost {
 public:
  virtual ~TRecordSecurityHost() = default;

  // The session whose SQL objects and queries read the tables.
  virtual sql::TQ3Database& SecuritySession() = 0;
  // Every row of an SQL object's query, its parameters bound, large-text
  // columns read whole.
  virtual TRowReader& SecurityRows() = 0;
  // The schema; null before one is loaded.
  virtual schema::TTableStructure* SecurityStructure() = 0;
  // The user and resource the session acts for; -1 while unknown.
  virtual int32_t GetUserID() = 0;
  virtual int32_t GetResID() = 0;
};

}  // namespace kov::database
