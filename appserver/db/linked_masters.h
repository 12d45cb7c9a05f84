#pragma once

// Rows whose set of detail rows is decided as a whole: a booking request
// (BRQ) decides the lines whose BKG_BRQ_ID names it, a need group (GRN)
// the entries (GRE) whose GRE_GRN_ID names it. A decision on the master
// writes the master's row over the change count it read, so that the
// server refuses its commit when the row moved meanwhile. A detail row
// linked into a master, or taken out of one, writes no row of the master
// by itself; the server therefore moves the master's change count with
// every such link change, whoever writes the detail row, so that a
// decision open on the master meanwhile fails at its commit instead of
// leaving the new detail undecided.
//
// And a detail row may not be linked into a master that is decided for
// good (a confirmed request: its lines have their live bookings), unless
// the master was undecided when the same transaction first touched it (the
// decision placing its own rows) or the transaction added it. Writing the
// decided master's row, or moving another detail out of it, earlier in the
// transaction does not open it.

#include <cstdint>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "schema/records/record_block.h"

namespace kov::schema {
class TTableFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::appserver {

class TSqliteDatabase;

// A master link a table takes part in, as its master or as its detail
// (with the detail's link column), found once for a schema's table (a
// table's row writes keep them, TRowWritePlan).
struct TTableMasterLink {
  size_t link = 0;  // which of the master links
  bool master = false;
  schema::TTableFieldInfo* linkColumn = nullptr;  // a detail's
};
// The table's master links, in their order.
std::vector<TTableMasterLink> MasterLinksOf(schema::TTableInfo& table);

// Before the detail row of the table with that ID is written: `sent` is
// the row to be stored (null for a delete). For each master link of the
// table whose value changes, the master rows named before and after get
// their change counts moved (noted as the open transaction's own);
// EDetailLinkInvalid when the row would be linked into a master decided for
// good. Does nothing for a table with no master link. `stored` false: the
// caller knows no row of the ID is stored (an insert that checked), so the
// row named no master before and the stored row is not read.
// `links` is the table's MasterLinksOf.
void TouchLinkedMasters(TSqliteDatabase& session, std::span<const TTableMasterLink> links,
                        schema::TTableInfo& table, int32_t id, const schema::TRecordBlock* sent,
                        bool stored = true);

// Moves the change counts of the masters a detail row of the table was
// linked to before and is linked to after (0: none), as TouchLinkedMasters
// does, without the check of a decided master: a script's statement that
// changed the link has run already and is judged by the deciding columns'
// rules (script_detail_links.h).
void MoveLinkedMasterCounts(TSqliteDatabase& session, std::string_view detailTable, int64_t before,
                            int64_t after);

}  // namespace kov::appserver
