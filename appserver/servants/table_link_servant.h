#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TCSTableLink", created with a table code of the user's schema: the
// server side of a remote table. Commands: 0 the record data blocks (and
// change counts) of records by ID, 1 the record data size, 2 a list of
// record changes with the optimistic change-count check, 3 the undo stream
// (always empty: no undo history is kept), 4 complete undo, 5 and 6 the
// audit batch brackets, 7 new IDs. Every command needs a logged-on client
// and the user's rights on the table and its rows.
void RegisterTableLinkServant(ServantRegistry& registry);

}  // namespace kov::appserver
