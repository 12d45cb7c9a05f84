#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TDOSPasser": the object store in POB and POP. Command 0 answers an
// object's property values, 1 replaces them (a new POB row when asked, or
// when the ID is 0) and answers the ID, 2 deletes an object, 3 answers the
// values of several objects in ascending ID order. Every write is all or
// none, inside the client's transaction when one is open; each needs the
// user's right on POB or POP for it, and names and values are bound.
void RegisterDOSPasserServant(ServantRegistry& registry);

}  // namespace kov::appserver
