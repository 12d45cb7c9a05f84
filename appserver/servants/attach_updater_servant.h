#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TDistAttachUpdater": a record's attachments in ATT. Command 0 saves the
// changed entries of a record's list (stored ID -1: a new file; the deleted
// flag: a deletion; names RequireAttachmentName refuses are refused), all or
// none, inside the client's transaction when
// one is open; command 1 answers one attachment's bytes. The record must
// be one the user may read, each write needs the user's right on ATT for
// it, and a stored attachment is reached only through the record that owns
// it.
void RegisterAttachUpdaterServant(ServantRegistry& registry);

}  // namespace kov::appserver
