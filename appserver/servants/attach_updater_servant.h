#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TDistAttachUpdater": a record's attachments in ATT. Command 0 saves the
// changed entries of a record's list (stored ID -1: a new file; the deleted
// flag: a deletion; names RequireAttachmentName refuses are refused), all or
// none, inside the client's transaction when one is open; command 1 answers
// one attachment's bytes. Contents larger than a message travel in chunks:
// command 2 begins an upload of a given size (kept in a temporary file,
// within the server's size limits), command 3 appends its chunks in order,
// command 4 saves as command 0 with entries that name uploads, which are
// copied into their rows piece by piece; command 5 reads a piece of a stored
// content. Saving needs the right to change the record, each write the
// user's right on ATT for it, and a stored attachment is reached only
// through the record that owns it.
void RegisterAttachUpdaterServant(ServantRegistry& registry);

}  // namespace kov::appserver
