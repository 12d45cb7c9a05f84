#pragma once

// The rows of a list of IDs read through the user's row security: the
// select of a table's columns whose ID is in a padded list of bound IDs.
// Its text depends on the slot count, not on the IDs, so a session renders
// it (the user's security expanded into it) once per table, columns, rights
// and slot count and binds only the IDs at each later read. IDs that make
// long runs of consecutive values are read as ranges of the table's rowid
// instead, through a select rendered and kept the same way.

#include <vector>
#include <string>

#include "core/db/security.h"

namespace kov::schema {
class TTableInfo;
}

namespace kov::appserver {

class TSqliteDatabase;
class TSqliteDataSet;

// Reads into rows the columns given of those rows of the table whose IDs
// are given (in any order; an ID given twice is read once) that the user
// may read and, besides, holds every right asked for.
void SelectSecuredByIds(TSqliteDatabase& session, schema::TTableInfo& table,
                        const std::vector<int32_t>& ids, core::TSecurity rights,
                        const std::vector<std::string>& columns, TSqliteDataSet& rows);

// Whether a rendering whose security texts are these may be kept for later
// reads: every function macro they call renders the same text and
// parameters each time within a session (none reads the clock, the
// database's rows, the session's filters or the calling query's input).
bool RendersAlike(const std::vector<std::string>& texts);

}  // namespace kov::appserver
