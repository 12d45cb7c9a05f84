#pragma once

// The servants this server offers, registered together.

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// The registry with every servant this server offers.
ServantRegistry DefaultServantRegistry();

}  // namespace kov::appserver
