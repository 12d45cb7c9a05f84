#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TDistUpdatesPasser", the server side of a client's attribute updater.
// Command 1: string retrieval string → byte string (int32 length, bytes),
// the blob or long text of one attribute value. Only the two fixed forms
// "AVB_TBL_ID = n and AVB_ATR_ID = n and AVB_ACF_ID = n and AVB_ATB_ID = n"
// and ":AVC:AVC_VALUE:" followed by the same with AVC, with decimal
// integers, are taken; they are read as four integers bound as parameters,
// never as SQL text, and the user needs the read right on the table.
// Command 2: int32 record, set, attribute and field, string search terms →
// string, the attribute blob as an HTML page (the user needs the read right
// on AVB). Both read only a value the user may see
// (RequireVisibleAttributeValue). Command 0: the update stream, at most 10,000 entries per list,
// staged again under the user's rights and written all or nothing
// (ApplyClientAttributeUpdates).
void RegisterUpdatesPasserServant(ServantRegistry& registry);

}  // namespace kov::appserver
