#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TEditRecordCalcFieldEval": command 0 answers what calculated fields of a
// table would hold for a record whose driving fields take the values the
// client sends (an edit not yet saved); command 1 answers the same for many
// records of one table at once, the statement made once and run per record.
// Only the table's own calculated fields and stored columns are named, from
// the schema; the values are bound, never spliced; the statement is the
// user's own read-only select, so a calculated field reads only what the
// user may read.
void RegisterCalcFieldEvalServant(ServantRegistry& registry);

}  // namespace kov::appserver
