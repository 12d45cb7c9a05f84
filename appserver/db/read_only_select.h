#pragma once

// The only way a client's query reaches the server database: one SELECT,
// compiled on the user's session while an authorizer lets it do nothing but
// read the tables of the user's schema (and call functions), refused unless
// SQLite confirms it only reads. Its rows are read whole. The compiled
// statement is kept on the connection for the next run of the same text
// under the same schema (statement_cache.h).

#include <string>

#include "platform/exception.h"

namespace kov::core {
class TParams;
}
namespace kov::sql {
class Tq3SQL;
}

namespace kov::appserver {

class TSqliteDatabase;
class TSqliteDataSet;

// A statement a query may not run.
class ERefusedStatement : public Exception {
 public:
  using Exception::Exception;
};

// Compiles the statement with its parameters bound and, unless describeOnly,
// reads every row into `rows` (with describeOnly only the columns are
// described). Raises ERefusedStatement for text after the statement, a
// statement that writes or answers no columns, and a reach beyond reading
// the user's tables; ESqliteError for what SQLite itself refuses.
void RunReadOnlySelect(TSqliteDatabase& session, const std::string& text,
                       const core::TParams& params, TSqliteDataSet& rows,
                       bool describeOnly = false);

// Renders the SQL object with the session's dialect and runs it as above.
void RunSqlObject(TSqliteDatabase& session, sql::Tq3SQL& sqlObject, TSqliteDataSet& rows,
                  bool describeOnly = false);

}  // namespace kov::appserver
