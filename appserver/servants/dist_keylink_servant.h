#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TDistKeylink": keeps the keys of a logged-on user's encrypted cache
// files (security/cache_key_store.h). Command 1 stores a key blob and
// answers its token, command 0 answers the blob of a token, command 2
// destroys the keys of the listed token texts, command 3 answers true.
// Blobs travel only over a link no one else reads (TLS, or in-process): a
// plain connection asking to store or fetch one is refused.
void RegisterDistKeylinkServant(ServantRegistry& registry);

}  // namespace kov::appserver
