#pragma once

// Columns whose change decides a row together with all of its detail rows:
// a booking request's status decides every line of the request at once
// (made live, ghosted, rejected or resubmitted). A user whose row rules
// hide some of those detail rows would decide rows it cannot see and leave
// them undecided, so the server refuses such a change whichever way it is
// written: as a changed or deleted record (RequireDecidedDetailsVisible,
// RequireRemovedDetailsVisible) or by a script's statement that changes the
// column or removes the row (ScriptMayChangeDecidingColumn,
// ScriptMayRemoveRows).

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"
#include "schema/records/record_block.h"

namespace kov::schema {
class TTableFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::appserver {

class TSqliteDatabase;

// A detail row linked to a deciding row it may not name.
class EDetailLinkInvalid : public Exception {
 public:
  KOV_ERROR_NAME("EDetailLinkInvalid")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// A column that decides its row's detail rows: those of `detailTable`
// (keyed by `detailIdColumn`) whose `linkColumn` holds the row's ID.
struct TDecidingColumn {
  const char* table;
  const char* column;
  const char* detailTable;
  const char* detailIdColumn;
  const char* linkColumn;
  const char* idColumn;  // the deciding table's own ID column
};

// The deciding column of that table and column name (any case); null when
// the column decides nothing.
const TDecidingColumn* DecidingColumnOf(std::string_view table, std::string_view column);

// Raises schema::ETableSecurityViolation when the change from the stored
// row to the sent one changes a deciding column of the row while the
// user's read rules hide any of the row's detail rows. Counts the detail
// rows on the stored table, so rows the user cannot see are counted too.
void RequireDecidedDetailsVisible(TSqliteDatabase& session, schema::TTableInfo& table, int32_t id,
                                  const schema::TRecordBlock& stored,
                                  const schema::TRecordBlock& sent);

// Raises schema::ETableSecurityViolation when the row of the table has a
// deciding column and the user's read rules hide any of its detail rows:
// deleting the row leaves them decided for good, as a change of the column
// would. Counts on the stored tables, as RequireDecidedDetailsVisible does.
void RequireRemovedDetailsVisible(TSqliteDatabase& session, schema::TTableInfo& table,
                                  int32_t id);

// Every deciding column there is.
std::span<const TDecidingColumn> DecidingColumns();

// Raises EDetailLinkInvalid when a detail row's link column goes from the
// deciding row `before` (0 for a new row or none) to `after` (0 for none)
// and `after` does not exist, or is a row the user may not update: a
// booking request line naming a missing request, or added or slipped into
// a request that is not the user's to change. Moving a line to a request
// the user may update stays allowed, as a partial decision splits lines to
// a new request that way. A new row may go into a deciding row the session
// added in its open transaction (TrackDecidingRowsAdded), which is how a
// user who may add requests but not change them submits one with its lines.
void RequireDetailLinkChangeValid(TSqliteDatabase& session, const TDecidingColumn& decides,
                                  int64_t before, int64_t after);

// Has the session keep the deciding rows its open transaction adds.
void TrackDecidingRowsAdded(TSqliteDatabase& session);

// A column of a table that links its rows to deciding rows, found once
// for a schema's table (a table's row writes keep them, TRowWritePlan).
struct TDetailLinkColumn {
  const TDecidingColumn* decides = nullptr;
  schema::TTableFieldInfo* field = nullptr;
};
// The table's detail link columns, in the order of the deciding columns.
std::vector<TDetailLinkColumn> DetailLinkColumnsOf(schema::TTableInfo& table);
// RequireDetailLinkChangeValid for a written detail row of a table (the
// sent block; `stored` is the row before an update, null for an insert),
// `links` its table's DetailLinkColumnsOf.
void RequireDetailLinkValid(TSqliteDatabase& session, std::span<const TDetailLinkColumn> links,
                            const schema::TRecordBlock* stored, const schema::TRecordBlock& sent);

// Whether a script's statement may change the column: a deciding column
// only when the user reads every row of its detail table (its upper-case
// name is among readWhole, the tables the user's read security leaves
// whole), since a statement's rows are not known before it runs.
bool ScriptMayChangeDecidingColumn(std::string_view table, std::string_view column,
                                   const std::set<std::string>& readWhole);

// Whether a script's statement may remove rows of the table (delete them,
// or replace a row it collides with by a new one): only when it may change
// every deciding column of the table, since a removed row leaves its
// detail rows decided for good.
bool ScriptMayRemoveRows(std::string_view table, const std::set<std::string>& readWhole);

}  // namespace kov::appserver
